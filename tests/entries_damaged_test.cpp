// Files that the library never writes: damaged records are refused through
// get, dangling links are passed over, and no mark is ever written into the
// header or read from it.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

template <class L>
class DamagedFile : public ::testing::Test {
protected:
    using A = Api<L>;
    OpenBook<L> book;
    PB_STATUS status = 99;
};
TYPED_TEST_SUITE(DamagedFile, Widths, WidthNames);

struct DamageCase {
    const char *what;
    void (*damage)(BookImage &image, uint32_t memberAt);
};

// A join whose member record is damaged is refused with get's PB_E_READ
// before anything is written.
TYPED_TEST(DamagedFile, DamagedMembersAreRefusedByAddToGroup) {
    using L = TypeParam;
    const DamageCase cases[] = {
        {"recordLength below the head size",
         [](BookImage &image, uint32_t at) {
             image.setU16(at + 4, uint16_t(image.headSize() - 1));
         }},
        {"a body that ends before its links",
         [](BookImage &image, uint32_t at) { image.setU16(at + 2, 3); }},
        {"a body that ends inside its fields",
         [](BookImage &image, uint32_t at) {
             image.setU16(at + 4, uint16_t(image.headSize() + 7 * (image.wide() ? 2 : 1)));
         }},
        {"a body longer than its fields and links",
         [](BookImage &image, uint32_t at) {
             image.setU16(at + 4, uint16_t(u16At(image.bytes(), at + 4) + 2));
         }},
        {"a field of 60 characters",
         [](BookImage &image, uint32_t at) {
             // Field 0 filled through the rest of the record: no NUL within 60.
             const uint32_t unit = image.wide() ? 2 : 1;
             for (uint32_t i = 0; i < 60 * unit; i += unit)
                 image.setU8(at + image.headSize() + i, 'f');
         }},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.what);
        BookImage image = BookImage::of<L>();
        // Five fields of 14 characters: the body holds 75, so 60 characters
        // from its start lie inside the record.
        const std::string f(14, 'a');
        const uint32_t at = image.addIndividual(1, "A", "1", 1, {f, f, f, f, f});
        image.addGroup(0, "G", 1);  // after the member, so a longer body reads into it
        c.damage(image, at);
        this->book.lay(image);
        const uint64_t live = liveBlocks();
        EXPECT_EQ(Api<L>::addToGroup(this->book.pb(), 0, 1, &this->status), 0);
        EXPECT_EQ(this->status, PB_E_READ);
        EXPECT_EQ(liveBlocks(), live);
        EXPECT_EQ(this->book.bytes(), image.bytes());
    }
}

// Header byte 7 (packedWord's high byte) is 1: a mark read that looked there
// would see a marked member, and a mark write there would damage the header.
template <class L>
BookImage danglingImage(uint8_t groupMark, uint8_t memberMark) {
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "A", "1", memberMark, {"", "", "", "", ""}, {2});
    image.addGroup(2, "G", groupMark, {0, 50});  // slot 50 is free
    image.setPackedWord(0x0100);
    return image;
}

