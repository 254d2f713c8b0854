// What import does with a contact that does not fit the book as it is: the
// number chosen by the dial rule among those that fit, VOICE and DTMF
// filled from the other numbers, overlong text cut, parts that cannot be
// held dropped; or, with --strict, the contact refused for any of these.
#ifndef PHONEBK_CLI_IMPORT_POLICY_H
#define PHONEBK_CLI_IMPORT_POLICY_H

#include <optional>
#include <string>
#include <vector>

#include "book.h"
#include "exchange.h"

namespace pbcli {

struct ImportRules {
    bool cut = true;       // cut an overlong name or field (else refuse the contact)
    bool drop = true;      // drop a part that cannot be read or held (else refuse)
    std::string codepage;  // the narrow book's, for the messages
};

struct Fit {
    std::vector<Refusal> cuts, drops;  // the warnings, each naming its part
    std::optional<Refusal> refusal;    // set: the contact is not stored
};

// Makes `c` (an individual with at least one phone, or a group) fit `book`.
Fit fitContact(const Phonebook &book, const HeaderInfo &h, Contact &c, const ImportRules &rules);

}  // namespace pbcli

#endif
