// Slot lookup, record-head read and mark read, with and without the host's
// window of the index: what each returns, which file calls it makes, how the
// window moves and refills, and that a failed refill answers nothing.
#include "store/slot_access.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/open_image.h"

namespace pb::test {
namespace {

// The slot readers of one family.
template <class L>
struct Slots {
    // Constant function pointers to one instance of each reader, so a test picks the family once
    // through its type parameter and then calls all three the same way.
    static constexpr auto lookup = LookupSlot<L>;
    static constexpr auto readHead = ReadRecordHead<L>;
    static constexpr auto readMark = ReadMark<L>;
};

// Slot values that name their slot; lookups never read at them.
uint32_t valueOf(uint32_t slot) { return 0x00A00000u + slot; }

// A book whose slots all hold distinct values other than 0, so an answer from the wrong slot, or
// one that passes for a free slot, shows at once. No records are added: these values suit slot
// lookups only, not the head or mark readers.
template <class L>
BookImage numberedIndex(bool large = false) {
    BookImage image = BookImage::of<L>(large);
    const uint32_t slots = large ? 2500 : 1000;
    for (uint32_t s = 0; s < slots; ++s) image.setSlot(static_cast<uint16_t>(s), valueOf(s));
    return image;
}

template <class L>
class SlotAccessTest : public ::testing::Test {
protected:
    using S = Slots<L>;
    using Book = typename L::Book;

    // Typed tests reach this as this->lookup, since the fixture is a dependent base class.
    static uint32_t lookup(Book *pb, uint16_t slot, PB_STATUS *status) {
        return S::lookup(pb, slot, status);
    }
    // Checks the whole array, so array.size() must be the window's slot count and first + i must
    // stay among the numbered slots. A failed ASSERT here leaves only this helper; the calling
    // test goes on.
    static void expectWindowHolds(const Book *pb, const std::vector<uint32_t> &array,
                                  uint32_t first) {
        ASSERT_EQ(pb->cacheFirst, first);
        for (uint32_t i = 0; i < array.size(); ++i) {
            EXPECT_EQ(array[i], valueOf(first + i)) << "element " << i;
        }
    }
};
TYPED_TEST_SUITE(SlotAccessTest, Widths, WidthNames);

TYPED_TEST(SlotAccessTest, FreeAndUsedSlotsWithAndWithoutAWindow) {
    using S = Slots<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    const std::vector<std::string> fields = {"Acme", "", "", "", ""};
    const uint32_t at = image.addIndividual(7, "Ann", "555", 1, fields, {3});
    // The same record built apart from the image, as the expected bytes for the head and for the
    // start of the body.
    const Bytes record = image.record(7, PBE_INDIVIDUAL, 1, "Ann", "555", &fields, {3});
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window of 100 slots" : "no window");
        OpenImage<TypeParam> open(image);
        // The filler is not 0, so an element that the refill missed cannot pass for the free slot
        // 6.
        std::vector<uint32_t> array(100, 0xEEEEEEEE);
        if (window) open.installWindow(array.data(), 100);

        // A value that differs from the expected status, so PB_OK below shows that the lookup
        // wrote it.
        PB_STATUS status = 77;
        EXPECT_EQ(S::lookup(open.book(), 6, &status), 0u);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(S::lookup(open.book(), 7, &status), at);
        EXPECT_EQ(status, PB_OK);

        unsigned char head[TypeParam::kHeadSize + 1];
        head[TypeParam::kHeadSize] = 0x5A;
        status = 77;
        // A free slot gives false together with PB_OK; a caller has to look at the status to tell
        // it from a failed read.
        EXPECT_FALSE(S::readHead(open.book(), 6, head, &status));
        EXPECT_EQ(status, PB_OK);
        ASSERT_TRUE(S::readHead(open.book(), 7, head, &status));
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(Bytes(head, head + TypeParam::kHeadSize),
                  Bytes(record.begin(), record.begin() + TypeParam::kHeadSize));
        EXPECT_EQ(head[TypeParam::kHeadSize], 0x5A) << "exactly the head is read";
        // The file stands directly after the head: the body follows.
        unsigned char body[4];
        // Reads from the current file position, so no other lookup or read may come between
        // readHead and this call.
        ASSERT_TRUE(readFully<TypeParam>(open.book(), body, 4));
        EXPECT_EQ(Bytes(body, body + 4), Bytes(record.begin() + TypeParam::kHeadSize,
                                               record.begin() + TypeParam::kHeadSize + 4));
    }
}

TYPED_TEST(SlotAccessTest, AWindowMovesToMultiplesOfItsSize) {
    OpenImage<TypeParam> open(numberedIndex<TypeParam>());
    std::vector<uint32_t> array(100);
    open.installWindow(array.data(), 100);
    PB_STATUS status = 77;

    fault::reset();
    // 250 / 100 is 2, so the window starts at slot 200 and not at the slot asked for.
    EXPECT_EQ(this->lookup(open.book(), 250, &status), valueOf(250));
    EXPECT_EQ(status, PB_OK);
    this->expectWindowHolds(open.book(), array, 200);
    const std::vector<fault::Call> refill = fault::trace();
    // One seek to the window's first slot and one read of 100 slots of 4 bytes, 400 in all,
    // whichever slot was asked for.
    ASSERT_EQ(refill.size(), 2u);
    EXPECT_EQ(refill[0].kind, fault::Kind::Seek);
    EXPECT_EQ(refill[0].arg, slotOffset<TypeParam>(200));
    EXPECT_EQ(refill[1].kind, fault::Kind::Read);
    EXPECT_EQ(refill[1].arg, 400u);

    fault::reset();
    // 200 and 299 are the first and last slots of the window, the two places where a range check
    // is easily off by one.
    for (uint16_t s : {200, 299, 250, 201})
        EXPECT_EQ(this->lookup(open.book(), s, &status), valueOf(s));
    EXPECT_EQ(fault::trace().size(), 0u) << "lookups inside the window touch no file";

    // One slot below the window: 199 / 100 is 1, so it moves back to 100 to 199. Slot 999 then
    // takes it to 900 to 999, which ends exactly with the index.
    EXPECT_EQ(this->lookup(open.book(), 199, &status), valueOf(199));
    this->expectWindowHolds(open.book(), array, 100);
    EXPECT_EQ(this->lookup(open.book(), 999, &status), valueOf(999));
    this->expectWindowHolds(open.book(), array, 900);
    EXPECT_EQ(this->lookup(open.book(), 0, &status), valueOf(0));
    this->expectWindowHolds(open.book(), array, 0);
}

TYPED_TEST(SlotAccessTest, AWindowOfTheWholeCapacityIsFilledOnce) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large index" : "small index");
        OpenImage<TypeParam> open(numberedIndex<TypeParam>(large));
        const uint16_t capacity = capacityOf<TypeParam>(*open.book());
        std::vector<uint32_t> array(capacity);
        open.installWindow(array.data(), capacity);
        fault::reset();
        PB_STATUS status = 77;
        for (int pass = 0; pass < 2; ++pass) {
            // Counts down from capacity - 1 to 0; the test comes before the decrement, so the
            // unsigned counter is not used after it wraps. Starting at the last slot shows that
            // the window still begins at 0, as (capacity - 1) / capacity is 0.
            for (uint32_t s = capacity; s-- > 0;) {
                ASSERT_EQ(this->lookup(open.book(), uint16_t(s), &status), valueOf(s));
                ASSERT_EQ(status, PB_OK);
            }
        }
        // The totals cover both passes: the first lookup fills the array and every later one is
        // answered from it.
        EXPECT_EQ(fault::counts().seeks, 1u);
        EXPECT_EQ(fault::counts().reads, 1u);
        EXPECT_EQ(fault::counts().bytesRead, 4u * capacity);
        EXPECT_EQ(open->cacheFirst, 0);
    }
}

