// Find by name pattern: the cursor protocol with its look-ahead, the case
// folding of names and patterns, how a hit fills the caller's entry or an
// own one, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "search_fixture.h"
#include "support/fault.h"

namespace pb::test {
namespace {

// The tests fill book.image first and call book.open() after that; the searches then work on
// book.pb. A hides the difference between the unit widths, so patterns and results can be written
// in ASCII.
template <class L>
class FindByNameTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = typename A::Entry;
    SearchBook<L> book;

    // One call with a pattern given as ASCII; the pattern after the call in
    // *patternAfter.
    Entry *find(Entry *entry, const std::string &pattern, int16_t *cursor, PB_STATUS *status,
                std::string *patternAfter = nullptr) {
        // A::find lowers the pattern in place, so it gets a writable copy and the caller's string
        // stays as it was: "ANN*" goes in, and *patternAfter comes back as "ann*".
        typename A::Str text = A::text(pattern);
        Entry *got = A::find(book.pb, entry, text.data(), cursor, status);
        if (patternAfter != nullptr) *patternAfter = ascii(text.c_str(), text.size());
        return got;
    }
    // For entries the search made itself, that is, after a call with a null entry. A caller's own
    // entry is not passed here.
    void release(Entry *entry) {
        PB_STATUS status = 0;
        A::freeEntry(book.pb, entry, &status);
        EXPECT_EQ(status, PB_OK);
    }
};
TYPED_TEST_SUITE(FindByNameTest, Widths, WidthNames);

TYPED_TEST(FindByNameTest, AnEmptyPhonebookGivesFourteenAndLeavesThePattern) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        SearchBook<TypeParam> book(large);
        ASSERT_NE(book.open(), nullptr);
        const uint64_t live = fault::counts().liveBlocks;
        int16_t cursor = -1;
        PB_STATUS status = 99;
        typename Api<TypeParam>::Str pattern = Api<TypeParam>::text("ANN*");
        EXPECT_EQ(Api<TypeParam>::find(book.pb, nullptr, pattern.data(), &cursor, &status),
                  nullptr);
        EXPECT_EQ(status, PB_E_NOTFOUND);
        // With nothing found the cursor is left one past the last slot and not at -1, so a loop
        // that ignores the status is refused next time and does not start over.
        EXPECT_EQ(cursor, static_cast<int16_t>(book.capacity()));
        EXPECT_EQ(pattern, Api<TypeParam>::text("ANN*")) << "no head was read";
        EXPECT_EQ(fault::counts().liveBlocks, live) << "the own entry was not released";
        // The cursor left at capacity is refused from then on.
        EXPECT_EQ(Api<TypeParam>::find(book.pb, nullptr, pattern.data(), &cursor, &status),
                  nullptr);
        EXPECT_EQ(status, PB_E_ARGUMENT);
    }
}

