// How a command's failure is told: on standard error, as words or as JSON.
#ifndef PHONEBK_CLI_REPORT_H
#define PHONEBK_CLI_REPORT_H

#include <string>

#include "context.h"

namespace pbcli {

// A failure on stderr: "phonebk: message", or with --json an object with
// the exit code, the library's status and its name (null when no library
// call failed) and the message. Returns `exitCode`.
int reportError(const Context &ctx, int exitCode, const std::string &message, int status = -1);

}  // namespace pbcli

#endif