// 1000 slots in windows of 300: the last window, 900 to 1199, reaches 800
// bytes past the index. With nothing behind the index its refill is short.
TYPED_TEST(SlotAccessTest, AWindowPastTheEndOfTheFileFailsForEveryLookupInIt) {
    OpenImage<TypeParam> open(numberedIndex<TypeParam>());
    std::vector<uint32_t> array(300);
    open.installWindow(array.data(), 300);
    PB_STATUS status = 77;
    // Slots 900 to 999 are in the file, yet they fail too, because the refill asks for 1200 bytes
    // at slot 900 and only 400 are there. Slot 900 comes twice to show that a failure is not
    // remembered.
    for (uint16_t s : {900, 950, 999, 900}) {
        SCOPED_TRACE(s);
        fault::reset();
        EXPECT_EQ(this->lookup(open.book(), s, &status), 0u);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(open->cacheFirst, kNoWindow);
        EXPECT_EQ(fault::counts().reads, 1u) << "every lookup there tries the refill again";
    }
    // The window 600 to 899 lies wholly inside the index, so the same handle works again after the
    // failures.
    EXPECT_EQ(this->lookup(open.book(), 899, &status), valueOf(899));
    EXPECT_EQ(status, PB_OK);
    this->expectWindowHolds(open.book(), array, 600);

    // Records behind the index make the same window readable; the bytes
    // past the index are never answered as slots.
    BookImage longer = numberedIndex<TypeParam>();
    // 800 bytes stand for the 200 places from 1000 to 1199, just enough to complete the last
    // window.
    longer.append(Bytes(800, 0x11));
    OpenImage<TypeParam> reopened(longer);
    reopened.installWindow(array.data(), 300);
    EXPECT_EQ(this->lookup(reopened.book(), 999, &status), valueOf(999));
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(reopened->cacheFirst, 900);
}

