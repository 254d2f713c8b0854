// The sharing table of the two families, for the tests that open one file
// twice: how the first open was made, what the second asks for, and which of
// the families allows it.
#ifndef PHONEBK_TESTS_SUPPORT_SHARING_H
#define PHONEBK_TESTS_SUPPORT_SHARING_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"

namespace pb::test {

enum class First { ReadOnly, ReadWrite, Created };

struct SharingPair {
    First first;
    bool secondReadOnly;
    bool narrowAllows;
    bool wideAllows;
};

inline constexpr SharingPair kSharingPairs[] = {
    {First::ReadOnly, true, true, true},   {First::ReadOnly, false, true, false},
    {First::ReadWrite, true, true, false}, {First::ReadWrite, false, false, true},
    {First::Created, true, true, false},   {First::Created, false, false, false},
};

inline const char *nameOf(First first) {
    return first == First::ReadOnly    ? "read-only"
           : first == First::ReadWrite ? "read-write"
                                       : "created";
}

inline std::string describe(const SharingPair &p) {
    return std::string(nameOf(p.first)) + " then " +
           (p.secondReadOnly ? "read-only" : "read-write");
}

template <class L>
bool allows(const SharingPair &p) {
    return L::kUnitBytes == 2 ? p.wideAllows : p.narrowAllows;
}

// Makes the file at `path` and opens it as `first` into `book`.
template <class L>
void openFirst(const std::string &path, First first, typename Api<L>::Book *book) {
    using A = Api<L>;
    PB_STATUS status = 77;
    if (first == First::Created) {
        std::remove(path.c_str());
        ASSERT_EQ(A::create(book, A::text(path), &status), book) << status;
    } else {
        BookImage::of<L>().writeTo(path);
        ASSERT_EQ(A::open(book, A::text(path), first == First::ReadOnly, &status), book) << status;
    }
}

// The status of one more open of `path`; a successful one is closed again.
template <class L>
PB_STATUS openOnce(const std::string &path, bool readOnly) {
    using A = Api<L>;
    typename A::Book book;
    PB_STATUS status = 77;
    if (A::open(&book, A::text(path), readOnly, &status) != nullptr) closeBook(&book);
    return status;
}

}  // namespace pb::test

#endif
