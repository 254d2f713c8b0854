// How many terminal columns UTF-8 text takes: two for East Asian wide
// characters and emoji, none for combining marks, one for the rest.
#ifndef PHONEBK_CLI_DISPLAY_WIDTH_H
#define PHONEBK_CLI_DISPLAY_WIDTH_H

#include <cstddef>
#include <string>

namespace pbcli {

size_t displayWidth(const std::string &utf8);

}  // namespace pbcli

#endif
