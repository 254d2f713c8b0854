// Get: an entry by slot or by name and number, into a new entry or the
// caller's; the shapes it gives, the arguments it refuses, the damaged
// records it refuses without writing past a buffer, and the locale rule of
// the wide get by name.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/open_image.h"

namespace pb::test {
namespace {

// Builds small book images, opens them and reads entries back through the get call, by slot or by
// name and number. Tests pass either a null entry, which the library allocates, or a CallerEntry
// whose patterned buffers show what was written. The fault counters, trace and planned failures
// are shared state, so a test resets them right before the call it measures and again after an
// injected failure. The locale is shared as well, and the last test starts from "C" and returns to
// it.
const std::vector<std::string> kAnnFields = {"Acme", "", "xy", "", "mail@x"};  // odd length
const std::vector<std::string> kEmptyFields = {"", "", "", "", ""};

// The bytes of an entry, padding included, to see that nothing changed.
template <class T>
Bytes bytesOf(const T &object) {
    // This copies the struct itself, not what its pointers lead to; changes in the field buffers
    // need fieldsUntouched() as well.
    Bytes out(sizeof object);
    std::memcpy(out.data(), static_cast<const void *>(&object), sizeof object);
    return out;
}

// slot 0 Ann (individual, two links), 1 free, 2 Team (group of 0 and 5),
// 3 Empty (group without members), 5 Bob (fields all empty), 6 ann with
// another number.
template <class L>
BookImage sampleBook() {
    BookImage image = BookImage::of<L>();
    // The two bytes of 0x0A0B differ, so a link read in the wrong byte order would come out as
    // 0x0B0A. The other tests count on these slot numbers, and on slot 1 staying free.
    image.addIndividual(0, "Ann", "555-1", 1, kAnnFields, {2, 0x0A0B});
    image.addGroup(2, "Team", 0, {0, 5});
    image.addGroup(3, "Empty", 1);
    image.addIndividual(5, "Bob", "777", 0, kEmptyFields, {2});
    image.addIndividual(6, "ann", "555-2", 1, kAnnFields);
    return image;
}

// An entry of the caller's, with buffers of exactly 60 units and a links
// array of exactly `linkRoom` elements, all filled with a pattern.
template <class L>
struct CallerEntry {
    using Char = typename L::Char;
    // Not NUL, so a terminator written by the library stands out from the units it left alone.
    static constexpr Char kPattern = Char('Z');
    static constexpr uint16_t kLinkPattern = 0xEEEE;

    // The entry borrows the arrays below, which come from new and go away with this object. It is
    // therefore not an entry to pass to A::freeEntry.
    typename L::Entry entry;
    std::vector<std::unique_ptr<Char[]>> buffers;
    std::unique_ptr<Char *[]> fields;
    std::unique_ptr<uint16_t[]> links;
    size_t linkRoom;

    // Without withFields the unique_ptr stays empty, so entry.fields becomes null: a caller's
    // entry with no room for an individual. linkRoom should cover the largest linkCount a test
    // stores into it.
    explicit CallerEntry(size_t linkRoom = 4, bool withFields = true) : linkRoom(linkRoom) {
        // Gives every byte, padding included, a known value for bytesOf(). It has to come before
        // the two pointers are set, as it would overwrite them.
        std::memset(static_cast<void *>(&entry), 0x33, sizeof entry);
        if (withFields) {
            fields.reset(new Char *[5]);
            for (int i = 0; i < 5; ++i) {
                buffers.emplace_back(new Char[kFieldUnits]);
                for (size_t k = 0; k < kFieldUnits; ++k) buffers.back()[k] = kPattern;
                fields[i] = buffers.back().get();
            }
        }
        links.reset(new uint16_t[linkRoom]);
        for (size_t k = 0; k < linkRoom; ++k) links[k] = kLinkPattern;
        entry.fields = fields.get();
        entry.links = links.get();
    }
    // An entry made without fields has no buffers to walk, so the answer is true.
    bool fieldsUntouched() const {
        for (const auto &b : buffers) {
            for (size_t k = 0; k < kFieldUnits; ++k) {
                if (b[k] != kPattern) return false;
            }
        }
        return true;
    }
};

template <class L>
class GetEntryTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Char = typename A::Char;
    using Entry = typename A::Entry;
    using Str = typename A::Str;

