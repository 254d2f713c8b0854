// A record's linkCount against the caller's links array: a count above
// capacity - 1, which no book can hold, is damage, refused before anything
// is written into the caller's entry (whose array a host sizes for
// capacity - 1); a caller's entry without a links array is refused for a
// record that has links, as one without field buffers is for an individual.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "search_fixture.h"
#include "support/entries_fixture.h"

namespace pb::test {
namespace {

template <class L>
class LinkCount : public ::testing::Test {};
TYPED_TEST_SUITE(LinkCount, Widths, WidthNames);

constexpr uint16_t kSentinel = 0xBEEF;

// A caller's entry whose links array holds capacity - 1 links, as the manual
// sizes it, followed by a guard that no read may reach.
template <class L>
struct SizedEntry {
    explicit SizedEntry(uint16_t capacity) : links(capacity - 1u + 65536u, kSentinel) {
        CallerEntry<L>::individual(caller, "Before", "1", 1);
        caller.e.links = links.data();
        caller.e.linkCount = 0;
        std::memcpy(head, &caller.e, sizeof head);
        capacity_ = capacity;
    }
    bool guardIntact() const {
        for (size_t k = capacity_ - 1u; k < links.size(); ++k) {
            if (links[k] != kSentinel) return false;
        }
        return true;
    }
    bool headUnchanged() const { return std::memcmp(head, &caller.e, sizeof head) == 0; }

    CallerEntry<L> caller;
    std::vector<uint16_t> links;
    unsigned char head[L::kHeadSize];
    uint16_t capacity_ = 0;
};

// A group at slot 0 whose body is exactly its links, 5000 of them (more
// than any book holds), and an individual at slot 1.
template <class L>
BookImage hostileBook(uint16_t linkCount) {
    BookImage image = OpenBook<L>::image();
    image.addGroup(0, "Hostile", 1, std::vector<uint16_t>(linkCount, 1));
    image.addIndividual(1, "Ann", "555", 1);
    return image;
}

TYPED_TEST(LinkCount, AboveCapacityLessOneIsDamageForEveryCall) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    const auto name = A::text("hostile");
    const auto number = A::text("");
    auto pattern = A::text("*");
    const PatternList<L> words({"hos*"});

    struct Case {
        const char *what;
        // Runs the call into `into` (null: an own entry); the result as 1 or 0.
        std::function<int32_t(Book *, SizedEntry<L> *, int16_t *, PB_STATUS *)> run;
        PB_STATUS status;
    };
    const auto entryOf = [](SizedEntry<L> *into) { return into ? &into->caller.e : nullptr; };
    const Case cases[] = {
        {"get by slot",
         [&](Book *pb, SizedEntry<L> *into, int16_t *, PB_STATUS *st) {
             return A::get(pb, entryOf(into), nullptr, nullptr, 0, st) != nullptr;
         },
         PB_E_READ},
        {"get by name and number",
         [&](Book *pb, SizedEntry<L> *into, int16_t *, PB_STATUS *st) {
             return A::get(pb, entryOf(into), name.c_str(), number.c_str(), 0xFFFF, st) != nullptr;
         },
         PB_E_READ},
        {"name search",
         [&](Book *pb, SizedEntry<L> *into, int16_t *cursor, PB_STATUS *st) {
             return A::find(pb, entryOf(into), &pattern[0], cursor, st) != nullptr;
         },
         PB_E_READ},
        {"word search",
         [&](Book *pb, SizedEntry<L> *into, int16_t *cursor, PB_STATUS *st) {
             return A::findWords(pb, entryOf(into), words.get(), cursor, st) != nullptr;
         },
         PB_E_READ},
        // The writers read the group as a record they cannot read.
        {"modify",
         [](Book *pb, SizedEntry<L> *, int16_t *, PB_STATUS *st) {
             CallerEntry<L> g;
             CallerEntry<L>::group(g, "Renamed", 1);
             return A::modify(pb, 0, &g.e, st);
         },
         PB_E_NOENTRY},
        {"remove",
         [](Book *pb, SizedEntry<L> *, int16_t *, PB_STATUS *st) { return A::remove(pb, 0, st); },
         PB_E_NOMEM},
        {"add to group",
         [](Book *pb, SizedEntry<L> *, int16_t *, PB_STATUS *st) {
             return A::addToGroup(pb, 0, 1, st);
         },
         PB_E_READ},
        {"remove from group",
         [](Book *pb, SizedEntry<L> *, int16_t *, PB_STATUS *st) {
             return A::removeFromGroup(pb, 0, 1, st);
         },
         PB_E_READ},
    };
    const BookImage image = hostileBook<L>(5000);
    for (const Case &c : cases) {
        for (const bool own : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (own ? ", own entry" : ", caller's entry"));
            OpenBook<L> book;
            book.lay(image);
            SizedEntry<L> into(capacityOf<L>(*book.pb()));
            int16_t cursor = 0;
            PB_STATUS status = 99;
            EXPECT_EQ(c.run(book.pb(), own ? nullptr : &into, &cursor, &status), 0);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(cursor, 0);  // a search stays on the record it cannot read
            EXPECT_TRUE(into.guardIntact());
            EXPECT_TRUE(into.headUnchanged());
            EXPECT_EQ(book.bytes(), image.bytes());
        }
    }
}