TYPED_TEST(SlotAccessTest, AFailedRefillAnswersNothingFromStaleMemory) {
    struct Case {
        fault::Kind kind;
        PB_STATUS status;
    };
    for (Case c : {Case{fault::Kind::Seek, PB_E_SEEK}, Case{fault::Kind::Read, PB_E_READ},
                   Case{fault::Kind::ShortRead, PB_E_READ}}) {
        SCOPED_TRACE(fault::kindName(c.kind));
        OpenImage<TypeParam> open(numberedIndex<TypeParam>());
        std::vector<uint32_t> array(100);
        open.installWindow(array.data(), 100);
        PB_STATUS status = 77;
        // Fills the window 0 to 99 first, so the array holds plausible old values when the next
        // refill fails.
        ASSERT_EQ(this->lookup(open.book(), 5, &status), valueOf(5));

        fault::reset();
        // A refill makes one seek and one read, so the first call of either kind is the one for
        // slot 150.
        fault::failNth(c.kind, 1);
        EXPECT_EQ(this->lookup(open.book(), 150, &status), 0u);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(open->cacheFirst, kNoWindow);
        fault::reset();

        // Neither the old window nor the half-filled new one answers.
        for (uint16_t s : {105, 5}) {
            SCOPED_TRACE(s);
            fault::reset();
            EXPECT_EQ(this->lookup(open.book(), s, &status), valueOf(s));
            EXPECT_EQ(status, PB_OK);
            EXPECT_EQ(fault::counts().reads, 1u) << "the window is filled again";
        }
    }
}

TYPED_TEST(SlotAccessTest, AnArrayOfFewerThanFourBytesOrNoArrayIsNoWindow) {
    struct Case {
        const char *what;
        bool array;
        uint16_t cacheBytes;
    };
    const Case cases[] = {{"0 bytes", true, 0},
                          {"1 byte", true, 1},
                          {"2 bytes", true, 2},
                          {"3 bytes", true, 3},
                          {"no array", false, 400}};
    OpenImage<TypeParam> open(numberedIndex<TypeParam>());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t array[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
        open->cache = c.array ? array : nullptr;
        open->cacheBytes = c.cacheBytes;
        // Looks like a window that starts at slot 250, so a lookup that trusted cacheFirst without
        // checking the array and its size would answer 250 from the filler.
        open->cacheFirst = 250;
        for (uint16_t s : {250, 251, 0}) {
            fault::reset();
            PB_STATUS status = 77;
            EXPECT_EQ(this->lookup(open.book(), s, &status), valueOf(s));
            EXPECT_EQ(status, PB_OK);
            EXPECT_EQ(fault::counts().bytesRead, 4u) << "one slot read from the file";
        }
        // Lookups without a window leave both cacheFirst and the array alone.
        EXPECT_EQ(open->cacheFirst, 250);
        for (uint32_t v : array) EXPECT_EQ(v, 0xEEEEEEEEu);
    }

    // 7 bytes hold one whole slot: a window of one.
    uint32_t one[2] = {0, 0xEEEEEEEE};
    open->cache = one;
    open->cacheBytes = 7;
    open->cacheFirst = kNoWindow;
    PB_STATUS status = 77;
    // With a window of one slot every slot is a multiple of the size, so the window starts at 250
    // itself. The three spare bytes are not filled.
    EXPECT_EQ(this->lookup(open.book(), 250, &status), valueOf(250));
    EXPECT_EQ(open->cacheFirst, 250);
    EXPECT_EQ(one[1], 0xEEEEEEEEu);
    // The array goes out of scope before the open book does, so the handle lets go of it first.
    open->cache = nullptr;
}

