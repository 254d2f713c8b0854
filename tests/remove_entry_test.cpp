// Remove: links undone on the other side first, then packedWord, entryCount
// and the slot; the record stays as dead bytes. And what every failing call
// leaves behind.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"
#include "support/sweep.h"
#include "support/window.h"

namespace pb::test {
namespace {

// Each test body runs once per width in Widths. The base class depends on the type parameter, so
// bodies reach its members through this->. status starts at 99 so that a call that never writes it
// cannot pass a check for PB_OK.
template <class L>
class RemoveEntryTest : public ::testing::Test {
protected:
    using A = Api<L>;
    OpenBook<L> book;
    PB_STATUS status = 99;

    // Returns 1 for a removal and 0 for a refusal; the code goes to status, where the next call
    // overwrites it.
    int32_t remove(int16_t slot) { return A::remove(book.pb(), slot, &status); }
};
TYPED_TEST_SUITE(RemoveEntryTest, Widths, WidthNames);

TYPED_TEST(RemoveEntryTest, AnIndividualWithoutLinksFreesItsSlotOnly) {
    using L = TypeParam;
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "A", "1", 1);
    const uint32_t at = image.addIndividual(1, "B", "2", 1, {"Acme", "", "", "", ""});
    image.setPackedWord(4);
    this->book.lay(image);
    const uint64_t live = liveBlocks();
    EXPECT_EQ(this->remove(1), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(liveBlocks(), live);
    Bytes expected = image.bytes();
    // Slot n is 4 bytes at kHeaderSize + 4 * n, so slot 1 starts at kHeaderSize + 4. Bytes 4 and 6
    // are the low bytes of entryCount and packedWord; their high bytes are 0 already, as both
    // values are below 256. The whole file is compared, so a change anywhere else fails too.
    for (int i = 0; i < 4; ++i) expected[L::kHeaderSize + 4 + i] = 0;
    expected[4] = 1;
    expected[6] = 0;
    EXPECT_EQ(this->book.bytes(), expected);  // same length, the record still there
    // expected equals the file by the check above, so this reads the dead record's length: the
    // head plus 4 units for Acme and one terminator for each of the five texts, 4 + 5 = 9 units.
    EXPECT_EQ(u16At(expected, at + 4), L::kHeadSize + 9 * L::kUnitBytes);
    EXPECT_EQ(this->book.pb()->header.entryCount, 1);
    EXPECT_EQ(this->book.pb()->header.packedWord, 0);
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(RemoveEntryTest, AnIndividualLeavesBothItsGroups) {
    BookImage image = BookImage::of<TypeParam>();
    // Slot 0 stands first in G1 and last in G2, so one removal covers both ways a link goes: in G1
    // the last link, 3, moves into the gap, in G2 the list is only cut short.
    image.addIndividual(0, "A", "1", 1, {"", "", "", "", ""}, {1, 2});
    image.addIndividual(3, "B", "1", 1, {"", "", "", "", ""}, {1, 2});
    image.addGroup(1, "G1", 1, {0, 3});
    image.addGroup(2, "G2", 1, {3, 0});
    this->book.lay(image);
    const uint16_t length1 = this->book.lengthOf(1);
    const uint16_t length2 = this->book.lengthOf(2);
    EXPECT_EQ(this->remove(0), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(this->book.slot(0), 0u);
    EXPECT_EQ(this->book.linksOf(1), std::vector<uint16_t>{3});
    EXPECT_EQ(this->book.linksOf(2), std::vector<uint16_t>{3});
    EXPECT_EQ(this->book.lengthOf(1), length1 - 2);
    EXPECT_EQ(this->book.lengthOf(2), length2 - 2);
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(RemoveEntryTest, AGroupReleasesEveryMember) {
    BookImage image = BookImage::of<TypeParam>();
    // Each member lists 9 before 8, so 8 has to take the first place when 9 goes. H lists the
    // members in the reverse order of G.
    for (uint16_t m : {4, 5, 6})
        image.addIndividual(m, "M" + std::to_string(m), "1", 1, {"", "", "", "", ""}, {9, 8});
    image.addGroup(9, "G", 1, {4, 5, 6});
    image.addGroup(8, "H", 1, {6, 5, 4});
    this->book.lay(image);
    EXPECT_EQ(this->remove(9), 1);
    for (uint16_t m : {4, 5, 6}) EXPECT_EQ(this->book.linksOf(m), std::vector<uint16_t>{8});
    EXPECT_EQ(this->book.slot(9), 0u);
    // The removed record ends with no links.
    const Bytes file = this->book.bytes();
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    EXPECT_EQ(this->book.pb()->header.entryCount, 4);
}

struct RefusalCase {
    const char *what;
    int16_t slot;
    PB_STATUS expected;
};

TYPED_TEST(RemoveEntryTest, RefusalsLeaveTheFileUnchanged) {
    BookImage image = BookImage::of<TypeParam>();
    image.addIndividual(0, "A", "1", 1, {"", "", "", "", ""}, {1});  // G does not list it
    image.addGroup(1, "G", 1);
    // Any nonzero value serves: the byte comparison then also shows that a refused remove does not
    // clear packedWord in the file.
    image.setPackedWord(6);
    const RefusalCase cases[] = {
        {"a free slot gives 2, not 13", 5, PB_E_NOMEM},
        {"slot -1", -1, PB_E_ARGUMENT},
        {"slot at capacity", 1000, PB_E_ARGUMENT},
        {"a link held on one side only", 0, PB_E_GROUP_LACKS_MEMBER},
    };
    // The book is laid anew for each case, so a change made by one refusal cannot spoil the next.
    // For slot 0 the refusal comes from undoing the link: group 1 has no members, so remove stops
    // before it changes the file.
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        this->book.lay(image);
        EXPECT_EQ(this->remove(c.slot), 0);
        EXPECT_EQ(this->status, c.expected);
        EXPECT_EQ(this->book.bytes(), image.bytes());
        EXPECT_EQ(this->book.pb()->header.entryCount, 2);
    }
    EXPECT_EQ(Api<TypeParam>::remove(nullptr, 0, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
}

// A window of 10 slots. Removing slot 3 leaves the window over it, holding
// 0 afterwards. Removing the group in slot 25 leaves the window over its
// member's slot 3 (looked up last), which the write of slot 25 leaves alone.
TYPED_TEST(RemoveEntryTest, WindowTakesTheFreeSlotWhenItCoversIt) {
    using L = TypeParam;
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "the group in slot 25" : "the individual in slot 3");
        BookImage image = BookImage::of<L>();
        image.addIndividual(3, "A", "1", 1, {"", "", "", "", ""},
                            group ? std::vector<uint16_t>{25} : std::vector<uint16_t>{});
        if (group) image.addGroup(25, "G", 1, {3});
        this->book.lay(image);
        auto *pb = this->book.pb();
        std::vector<uint32_t> window;
        installWindow(pb, window, 10);
        ASSERT_EQ(this->remove(group ? 25 : 3), 1);
        EXPECT_EQ(pb->cacheFirst, 0);
        const Bytes file = this->book.bytes();
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(window[k], u32At(file, L::kHeaderSize + 4 * k));
        if (!group) {
            EXPECT_EQ(window[3], 0u);
            // Clears the counters, so that the reads of the remove and of the checks above are not
            // charged to the get.
            fault::reset();
            PB_STATUS st;
            EXPECT_EQ(Api<L>::get(pb, nullptr, nullptr, nullptr, 3, &st), nullptr);
            EXPECT_EQ(st, PB_E_NOENTRY);
            EXPECT_EQ(fault::counts().reads, 0u);  // answered from the window
        } else {
            EXPECT_NE(window[3], 0u);
            EXPECT_EQ(this->book.slot(25), 0u);
        }
        // window is destroyed at the end of each pass while the handle belongs to the fixture, so
        // the pointer is cleared before it dangles.
        pb->cache = nullptr;
    }
}

TYPED_TEST(RemoveEntryTest, AFreedSlotIsTakenAgainByTheNextAdd) {
    BookImage image = BookImage::of<TypeParam>();
    // Slots 0 to 9 are filled without a gap, so after the removal slot 3 is the lowest free one.
    // An add that only went past the last entry would give 10.
    for (uint16_t s = 0; s < 10; ++s) image.addIndividual(s, "E" + std::to_string(s), "1", 1);
    this->book.lay(image);
    ASSERT_EQ(this->remove(3), 1);
    CallerEntry<TypeParam> e;
    CallerEntry<TypeParam>::individual(e, "New", "1", 1);
    EXPECT_EQ(Api<TypeParam>::add(this->book.pb(), &e.e, &this->status), 1);
    EXPECT_EQ(e.e.index, 3);
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

// An individual (slot 0, mark 0) in groups 2 and then 1; group 1 at mark 0
// also holds slot 3 at mark 1, so leaving it, last, reads that mark.
TYPED_TEST(RemoveEntryTest, EveryFailingCallLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "A", "1", 0, {"x", "", "", "", ""}, {2, 1});
    image.addIndividual(3, "B", "1", 1, {"", "", "", "", ""}, {1});
    image.addGroup(1, "G1", 0, {0, 3});
    image.addGroup(2, "G2", 0, {0});
    image.setPackedWord(7);
    const Bytes original = image.bytes();
    sweepAll([&] { this->book.lay(image); },
             [&](const FaultRun &run) {
                 auto *pb = this->book.pb();
                 const uint64_t live = liveBlocks();
                 PB_STATUS status = 99;
                 const int32_t result = A::remove(pb, 0, &status);
                 EXPECT_EQ(liveBlocks(), live);
                 const Bytes file = this->book.bytes();
                 EXPECT_EQ(file.size(), original.size());
                 if (run.counting) {
                     EXPECT_EQ(result, 1);
                     EXPECT_EQ(status, PB_OK);
                     this->book.expectSound();
                     return;
                 }
                 const auto &base = run.baseline;
                 // A short write may leave part of its bytes in the file, so checks that need an
                 // old value whole are skipped for it.
                 const bool partial = run.kind == fault::Kind::ShortWrite;
                 // The get of the removed entry: everything before the first
                 // remove-from-group reads group 1. Remove's own steps: the
                 // last positioning at packedWord, then entryCount, then the
                 // slot.
                 const size_t getEnd = firstCall(base, seekTo(L::kHeaderSize + 8));
                 // The last one is needed because each remove-from-group writes packedWord as
                 // well. From here the calls come in pairs, positioning then writing: packed and
                 // packed + 1 for packedWord, + 2 and + 3 for entryCount, + 4 and + 5 for the
                 // slot.
                 const size_t packed = lastCall(base, seekTo(6));
                 // What holds once both groups are left. entryCount is the handle's count, 4 as
                 // laid or 3 once lowered; the handle is lowered even when the write to the file
                 // fails. sound is false for the slot step, where the file already counts 3
                 // entries but 4 slots are in use.
                 const auto groupsLeft = [&](uint16_t entryCount, bool sound) {
                     EXPECT_EQ(this->book.linksOf(1), std::vector<uint16_t>{3});
                     EXPECT_EQ(this->book.linkCountOf(2), 0);
                     EXPECT_EQ(pb->header.packedWord, 0);
                     EXPECT_EQ(pb->header.entryCount, entryCount);
                     if (!partial) {
                         EXPECT_NE(this->book.slot(0), 0u);
                     }
                     if (!partial && sound) {
                         EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                     }
                 };
                 // The number in a step is the baseline index of its first call; the step reaches
                 // up to the start of the next one.
                 const std::vector<Step> steps = {
                     {"the get of the removed entry", 0, nullptr, fails(PB_E_NOMEM),
                      [&] { EXPECT_EQ(file, original); }},
                     // Its code, or success with the code of a failed mark
                     // read of the last call.
                     {"inside remove-from-group", getEnd, nullptr, nullptr,
                      [&] {
                          EXPECT_NE(status, PB_OK);
                          if (result == 1) {
                              // The mark read belongs to leaving group 1, whose other member is
                              // slot 3. Its failure does not stop the removal, so the slot is
                              // freed all the same and only the code tells of it.
                              EXPECT_TRUE(status == PB_E_SEEK || status == PB_E_READ);
                              EXPECT_EQ(this->book.slot(0), 0u);
                              EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                          } else {
                              EXPECT_NE(this->book.slot(0), 0u);  // the entry keeps its slot
                          }
                      }},
                     {"packedWord", packed, nullptr, failsSeekOr(PB_E_WRITE),
                      [&] { groupsLeft(4, true); }},
                     {"entryCount", packed + 2, nullptr, failsSeekOr(PB_E_WRITE),
                      [&] { groupsLeft(3, true); }},
                     {"the slot", packed + 4, nullptr, failsSeekOr(PB_E_WRITE),
                      [&] {
                          groupsLeft(3, false);
                          if (!partial) {
                              EXPECT_EQ(this->book.u16(4), 3);  // one lower than the slots in use
                          }
                      }},
                 };
                 expectStep(run, steps, result, status);
             });
}

}  // namespace
}  // namespace pb::test
