// Entries found by what people know of them: a number as a fax machine
// reports it, or a name instead of a slot.
#ifndef PHONEBK_CLI_LOOKUP_H
#define PHONEBK_CLI_LOOKUP_H

#include <cstdint>
#include <optional>
#include <string>

#include "book.h"

namespace pbcli {

// A number reduced to what is dialled: blanks, dashes, dots and parentheses
// dropped, a leading + written as the international prefix 00.
// "+1 (555) 010-1" and "0015550101" give the same.
std::string dialledForm(const std::string &number);

// Whether two numbers dial the same: their dialled forms are equal and not
// empty.
bool sameNumber(const std::string &a, const std::string &b);

// An entry as the command line names it (show, edit, rm): a slot, or a
// name narrowed by the number given with `option` where names repeat.
struct EntryRef {
    std::string entry;
    std::optional<std::string> number;
    std::string option = "--number";
};

// The slot that `ref` names in `book`, the book the command has open: an
// all-digit ENTRY is a slot; anything else is a name (compared without
// regard to case, as the library compares names). Throws a ToolError when
// no entry answers (nothing found) or more than one (refused, listing the
// candidates).
uint16_t slotOf(Phonebook &book, const EntryRef &ref);

// The slot of an all-digit ENTRY, checked without the book (refused when
// out of range or narrowed by a number); nothing for a name.
std::optional<uint16_t> slotGiven(const EntryRef &ref);

}  // namespace pbcli

#endif