// capacity - 1 links fill the caller's array exactly and read back.
TYPED_TEST(LinkCount, CapacityLessOneFillsTheCallersArray) {
    using L = TypeParam;
    using A = Api<L>;
    const BookImage image = hostileBook<L>(999);
    OpenBook<L> book;
    book.lay(image);
    SizedEntry<L> into(capacityOf<L>(*book.pb()));
    PB_STATUS status = 99;
    ASSERT_EQ(A::get(book.pb(), &into.caller.e, nullptr, nullptr, 0, &status), &into.caller.e);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(into.caller.e.linkCount, 999);
    EXPECT_EQ(into.links[998], 1);
    EXPECT_TRUE(into.guardIntact());
}

// A caller's entry with null links: refused with 17 for a record with links,
// the entry untouched; a record without links reads into it.
TYPED_TEST(LinkCount, NullLinksAreRefusedForARecordWithLinks) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    using Entry = typename A::Entry;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "555", 1, {"", "", "", "", ""}, {2});
    image.addIndividual(1, "Bob", "556", 1);
    image.addGroup(2, "Team", 1, {0});
    image.addGroup(3, "Empty", 1);
    auto pattern = A::text("*");
    const PatternList<L> words({});

    struct Reader {
        const char *what;
        std::function<Entry *(Book *, Entry *, uint16_t, PB_STATUS *)> read;
    };
    const Reader readers[] = {
        {"get by slot", [](Book *pb, Entry *e, uint16_t slot,
                           PB_STATUS *st) { return A::get(pb, e, nullptr, nullptr, slot, st); }},
        {"name search",
         [&](Book *pb, Entry *e, uint16_t slot, PB_STATUS *st) {
             auto cursor = static_cast<int16_t>(slot);
             return A::find(pb, e, &pattern[0], &cursor, st);
         }},
        {"word search",
         [&](Book *pb, Entry *e, uint16_t slot, PB_STATUS *st) {
             auto cursor = static_cast<int16_t>(slot);
             return A::findWords(pb, e, words.get(), &cursor, st);
         }},
    };
    struct Slot {
        uint16_t slot;
        bool refused;
    };
    const Slot slots[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    OpenBook<L> book;
    book.lay(image);
    for (const Reader &r : readers) {
        for (const Slot &s : slots) {
            SCOPED_TRACE(std::string(r.what) + ", slot " + std::to_string(s.slot));
            CallerEntry<L> into;
            CallerEntry<L>::individual(into, "Before", "1", 1);
            into.e.links = nullptr;
            unsigned char head[L::kHeadSize];
            std::memcpy(head, &into.e, sizeof head);
            PB_STATUS status = 99;
            Entry *got = r.read(book.pb(), &into.e, s.slot, &status);
            if (s.refused) {
                EXPECT_EQ(got, nullptr);
                EXPECT_EQ(status, PB_E_INVALID);
                EXPECT_EQ(std::memcmp(head, &into.e, sizeof head), 0);
            } else {
                EXPECT_EQ(got, &into.e);
                EXPECT_EQ(into.e.index, s.slot);
            }
            EXPECT_EQ(into.e.links, nullptr);
        }
    }
    EXPECT_EQ(book.bytes(), image.bytes());
}

}  // namespace
}  // namespace pb::test
