// Damaged files whose values would send a write into bytes that belong to
// something else: the header, the index, a record the operation read. Each
// is refused as damaged and writes nothing there.
#include <gtest/gtest.h>

#include <functional>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

template <class L>
class OwnedBytes : public ::testing::Test {};
TYPED_TEST_SUITE(OwnedBytes, Widths, WidthNames);

// The first byte after the index of a 1000-slot file.
template <class L>
constexpr uint32_t indexEnd() {
    return L::kHeaderSize + 4u * 1000;
}

// Lays a sound-looking group record over the bytes at `at` and points
// `slot` at it, as a damaged file may.
void plantGroup(BookImage &image, uint32_t at, uint16_t slot, const std::string &name, uint8_t mark,
                const std::vector<uint16_t> &links) {
    const Bytes record = image.record(slot, PBE_GROUP, mark, name, "", nullptr, links);
    std::copy(record.begin(), record.end(), image.bytes().begin() + at);
    image.setSlot(slot, at);
    image.setEntryCount(static_cast<uint16_t>(u16At(image.bytes(), 4) + 1));
}

// A slot whose value points into the header or the index is taken as
// damaged (5) by every operation, as each reports an entry it cannot read:
// modify as no entry (13), remove as 2, the others with the 5 itself. Writes
// through it are never made. The group planted there names the individual
// in slot 1, which names it back.
TYPED_TEST(OwnedBytes, RecordOffsetsInsideTheHeaderOrIndexAreDamaged) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;

    struct Where {
        const char *what;
        uint32_t at;
    };
    const Where places[] = {
        {"in the header", 10},
        {"in the index", L::kHeaderSize + 4u * 900},
    };

    CallerEntry<L> renamed;  // the planted group's case changed: written in place
    CallerEntry<L>::group(renamed, "g", 1, {1});
    renamed.e.recordLength = static_cast<uint16_t>(L::kHeadSize + 2);
    CallerEntry<L> unmarked;  // the individual's mark cleared: its groups follow
    CallerEntry<L>::individual(unmarked, "A", "1", 0);
    unmarked.setLinks({5});
    const auto name = A::text("G");
    const auto number = A::text("");

    struct Case {
        const char *what;
        std::function<int32_t(Book *, PB_STATUS *)> run;
        int32_t result;
        PB_STATUS status;
    };
    const Case cases[] = {
        {"modify in place",
         [&](Book *pb, PB_STATUS *st) { return A::modify(pb, 5, &renamed.e, st); }, 0,
         PB_E_NOENTRY},
        {"remove from group",
         [](Book *pb, PB_STATUS *st) { return A::removeFromGroup(pb, 5, 1, st); }, 0, PB_E_READ},
        {"remove", [](Book *pb, PB_STATUS *st) { return A::remove(pb, 5, st); }, 0, PB_E_NOMEM},
        {"add to group", [](Book *pb, PB_STATUS *st) { return A::addToGroup(pb, 5, 2, st); }, 0,
         PB_E_READ},
        // The individual's own record is rewritten; the group's head cannot
        // be read, and the call ends there with its code.
        {"a cleared mark passed to the group",
         [&](Book *pb, PB_STATUS *st) { return A::modify(pb, 1, &unmarked.e, st); }, 0, PB_E_READ},
        {"get by slot",
         [](Book *pb, PB_STATUS *st) {
             typename A::Entry *e = A::get(pb, nullptr, nullptr, nullptr, 5, st);
             return e == nullptr ? 0 : 1;
         },
         0, PB_E_READ},
        {"get by name and number",
         [&](Book *pb, PB_STATUS *st) {
             typename A::Entry *e = A::get(pb, nullptr, name.c_str(), number.c_str(), 0xFFFF, st);
             return e == nullptr ? 0 : 1;
         },
         0, PB_E_READ},
    };
    for (const Where &where : places) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + where.what);
            BookImage image = OpenBook<L>::image();
            image.addIndividual(1, "A", "1", 1, {"", "", "", "", ""}, {5});
            image.addIndividual(2, "B", "2", 1);
            plantGroup(image, where.at, 5, "G", 1, {1});
            OpenBook<L> book;
            book.lay(image);
            PB_STATUS status = 99;
            EXPECT_EQ(c.run(book.pb(), &status), c.result);
            EXPECT_EQ(status, c.status);
            // Not a byte changed before the records; the header's two words
            // are the only ones an operation may write there besides a slot
            // it changes, and none of these changes one.
            const Bytes after = book.bytes();
            ASSERT_GE(after.size(), image.bytes().size());
            EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().begin() + indexEnd<L>(),
                                   after.begin()));
        }
    }
}

// Version bytes that claim 2500 slots over a full index of 1000: the slot
// after the last real one lies in the first record, so add must not take it.
TYPED_TEST(OwnedBytes, AVersionClaimingMoreSlotsThanTheIndexHoldsIsDamaged) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    for (uint16_t s = 0; s < 1000; ++s) image.addIndividual(s, "N" + std::to_string(s), "1", 1);
    image.setVersion(2, 2);
    OpenBook<L> book;
    book.lay(image);
    CallerEntry<L> added;
    CallerEntry<L>::individual(added, "New", "2", 1);
    PB_STATUS status = 99;
    EXPECT_EQ(A::add(book.pb(), &added.e, &status), 0);
    EXPECT_EQ(status, PB_E_READ);
    EXPECT_EQ(book.bytes(), image.bytes());
}

// Files that end too early for an append at their end: inside the last
// record, or inside the index. Add, which reads every head for its
// duplicate test anyway, appends only past the index and every record.
TYPED_TEST(OwnedBytes, AddNeverAppendsIntoTheIndexOrARecord) {
    using L = TypeParam;
    using A = Api<L>;
    struct Case {
        const char *what;
        std::function<Bytes()> file;
    };
    const Case cases[] = {
        {"cut inside its last record",
         [] {
             BookImage image = OpenBook<L>::image();
             image.addIndividual(0, "A", "1", 1);
             image.addIndividual(1, "B", "2", 1, {"a field", "", "", "", ""});
             image.bytes().resize(image.bytes().size() - 5);
             return image.bytes();
         }},
        {"an index shorter than its capacity",
         [] {
             BookImage image = OpenBook<L>::image();
             image.bytes().resize(L::kHeaderSize + 4u * 500);
             return image.bytes();
         }},
        {"version bytes claiming 2500 slots over an empty index of 1000",
         [] {
             BookImage image = OpenBook<L>::image();
             image.setVersion(2, 2);
             return image.bytes();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = c.file();
        OpenBook<L> book;
        book.lay(file);
        CallerEntry<L> added;
        CallerEntry<L>::individual(added, "New", "3", 1);
        PB_STATUS status = 99;
        EXPECT_EQ(A::add(book.pb(), &added.e, &status), 0);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(book.bytes(), file);
    }
}

}  // namespace
}  // namespace pb::test
