#include "ascii.h"

#include <cctype>

namespace pbcli {

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace pbcli
