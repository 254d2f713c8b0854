// Remove from group: both records shrink in place, the last link takes the
// removed one's place, the leaving rule of the group's mark, the check order,
// and what every failing call leaves behind.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"
#include "support/sweep.h"

namespace pb::test {
namespace {

template <class L>
class RemoveFromGroupTest : public ::testing::Test {
protected:
    using A = Api<L>;
    OpenBook<L> book;
    PB_STATUS status = 99;

    // Takes the group's slot first. Swapping the two names an individual as the group, which is
    // refused with PB_E_FIRST_TYPE.
    int32_t leave(int16_t group, int16_t member) {
        return A::removeFromGroup(book.pb(), group, member, &status);
    }
};
TYPED_TEST_SUITE(RemoveFromGroupTest, Widths, WidthNames);

// A group in slot 0 with the given members (slots 10, 11, ...) and marks.
template <class L>
BookImage groupImage(uint8_t groupMark, const std::vector<uint8_t> &memberMarks) {
    BookImage image = BookImage::of<L>();
    std::vector<uint16_t> members;
    for (size_t k = 0; k < memberMarks.size(); ++k) {
        // Member k goes to slot 10 + k and lists group 0, and the group lists it in turn, so the
        // links agree on both sides. Marks {0, 1, 1} give slots 10, 11 and 12 in that order.
        const auto slot = static_cast<uint16_t>(10 + k);
        image.addIndividual(slot, "M" + std::to_string(k), "1", memberMarks[k],
                            {"", "", "", "", ""}, {0});
        members.push_back(slot);
    }
    image.addGroup(0, "G", groupMark, members);
    return image;
}

struct MarkCase {
    const char *what;
    uint8_t groupMark;
    std::vector<uint8_t> memberMarks;
    int16_t leaving;
    uint8_t expected;
    uint64_t markReads;  // one-byte reads of other members' marks
};

// A group at 1 stays at 1, and a member leaving at 1 changes nothing; neither needs a read. Only
// when both are at 0 are the remaining members read, up to the first at 0. With marks {0, 1} and
// 10 leaving, slot 11 is read, found at 1, and the group goes to 1; with {0, 0, 1, 0} slot 11 is
// at 0, so one read is enough. A group left empty goes to 1 with no read.
TYPED_TEST(RemoveFromGroupTest, GroupMarkFollowsTheLeavingRule) {
    const MarkCase cases[] = {
        {"A at 0 leaves, B at 1 stays", 0, {0, 1}, 10, 1, 1},
        {"B at 1 leaves, A at 0 stays", 0, {0, 1}, 11, 0, 0},
        {"both at 0", 0, {0, 0}, 10, 0, 1},
        {"the only member, at 0", 0, {0}, 10, 1, 0},
        {"a group at 1 reads no mark", 1, {1, 1, 1}, 11, 1, 0},
        {"stops at the first other member at 0", 0, {0, 0, 1, 0}, 10, 0, 1},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.what);
        this->book.lay(groupImage<TypeParam>(c.groupMark, c.memberMarks));
        // Starts the trace here so that it holds the calls of leave alone; it is counted before
        // the checks further down read the file.
        fault::reset();
        EXPECT_EQ(this->leave(0, c.leaving), 1);
        EXPECT_EQ(this->status, PB_OK);
        uint64_t oneByteReads = 0;
        for (const fault::Call &call : fault::trace()) {
            // For a read, arg is the byte count, and a mark is one byte. The comparison adds 1 or
            // 0.
            oneByteReads += call.kind == fault::Kind::Read && call.arg == 1;
        }
        EXPECT_EQ(oneByteReads, c.markReads);
        EXPECT_EQ(this->book.markOf(0), c.expected);
        EXPECT_EQ(this->book.linkCountOf(0), c.memberMarks.size() - 1);
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

struct OrderCase {
    int16_t leaving;
    std::vector<uint16_t> remaining;
};

TYPED_TEST(RemoveFromGroupTest, LastLinkTakesTheRemovedPlaceInBothRecords) {
    using L = TypeParam;
    // The groups list 4, 7, 9. Removing 4 puts the last link, 9, in first place and gives 9, 7;
    // removing 9 only shortens the list to 4, 7; removing 7 gives 4, 9.
    const OrderCase cases[] = {{4, {9, 7}}, {9, {4, 7}}, {7, {4, 9}}};
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.leaving);
        BookImage image = BookImage::of<L>();
        for (uint16_t m : {4, 7, 9}) {
            image.addIndividual(m, "M" + std::to_string(m), "1", 1, {"x", "", "", "", ""},
                                {1, 2, 3});
        }
        image.addGroup(1, "G1", 1, {4, 7, 9});
        image.addGroup(2, "G2", 1, {4, 7, 9});
        image.addGroup(3, "G3", 1, {4, 7, 9});
        image.setPackedWord(3);
        this->book.lay(image);
        const Bytes before = this->book.bytes();
        const uint16_t groupLength = this->book.lengthOf(1);
        const uint16_t memberLength = this->book.lengthOf(c.leaving);

        EXPECT_EQ(this->leave(1, c.leaving), 1);
        EXPECT_EQ(this->status, PB_OK);
        const Bytes after = this->book.bytes();
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(this->book.linksOf(1), c.remaining);
        // Each member listed 1, 2, 3, so leaving group 1 moves 3 to the front, whichever member
        // goes.
        EXPECT_EQ(this->book.linksOf(c.leaving), (std::vector<uint16_t>{3, 2}));
        EXPECT_EQ(this->book.lengthOf(1), groupLength - 2);
        EXPECT_EQ(this->book.lengthOf(c.leaving), memberLength - 2);
        // The former last link stays behind as 2 dead bytes.
        EXPECT_EQ(u16At(after, this->book.slot(1) + groupLength - 2), 9);
        EXPECT_EQ(u16At(after, this->book.slot(c.leaving) + memberLength - 2), 3);
        EXPECT_EQ(u16At(after, 6), 0);
        EXPECT_EQ(this->book.pb()->header.packedWord, 0);
        // No slot moved, and nothing but the two records and packedWord changed.
        for (uint16_t s = 0; s < 1000; ++s) {
            ASSERT_EQ(u32At(after, L::kHeaderSize + 4 * s), u32At(before, L::kHeaderSize + 4 * s));
        }
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

struct RefusalCase {
    const char *what;
    int16_t group;
    int16_t member;
    PB_STATUS expected;
};

// Slots: 0 a group listing 1; 1 an individual listing 0; 2 an individual
// listing 0 one-sided; 3 an individual; 4 a group listing 2 one-sided; 5 free.
TYPED_TEST(RemoveFromGroupTest, RefusalsInTheirOrderLeaveTheFileUnchanged) {
    BookImage image = BookImage::of<TypeParam>();
    image.addGroup(0, "G", 1, {1});
    image.addIndividual(1, "A", "1", 1, {"", "", "", "", ""}, {0});
    image.addIndividual(2, "B", "1", 1, {"", "", "", "", ""}, {0});
    image.addIndividual(3, "C", "1", 1);
    image.addGroup(4, "H", 1, {2});
    image.setPackedWord(8);
    // The cases go from the arguments' range through free slots and types to the group's list and
    // then the member's. Slot 2 lists 0 but 0 does not list 2, so there the group's side answers.
    // Group 4 does list 2, so that call gets as far as the member's own list, which holds only 0.
    const RefusalCase cases[] = {
        {"group -1", -1, 1, PB_E_ARGUMENT},
        {"member -1", 0, -1, PB_E_ARGUMENT},
        {"group at capacity", 1000, 1, PB_E_ARGUMENT},
        {"member at capacity", 0, 1000, PB_E_ARGUMENT},
        {"free group", 5, 1, PB_E_NOENTRY},
        {"free member", 0, 5, PB_E_NOENTRY},
        {"the group is an individual", 1, 0, PB_E_FIRST_TYPE},
        {"the member is a group", 0, 4, PB_E_SECOND_TYPE},
        {"the group does not list the member", 0, 3, PB_E_GROUP_LACKS_MEMBER},
        {"the group does not list it, checked before the member's side", 0, 2,
         PB_E_GROUP_LACKS_MEMBER},
        {"the member does not list the group", 4, 2, PB_E_MEMBER_LACKS_GROUP},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        this->book.lay(image);
        const uint64_t live = liveBlocks();
        EXPECT_EQ(this->leave(c.group, c.member), 0);
        EXPECT_EQ(this->status, c.expected);
        EXPECT_EQ(liveBlocks(), live);
        // The file still holds packedWord 8 in every case, even where the handle's copy is 0,
        // because the write to the file comes only after the checks have passed.
        EXPECT_EQ(this->book.bytes(), image.bytes());
        // Cleared in the handle once the arguments pass.
        EXPECT_EQ(this->book.pb()->header.packedWord, c.expected == PB_E_ARGUMENT ? 8 : 0);
    }
    EXPECT_EQ(Api<TypeParam>::removeFromGroup(nullptr, 0, 1, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
}

// The member's only link is also its last, so it is copied onto its own place before the record is
// cut. The link is 2 bytes at offset 95 of the record, which takes the length from 97 to 95.
TEST(RemoveFromGroupNarrow, OnlyLinkAtAnOddOffsetIsWrittenOverItself) {
    OpenBook<Narrow> book;
    BookImage image = BookImage::of<Narrow>();
    const uint32_t at = image.addIndividual(1, "A", "1", 1, {"Acm", "", "", "", ""}, {0});
    image.addGroup(0, "G", 1, {1});
    book.lay(image);
    // Guards the premise: should the layout put the link at an even offset, the test stops here
    // rather than passing without covering the odd case.
    ASSERT_EQ((at + 95) % 2, 1u);  // the link's offset
    fault::reset();
    PB_STATUS status;
    ASSERT_EQ(PbRemoveFromGroup(book.pb(), 0, 1, &status), 1);
    bool wroteLink = false;
    const auto trace = fault::trace();
    // Looks for a positioning at the link followed directly by a 2-byte write. The bound i + 1 <
    // size() also copes with an empty trace, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        wroteLink = wroteLink || (trace[i].kind == fault::Kind::Seek && trace[i].arg == at + 95 &&
                                  trace[i + 1].kind == fault::Kind::Write && trace[i + 1].arg == 2);
    }
    EXPECT_TRUE(wroteLink);
    EXPECT_EQ(book.lengthOf(1), 95);
    EXPECT_EQ(book.linkCountOf(1), 0);
    EXPECT_EQ(book.u16(at + 95), 0);  // the link, now dead bytes
    EXPECT_EQ(book.violations(), std::vector<std::string>{});
}

// Group 0 at mark 0 with A (slot 10, mark 0), B and C (slots 11 and 12, mark
// 1); A leaves, so B's and C's marks are read and the group's is set to 1.
TYPED_TEST(RemoveFromGroupTest, EveryFailingCallLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = groupImage<L>(0, {0, 1, 1});
    image.setPackedWord(7);
    const Bytes original = image.bytes();
    const uint32_t groupAt = u32At(original, L::kHeaderSize);
    // Slot 10 lies at kHeaderSize + 4 * 10.
    const uint32_t memberAt = u32At(original, L::kHeaderSize + 40);
    sweepAll([&] { this->book.lay(image); },
             [&](const FaultRun &run) {
                 auto *pb = this->book.pb();
                 const uint64_t live = liveBlocks();
                 PB_STATUS status = 99;
                 const int32_t result = A::removeFromGroup(pb, 0, 10, &status);
                 EXPECT_EQ(liveBlocks(), live);
                 // Holds in the failing runs too: the handle's copy is cleared before the first
                 // file call that can fail.
                 EXPECT_EQ(pb->header.packedWord, 0);
                 const Bytes file = this->book.bytes();
                 EXPECT_EQ(file.size(), original.size());
                 if (run.counting) {
                     EXPECT_EQ(result, 1);
                     EXPECT_EQ(status, PB_OK);
                     this->book.expectSound();
                     return;
                 }
                 const fault::Call &call = run.failedCall();
                 const size_t at = run.failedIndex();
                 const auto &base = run.baseline;
                 const bool seek = run.failsASeek();
                 const bool shortWrite = run.kind == fault::Kind::ShortWrite;
                 // The mark test starts with the lookup of slot 11 after both
                 // entries are read and their offsets looked up.
                 const size_t markTest = firstCall(base, seekTo(L::kHeaderSize + 44));
                 const size_t markWrite = lastCall(base, seekTo(groupAt + 7));
                 const size_t firstWrite = firstCall(base, callOf(fault::Kind::Write));
                 // The second positioning at a slot is the lookup right after that
                 // slot's get; it fails with its own code.
                 auto isLookupSeek = [&](size_t i) {
                     if (base[i].kind != fault::Kind::Seek) return false;
                     // j runs up to i itself, so seen counts this positioning too: 1 for the one
                     // in the get, 2 for the lookup. Only slots 0 and 10, the group and the
                     // leaving member, count as lookups here.
                     int seen = 0;
                     for (size_t j = 0; j <= i; ++j) {
                         seen += base[j].kind == fault::Kind::Seek && base[j].arg == base[i].arg;
                     }
                     return seen == 2 &&
                            (base[i].arg == L::kHeaderSize || base[i].arg == L::kHeaderSize + 40);
                 };
                 const std::vector<Step> steps = {
                     {"reading both entries and looking up their offsets", 0, nullptr,
                      [&](const FaultRun &, int32_t result, PB_STATUS status) {
                          EXPECT_EQ(result, 0);
                          // The lookup is a positioning and the read right after it, so a failed
                          // read is judged by the call before it. at >= 1 keeps at - 1 from
                          // wrapping at the first call.
                          const bool lookupAfterGet =
                              isLookupSeek(at) ||
                              (call.kind == fault::Kind::Read && at >= 1 && isLookupSeek(at - 1));
                          const PB_STATUS lookupCode = seek ? PB_E_SEEK : PB_E_READ;
                          EXPECT_EQ(status, lookupAfterGet ? lookupCode
                                                           : getFailureCode(run, L::kHeadSize));
                      },
                      [&] { EXPECT_EQ(file, original); }},
                     // A failed mark read does not end the call: the call succeeds
                     // with the read's code. After a failed positioning the byte is
                     // still read, wherever the file stands; when that byte is not
                     // 0 the next member's mark read clears the status again.
                     {"the mark test", markTest, nullptr,
                      [&](const FaultRun &, int32_t result, PB_STATUS status) {
                          EXPECT_EQ(result, 1);
                          const PB_STATUS code = seek ? PB_E_SEEK : PB_E_READ;
                          EXPECT_TRUE(status == code || (seek && status == PB_OK)) << status;
                      },
                      [&] { EXPECT_EQ(this->book.violations(), std::vector<std::string>{}); }},
                     {"the group's mark", markWrite, nullptr, failsSeekOr(PB_E_WRITE),
                      [&] { EXPECT_EQ(file, original); }},
                     {"the links and packedWord", firstWrite + 1, nullptr, failsSeekOr(PB_E_WRITE),
                      [&] {
                          EXPECT_EQ(file[groupAt + 7], 1);  // the mark was already written
                          // A write carries its byte count in arg, not its place, so the write of
                          // packedWord is known by the positioning at 6 before it.
                          const bool packed = call.arg == 6 || (at >= 1 && base[at - 1].arg == 6);
                          // The six calls after the mark's write deal with the group's record;
                          // from firstWrite + 7 on the member's is being changed, until packedWord
                          // is reached.
                          const bool inMember = !packed && at > firstWrite + 6;
                          if (packed && !shortWrite) {
                              // Only the reset on file is missing here. Both records are finished,
                              // so the book has no violations although packedWord still reads 7.
                              EXPECT_EQ(u16At(file, 6), 7);
                              EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                          } else if (inMember) {
                              // The group's record is complete by now: slot 10 has left, and the
                              // last link, 12, took its place ahead of 11.
                              EXPECT_EQ(this->book.linksOf(0), (std::vector<uint16_t>{12, 11}));
                          } else if (!packed) {
                              // The member's record is unchanged.
                              const uint32_t length = L::kHeadSize + 5 * L::kUnitBytes + 2;
                              EXPECT_TRUE(std::equal(original.begin() + memberAt,
                                                     original.begin() + memberAt + length,
                                                     file.begin() + memberAt));
                          }
                      }},
                 };
                 expectStep(run, steps, result, status);
             });
}

}  // namespace
}  // namespace pb::test
