// What the search tests share: a phonebook file built byte by byte and
// opened, pattern lists in the layout the word search takes, a caller's
// entry with marked buffers, and a walk over every match.
#ifndef PHONEBK_TESTS_SEARCH_FIXTURE_H
#define PHONEBK_TESTS_SEARCH_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"
#include "support/open_image.h"
#include "support/window.h"

namespace pb::test {

// A phonebook image in a private folder; open() writes it and opens it
// read-only into a handle that the library allocates.
template <class L>
class SearchBook {
public:
    using A = Api<L>;
    explicit SearchBook(bool large = false) : image(BookImage::of<L>(large)) {}

    typename A::Book *open() {
        pb = file_.open(image.bytes(), true, Handle::Library);
        return pb;
    }
    void close() {
        file_.close();
        pb = nullptr;
    }
    std::string path() const { return file_.path(); }
    uint16_t capacity() const { return pb->header.versionMinor == 2 ? 2500 : 1000; }

    // Installs a window of `slots` slots that covers no slot yet.
    void useWindow(size_t slots) { installWindow(pb, window, static_cast<uint32_t>(slots)); }

private:
    BookFile<L> file_;

public:
    BookImage image;
    typename A::Book *pb = nullptr;
    std::vector<uint32_t> window;
};

// The word search's list: element k points at a location that holds the
// address of pattern k; the last element's location holds null.
template <class L>
class PatternList {
public:
    using A = Api<L>;
    using Char = typename A::Char;
    PatternList(std::initializer_list<std::string> patterns) {
        for (const std::string &p : patterns) texts_.push_back(A::text(p));
        for (const auto &t : texts_) locations_.push_back(t.c_str());
        locations_.push_back(nullptr);
        for (const Char *const &location : locations_) elements_.push_back(&location);
    }
    PatternList(const PatternList &) = delete;
    PatternList &operator=(const PatternList &) = delete;
    const Char *const *const *get() const { return elements_.data(); }
    const typename A::Str &text(size_t k) const { return texts_[k]; }

private:
    std::vector<typename A::Str> texts_;
    std::vector<const Char *> locations_;
    std::vector<const Char *const *> elements_;
};

// A caller's entry: five field buffers of 60 units and 64 links, every unit
// and link set to a mark value so that what a search leaves alone shows.
template <class L>
struct MarkedEntry {
    using A = Api<L>;
    using Char = typename A::Char;
    static constexpr Char kMark = Char('#');
    static constexpr uint16_t kLinkMark = 0xBEEF;
    typename A::Entry entry;
    Char buffers[5][60];
    Char *fieldPointers[5];
    uint16_t links[64];

    MarkedEntry() {
        std::memset(static_cast<void *>(&entry), 0x5A, sizeof entry);
        for (int i = 0; i < 5; ++i) {
            for (Char &c : buffers[i]) c = kMark;
            fieldPointers[i] = buffers[i];
        }
        for (uint16_t &l : links) l = kLinkMark;
        entry.fields = fieldPointers;
        entry.links = links;
    }
    MarkedEntry(const MarkedEntry &) = delete;
    MarkedEntry &operator=(const MarkedEntry &) = delete;
};

// A stored text of this width as a std::string of ASCII, up to its NUL or
// `units`.
template <class Char>
std::string ascii(const Char *text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units && text[i] != 0; ++i) out.push_back(static_cast<char>(text[i]));
    return out;
}

// Walks a whole search from cursor -1 and gives the `index` of every entry
// returned, in order, checking the cursor protocol on the way: PB_OK with
// the cursor on a later slot, then PB_S_LASTMATCH with -1, or PB_E_NOTFOUND
// straight away with the cursor at capacity. `search(entry, cursor, status)` runs one call with the
// given entry (null: an own entry, released here).
template <class L, class Search>
std::vector<uint16_t> walkAll(typename Api<L>::Book *pb, typename Api<L>::Entry *entry,
                              uint16_t capacity, Search &&search) {
    std::vector<uint16_t> seen;
    int16_t cursor = -1;
    for (int guard = 0; guard <= capacity; ++guard) {
        PB_STATUS status = 99;
        const int16_t before = cursor;
        typename Api<L>::Entry *got = search(entry, &cursor, &status);
        if (got == nullptr) {
            EXPECT_EQ(status, PB_E_NOTFOUND);
            EXPECT_TRUE(seen.empty()) << "PB_E_NOTFOUND after a match was pending";
            EXPECT_EQ(cursor, static_cast<int16_t>(capacity));
            return seen;
        }
        if (entry != nullptr) {
            EXPECT_EQ(got, entry);
        }
        seen.push_back(got->index);
        if (entry == nullptr) {
            PB_STATUS freed = 0;
            Api<L>::freeEntry(pb, got, &freed);
            EXPECT_EQ(freed, PB_OK);
        }
        if (status == PB_S_LASTMATCH) {
            EXPECT_EQ(cursor, -1);
            return seen;
        }
        EXPECT_EQ(status, PB_OK);
        EXPECT_GT(cursor, before);
        EXPECT_GT(cursor, static_cast<int16_t>(seen.back()));
        if (status != PB_OK) return seen;
    }
    ADD_FAILURE() << "the walk did not end";
    return seen;
}

}  // namespace pb::test

#endif