TYPED_TEST(SlotAccessTest, WritingASlotKeepsTheWindowEqualToTheFile) {
    OpenImage<TypeParam> open(numberedIndex<TypeParam>());
    std::vector<uint32_t> array(100);
    open.installWindow(array.data(), 100);
    PB_STATUS status = 77;
    ASSERT_EQ(this->lookup(open.book(), 150, &status), valueOf(150));

    // Inside the window: the copy follows, and the next lookup needs no file.
    StoreInWindow<TypeParam>(open.book(), 150, 0x1234);
    // Slot 150 in the window from 100 is element 50.
    EXPECT_EQ(array[50], 0x1234u);
    ASSERT_TRUE(WriteSlot<TypeParam>(open.book(), 160, 0x5678, &status));
    fault::reset();
    // WriteSlot updates the array as well as the file: the new value comes back without a read,
    // and the file bytes below hold it too.
    EXPECT_EQ(this->lookup(open.book(), 160, &status), 0x5678u);
    EXPECT_EQ(fault::counts().reads, 0u);
    EXPECT_EQ(u32At(open.fileBytes(), slotOffset<TypeParam>(160)), 0x5678u);

    // Outside it, at either edge: the array stays as it was.
    const std::vector<uint32_t> before = array;
    // 99 and 200 are the nearest slots outside 100 to 199; as elements they would be -1 and 100,
    // both outside the array.
    StoreInWindow<TypeParam>(open.book(), 99, 1);
    StoreInWindow<TypeParam>(open.book(), 200, 2);
    ASSERT_TRUE(WriteSlot<TypeParam>(open.book(), 250, 0x9ABC, &status));
    EXPECT_EQ(array, before);
    EXPECT_EQ(open->cacheFirst, 100);
    EXPECT_EQ(u32At(open.fileBytes(), slotOffset<TypeParam>(250)), 0x9ABCu);

    // Without a window there is nothing to keep.
    open->cache = nullptr;
    // cacheFirst is still 100, so slot 150 seems to be in range; only the null array says that
    // there is no window.
    StoreInWindow<TypeParam>(open.book(), 150, 3);
    EXPECT_EQ(array, before);
}

TYPED_TEST(SlotAccessTest, AMarkReadGivesTheByteAndWhereItLies) {
    using S = Slots<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    const uint32_t set = image.addIndividual(2, "Ann", "555", 1);
    const uint32_t clear = image.addGroup(4, "Team", 0);
    // A free slot holds 0, and 0 + 7 is this very byte. Being 1, it would give away a mark read
    // that went to the file for a free slot instead of answering 0.
    image.setPackedWord(0x0101);  // the byte at file offset 7 is 1
    OpenImage<TypeParam> open(image);
    const Bytes before = open.fileBytes();

    uint32_t offset = 0;
    PB_STATUS status = 77;
    EXPECT_EQ(S::readMark(open.book(), 2, &offset, &status), 1);
    EXPECT_EQ(status, PB_OK);
    // The mark is the byte 7 into the record, so its place is the slot's value plus 7.
    EXPECT_EQ(offset, set + 7);
    EXPECT_EQ(S::readMark(open.book(), 4, &offset, &status), 0);
    EXPECT_EQ(offset, clear + 7);

    // A free slot: byte 0 and offset 7, and nothing read beyond the lookup.
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "no window");
        std::vector<uint32_t> array(10);
        if (window) {
            open.installWindow(array.data(), 10);
            // Slot 0 loads the window 0 to 9, which also covers slot 3, so the mark read below
            // needs no file read at all.
            ASSERT_EQ(S::lookup(open.book(), 0, &status), 0u);
        }
        fault::reset();
        offset = 0;
        status = 77;
        EXPECT_EQ(S::readMark(open.book(), 3, &offset, &status), 0);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(offset, 7u);
        EXPECT_EQ(fault::counts().reads, window ? 0u : 1u);
        EXPECT_EQ(fault::counts().bytesRead, window ? 0u : 4u);
        // The array ends with this pass while the book stays open. The failure cases below also
        // count on having no window, so that each lookup makes its own seek and read.
        open->cache = nullptr;
    }

    // A lookup that fails: its status, byte 0, offset 7, no byte read.
    fault::reset();
    // The first seek is the lookup's. The offset is 7 as for a free slot, so only the status tells
    // the two apart.
    fault::failNth(fault::Kind::Seek, 1);
    EXPECT_EQ(S::readMark(open.book(), 2, &offset, &status), 0);
    EXPECT_EQ(status, PB_E_SEEK);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(fault::counts().reads, 0u);

    // Positioning at the byte fails: PB_E_SEEK, and the read is still tried.
    fault::reset();
    // The second seek is the one to the mark. Of the two reads counted, one is the slot and one
    // the byte; the later read does not replace PB_E_SEEK.
    fault::failNth(fault::Kind::Seek, 2);
    S::readMark(open.book(), 2, &offset, &status);
    EXPECT_EQ(status, PB_E_SEEK);
    EXPECT_EQ(offset, set + 7);
    EXPECT_EQ(fault::counts().reads, 2u);

    // The byte cannot be read: PB_E_READ and byte 0.
    fault::reset();
    // The first read fetches the slot and succeeds; the second is the mark byte.
    fault::failNth(fault::Kind::Read, 2);
    EXPECT_EQ(S::readMark(open.book(), 2, &offset, &status), 0);
    EXPECT_EQ(status, PB_E_READ);
    fault::reset();
    // Mark reads, failed ones included, leave the file unchanged.
    EXPECT_EQ(open.fileBytes(), before);
}

}  // namespace
}  // namespace pb::test