TYPED_TEST(DamagedFile, ALeavingMemberWithADanglingFellowSetsNoMark) {
    this->book.lay(danglingImage<TypeParam>(0, 0));
    EXPECT_EQ(Api<TypeParam>::removeFromGroup(this->book.pb(), 2, 0, &this->status), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(this->book.markOf(2), 0);  // the free slot's mark counts as 0
    EXPECT_EQ(this->book.u8(7), 0);      // packedWord written as 0, nothing else
    EXPECT_EQ(this->book.linksOf(2), std::vector<uint16_t>{50});
}

TYPED_TEST(DamagedFile, AModifiedMarkPassesOverADanglingGroup) {
    using A = Api<TypeParam>;
    for (uint8_t to : {0, 1}) {
        SCOPED_TRACE(int(to));
        BookImage image = BookImage::of<TypeParam>();
        image.addIndividual(0, "A", "1", uint8_t(1 - to), {"", "", "", "", ""}, {50, 2});
        image.addGroup(2, "G", uint8_t(1 - to), {0});
        image.setPackedWord(0x0100);
        this->book.lay(image);
        PB_STATUS st;
        auto *e = A::get(this->book.pb(), nullptr, nullptr, nullptr, 0, &st);
        ASSERT_NE(e, nullptr);
        e->mark = to;
        const int32_t result = A::modify(this->book.pb(), 0, e, &this->status);
        A::freeEntry(this->book.pb(), e, &st);
        if (to == 0) {
            // The dangling group reads as 0 and is left alone; the real one
            // is cleared.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(this->status, PB_OK);
            EXPECT_EQ(this->book.markOf(2), 0);
        } else {
            // Setting needs the group itself, which get cannot read.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(this->status, PB_E_NOENTRY);
        }
        EXPECT_EQ(this->book.u8(7),
                  1);  // the header is untouched (same length, no packedWord write)
        EXPECT_EQ(this->book.bytes().size(), image.bytes().size());
    }
}

// A group slot holding 0xFFFFFFFC: its mark byte's offset does not fit 32
// bits. The group's head is read before its mark is written, and cannot be:
// the call fails there and nothing lands in the header.
TYPED_TEST(DamagedFile, AMarkOffsetThatWrapsIsNeverWritten) {
    using A = Api<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    image.addIndividual(0, "A", "1", 1, {"", "", "", "", ""}, {5});
    image.setSlot(5, 0xFFFFFFFCu);
    image.setSlot(6, 0x00000001u);
    this->book.lay(image);
    PB_STATUS st;
    auto *e = A::get(this->book.pb(), nullptr, nullptr, nullptr, 0, &st);
    ASSERT_NE(e, nullptr);
    e->mark = 0;
    EXPECT_EQ(A::modify(this->book.pb(), 0, e, &this->status), 0);
    // The group's head is looked for first: past the narrow offset limit no
    // positioning reaches it; the wide one does and finds no head there.
    EXPECT_EQ(this->status, TypeParam::kUnitBytes == 1 ? PB_E_SEEK : PB_E_READ);
    A::freeEntry(this->book.pb(), e, &st);
    const Bytes file = this->book.bytes();
    EXPECT_TRUE(
        std::equal(file.begin(), file.begin() + TypeParam::kHeaderSize, image.bytes().begin()));
}

TYPED_TEST(DamagedFile, RemovingAnEntryWithADanglingLinkStops) {
    BookImage image = BookImage::of<TypeParam>();
    image.addIndividual(0, "A", "1", 1, {"", "", "", "", ""}, {50});
    this->book.lay(image);
    EXPECT_EQ(Api<TypeParam>::remove(this->book.pb(), 0, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_NOENTRY);  // remove-from-group's code for the free group
    EXPECT_EQ(this->book.bytes(), image.bytes());
}

// A header whose fieldCount (1200) would make an individual's record longer
// than a u16 can say names more fields than it has labels: damaged, and
// refused before any field is looked at, short or long; nothing written.
TYPED_TEST(DamagedFile, ARecordTooLongForItsLengthIsRefused) {
    using L = TypeParam;
    BookImage image = BookImage::of<L>();
    image.setU16(8, 1200);
    this->book.lay(image);
    CallerEntry<L> e;
    CallerEntry<L>::individual(e, "A", "1", 1);
    for (const std::string &text : {std::string(59, 'x'), std::string()}) {
        e.setFields(std::vector<std::string>(1200, text), 1200);
        EXPECT_EQ(Api<L>::add(this->book.pb(), &e.e, &this->status), 0);
        EXPECT_EQ(this->status, PB_E_READ);
        EXPECT_EQ(this->book.bytes(), image.bytes());
    }
}

}  // namespace
}  // namespace pb::test
