// How a command's failure is told: on standard error, as words or as JSON.
#ifndef PHONEBK_CLI_REPORT_H
#define PHONEBK_CLI_REPORT_H

#include <string>

#include "context.h"
#include "status.h"

namespace pbcli {

// A failure on stderr: "phonebk: message", or with --json an object with
// the exit code, the library's status and its name (null when no library
// call failed) and the message. Returns `exitCode`.
int reportError(const Context &ctx, int exitCode, const std::string &message, int status = -1);

// A ToolError the same way, with what the command line adds to it: the
// hint of its rule on a line of its own ("phonebk: hint: ..."); with --json
// also the part of the entry and the rule, and a library error's message
// with its status in words (the number is in "status").
int reportError(const Context &ctx, const ToolError &error);

// What the command line can do about a refusal of RULE, in its options and
// commands ("--truncate cuts a text that is too long"); "" for none. The
// messages themselves name no option, so that every front end can show them.
const char *commandLineHint(const std::string &rule);

}  // namespace pbcli

#endif
