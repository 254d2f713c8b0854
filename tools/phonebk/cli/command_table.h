// The table of the tool's commands: each names itself, says what lock it
// holds on its book, declares its options and returns what runs with them.
// The command line, its help and completion are built from this table, and
// the tests check the manual and the help against it.
#ifndef PHONEBK_CLI_COMMAND_TABLE_H
#define PHONEBK_CLI_COMMAND_TABLE_H

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "context.h"

namespace pbcli {

// What a command holds on its book while it runs.
enum class Lock {
    None,       // no book (demo, completion), or a family of commands (group)
    Shared,     // reads the book
    Exclusive,  // writes the book, or a file in its place
};

// Runs the command with the options it was given; returns the exit code.
using Handler = std::function<int(const Context &ctx)>;

struct Command {
    const char *name;     // as typed: "show", "group add"
    const char *summary;  // its line in --help
    Lock lock;
    // Declares the options on `cmd`, bound to values of this run, and
    // returns the handler that reads them. Null for a family ("group"),
    // whose members follow it in the table.
    Handler (*declare)(CLI::App &cmd);
};

// In the order --help lists them; `help` itself is added by help.h.
const std::vector<Command> &commandTable();

}  // namespace pbcli

#endif
