// What every subcommand is given: where to write, and the global options.
#ifndef PHONEBK_CLI_CONTEXT_H
#define PHONEBK_CLI_CONTEXT_H

#include <ostream>
#include <string>

namespace pbcli {

class CheckMemo;

struct Context {
    std::ostream &out;
    std::ostream &err;
    bool json = false;
    std::string codepage = "CP1252";  // the narrow family's 8-bit text, as iconv names it
    bool progress = false;            // draw progress bars (stderr is a terminal)
    double waitSeconds = 10;          // how long to wait for a book that another command holds
    bool force = false;               // write to a damaged book; export over an existing file
    CheckMemo *checks = nullptr;      // checks kept across the commands of one process (serve)
};

}  // namespace pbcli

#endif
