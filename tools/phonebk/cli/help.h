// The help people look for: --version, `phonebk help SUBCOMMAND`, the FILE
// of each subcommand described, and each subcommand's help ending with the
// global options instead of the whole exit-code table. Errors as JSON when
// --json asks for JSON.
#ifndef PHONEBK_CLI_HELP_H
#define PHONEBK_CLI_HELP_H

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "context.h"
#include "report.h"

namespace pbcli {

// Adds --version and the help subcommand, whose words go to `topic`.
CLI::App *addHelp(CLI::App &app, std::vector<std::string> &topic);

// Once every subcommand is there: descriptions and footers.
void finishHelp(CLI::App &app);

// `phonebk help [SUBCOMMAND...]`: the help of that subcommand (exit 0), or
// a usage error naming the subcommands there are.
int printHelp(const CLI::App &app, const std::vector<std::string> &topic, std::ostream &out,
              std::ostream &err);

}  // namespace pbcli

#endif
