// Entries found by what people know of them: a number as a fax machine
// reports it, or a name instead of a slot.
#ifndef PHONEBK_CLI_LOOKUP_H
#define PHONEBK_CLI_LOOKUP_H

#include <cstdint>
#include <optional>
#include <string>

#include "book.h"
#include "context.h"

namespace pbcli {

// A number reduced to what is dialled: blanks, dashes, dots and parentheses
// dropped, a leading + written as the international prefix 00.
// "+1 (555) 010-1" and "0015550101" give the same.
std::string dialledForm(const std::string &number);

// Whether two numbers dial the same: their dialled forms are equal and not
// empty.
bool sameNumber(const std::string &a, const std::string &b);

// The slot that ENTRY names: an all-digit ENTRY is a slot; anything else is
// a name (compared without regard to case, as the library compares names),
// narrowed by `number` (given as `option`) where names repeat. Throws a
// ToolError when no entry or more than one answers, listing the candidates.
uint16_t slotOf(const Context &ctx, const std::string &path, const std::string &entry,
                const std::optional<std::string> &number, const std::string &option = "--number");

}  // namespace pbcli

#endif
