// An independent check of a phonebook file: it reads the bytes itself, with
// none of the library's code, and lists every way in which the file breaks
// the rules that every writing operation keeps:
//   1. entryCount equals the number of slots in use;
//   2. a record's index is the slot that points to it;
//   3. links are held on both sides;
//   4. a group links only to individuals and an individual only to groups,
//      and no slot occurs twice among one record's links;
//   5. an individual has exactly fieldCount field strings, a group none and
//      an empty number;
//   6. no two entries share name and number without regard to case (ASCII
//      letters are folded; the tests write ASCII names);
//   7. every link names a slot in use;
// and that every record in use lies behind the slot index, inside the file,
// with a known type and a recordLength equal to its head, fields and links.
// An empty list means the file is consistent.
#ifndef PHONEBK_TESTS_SUPPORT_INVARIANTS_H
#define PHONEBK_TESTS_SUPPORT_INVARIANTS_H

#include <string>
#include <vector>

#include "support/files.h"

namespace pb::test {

std::vector<std::string> invariantViolations(const Bytes &file, bool wide);
std::vector<std::string> invariantViolations(const std::string &path, bool wide);

// The rule that a group with members has the AND of their marks (kept by
// the operations step by step; it holds whenever every mark is 0 or 1 and
// the groups were made by add).
std::vector<std::string> groupMarkViolations(const Bytes &file, bool wide);
std::vector<std::string> groupMarkViolations(const std::string &path, bool wide);

// All violations joined into one text, for a test's failure message.
std::string joined(const std::vector<std::string> &violations);

template <class L>
std::vector<std::string> invariantViolationsOf(const std::string &path) {
    return invariantViolations(path, L::kUnitBytes == 2);
}

}  // namespace pb::test

#endif
