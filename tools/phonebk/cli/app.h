// The command line: parses the arguments and runs one subcommand.
#ifndef PHONEBK_CLI_APP_H
#define PHONEBK_CLI_APP_H

#include <ostream>

namespace pbcli {

class CheckMemo;

// The whole tool: main() calls it with the standard streams, the tests with
// string streams. `progress` allows progress bars on `err`; `checks`, when
// given, keeps the check of a book for the next command on the same bytes.
int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err,
        bool progress = false, CheckMemo *checks = nullptr);

}  // namespace pbcli

#endif
