// Shell completion scripts, written from the command line's own definition
// so that they name every subcommand and option the tool has.
#ifndef PHONEBK_CLI_COMPLETION_H
#define PHONEBK_CLI_COMPLETION_H

#include <CLI/CLI.hpp>
#include <string>

namespace pbcli {

// `shell` is bash or zsh.
std::string completionScript(const CLI::App &app, const std::string &shell);

}  // namespace pbcli

#endif