    static Str t(const std::string &s) { return A::text(s); }

    // The text in a buffer of `units` up to its first NUL.
    static Str textOf(const Char *buffer, size_t units) {
        return Str(buffer, fieldTextLength(buffer, units));
    }

    // Meant for buffers the library allocated. For "Acme" it checks units 4 to 59; a caller's
    // buffer would fail, since it keeps its pattern after the terminator.
    static void expectField(const Char *buffer, const std::string &text) {
        EXPECT_EQ(textOf(buffer, kFieldUnits), t(text));
        for (size_t k = text.size(); k < kFieldUnits; ++k) {
            ASSERT_EQ(buffer[k], Char(0)) << "an own buffer is zero-filled, unit " << k;
        }
    }

    // A release writes the status only on trouble, so the preset 0 must still be there afterwards.
    // The book has to be open still.
    void release(typename A::Book *pb, Entry *entry) {
        PB_STATUS status = 0;
        A::freeEntry(pb, entry, &status);
        EXPECT_EQ(status, PB_OK);
    }
};
TYPED_TEST_SUITE(GetEntryTest, Widths, WidthNames);

TYPED_TEST(GetEntryTest, AnIndividualBySlotIntoAnOwnEntry) {
    using A = Api<TypeParam>;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    // Read after opening, so that blocks the open book may hold belong to the baseline and only
    // the two entries are measured.
    const uint64_t live = fault::counts().liveBlocks;
    PB_STATUS status = 77;
    typename A::Entry *e = A::get(open.book(), nullptr, nullptr, nullptr, 0, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(e->index, 0);
    EXPECT_EQ(e->linkCount, 2);
    // The texts have 4 + 0 + 2 + 0 + 6 = 12 characters and five NULs, which makes 17 units; the
    // two links add 4 bytes.
    EXPECT_EQ(e->recordLength, TypeParam::kHeadSize + TypeParam::kUnitBytes * 17 + 4);
    EXPECT_EQ(e->entryType, PBE_INDIVIDUAL);
    EXPECT_EQ(e->mark, 1);
    EXPECT_EQ(this->textOf(e->name, 32), this->t("Ann"));
    EXPECT_EQ(this->textOf(e->number, 47), this->t("555-1"));
    ASSERT_NE(e->fields, nullptr);
    for (size_t i = 0; i < 5; ++i) this->expectField(e->fields[i], kAnnFields[i]);
    ASSERT_NE(e->links, nullptr);
    EXPECT_EQ(e->links[0], 2);
    EXPECT_EQ(e->links[1], 0x0A0B) << "a link is low byte first, at any byte position";
    this->release(open.book(), e);

    // An individual whose fields are all empty: one NUL each, links after.
    e = A::get(open.book(), nullptr, nullptr, nullptr, 5, &status);
    ASSERT_NE(e, nullptr);
    for (size_t i = 0; i < 5; ++i) this->expectField(e->fields[i], "");
    // Five NULs and a single two-byte link follow the head.
    EXPECT_EQ(e->recordLength, TypeParam::kHeadSize + 5 * TypeParam::kUnitBytes + 2);
    EXPECT_EQ(e->links[0], 2);
    this->release(open.book(), e);
    EXPECT_EQ(fault::counts().liveBlocks, live);
}

TYPED_TEST(GetEntryTest, GroupsComeWithoutFieldsAndWithALinksArray) {
    using A = Api<TypeParam>;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    PB_STATUS status = 77;
    typename A::Entry *team = A::get(open.book(), nullptr, nullptr, nullptr, 2, &status);
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->entryType, PBE_GROUP);
    EXPECT_EQ(team->fields, nullptr);
    // Stops the test on a wrong count, because the next lines index the links array.
    ASSERT_EQ(team->linkCount, 2);
    EXPECT_EQ(team->links[0], 0);
    EXPECT_EQ(team->links[1], 5);
    this->release(open.book(), team);

    // Without members: an empty links array, and nothing read but the head.
    fault::reset();
    // The record ends with its head and linkCount is 0, so there is no body to fetch.
    typename A::Entry *empty = A::get(open.book(), nullptr, nullptr, nullptr, 3, &status);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(empty->recordLength, TypeParam::kHeadSize);
    EXPECT_EQ(empty->linkCount, 0);
    EXPECT_EQ(empty->fields, nullptr);
    EXPECT_NE(empty->links, nullptr);
    EXPECT_EQ(fault::counts().reads, 2u) << "the slot and the head";
    this->release(open.book(), empty);
}

TYPED_TEST(GetEntryTest, AFieldOf59CharactersFillsItsBuffer) {
    using A = Api<TypeParam>;
    // With its NUL the text takes 60 units, the whole of a field buffer. It is used both for a
    // middle field and for the last one, which the links follow directly.
    const std::string longest(59, 'q');
    BookImage image = BookImage::of<TypeParam>();
    image.addIndividual(4, "Long", "1", 0, {"", longest, "", "", longest}, {7});
    OpenImage<TypeParam> open(image);
    PB_STATUS status = 77;

    // Room for exactly the one link the record has.
    CallerEntry<TypeParam> caller(1);
    ASSERT_EQ(A::get(open.book(), &caller.entry, nullptr, nullptr, 4, &status), &caller.entry);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(this->textOf(caller.fields[1], 60), this->t(longest));
    EXPECT_EQ(caller.fields[1][59], 0);
    EXPECT_EQ(caller.fields[4][59], 0);
    EXPECT_EQ(caller.links[0], 7);

    typename A::Entry *own = A::get(open.book(), nullptr, nullptr, nullptr, 4, &status);
    ASSERT_NE(own, nullptr);
    this->expectField(own->fields[1], longest);
    this->release(open.book(), own);
}

TYPED_TEST(GetEntryTest, TheCallersEntryIsFilledInPlaceAndKeepsTheRest) {
    using A = Api<TypeParam>;
    using Char = typename A::Char;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    // Room for four links while the records hold two, so elements 2 and 3 show whether more than
    // linkCount were written.
    CallerEntry<TypeParam> caller(4);
    PB_STATUS status = 77;

    // An individual: each buffer through its terminator, then the old bytes.
    ASSERT_EQ(A::get(open.book(), &caller.entry, nullptr, nullptr, 0, &status), &caller.entry);
    EXPECT_EQ(caller.entry.fields, caller.fields.get());
    EXPECT_EQ(caller.entry.links, caller.links.get());
    EXPECT_EQ(this->textOf(caller.fields[0], 60), this->t("Acme"));
    // "Acme" and its NUL take units 0 to 4, which makes unit 5 the first one that must still hold
    // the pattern.
    EXPECT_EQ(caller.fields[0][5], Char('Z'));
    EXPECT_EQ(caller.fields[1][0], Char(0));
    EXPECT_EQ(caller.fields[1][1], Char('Z'));
    EXPECT_EQ(caller.links[1], 0x0A0B);
    EXPECT_EQ(caller.links[2], CallerEntry<TypeParam>::kLinkPattern);

    // A group into the entry that held the individual: the head and the
    // first linkCount links change, the field buffers keep their texts.
    ASSERT_EQ(A::get(open.book(), &caller.entry, nullptr, nullptr, 2, &status), &caller.entry);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(caller.entry.entryType, PBE_GROUP);
    EXPECT_EQ(caller.entry.index, 2);
    EXPECT_EQ(this->textOf(caller.entry.name, 32), this->t("Team"));
    // The group's empty number has to replace the "555-1" left from the individual, so the head is
    // copied even where its text is empty.
    EXPECT_EQ(this->textOf(caller.entry.number, 47), this->t(""));
    EXPECT_EQ(caller.entry.fields, caller.fields.get());
    EXPECT_EQ(this->textOf(caller.fields[4], 60), this->t("mail@x"));
    EXPECT_EQ(caller.links[0], 0);
    EXPECT_EQ(caller.links[1], 5);
    EXPECT_EQ(caller.links[2], CallerEntry<TypeParam>::kLinkPattern);

    // A caller's entry without field buffers takes a group but not an
    // individual, which is refused before anything is read into it.
    CallerEntry<TypeParam> bare(4, false);
    ASSERT_EQ(A::get(open.book(), &bare.entry, nullptr, nullptr, 3, &status), &bare.entry);
    EXPECT_EQ(bare.entry.fields, nullptr);
    // Taken after the group was stored: the refused get must leave that group's head in place, not
    // the initial pattern.
    const Bytes before = bytesOf(bare.entry);
    EXPECT_EQ(A::get(open.book(), &bare.entry, nullptr, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    EXPECT_EQ(bytesOf(bare.entry), before);
}

TYPED_TEST(GetEntryTest, ArgumentsAreCheckedBeforeTheFile) {
    using A = Api<TypeParam>;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    // Held in locals so that the c_str() pointers stay valid through the loop.
    const auto name = this->t("Ann");
    const auto number = this->t("555-1");
    struct Case {
        const char *what;
        bool handle;
        bool name, number;
        uint16_t slot;
    };
    // As a uint16_t, -1 is 0xFFFF and asks for a search, which needs both name and number. Other
    // values must lie below the capacity of 1000, even when both texts are given. 32767 and 32768
    // sit on either side of the sign bit, where a signed 16-bit comparison would turn negative and
    // let 32768 through as below 1000.
    const Case refused[] = {{"null handle", false, true, true, 0},
                            {"null handle by name", false, true, true, 0xFFFF},
                            {"slot -1, no number", true, true, false, 0xFFFF},
                            {"slot -1, no name", true, false, true, 0xFFFF},
                            {"slot -2", true, true, true, 0xFFFE},
                            {"slot capacity", true, true, true, 1000},
                            {"slot 32768", true, true, true, 32768},
                            {"slot 32767", true, true, true, 32767}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        CallerEntry<TypeParam> caller;
        const Bytes before = bytesOf(caller.entry);
        // Opening the book leaves its own steps in the trace; after the reset it holds those of
        // the get alone.
        fault::reset();
        PB_STATUS status = 77;
        EXPECT_EQ(
            A::get(c.handle ? open.book() : nullptr, &caller.entry, c.name ? name.c_str() : nullptr,
                   c.number ? number.c_str() : nullptr, c.slot, &status),
            nullptr);
        EXPECT_EQ(status, PB_E_ARGUMENT);
        EXPECT_EQ(fault::trace().size(), 0u) << "nothing touched";
        EXPECT_EQ(bytesOf(caller.entry), before);
        EXPECT_TRUE(caller.fieldsUntouched());
    }

    // A slot in range takes no name or number; the last slot is a slot.
    PB_STATUS status = 77;
    typename A::Entry *e = A::get(open.book(), nullptr, nullptr, nullptr, 2, &status);
    ASSERT_NE(e, nullptr);
    this->release(open.book(), e);
    // PB_E_NOENTRY rather than PB_E_ARGUMENT shows that 999 passed the range check and was looked
    // up as a free slot.
    EXPECT_EQ(A::get(open.book(), nullptr, nullptr, nullptr, 999, &status), nullptr);
    EXPECT_EQ(status, PB_E_NOENTRY);
}

TYPED_TEST(GetEntryTest, AFreeSlotOrAnUnreadableHeadIsNoEntry) {
    using A = Api<TypeParam>;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    // Round 0 reads a free slot, 1 fails on the way to the head, 2 cuts the slot's value short. By
    // slot they all end in PB_E_NOENTRY, whereas a search by name reports the seek or read error
    // itself.
    for (int failure = 0; failure < 3; ++failure) {
        SCOPED_TRACE(failure);
        CallerEntry<TypeParam> caller;
        const Bytes before = bytesOf(caller.entry);
        fault::reset();
        uint16_t slot = 1;  // free
        if (failure == 1) {
            // The first positioning goes to the slot's value, which still succeeds; the second is
            // the one that fails.
            fault::failNth(fault::Kind::Seek, 2);  // positioning at the head
            slot = 0;
        } else if (failure == 2) {
            fault::failNth(fault::Kind::ShortRead, 1);  // the slot's value
            slot = 0;
        }
        PB_STATUS status = 77;
        EXPECT_EQ(A::get(open.book(), &caller.entry, nullptr, nullptr, slot, &status), nullptr);
        EXPECT_EQ(status, PB_E_NOENTRY);
        EXPECT_EQ(bytesOf(caller.entry), before);
        EXPECT_TRUE(caller.fieldsUntouched());
        // Drops the planned failure so that it cannot reach into the next round or the closing of
        // the book.
        fault::reset();
    }
}

TYPED_TEST(GetEntryTest, ByNameAndNumberFindsTheFirstMatchWithoutRegardToCase) {
    using A = Api<TypeParam>;
    BookImage image = sampleBook<TypeParam>();
    // A stray stored index: the entry's index becomes the slot where it was
    // found, while get by slot copies the head as stored.
    image.setSlot(
        7, image.append(image.record(99, PBE_INDIVIDUAL, 0, "Carl", "9", &kEmptyFields, {})));
    // The scan runs from slot 0 upwards, so "ann" with "555-1" must stop at slot 0 and not reach
    // this record.
    image.addIndividual(8, "ANN", "555-1", 0, kEmptyFields);  // later twin of slot 0
    // The longest name and number that the cases find. One more character must give no match, so a
    // longer search text may not be cut down to 32 or 47 characters before it is compared.
    const std::string name32(32, 'N'), number47(47, '4');
    image.addIndividual(9, name32, number47, 0, kEmptyFields);
    OpenImage<TypeParam> open(image);

    struct Case {
        std::string name, number;
        int slot;  // -1: not found
    };
    // Name and number must both match in full. "ANN" with "555-2" passes slot 0, whose number
    // differs, and ends at slot 6; "Ann" with an empty number finds nothing. Two empty texts must
    // not match a free slot, and a trailing space counts as a character.
    const Case cases[] = {{"ann", "555-1", 0},
                          {"ANN", "555-2", 6},
                          {"aNn", "555-3", -1},
                          {"Ann", "", -1},
                          {"", "", -1},
                          {"carl", "9", 7},
                          {"Team", "", 2},
                          {"empty", "", 3},
                          {name32, number47, 9},
                          {name32 + "N", number47, -1},
                          {name32, number47 + "4", -1},
                          {"Ann ", "555-1", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " / " + c.number);
        CallerEntry<TypeParam> caller;
        const Bytes before = bytesOf(caller.entry);
        PB_STATUS status = 77;
        // The texts made by t() are temporaries that live to the end of this statement, long
        // enough for the call.
        typename A::Entry *e = A::get(open.book(), &caller.entry, this->t(c.name).c_str(),
                                      this->t(c.number).c_str(), 0xFFFF, &status);
        if (c.slot < 0) {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(status, PB_E_NOTFOUND);
            // The scan reads the heads of other entries on its way; none of them may end up in the
            // caller's entry.
            EXPECT_EQ(bytesOf(caller.entry), before);
            continue;
        }
        ASSERT_EQ(e, &caller.entry);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(e->index, c.slot);
    }

    PB_STATUS status = 77;
    typename A::Entry *carl = A::get(open.book(), nullptr, nullptr, nullptr, 7, &status);
    ASSERT_NE(carl, nullptr);
    EXPECT_EQ(carl->index, 99);
    this->release(open.book(), carl);

    // An own entry by name is made only after the match.
    fault::reset();
    typename A::Entry *own = A::get(open.book(), nullptr, this->t("BOB").c_str(),
                                    this->t("777").c_str(), 0xFFFF, &status);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->index, 5);
    EXPECT_EQ(this->textOf(own->name, 32), this->t("Bob"));
    // Nine in all. The heads passed in slots 0, 2 and 3 add no allocation.
    EXPECT_EQ(fault::counts().allocs, 1u + 1u + 5u + 1u + 1u)
        << "entry, fields array, five buffers, links, body";
    this->release(open.book(), own);
}

TYPED_TEST(GetEntryTest, AFailedReadDuringTheScanEndsIt) {
    using A = Api<TypeParam>;
    OpenImage<TypeParam> open(sampleBook<TypeParam>());
    struct Case {
        fault::Kind kind;
        // Counted from 1 after the reset: n = 3 lets two operations of that kind pass and fails
        // the third.
        uint64_t n;
        PB_STATUS status;
    };
    // The third positioning and read look up the free slot 1, the fourth
    // read is slot 2's value.
    for (Case c : {Case{fault::Kind::Seek, 3, PB_E_SEEK}, Case{fault::Kind::Read, 3, PB_E_READ},
                   Case{fault::Kind::ShortRead, 4, PB_E_READ}}) {
        // Slot 0 is in use and takes the first two positionings and reads, one each for its value
        // and its head. Slot 1 is free and has no head to read, so the fourth read already belongs
        // to slot 2.
        SCOPED_TRACE(fault::kindName(c.kind));
        CallerEntry<TypeParam> caller;
        const Bytes before = bytesOf(caller.entry);
        fault::reset();
        fault::failNth(c.kind, c.n);
        PB_STATUS status = 77;
        // Bob sits in slot 5, behind each of the failures. A scan that skipped the failing slot
        // and went on would find him and return an entry.
        EXPECT_EQ(A::get(open.book(), &caller.entry, this->t("bob").c_str(), this->t("777").c_str(),
                         0xFFFF, &status),
                  nullptr);
        // The cause must come through: PB_E_NOTFOUND would claim that the whole book had been
        // searched.
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(bytesOf(caller.entry), before);
        fault::reset();
    }
}

// Records that the library never writes: each is refused with PB_E_READ, and
// neither an own entry nor the caller's buffers take a byte past their end.
TYPED_TEST(GetEntryTest, DamagedRecordsAreRefused) {
    using A = Api<TypeParam>;
    const uint32_t head = TypeParam::kHeadSize;
    const uint32_t w = TypeParam::kUnitBytes;
    struct Case {
        const char *what;
        uint8_t type;
        std::vector<std::string> fields;
        std::vector<uint16_t> links;
        // The record is first built whole and then patched. With two links and a change of -2, the
        // stored length leaves room for one link while linkCount still says 2.
        int32_t lengthChange;  // added to the true recordLength
        int32_t setLength;     // if >= 0, the stored recordLength instead
        uint16_t linkCount;    // 0xFFFF: the true count
        uint32_t tail;         // bytes appended after the record
    };
    // Sixty characters fill a field buffer and leave no unit for the NUL, although the record's
    // own length is right.
    const std::string sixty(60, 's');
    // Where a tail of 64 bytes follows, the file is long enough for the stated length, so the
    // refusal must come from the record's own numbers. For the fields that end early, "Acme" and
    // four empty texts take 9 units; 3 fewer leave 6, enough for the first two fields and nothing
    // for the third. A body that is too long is refused too: fields and links must use it up
    // exactly.
    const Case cases[] = {
        {"length below the head",
         PBE_INDIVIDUAL,
         kEmptyFields,
         {},
         0,
         int32_t(head - 1),
         0xFFFF,
         64},
        {"length 0", PBE_GROUP, {}, {}, 0, 0, 0xFFFF, 64},
        {"a field of 60 characters",
         PBE_INDIVIDUAL,
         {"a", sixty, "", "", ""},
         {},
         0,
         -1,
         0xFFFF,
         0},
        {"the last field without its NUL",
         PBE_INDIVIDUAL,
         {"a", "", "", "", "tail"},
         {},
         -int32_t(w),
         -1,
         0xFFFF,
         64},
        {"fields end in the body's middle",
         PBE_INDIVIDUAL,
         {"Acme", "", "", "", ""},
         {},
         -3 * int32_t(w),
         -1,
         0xFFFF,
         64},
        {"links cut short", PBE_INDIVIDUAL, kEmptyFields, {3, 4}, -2, -1, 0xFFFF, 64},
        {"a group's links cut short", PBE_GROUP, {}, {3, 4}, -2, -1, 0xFFFF, 64},
        {"a group with links and no body", PBE_GROUP, {}, {}, 0, -1, 2, 64},
        {"body longer than its links", PBE_INDIVIDUAL, kEmptyFields, {3}, 2, -1, 0xFFFF, 64},
        {"group body longer than its links", PBE_GROUP, {}, {3}, 2, -1, 0xFFFF, 64},
        {"one byte too long", PBE_INDIVIDUAL, kEmptyFields, {3}, 1, -1, 0xFFFF, 64},
        {"body past the end of the file", PBE_INDIVIDUAL, kEmptyFields, {3}, 0, -1, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BookImage image = BookImage::of<TypeParam>();
        // A group gets a null fields pointer and an empty number, an individual its five texts and
        // "1".
        Bytes record = image.record(4, c.type, 1, "Bad", c.type == PBE_GROUP ? "" : "1",
                                    c.type == PBE_GROUP ? nullptr : &c.fields, c.links);
        // A negative change works in unsigned arithmetic, as the sum wraps around: -2 gives the
        // record's size less 2.
        uint32_t length = uint32_t(record.size()) + c.lengthChange;
        if (c.setLength >= 0) length = uint32_t(c.setLength);
        // Bytes 4 and 5 of the record hold recordLength and bytes 2 and 3 linkCount, both low byte
        // first. A linkCount of 2 is stored as 2, 0.
        record[4] = uint8_t(length);
        record[5] = uint8_t(length >> 8);
        if (c.linkCount != 0xFFFF) {
            record[2] = uint8_t(c.linkCount);
            record[3] = uint8_t(c.linkCount >> 8);
        }
        // Takes off the last byte but keeps the stated length, and with no tail the file ends one
        // byte before the body does. The case is chosen by its text, so the two strings must stay
        // the same.
        if (std::string(c.what) == "body past the end of the file") {
            record.resize(record.size() - 1);
        }
        image.setSlot(4, image.append(record));
        // Goes directly behind the record, so a read past the stated length meets these bytes.
        // They are not zero and so cannot pass for a missing NUL.
        image.append(Bytes(c.tail, 0x41));
        OpenImage<TypeParam> open(image);

        const uint64_t live = fault::counts().liveBlocks;
        fault::reset();
        PB_STATUS status = 77;
        EXPECT_EQ(A::get(open.book(), nullptr, nullptr, nullptr, 4, &status), nullptr);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(fault::counts().liveBlocks, live);
        // True for the first two cases. The allocations are checked before the next get adds to
        // the count.
        if (length < head) {
            EXPECT_EQ(fault::counts().allocs, 0u) << "refused before allocating";
        }

        // Two is the highest linkCount in the table.
        CallerEntry<TypeParam> caller(2);
        status = 77;
        EXPECT_EQ(A::get(open.book(), &caller.entry, nullptr, nullptr, 4, &status), nullptr);
        EXPECT_EQ(status, PB_E_READ);
        // The fields and links of a record must be checked before any of them is copied out, as
        // even its good first field may not reach the caller. The entry struct itself is not
        // compared here.
        EXPECT_TRUE(caller.fieldsUntouched());
        EXPECT_EQ(caller.links[0], CallerEntry<TypeParam>::kLinkPattern);

        // By name the same record is refused the same way.
        status = 77;
        // "bad" matches the stored "Bad" without regard to case. The head is thus found, and the
        // refusal must be PB_E_READ, not PB_E_NOTFOUND.
        EXPECT_EQ(A::get(open.book(), nullptr, this->t("bad").c_str(),
                         this->t(c.type == PBE_GROUP ? "" : "1").c_str(), 0xFFFF, &status),
                  nullptr);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(fault::counts().liveBlocks, live);
    }
}

// Sets an environment variable for the life of the object. Only POSIX takes
// the user's default locale from the environment.
#if !defined(_WIN32)
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        // Tells a variable that was unset from one set to an empty text, so the destructor knows
        // whether to restore or remove it.
        had_ = old != nullptr;
        // Copied before the new value is set, because setenv may invalidate the pointer from
        // getenv.
        if (had_) old_ = old;
        set(value);
    }
    ~ScopedEnv() { had_ ? set(old_.c_str()) : unset(); }

private:
    void set(const char *value) { setenv(name_.c_str(), value, 1); }
    void unset() { unsetenv(name_.c_str()); }
    std::string name_, old_;
    bool had_ = false;
};
#endif

std::string currentLocale() {
    // A null locale only asks for the current one. The result is copied into a string because a
    // later setlocale call may overwrite it.
    const char *now = std::setlocale(LC_ALL, nullptr);
    return now == nullptr ? "" : now;
}

// The calls that must leave the locale alone come first, while it is still "C". After the wide get
// by name has set the user's default, a further change to the same locale could not be seen.
TEST(GetEntryLocale, OnlyTheWideGetByNameSetsTheUsersDefault) {
#if defined(_WIN32)
    // The runtime of Windows takes the user's default from the system, not
    // from the environment: read it once, then start from "C".
    const char *system = std::setlocale(LC_ALL, "");
    const std::string usersDefault = system == nullptr ? "" : system;
    std::setlocale(LC_ALL, "C");
    // If the default is "C" as well, a change to it would not show, so there is nothing to test.
    if (usersDefault.empty() || usersDefault == "C") {
        GTEST_SKIP() << "the user's default locale is C";
    }
#else
    // Only tries whether the locale exists; the next line goes back to "C" so that the test starts
    // there.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::setlocale(LC_ALL, "C");
    // LC_ALL overrides LANG and the single LC_ variables, so setlocale with an empty name gives
    // C.UTF-8 whatever the user has set.
    ScopedEnv env("LC_ALL", "C.UTF-8");
    const std::string usersDefault = "C.UTF-8";
#endif
    PB_STATUS status = 77;

    {
        OpenImage<Narrow> narrow(sampleBook<Narrow>());
        PBE *e = PbGetEntry(narrow.book(), nullptr, "ann", "555-1", 0xFFFF, &status);
        ASSERT_NE(e, nullptr);
        PbFreePBE(narrow.book(), e, &status);
        // A miss compares against the whole book, so the narrow get is checked both for a match
        // and for a full scan.
        EXPECT_EQ(PbGetEntry(narrow.book(), nullptr, "zed", "0", 0xFFFF, &status), nullptr);
        EXPECT_EQ(currentLocale(), "C") << "the narrow get leaves the locale alone";
    }
    {
        // The search arguments are valid here, so a locale set on entry to the wide get, rather
        // than at the first comparison, would show up.
        OpenImage<Wide> empty(BookImage::of<Wide>());
        EXPECT_EQ(WPbGetEntry(empty.book(), nullptr, Api<Wide>::text("ann").c_str(),
                              Api<Wide>::text("1").c_str(), 0xFFFF, &status),
                  nullptr);
        EXPECT_EQ(status, PB_E_NOTFOUND);
        EXPECT_EQ(currentLocale(), "C") << "no slot in use, no comparison";
    }
    BookImage image = sampleBook<Wide>();
    // The hex escape ends at M because that is no hex digit; a letter from A to F in its place
    // would be read as part of the escape.
    image.addIndividual(9, "\xC9MILE", "1", 0, kEmptyFields);  // U+00C9
    OpenImage<Wide> wide(image);
    WPBE *e = WPbGetEntry(wide.book(), nullptr, nullptr, nullptr, 0, &status);
    ASSERT_NE(e, nullptr);
    WPbFreePBE(wide.book(), e, &status);
    EXPECT_EQ(currentLocale(), "C") << "get by slot leaves the locale alone";

    // The comparison runs in the user's locale, set before it: U+00E9 finds
    // U+00C9 there.
    e = WPbGetEntry(wide.book(), nullptr, Api<Wide>::text("\xE9mile").c_str(),
                    Api<Wide>::text("1").c_str(), 0xFFFF, &status);
    EXPECT_NE(currentLocale(), "C");
    // The name must equal the user's default, not merely differ from "C", so a fixed locale chosen
    // by the library would fail here.
    EXPECT_EQ(currentLocale(), usersDefault);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 9);
    WPbFreePBE(wide.book(), e, &status);
    // The locale belongs to the whole process, and tests run later would otherwise inherit the
    // user's default.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace pb::test
