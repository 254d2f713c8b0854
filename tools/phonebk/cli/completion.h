// Shell completion scripts, written from the command line's own definition
// so that they name every subcommand and option the tool has.
#ifndef PHONEBK_CLI_COMPLETION_H
#define PHONEBK_CLI_COMPLETION_H

#include <CLI/CLI.hpp>
#include <string>
#include <utility>
#include <vector>

namespace pbcli {

enum class Shell { Bash, Zsh };
// The shells by the names `completion SHELL` takes.
const std::vector<std::pair<std::string, Shell>> &shellNames();

std::string completionScript(const CLI::App &app, Shell shell);

}  // namespace pbcli

#endif