TYPED_TEST(FindByNameTest, OneMatchIsTheLastMatch) {
    // Only Ann fits "a*"; the group's name begins with b. The look-ahead therefore runs to the end
    // without a second hit, which makes the very first result PB_S_LASTMATCH and sets the cursor
    // to -1. No further call is needed to learn that the search is over.
    this->book.image.addIndividual(3, "Ann", "555", 1, {"Acme", "", "x", "", "e@x"}, {8});
    this->book.image.addGroup(8, "Board", 0, {3});
    ASSERT_NE(this->book.open(), nullptr);
    int16_t cursor = 0;
    PB_STATUS status = 99;
    auto *e = this->find(nullptr, "a*", &cursor, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(status, PB_S_LASTMATCH);
    EXPECT_EQ(cursor, -1);
    EXPECT_EQ(e->index, 3);
    EXPECT_EQ(e->entryType, PBE_INDIVIDUAL);
    EXPECT_EQ(e->mark, 1);
    EXPECT_EQ(ascii(e->name, 32), "Ann");
    EXPECT_EQ(ascii(e->number, 47), "555");
    EXPECT_EQ(ascii(e->fields[0], 60), "Acme");
    EXPECT_EQ(ascii(e->fields[4], 60), "e@x");
    ASSERT_EQ(e->linkCount, 1);
    EXPECT_EQ(e->links[0], 8);
    this->release(e);
}

TYPED_TEST(FindByNameTest, TwoMatchesThenTheRestartFromMinusOne) {
    this->book.image.addIndividual(2, "Anna", "1", 1);
    this->book.image.addIndividual(5, "Bob", "2", 1);
    this->book.image.addIndividual(9, "Annie", "3", 1);
    ASSERT_NE(this->book.open(), nullptr);
    // From 0 the search returns slot 2, looks ahead past Bob and leaves the cursor at 9, the next
    // hit. From 9 it returns slot 9, finds no other and gives -1. From -1 it begins again with
    // slot 2, so a caller's loop must stop at PB_S_LASTMATCH or it goes round for ever.
    struct Step {
        int16_t cursorBefore;
        uint16_t index;
        PB_STATUS status;
        int16_t cursorAfter;
    } steps[] = {{0, 2, PB_OK, 9}, {9, 9, PB_S_LASTMATCH, -1}, {-1, 2, PB_OK, 9}};
    int16_t cursor = 0;
    for (const Step &s : steps) {
        ASSERT_EQ(cursor, s.cursorBefore);
        PB_STATUS status = 99;
        auto *e = this->find(nullptr, "ann*", &cursor, &status);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, s.index);
        EXPECT_EQ(status, s.status);
        EXPECT_EQ(cursor, s.cursorAfter);
        this->release(e);
    }
    // A cursor past the last match finds nothing.
    cursor = 10;
    PB_STATUS status = 99;
    EXPECT_EQ(this->find(nullptr, "ann*", &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_NOTFOUND);
    // The search ran from slot 10 to the end, which leaves the cursor at the capacity, a value
    // that the next call refuses.
    EXPECT_EQ(cursor, 1000);
}

TYPED_TEST(FindByNameTest, RefusedArgumentsTouchNothing) {
    using A = Api<TypeParam>;
    this->book.image.addIndividual(0, "Ann", "1", 1);
    ASSERT_NE(this->book.open(), nullptr);
    MarkedEntry<TypeParam> caller;
    const auto before = caller.entry;
    const uint64_t live = fault::counts().liveBlocks;
    // -1 means restart and is allowed, so the refused range begins at -2 below and at the
    // capacity, 1000, above; the two ends of int16_t are the extremes.
    for (int16_t bad :
         {int16_t(-2), int16_t(1000), int16_t(2499), int16_t(32767), int16_t(-32768)}) {
        SCOPED_TRACE(bad);
        int16_t cursor = bad;
        PB_STATUS status = 99;
        std::string after;
        EXPECT_EQ(this->find(&caller.entry, "ANN", &cursor, &status, &after), nullptr);
        EXPECT_EQ(status, PB_E_ARGUMENT);
        EXPECT_EQ(cursor, bad);
        EXPECT_EQ(after, "ANN");
    }
    // A good cursor, so that each refusal below comes from one null argument: first the handle,
    // then the pattern, then the cursor itself. A null entry is no error; it asks for an own one.
    int16_t cursor = 0;
    PB_STATUS status = 99;
    typename A::Str pattern = A::text("ANN");
    EXPECT_EQ(A::find(nullptr, nullptr, pattern.data(), &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    status = 99;
    EXPECT_EQ(A::find(this->book.pb, nullptr, nullptr, &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    status = 99;
    EXPECT_EQ(A::find(this->book.pb, &caller.entry, pattern.data(), nullptr, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(pattern, A::text("ANN"));
    EXPECT_EQ(0, std::memcmp(&before, &caller.entry, sizeof before));
    EXPECT_EQ(fault::counts().liveBlocks, live);
}

TYPED_TEST(FindByNameTest, CaseIsFoldedOnBothSidesAndThePatternIsLowered) {
    this->book.image.addIndividual(0, "ann smith", "1", 1);
    this->book.image.addIndividual(1, "BOB JONES", "2", 1);
    ASSERT_NE(this->book.open(), nullptr);
    // index is the first slot that fits, lowered the pattern after the call. "bob j?nes" passes
    // over "ann smith" and meets "BOB JONES", folded for the comparison, with ? standing for the
    // O. "*S*" fits both names, so the lower slot is returned.
    struct Case {
        const char *pattern;
        uint16_t index;
        const char *lowered;
    } cases[] = {{"ANN*", 0, "ann*"}, {"bob j?nes", 1, "bob j?nes"}, {"*S*", 0, "*s*"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        int16_t cursor = 0;
        PB_STATUS status = 99;
        std::string after;
        auto *e = this->find(nullptr, c.pattern, &cursor, &status, &after);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, c.index);
        EXPECT_EQ(after, c.lowered);
        this->release(e);
    }
}

TYPED_TEST(FindByNameTest, AFullNameIsComparedWholeAndNoFurther) {
    // The name takes up its whole array, so the comparison has to stop by count and cannot wait
    // for a NUL.
    const std::string name = std::string(31, 'x') + "Z";  // all 32 units, no NUL
    this->book.image.addIndividual(4, name, "123", 1);
    ASSERT_NE(this->book.open(), nullptr);
    // ? stands for exactly one unit: 32 of them fit the name, 33 ask for one more than it has. The
    // first two rows end in z against a stored Z, so the folding must reach the last unit too.
    struct Case {
        std::string pattern;
        bool found;
    } cases[] = {{std::string(31, 'x') + "z", true},
                 {"*z", true},
                 {std::string(32, '?'), true},
                 {std::string(33, '?'), false},
                 {"*1*", false},  // the number that follows in
                                  // the head is no part of it
                 {std::string(31, 'x') + "z1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        int16_t cursor = 0;
        PB_STATUS status = 99;
        auto *e = this->find(nullptr, c.pattern, &cursor, &status);
        EXPECT_EQ(e != nullptr, c.found);
        if (e != nullptr) {
            EXPECT_EQ(ascii(e->name, 32), name);
            this->release(e);
        }
    }
}

TYPED_TEST(FindByNameTest, EmptyAndUnreadableSlotsBetweenMatchesChangeNothing) {
    auto &image = this->book.image;
    // The hits are in slots 1 and 6. Between them 2 and 5 are empty, while 3 and 4 point to heads
    // that cannot be read. The look-ahead has to step over both kinds and neither end the search
    // nor report an error.
    image.addIndividual(1, "Ann", "1", 1);
    image.setSlot(3, 0x7FFFFF00);  // far past the end: the head read comes up short
    image.setEntryCount(3);
    image.addIndividual(6, "Annie", "2", 1);
    // Slot 4 points 10 bytes before the end: a head that the file cannot hold.
    image.setSlot(4, static_cast<uint32_t>(image.bytes().size() - 10));
    ASSERT_NE(this->book.open(), nullptr);
    // No window, one so small that it has to move on the way to slot 6, and one for the whole
    // table. 0 comes first, since nothing here takes a window away again once it is set.
    for (size_t window : {size_t(0), size_t(2), size_t(1000)}) {
        SCOPED_TRACE(window);
        if (window != 0) this->book.useWindow(window);
        int16_t cursor = 0;
        PB_STATUS status = 99;
        auto *e = this->find(nullptr, "ann*", &cursor, &status);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, 1);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(cursor, 6);
        this->release(e);
        e = this->find(nullptr, "ann*", &cursor, &status);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, 6);
        EXPECT_EQ(status, PB_S_LASTMATCH);
        this->release(e);
    }
}

TYPED_TEST(FindByNameTest, AHitIsWrittenIntoTheCallersEntryInPlace) {
    using C = MarkedEntry<TypeParam>;
    // Ann and "Ann team" both fit "ann*" and come one after the other into the same entry. Zed and
    // Zoe do not fit; they are there as members, so that the group has three links where Ann had
    // one.
    this->book.image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {7});
    this->book.image.addGroup(7, "Ann team", 0, {0, 12, 13});
    this->book.image.addIndividual(12, "Zed", "1", 1, {"", "", "", "", ""}, {7});
    this->book.image.addIndividual(13, "Zoe", "2", 1, {"", "", "", "", ""}, {7});
    ASSERT_NE(this->book.open(), nullptr);
    C caller;
    int16_t cursor = 0;
    PB_STATUS status = 99;
    const uint64_t live = fault::counts().liveBlocks;

    // The individual: head, fields through their NULs and one link.
    ASSERT_EQ(this->find(&caller.entry, "ann*", &cursor, &status), &caller.entry);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(caller.entry.index, 0);
    EXPECT_EQ(ascii(caller.entry.fields[0], 60), "Acme");
    // "Acme" takes units 0 to 3 and its NUL unit 4, so 5 is the first one left alone. An empty
    // field writes its NUL and nothing more.
    EXPECT_EQ(caller.buffers[0][5], C::kMark) << "past the field's NUL";
    EXPECT_EQ(caller.buffers[1][0], 0);
    EXPECT_EQ(caller.buffers[1][1], C::kMark);
    EXPECT_EQ(caller.links[0], 7);
    EXPECT_EQ(caller.links[1], C::kLinkMark);

    // The group: head and links replaced, field buffers as they were.
    ASSERT_EQ(this->find(&caller.entry, "ann*", &cursor, &status), &caller.entry);
    EXPECT_EQ(status, PB_S_LASTMATCH);
    EXPECT_EQ(caller.entry.entryType, PBE_GROUP);
    EXPECT_EQ(ascii(caller.entry.name, 32), "Ann team");
    EXPECT_EQ(caller.entry.linkCount, 3);
    EXPECT_EQ(caller.links[0], 0);
    EXPECT_EQ(caller.links[1], 12);
    EXPECT_EQ(caller.links[2], 13);
    EXPECT_EQ(caller.links[3], C::kLinkMark);
    // This is still the text of the individual before. Whoever reuses an entry must look at
    // entryType before reading fields, or the group seems to have Ann's data.
    EXPECT_EQ(ascii(caller.entry.fields[0], 60), "Acme");
    EXPECT_EQ(caller.entry.fields, caller.fieldPointers);
    EXPECT_EQ(caller.entry.links, caller.links);
    EXPECT_EQ(fault::counts().liveBlocks, live) << "a caller's entry needs nothing allocated";
}

TYPED_TEST(FindByNameTest, AnOwnEntryCarriesFieldBuffersWhateverTheType) {
    this->book.image.addGroup(2, "Crew", 1);
    ASSERT_NE(this->book.open(), nullptr);
    int16_t cursor = 0;
    PB_STATUS status = 99;
    auto *e = this->find(nullptr, "crew", &cursor, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(status, PB_S_LASTMATCH);
    EXPECT_EQ(e->entryType, PBE_GROUP);
    EXPECT_EQ(e->linkCount, 0);
    EXPECT_NE(e->links, nullptr);
    ASSERT_NE(e->fields, nullptr);
    // A group brings no fields, so the buffers must read as empty; all 60 units are checked, not
    // just the first.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(e->fields[i], nullptr);
        for (int k = 0; k < 60; ++k) EXPECT_EQ(e->fields[i][k], 0);
    }
    this->release(e);
}

TYPED_TEST(FindByNameTest, ACallersEntryWithoutFieldsIsRefusedAnIndividual) {
    this->book.image.addGroup(1, "Ann team", 1);
    this->book.image.addIndividual(4, "Ann", "1", 1);
    ASSERT_NE(this->book.open(), nullptr);
    MarkedEntry<TypeParam> caller;
    // Accepted as long as the hit is a group: the type of the hit decides whether the pointer is
    // needed, not the check of the arguments.
    caller.entry.fields = nullptr;
    int16_t cursor = 0;
    PB_STATUS status = 99;
    // A group needs no field buffers; the individual after it is the
    // look-ahead, which reads nothing into the entry.
    ASSERT_EQ(this->find(&caller.entry, "ann*", &cursor, &status), &caller.entry);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(cursor, 4);
    const auto before = caller.entry;
    EXPECT_EQ(this->find(&caller.entry, "ann*", &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    // The cursor stays on the individual, so a call repeated with field buffers in the entry
    // begins at the same record.
    EXPECT_EQ(cursor, 4);
    EXPECT_EQ(0, std::memcmp(&before, &caller.entry, sizeof before)) << "written into";
}

TYPED_TEST(FindByNameTest, ADamagedHitIsAFailedBodyRead) {
    auto &image = this->book.image;
    image.addIndividual(0, "Ann", "1", 1);
    // Slot 2: a recordLength below the head size.
    const uint32_t at2 = image.addIndividual(2, "Ann short", "2", 1);
    image.setU16(at2 + 4, static_cast<uint16_t>(image.headSize() - 1));
    // Slot 3: a field of 60 characters.
    image.addIndividual(3, "Ann long", "3", 1, {std::string(60, 'f'), "", "", "", ""});
    ASSERT_NE(this->book.open(), nullptr);
    const uint64_t live = fault::counts().liveBlocks;
    int16_t cursor = 0;
    PB_STATUS status = 99;
    // The damaged record as look-ahead is only a match: nothing of it is read.
    auto *e = this->find(nullptr, "ann*", &cursor, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(cursor, 2);
    this->release(e);
    // Both slots match by name and fail in the body: slot 2 claims a length that does not even
    // cover its head, and slot 3 has 60 characters where 59 and the NUL fill the buffer. The
    // cursor is set by hand, because a failed call does not move it past the damage.
    for (int16_t slot : {int16_t(2), int16_t(3)}) {
        SCOPED_TRACE(slot);
        cursor = slot;
        EXPECT_EQ(this->find(nullptr, "ann*", &cursor, &status), nullptr);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(cursor, slot);
        MarkedEntry<TypeParam> caller;
        EXPECT_EQ(this->find(&caller.entry, "ann*", &cursor, &status), nullptr);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(cursor, slot);
        // The 60 characters of slot 3 would have reached this last unit, so its mark shows that
        // the field was not copied.
        EXPECT_EQ(caller.buffers[0][59], MarkedEntry<TypeParam>::kMark);
    }
    // This covers the own entries of the failing calls: the caller gets no pointer to them, so the
    // call itself must release them.
    EXPECT_EQ(fault::counts().liveBlocks, live);
}

TYPED_TEST(FindByNameTest, TheLookAheadReadsOneHeadAndAllocatesNothing) {
    auto &image = this->book.image;
    // "name 1*" fits slots 1 and 10 to 19. The call returns slot 1 and looks on through 2 to 9
    // until 10 fits. It must stop there; heads read behind slot 10 would show in the count.
    for (uint16_t s = 0; s < 40; ++s) {
        image.addIndividual(s, "Name " + std::to_string(s), std::to_string(s), 1,
                            {"a", "b", "c", "d", "e"}, {});
    }
    ASSERT_NE(this->book.open(), nullptr);
    this->book.useWindow(1000);
    fault::reset();
    int16_t cursor = 0;
    PB_STATUS status = 99;
    auto *e = this->find(nullptr, "name 1*", &cursor, &status);
    const fault::Counts counts = fault::counts();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 1);
    EXPECT_EQ(cursor, 10);
    // One window refill, the heads of slots 0, 1 and 2 to 10, one body.
    EXPECT_EQ(counts.reads, 1u + 11u + 1u);
    // The entry, its fields array, five field buffers, its links, the body.
    EXPECT_EQ(counts.allocs, 1u + 1u + 5u + 1u + 1u);
    this->release(e);
}

}  // namespace
}  // namespace pb::test
