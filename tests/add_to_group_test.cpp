// Add to group: both records appended with the new link, the slots moved to
// them, the group's mark by the joining rule, the check order and the size
// limit, the window, and what every failing call leaves behind.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"
#include "support/sweep.h"
#include "support/window.h"

namespace pb::test {
namespace {

// Joins a member to a group in a prepared file and checks the appended copies, the moved slots,
// the group's mark, packedWord and the refusals. A join reads both entries, appends the member and
// then the group, each with one more link, points the member's slot and then the group's slot to
// the copies, and last clears packedWord. The tests rest on that order, above all the sweep, which
// derives from it what the file holds after each failing call. The fixture keeps the open book and
// the last status, and the book is laid from an image before a join.
template <class L>
class AddToGroupTest : public ::testing::Test {
protected:
    using A = Api<L>;
    OpenBook<L> book;
    PB_STATUS status = 99;

    // The group comes first and the member second, though the refusal codes count the other way:
    // PB_E_FIRST_TYPE is about the member and PB_E_SECOND_TYPE about the group.
    int32_t join(uint16_t group, uint16_t member) {
        return A::addToGroup(book.pb(), group, member, &status);
    }
};
TYPED_TEST_SUITE(AddToGroupTest, Widths, WidthNames);

TYPED_TEST(AddToGroupTest, AppendsMemberThenGroupAndPointsBothSlots) {
    using L = TypeParam;
    BookImage image = OpenBook<L>::image();
    const uint32_t memberAt = image.addIndividual(0, "Ann", "555", 1);  // all fields empty
    const uint32_t groupAt = image.addGroup(3, "Team", 0);
    // Not zero, so that the reset to 0 by the join can be seen.
    image.setPackedWord(9);
    this->book.lay(image);
    const Bytes before = this->book.bytes();
    const uint32_t end = static_cast<uint32_t>(before.size());
    const uint32_t memberLength = L::kHeadSize + 5 * L::kUnitBytes;  // 92 or 176

    const uint64_t live = liveBlocks();
    EXPECT_EQ(this->join(3, 0), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(liveBlocks(), live);

    const Bytes after = this->book.bytes();
    // Each copy is 2 bytes longer than its original, for one link. Narrow, the file grows by 94 +
    // 89 = 183 bytes; wide, by 178 + 168 = 346.
    EXPECT_EQ(after.size(), end + (memberLength + 2) + (L::kHeadSize + 2));
    EXPECT_EQ(this->book.slot(0), end);
    EXPECT_EQ(this->book.slot(3), end + memberLength + 2);
    EXPECT_EQ(this->book.linksOf(0), std::vector<uint16_t>{3});
    EXPECT_EQ(this->book.linksOf(3), std::vector<uint16_t>{0});
    EXPECT_EQ(this->book.lengthOf(0), memberLength + 2);
    EXPECT_EQ(this->book.lengthOf(3), L::kHeadSize + 2);
    // The former records stay where they were, unchanged, and nothing but
    // the two slots and packedWord changed before the old end.
    Bytes expected = before;
    // Slots 0 and 3 lie at bytes 0 and 12 of the index. Their new values were checked above, so
    // they are copied over to leave the comparison to the bytes that must not change.
    for (int i = 0; i < 4; ++i) {
        expected[L::kHeaderSize + i] = after[L::kHeaderSize + i];
        expected[L::kHeaderSize + 12 + i] = after[L::kHeaderSize + 12 + i];
    }
    // The two bytes of packedWord, which the join sets from 9 to 0.
    expected[6] = expected[7] = 0;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin()));
    EXPECT_EQ(u16At(after, memberAt + 2), 0);
    EXPECT_EQ(u16At(after, groupAt + 2), 0);
    EXPECT_EQ(this->book.pb()->header.packedWord, 0);
    EXPECT_EQ(this->book.pb()->header.entryCount, 2);
    // The group was stored with mark 0; a first member replaces it whatever it was.
    EXPECT_EQ(this->book.markOf(3), 1);  // the first member's mark
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(AddToGroupTest, KeepsFieldsAndIndexOfBothRecords) {
    using A = Api<TypeParam>;
    BookImage image = OpenBook<TypeParam>::image();
    // A full field, an empty one in the middle and a slot that differs from the group's would show
    // a copy that mixes up fields or indexes.
    image.addIndividual(5, "Bob", "777", 0, {"Acme", "B", "", "12", "bob@x"}, {});
    image.addGroup(2, "Club", 1);
    this->book.lay(image);
    ASSERT_EQ(this->join(2, 5), 1);
    PB_STATUS st;
    typename A::Entry *bob = A::get(this->book.pb(), nullptr, nullptr, nullptr, 5, &st);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->index, 5);
    EXPECT_EQ(A::text("Acme"), typename A::Str(bob->fields[0]));
    EXPECT_EQ(A::text("bob@x"), typename A::Str(bob->fields[4]));
    EXPECT_EQ(bob->linkCount, 1);
    EXPECT_EQ(bob->links[0], 2);
    // The entry that get returned is the caller's to release.
    A::freeEntry(this->book.pb(), bob, &st);
    EXPECT_EQ(this->book.u16(this->book.slot(2)), 2);  // the group's index
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

struct MarkCase {
    const char *what;
    uint8_t groupMark;
    // Empty means the joining member is the first, which is the case where the group's own mark
    // does not count.
    std::vector<uint8_t> memberMarks;  // the members already in the group
    uint8_t joiningMark;
    uint8_t expected;
};

// The first member's mark replaces the group's. After that a member at 0 clears the mark and a
// member at 1 never raises it, so a group at 1 joined by marks 1, 0, 1 ends at 0.
TYPED_TEST(AddToGroupTest, GroupMarkFollowsTheJoiningRule) {
    const MarkCase cases[] = {
        {"first member sets 1", 0, {}, 1, 1},
        {"first member sets 0", 1, {}, 0, 0},
        {"member at 0 clears a group at 1", 1, {1}, 0, 0},
        {"member at 1 leaves a group at 0", 0, {0}, 1, 0},
        {"member at 1 keeps a group at 1", 1, {1}, 1, 1},
        {"member at 0 keeps a group at 0", 0, {0}, 0, 0},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.what);
        BookImage image = OpenBook<TypeParam>::image();
        std::vector<uint16_t> members;
        for (size_t k = 0; k < c.memberMarks.size(); ++k) {
            const uint16_t slot = static_cast<uint16_t>(10 + k);
            // Existing members list slot 1 and the group lists them, so the link is complete on
            // both sides and the check at the end can expect no violations.
            image.addIndividual(slot, "M" + std::to_string(k), "1", c.memberMarks[k],
                                {"", "", "", "", ""}, {1});
            members.push_back(slot);
        }
        image.addGroup(1, "G", c.groupMark, members);
        image.addIndividual(4, "New", "2", c.joiningMark);
        this->book.lay(image);
        ASSERT_EQ(this->join(1, 4), 1);
        EXPECT_EQ(this->book.markOf(1), c.expected);
        EXPECT_EQ(this->book.markOf(4), c.joiningMark);  // the member's own mark stays
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

struct RefusalCase {
    const char *what;
    uint16_t group;
    uint16_t member;
    PB_STATUS expected;
};

// Slots: 0 and 1 individuals, 2 a group listing 1, 3 a group; 4 free.
TYPED_TEST(AddToGroupTest, RefusalsInTheirOrderLeaveTheFileUnchanged) {
    BookImage image = OpenBook<TypeParam>::image();
    image.addIndividual(0, "Ann", "1", 1);
    image.addIndividual(1, "Bob", "2", 1, {"", "", "", "", ""}, {2});
    image.addGroup(2, "G", 1, {1});
    image.addGroup(3, "H", 1);
    image.setPackedWord(5);
    // For example, group 4 with member 3 breaks two rules: slot 4 is free and slot 3 holds a
    // group. The free slot is reported, so both entries are looked up before a type is judged.
    const RefusalCase cases[] = {
        {"member slot 65535", 2, 65535, PB_E_ARGUMENT},
        {"group slot at capacity", 1000, 0, PB_E_ARGUMENT},
        {"group slot at capacity, member free", 1000, 4, PB_E_ARGUMENT},
        {"free group slot", 4, 0, PB_E_NOENTRY},
        {"free member slot", 2, 4, PB_E_NOENTRY},
        {"free group before a bad member", 4, 3, PB_E_NOENTRY},
        {"member is a group", 2, 3, PB_E_FIRST_TYPE},
        {"group is an individual", 0, 1, PB_E_SECOND_TYPE},
        {"both wrong: the member is checked first", 0, 3, PB_E_FIRST_TYPE},
        {"same slot, an individual", 0, 0, PB_E_SECOND_TYPE},
        {"same slot, a group", 3, 3, PB_E_FIRST_TYPE},
        {"already a member", 2, 1, PB_E_ALREADY_MEMBER},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        this->book.lay(image);
        const uint64_t live = liveBlocks();
        EXPECT_EQ(this->join(c.group, c.member), 0);
        EXPECT_EQ(this->status, c.expected);
        EXPECT_EQ(this->book.bytes(), image.bytes());
        // The copy in memory has to stay as well, since a refused join must not clear it.
        EXPECT_EQ(this->book.pb()->header.packedWord, 5);
        EXPECT_EQ(liveBlocks(), live);
    }
    this->status = 99;
    EXPECT_EQ(Api<TypeParam>::addToGroup(nullptr, 2, 0, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
}

// Capacity by the version: a wide 2.2 file uses 2500 slots; a narrow file
// with a 2500-slot index still has 1000.
TYPED_TEST(AddToGroupTest, CapacityFollowsTheVersion) {
    const bool wide = TypeParam::kUnitBytes == 2;
    BookImage image = OpenBook<TypeParam>::image(true);
    image.addIndividual(999, "Ann", "1", 1);
    image.addGroup(998, "G", 0);
    this->book.lay(image);
    // Slot 1000 is free in a wide file and gives PB_E_NOENTRY; in a narrow file it is out of
    // range, whatever the size of the index.
    EXPECT_EQ(this->join(1000, 999), 0);
    EXPECT_EQ(this->status, wide ? PB_E_NOENTRY : PB_E_ARGUMENT);
    // 2499 is the last slot of the wide range and 2500, tried next, the first beyond it.
    EXPECT_EQ(this->join(998, 2499), 0);
    EXPECT_EQ(this->status, wide ? PB_E_NOENTRY : PB_E_ARGUMENT);
    EXPECT_EQ(this->join(998, 2500), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
    EXPECT_EQ(this->join(998, 999), 1);
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

// The two records and packedWord, taken before the call, may sum to 32766.
TYPED_TEST(AddToGroupTest, SizeLimitCountsPackedWord) {
    using L = TypeParam;
    for (int over : {0, 1}) {
        SCOPED_TRACE(over ? "sum 32767" : "sum 32766");
        BookImage image = OpenBook<L>::image();
        image.addIndividual(0, "Ann", "1", 1, {"Acme", "", "", "", ""});
        image.addGroup(1, "G", 1);
        // The group has no links and was added last, so its record is the final kHeadSize bytes of
        // the file; the member's is found through slot 0. The length of a record lies 4 bytes into
        // it.
        const uint32_t sum = u16At(image.bytes(), image.bytes().size() - L::kHeadSize + 4) +
                             u16At(image.bytes(), u32At(image.bytes(), L::kHeaderSize) + 4);
        // Wide, the lengths are 184 + 166 = 350, so packedWord becomes 32416 or 32417; narrow, 96
        // + 87 = 183 gives 32583 or 32584. The lengths count without the link that is about to be
        // added.
        image.setPackedWord(static_cast<uint16_t>(32766 - sum + over));
        this->book.lay(image);
        EXPECT_EQ(this->join(1, 0), over ? 0 : 1);
        EXPECT_EQ(this->status, over ? PB_E_TOOLONG : PB_OK);
        if (over) {
            EXPECT_EQ(this->book.bytes(), image.bytes());
        }
    }
}

// The size limit at its edge: packedWord 32000, a wide member of 176 and a group
// of 590 pass (32766); a group of 592 is refused.
TEST(AddToGroupWide, SizeLimitAtItsEdge) {
    for (uint16_t groupMembers : {212, 213}) {
        SCOPED_TRACE(groupMembers);
        OpenBook<Wide> book;
        BookImage image = OpenBook<Wide>::image();
        image.addIndividual(999, "Ann", "1", 1);
        std::vector<uint16_t> links;
        // The group lists free slots from 0 up. That is enough for its length, and the join goes
        // through although no entry stands behind them.
        for (uint16_t k = 0; k < groupMembers; ++k) links.push_back(k);
        image.addGroup(998, "G", 1, links);
        image.setPackedWord(32000);
        book.lay(image);
        // 166 + 2 * 212 = 590 and 166 + 2 * 213 = 592. With 32000 and the member's 176 the sums
        // are 32766, which passes, and 32768.
        ASSERT_EQ(book.lengthOf(998), 166 + 2 * groupMembers);
        PB_STATUS status;
        const bool fits = groupMembers == 212;
        EXPECT_EQ(WPbAddToGroup(book.pb(), 998, 999, &status), fits ? 1 : 0);
        EXPECT_EQ(status, fits ? PB_OK : PB_E_TOOLONG);
        if (!fits) {
            EXPECT_EQ(book.bytes(), image.bytes());
        }
    }
}

TEST(AddToGroupNarrow, LinkLandsAtAnOddOffsetLowByteFirst) {
    OpenBook<Narrow> book;
    BookImage image = OpenBook<Narrow>::image();
    // 300 is 0x012C, with two different bytes that are not zero, so a swapped or cut link would be
    // seen.
    image.addGroup(300, "G", 1);
    image.addIndividual(0, "Ann", "1", 1, {"Acm", "", "", "", ""});  // 95 bytes
    book.lay(image);
    const uint32_t end = static_cast<uint32_t>(image.bytes().size());
    PB_STATUS status;
    ASSERT_EQ(PbAddToGroup(book.pb(), 300, 0, &status), 1);
    // The member's copy starts at the old end and its new link follows the 95 bytes it had: 87 for
    // the head, 3 for Acm and 5 NULs. This puts the two bytes of the link on an odd offset.
    const uint32_t link = end + 95;
    ASSERT_EQ(link % 2, 1u);
    const Bytes file = book.bytes();
    EXPECT_EQ(file.at(link), 300 & 0xFF);
    EXPECT_EQ(file.at(link + 1), 300 >> 8);
    // The group's copy follows the member's, which is now 95 + 2 = 97 bytes long.
    EXPECT_EQ(book.slot(300), end + 97);
}

// Membership is decided by the group's list alone. Ann already names slot 1 but the group does not
// name her, so the join succeeds and slot 1 then stands in her list twice.
TYPED_TEST(AddToGroupTest, TheMembersLinksAreNotSearched) {
    BookImage image = OpenBook<TypeParam>::image();
    image.addIndividual(0, "Ann", "1", 1, {"", "", "", "", ""}, {1});  // lists 1 one-sided
    image.addGroup(1, "G", 1);
    this->book.lay(image);
    EXPECT_EQ(this->join(1, 0), 1);
    EXPECT_EQ(this->book.linksOf(0), (std::vector<uint16_t>{1, 1}));
    EXPECT_EQ(this->book.linksOf(1), std::vector<uint16_t>{0});
}

// The lookups of the two gets leave the window over the member's slot; the
// new offsets go into the window wherever it covers a slot.
TYPED_TEST(AddToGroupTest, WindowFollowsTheSlotsItCovers) {
    using L = TypeParam;
    // 200 slots cover both 7 and 150. With 100 the group's slot lies outside the window over slots
    // 0 to 99, so only the member's new offset belongs in it.
    for (uint16_t slots : {200, 100}) {
        SCOPED_TRACE(std::to_string(slots) + " slots");
        BookImage image = OpenBook<L>::image();
        image.addIndividual(7, "Ann", "1", 1);
        image.addGroup(150, "G", 1);
        this->book.lay(image);
        auto *pb = this->book.pb();
        std::vector<uint32_t> window;
        installWindow(pb, window, slots);
        ASSERT_EQ(this->join(150, 7), 1);
        const Bytes after = this->book.bytes();
        // The group is looked up before the member, so the window ends over the first slots even
        // if it had to move to reach slot 150.
        ASSERT_EQ(pb->cacheFirst, 0);
        for (uint32_t k = 0; k < slots; ++k) {
            EXPECT_EQ(window[k], u32At(after, L::kHeaderSize + 4 * k)) << "element " << k;
        }
        // Counts back from the end of the file: the group's copy is last (89 bytes narrow, 168
        // wide) and the member's lies before it (94 or 178), so this is where the member's copy
        // starts.
        EXPECT_EQ(window[7],
                  after.size() - (L::kHeadSize + 2) - (L::kHeadSize + 5 * L::kUnitBytes + 2));
        // The vector ends with this pass of the loop, but the book goes on using its header, so
        // the window is detached first.
        pb->cache = nullptr;
    }
}

// Every positioning, read, write and allocation fails in turn.
TYPED_TEST(AddToGroupTest, EveryFailingCallLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "1", 0, {"", "", "", "", ""}, {2});
    image.addIndividual(1, "Bob", "2", 1, {"Acme", "", "", "", ""});
    image.addGroup(2, "G", 0, {0});
    image.setPackedWord(7);
    const Bytes original = image.bytes();
    const uint32_t end = static_cast<uint32_t>(original.size());
    // Bob's head, nine characters for Acme and the five NULs, and the new link: 98 bytes narrow,
    // 186 wide.
    const uint32_t memberLength = L::kHeadSize + 9 * L::kUnitBytes + 2;
    // The group already lists Ann, so its copy has the head and two links: 91 or 170 bytes.
    const uint32_t groupLength = L::kHeadSize + 4;

    sweepAll(
        [&] { this->book.lay(image); },
        [&](const FaultRun &run) {
            auto *pb = this->book.pb();
            const uint64_t live = liveBlocks();
            PB_STATUS status = 99;
            const int32_t result = A::addToGroup(pb, 2, 1, &status);
            EXPECT_EQ(liveBlocks(), live);
            const Bytes file = this->book.bytes();
            if (run.counting) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(status, PB_OK);
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                return;
            }
            const auto &base = run.baseline;
            const size_t firstEnd = firstCall(base, seekTo(kSeekToEnd));
            // Slot 1 belongs to the member. Its positioning and write are two calls, which is why
            // the group's slot begins at this index plus 2.
            const size_t firstSlotSeek = firstCall(base, seekTo(L::kHeaderSize + 4), firstEnd);
            const size_t packedSeek = lastCall(base, seekTo(6));
            const bool shortWrite = run.kind == fault::Kind::ShortWrite;
            const auto unchanged = [&] { EXPECT_EQ(file, original); };
            // Both copies are in the file in either case. The argument tells which slot failed to
            // move: true for the member's, with both slots still on the old records, false for the
            // group's, with the member's slot already moved.
            const auto recordsWritten = [&](bool memberSlot) {
                EXPECT_EQ(file.size(), end + memberLength + groupLength);
                // A short write may leave a slot with a mix of old and new bytes, so the offsets
                // are compared only for the other failures.
                if (!shortWrite) {
                    EXPECT_EQ(this->book.slot(1),
                              memberSlot ? u32At(original, L::kHeaderSize + 4) : end);
                    EXPECT_EQ(this->book.slot(2), u32At(original, L::kHeaderSize + 8));
                }
                if (memberSlot && !shortWrite) {
                    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                } else if (!memberSlot && !shortWrite) {
                    // The link is held on the member's side only.
                    EXPECT_EQ(this->book.linksOf(1), std::vector<uint16_t>{2});
                    EXPECT_EQ(this->book.linksOf(2), std::vector<uint16_t>{0});
                }
            };
            const std::vector<Step> steps = {
                {"reading the two entries and growing their links", 0, nullptr,
                 [&](const FaultRun &, int32_t result, PB_STATUS status) {
                     EXPECT_EQ(result, 0);
                     // This step mixes positioning, reads and allocations, so the expected code is
                     // worked out from the call that failed.
                     EXPECT_EQ(status, getFailureCode(run, L::kHeadSize));
                 },
                 unchanged},
                {"positioning at the end", firstEnd, nullptr, fails(PB_E_SEEKEND), unchanged},
                {"positioning for the records", firstEnd + 1, nullptr, fails(PB_E_SEEK), unchanged},
                // What was written stays as dead bytes.
                {"writing the records", firstEnd + 2, nullptr, fails(PB_E_WRITE),
                 [&] {
                     EXPECT_TRUE(std::equal(original.begin(), original.end(), file.begin()));
                     // Stays below the full size even for a short write, since at least one byte
                     // of the last copy is then absent. The slots still point to the old records,
                     // so the file is consistent.
                     EXPECT_LT(file.size(), end + memberLength + groupLength);
                     EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                 }},
                {"the member's slot", firstSlotSeek, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] { recordsWritten(true); }},
                {"the group's slot", firstSlotSeek + 2, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] { recordsWritten(false); }},
                {"packedWord", packedSeek, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] {
                     // Cleared in memory before the write, so a failure leaves 0 there and 7 in
                     // the file.
                     EXPECT_EQ(pb->header.packedWord, 0);
                     // Both slots have moved by now, so the link is complete although the join
                     // reports failure; repeating the call would find the member already listed.
                     EXPECT_EQ(this->book.slot(1), end);
                     EXPECT_EQ(this->book.slot(2), end + memberLength);
                     if (!shortWrite) {
                         EXPECT_EQ(u16At(file, 6), 7);
                         EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                     }
                 }},
            };
            expectStep(run, steps, result, status);
        });
}

}  // namespace
}  // namespace pb::test
