// Exit codes, the library's status names, and the errors that end a
// subcommand.
#ifndef PHONEBK_CLI_STATUS_H
#define PHONEBK_CLI_STATUS_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include "phonebk/phonebk.h"

namespace pbcli {

// Exit codes of the tool, the same for every subcommand (kExitCodes lists
// them for `phonebk --help` and the manual).
enum Exit : int {
    kExitOk = 0,
    kExitNotFound = 1,  // find matched nothing; show or rm of a free slot
    kExitRefused = 2,   // the command line or its input broke a rule; nothing was changed
    kExitDamaged = 3,   // the book is damaged: check found faults, or a command met them
    kExitIo = 4,        // missing, not a phonebook, unreadable, or a read, write or sync failed
    kExitBusy = 5,      // another command held the book for longer than --wait
};

// The table above as text: "  0  success ..." one line per code.
extern const char *const kExitCodes;

// The exit code of a library status: 13 and 14 nothing found; the file
// calls' failures (1, 3, 4, 5, 19) and 2 an I/O failure; the rest refused.
int exitOf(PB_STATUS status);

// "PB_E_DUPLICATE" for 18; "unknown" for a number the library never reports.
const char *statusName(PB_STATUS status);
// "status 18 (PB_E_DUPLICATE): another entry already has the same name and number"
std::string describeStatus(PB_STATUS status);

// The part of an entry that a refusal is about, so that a form can show the
// refusal beside it.
enum class Part { None, Name, Number, Mark, Fields, Members };

// "name", "number", "mark", "fields", "members"; "" for Part::None.
const char *partName(Part part);

// Ends a subcommand with a message on stderr and an exit code; every command
// throws this (or one of the kinds below). A refusal of an entry also says
// which part of it broke which rule: `rule` is a stable name such as
// "name-blank", "" when none applies.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string &message, Part part = Part::None,
              const char *rule = "")
        : std::runtime_error(message), exitCode_(exitCode), part_(part), rule_(rule) {}
    int exitCode() const { return exitCode_; }
    Part part() const { return part_; }
    const char *rule() const { return rule_; }

private:
    int exitCode_;
    Part part_;
    const char *rule_;
};

// A library call that failed: the message names the call and its status.
class LibraryError : public ToolError {
public:
    LibraryError(const std::string &what, PB_STATUS status);
    PB_STATUS status() const { return status_; }
    // The message with the status said in words only ("adding entry: the
    // phonebook is full"), for a reader that is shown no status numbers.
    const std::string &words() const { return words_; }

private:
    PB_STATUS status_;
    std::string words_;
};

// Text that the phonebook cannot hold: not representable in the code page, or
// longer than its field.
class TextError : public ToolError {
public:
    explicit TextError(const std::string &message) : ToolError(kExitRefused, message) {}
};

}  // namespace pbcli

#endif
