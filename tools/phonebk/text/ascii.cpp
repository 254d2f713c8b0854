/*
 * Changes letter case byte by byte, going through unsigned char because the C functions are
 * undefined for negative values, and trims blanks and tabs by position.
 */
#include "ascii.h"

#include <cctype>

namespace pbcli {

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    // For "  ab " the first kept position is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace pbcli
