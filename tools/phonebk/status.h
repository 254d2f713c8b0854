// Exit codes, the library's status names, and the errors that end a
// subcommand.
#ifndef PHONEBK_CLI_STATUS_H
#define PHONEBK_CLI_STATUS_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include "phonebk/phonebk.h"

namespace pbcli {

// Exit codes of the tool (listed in `phonebk --help`).
enum Exit : int {
    kExitOk = 0,
    kExitFailed = 1,      // a library call failed, check found damage, records were refused
    kExitUnreadable = 2,  // the file is missing, unreadable or not a phonebook
    kExitUsage = 64,      // the command line was wrong
};

// "PB_E_DUPLICATE" for 18; "unknown" for a number the library never reports.
const char *statusName(PB_STATUS status);
// "status 18 (PB_E_DUPLICATE): another entry already has the same name and number"
std::string describeStatus(PB_STATUS status);

// Ends a subcommand with a message on stderr and an exit code.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string &message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// A library call that failed: the message names the call and its status.
class LibraryError : public ToolError {
public:
    LibraryError(const std::string &what, PB_STATUS status);
    PB_STATUS status() const { return status_; }

private:
    PB_STATUS status_;
};

// Text that the phonebook cannot hold: not representable in the code page, or
// longer than its field.
class TextError : public ToolError {
public:
    explicit TextError(const std::string &message) : ToolError(kExitFailed, message) {}
};

}  // namespace pbcli

#endif
