// Small text helpers on ASCII letters, for names of options, formats,
// labels and file extensions (not for a book's text, which code pages fold).
#ifndef PHONEBK_CLI_ASCII_H
#define PHONEBK_CLI_ASCII_H

#include <string>

namespace pbcli {

// `s` with A-Z made a-z; every other byte as it is.
std::string lower(std::string s);
// `s` with a-z made A-Z; every other byte as it is.
std::string upper(std::string s);
// `s` without the blanks and tabs at either end.
std::string trimmed(const std::string &s);

}  // namespace pbcli

#endif
