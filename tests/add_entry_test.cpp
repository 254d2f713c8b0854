// Add: the lowest free slot, the record appended and counted, the rules of
// the entry in their order, groups with members, the locale, and what every
// failing call leaves behind.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/entries_fixture.h"
#include "support/sweep.h"
#include "support/window.h"

namespace pb::test {
namespace {

// Lays a prepared phonebook image in a file, adds a caller's entry through the narrow or the wide
// API, and compares the result, the status, the caller's entry, the header in memory and the
// file's bytes with what is expected. The fixture holds the open book and the last status. Most
// tests start from a fresh image of 1000 slots, with records appended behind the index. The rule
// table builds its entries against one shared image, and the two sweeps repeat an add with a
// failing call and match that failure to the step it interrupts. A book is laid before its window
// is installed.
template <class L>
class AddEntryTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = CallerEntry<L>;
    // Shared by the cases of one test, so a test with several cases lays the image again before
    // each; otherwise a case would find the entries added by the one before.
    OpenBook<L> book;
    // Starts at a value other than the expected codes, so a call that returns without storing a
    // status is noticed.
    PB_STATUS status = 99;

    // The entry goes in by address because the add writes results back into it: index, and for
    // groups linkCount and recordLength.
    int32_t add(Entry &entry) { return A::add(book.pb(), &entry.e, &status); }
};
TYPED_TEST_SUITE(AddEntryTest, Widths, WidthNames);

// With no slot in use the add takes slot 0 and puts the record directly behind the 4000-byte
// index. The count at file offset 4 and its copy in memory both go from 0 to 1.
TYPED_TEST(AddEntryTest, FirstAddTakesSlotZeroAndAppendsAfterTheIndex) {
    using L = TypeParam;
    BookImage image = OpenBook<L>::image();
    image.setPackedWord(9);  // add never writes it
    this->book.lay(image);
    typename TestFixture::Entry ann;
    TestFixture::Entry::individual(ann, "Ann", "555", 1, {"Acme"});
    // Taken right before the add, so a difference afterwards can only be a block the add did not
    // release.
    const uint64_t live = liveBlocks();
    EXPECT_EQ(this->add(ann), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(liveBlocks(), live);
    EXPECT_EQ(ann.e.index, 0);
    const uint32_t indexEnd = L::kHeaderSize + 4000;
    EXPECT_EQ(this->book.slot(0), indexEnd);
    EXPECT_EQ(this->book.pb()->header.entryCount, 1);
    EXPECT_EQ(this->book.u16(4), 1);
    // Offset 6 holds packedWord. The 9 survives because no member is joined here; joining a member
    // to a group writes 0 to it.
    EXPECT_EQ(this->book.u16(6), 9);
    EXPECT_EQ(this->book.pb()->header.packedWord, 9);
    // The record is a head of 87 bytes (narrow) or 166 (wide) and five fields with their NULs.
    // Acme takes 5 characters and the four empty fields one each, 9 in all: 87 + 9 = 96, or 166 +
    // 2 * 9 = 184.
    EXPECT_EQ(this->book.bytes().size(), indexEnd + (L::kUnitBytes == 2 ? 184u : 96u));
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(AddEntryTest, TakesTheLowestFreeSlot) {
    BookImage image = OpenBook<TypeParam>::image();
    image.addIndividual(0, "A", "1", 1);
    // Slots 0 and 2 are in use, so the gap at 1 has to be chosen before slot 3.
    image.addIndividual(2, "B", "1", 1);
    this->book.lay(image);
    typename TestFixture::Entry c;
    TestFixture::Entry::individual(c, "C", "1", 1);
    EXPECT_EQ(this->add(c), 1);
    EXPECT_EQ(c.e.index, 1);
    // A gap in the index does not mean a gap among the records: the new record still goes to the
    // old end of the file.
    EXPECT_EQ(this->book.slot(1), image.bytes().size());
    EXPECT_EQ(this->book.u16(this->book.slot(1)), 1);  // the record's index
    EXPECT_EQ(this->book.pb()->header.entryCount, 3);
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(AddEntryTest, AFullPhonebookIsRefusedAndUnchanged) {
    BookImage image = OpenBook<TypeParam>::image();
    const uint32_t at = image.addIndividual(0, "A", "1", 1);
    // A slot counts as used when its offset is not zero, so letting all 1000 slots share one
    // record fills the index without writing 1000 records.
    for (uint16_t s = 1; s < 1000; ++s) image.setSlot(s, at);
    this->book.lay(image);
    typename TestFixture::Entry c;
    TestFixture::Entry::individual(c, "C", "1", 1);
    EXPECT_EQ(this->add(c), 0);
    EXPECT_EQ(this->status, PB_E_FULL);
    EXPECT_EQ(this->book.bytes(), image.bytes());
}

// The name is put into the entry as it stands, so a case can fill all 32 characters and leave no
// NUL.
struct NameCase {
    const char *what;
    std::string name;
    bool passes;
};

// A name passes if something other than a blank comes before its end, which is a NUL or the 32nd
// character. So 31 blanks and an x pass on the last character, while 32 blanks fail without a read
// past the buffer.
TYPED_TEST(AddEntryTest, NameRule) {
    const NameCase cases[] = {
        {"plain", "Ann", true},
        {"three leading blanks", "   Ann", true},
        {"31 blanks and a letter", std::string(31, ' ') + "x", true},
        {"a tab counts as a character", "\t", true},
        {"empty", "", false},
        {"three blanks", "   ", false},
        {"32 blanks, no terminator", std::string(32, ' '), false},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        this->book.lay(OpenBook<TypeParam>::image());
        typename TestFixture::Entry e;
        // Number and type are valid, so the name set on the next line alone decides the outcome.
        TestFixture::Entry::individual(e, "", "1", 1);
        e.setName(c.name);
        EXPECT_EQ(this->add(e), c.passes ? 1 : 0);
        EXPECT_EQ(this->status, c.passes ? PB_OK : PB_E_INVALID);
        EXPECT_EQ(e.e.index, 0);  // set before validation
        if (c.passes) {
            // Stored with its blanks, character for character.
            const Bytes file = this->book.bytes();
            // The name starts 8 bytes into the record.
            const uint32_t at = this->book.slot(0) + 8;
            for (size_t i = 0; i < c.name.size(); ++i) {
                // A wide character is stored low byte first, so for these ASCII names the byte at
                // i * 2 is the character itself; narrow names have it at i.
                EXPECT_EQ(file[at + i * TypeParam::kUnitBytes], uint8_t(c.name[i]));
            }
        } else {
            EXPECT_EQ(this->book.bytes(), OpenBook<TypeParam>::image().bytes());
        }
    }
}

// Slots: 0 Ann/555 (individual), 1 the group Team, 2 Bob/777; 3 free.
template <class L>
BookImage rulesImage() {
    // Ann lists slot 1 and Team lists slot 0, so the link is held on both sides and the image
    // passes the violations check made after each case. Ann's mark is 1 and Bob's 0, which lets a
    // group of both show how marks combine.
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "555", 1, {"", "", "", "", ""}, {1});
    image.addGroup(1, "Team", 1, {0});
    image.addIndividual(2, "Bob", "777", 0);
    return image;
}

// The builder is a plain function pointer, so the lambdas in the table cannot capture; a case has
// to write its values into its own body.
template <class L>
struct Rule {
    const char *what;
    void (*build)(CallerEntry<L> &);
    PB_STATUS expected;
};

template <class L>
std::vector<Rule<L>> ruleCases() {
    using E = CallerEntry<L>;
    // Entries that break two rules at once fix the order of the tests: the name first, then the
    // duplicate search, then the rules for the type. Reordering those checks changes the code a
    // caller gets.
    return {
        {"same name and number in other cases", [](E &e) { E::individual(e, "aNN", "555", 1); },
         PB_E_DUPLICATE},
        {"same name, other number", [](E &e) { E::individual(e, "Ann", "556", 1); }, PB_OK},
        {"a second group of the same name", [](E &e) { E::group(e, "TEAM", 1); }, PB_E_DUPLICATE},
        {"name rule before the duplicate test",
         [](E &e) {
             E::individual(e, "", "555", 1);  // slot 2's twin would be no duplicate anyway
             e.setName("  ");
         },
         PB_E_INVALID},
        {"duplicate test before the type rules",
         [](E &e) {
             // Matches Ann/555 in slot 0 apart from case, and the link set next would make an
             // individual invalid. The duplicate code has to win.
             E::individual(e, "ann", "555", 1);
             e.setLinks({1});
         },
         PB_E_DUPLICATE},
        {"field of 59 characters",
         [](E &e) { E::individual(e, "X", "1", 1, {std::string(59, 'f')}); }, PB_OK},
        {"field of 60 characters without a NUL",
         [](E &e) {
             // Sixty characters fill the field's buffer and leave no place for the NUL; the 59 of
             // the case above just fit.
             E::individual(e, "X", "1", 1, {"", "", std::string(60, 'f')});
         },
         PB_E_INVALID},
        {"no fields array",
         [](E &e) {
             E::individual(e, "X", "1", 1);
             e.e.fields = nullptr;
         },
         PB_E_INVALID},
        {"a missing field buffer",
         [](E &e) {
             // Only the last of the five pointers is null, so a check that stops at the array or
             // at the first field would miss it.
             E::individual(e, "X", "1", 1);
             e.pointers[4] = nullptr;
         },
         PB_E_INVALID},
        {"an individual with a link",
         [](E &e) {
             E::individual(e, "X", "1", 1);
             e.setLinks({1});
         },
         PB_E_INVALID},
        {"entryType 3",
         [](E &e) {
             // A valid individual apart from the type, so the refusal can come from nothing else.
             // The next case does the same with 0 on a group.
             E::individual(e, "X", "1", 1);
             e.e.entryType = 3;
         },
         PB_E_INVALID},
        {"entryType 0",
         [](E &e) {
             E::group(e, "X", 1);
             e.e.entryType = 0;
         },
         PB_E_INVALID},
        {"a group with a number",
         [](E &e) {
             // Member 0 is a valid individual, which leaves the number as the reason for the
             // refusal.
             E::group(e, "G2", 1, {0});
             e.setNumber("1");
         },
         PB_E_INVALID},
        {"a group listing a free slot",
         [](E &e) {
             // The valid member comes first, so the check has to go on through the list. Slot 3 is
             // also the slot the new group itself would take, and it still counts as free at this
             // point.
             E::group(e, "G2", 1, {0, 3});
         },
         PB_E_INVALID},
        {"a group listing a group", [](E &e) { E::group(e, "G2", 1, {1}); }, PB_E_INVALID},
        {"a group listing a slot beyond the capacity",
         [](E &e) {
             // The slots run from 0 to 999, so 1000 is the first value out of range.
             E::group(e, "G2", 1, {0, 1000});
         },
         PB_E_INVALID},
        {"a group listing 65535", [](E &e) { E::group(e, "G2", 1, {65535}); }, PB_E_INVALID},
        {"a group with members but no links array",
         [](E &e) {
             // The group is built without links and the count is then raised by hand, so the check
             // must not follow the count into an array that is not there.
             E::group(e, "G2", 1);
             e.e.linkCount = 2;
         },
         PB_E_INVALID},
        {"a group listing individuals",
         [](E &e) {
             E::group(e, "G2", 1, {0, 2});
         },
         PB_OK},
        {"an individual's number is not examined", [](E &e) { E::individual(e, "Y", "", 1); },
         PB_OK},
    };
}

TYPED_TEST(AddEntryTest, RulesInTheirOrder) {
    using L = TypeParam;
    // Built once and laid afresh for each case, so the lowest free slot is 3 every time and
    // refused cases can be compared with the same bytes.
    const BookImage image = rulesImage<L>();
    for (const Rule<L> &c : ruleCases<L>()) {
        SCOPED_TRACE(c.what);
        this->book.lay(image);
        CallerEntry<L> e;
        c.build(e);
        const uint64_t live = liveBlocks();
        EXPECT_EQ(this->add(e), c.expected == PB_OK ? 1 : 0);
        EXPECT_EQ(this->status, c.expected);
        EXPECT_EQ(liveBlocks(), live);
        // Holds for refused entries too: the free slot is found and stored in index before the
        // rules are tested. A caller therefore cannot take index as a sign of success.
        EXPECT_EQ(e.e.index, 3);
        if (c.expected != PB_OK) {
            EXPECT_EQ(this->book.bytes(), image.bytes());
        }
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

TYPED_TEST(AddEntryTest, RefusedGroupWithValidMembersHasLinkCountZero) {
    this->book.lay(rulesImage<TypeParam>());
    typename TestFixture::Entry g;
    TestFixture::Entry::group(g, "G2", 1, {0, 2});
    // As a string the number is still empty, but for a group the whole buffer is examined, so a
    // character behind the first NUL is enough for a refusal.
    g.e.number[5] = 'x';  // after the first NUL
    EXPECT_EQ(this->add(g), 0);
    EXPECT_EQ(this->status, PB_E_INVALID);
    // The count is cleared although the add fails. A caller that corrects the number and tries
    // again has to set linkCount once more, or the group is added without members.
    EXPECT_EQ(g.e.linkCount, 0);
    EXPECT_EQ(g.links, (std::vector<uint16_t>{0, 2}));  // the array itself is untouched
}

// The group is stored with no links at first and each listed member is then joined to it in the
// order of the list, which is why the results below resemble those of two joins.
TYPED_TEST(AddEntryTest, GroupWithTwoMembersLinksBothSides) {
    using L = TypeParam;
    BookImage image = rulesImage<L>();
    this->book.lay(image);
    typename TestFixture::Entry g;
    TestFixture::Entry::group(g, "Friends", 1, {2, 0});
    // A value that must be overwritten, showing that recordLength is set by the add and not taken
    // from the caller.
    g.e.recordLength = 1234;
    const uint64_t live = liveBlocks();
    this->status = 42;
    EXPECT_EQ(this->add(g), 1);
    EXPECT_EQ(this->status, PB_OK);
    EXPECT_EQ(liveBlocks(), live);
    EXPECT_EQ(g.e.index, 3);
    EXPECT_EQ(g.e.linkCount, 0);
    // The length of the group's record as first stored, the head alone. The two joins that follow
    // append longer copies but do not update the caller's entry.
    EXPECT_EQ(g.e.recordLength, L::kHeadSize);
    EXPECT_EQ(this->book.linksOf(3), (std::vector<uint16_t>{2, 0}));
    EXPECT_EQ(this->book.linksOf(2), std::vector<uint16_t>{3});
    // Ann already listed Team in slot 1, so the new link is appended behind it.
    EXPECT_EQ(this->book.linksOf(0), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(this->book.pb()->header.entryCount, 4);
    EXPECT_EQ(this->book.u16(4), 4);
    EXPECT_EQ(this->book.markOf(3), 0);  // Bob (0) joined first, then Ann (1)
    EXPECT_EQ(this->book.pb()->header.packedWord, 0);
    this->book.expectSound();
}

// The first 2 is joined and the second is refused. Nothing is rolled back: the add returns 0, yet
// the group stays in slot 3 with one member, linked on both sides.
TYPED_TEST(AddEntryTest, GroupListingAMemberTwiceStopsAt25) {
    this->book.lay(rulesImage<TypeParam>());
    typename TestFixture::Entry g;
    TestFixture::Entry::group(g, "Twice", 1, {2, 2});
    EXPECT_EQ(this->add(g), 0);
    EXPECT_EQ(this->status, PB_E_ALREADY_MEMBER);
    EXPECT_EQ(this->book.linksOf(3), std::vector<uint16_t>{2});
    EXPECT_EQ(this->book.linksOf(2), std::vector<uint16_t>{3});
    EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
}

TYPED_TEST(AddEntryTest, WindowReceivesTheNewSlotWhenItCoversIt) {
    using L = TypeParam;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "A", "1", 1);
    this->book.lay(image);
    auto *pb = this->book.pb();
    std::vector<uint32_t> window;
    installWindow(pb, window, 10);
    typename TestFixture::Entry b;
    TestFixture::Entry::individual(b, "B", "1", 1);
    ASSERT_EQ(this->add(b), 1);
    // The duplicate scan leaves the window over the last slots; slot 1 is
    // not in it, and the window still equals the file.
    EXPECT_EQ(pb->cacheFirst, 990);
    const Bytes file = this->book.bytes();
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(window[k], u32At(file, L::kHeaderSize + 4 * (990 + k)));
    // A window of all 1000 slots takes the new value without a read.
    std::vector<uint32_t> all;
    // With all slots covered, element k is slot k, and the next free slot, 2, can be looked up
    // directly in the vector.
    installWindow(pb, all, 1000);
    typename TestFixture::Entry c;
    TestFixture::Entry::individual(c, "C", "1", 1);
    ASSERT_EQ(this->add(c), 1);
    EXPECT_EQ(all[2], this->book.slot(2));
    EXPECT_NE(all[2], 0u);
    // The book belongs to the fixture and outlives the local vectors, so the window is detached
    // before they are destroyed.
    pb->cache = nullptr;
}

#if !defined(_WIN32)
// A wide add switches the process to the locale of the environment only when there is an entry to
// compare with. In an empty phonebook it leaves the locale alone, and a narrow add leaves it alone
// in both cases.
TEST(AddEntryLocale, WideAddSetsTheUserLocaleWhenItComparesANarrowAddNever) {
    const char *saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the string that getenv returned.
    const std::string savedValue = saved ? saved : "";
    // A name other than C makes the switch visible. The locale has to be installed, since a
    // setlocale that fails changes nothing.
    setenv("LC_ALL", "C.UTF-8", 1);
    struct Row {
        bool wide;
        bool slotInUse;
        bool setsLocale;
    } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.wide ? "wide" : "narrow") +
                     (r.slotInUse ? ", a slot in use" : ", empty"));
        // The locale belongs to the whole process, so the switch made in one row has to be undone
        // before the next.
        std::setlocale(LC_ALL, "C");
        PB_STATUS status;
        if (r.wide) {
            OpenBook<Wide> book;
            BookImage image = OpenBook<Wide>::image();
            if (r.slotInUse) image.addIndividual(5, "A", "1", 1);
            book.lay(image);
            CallerEntry<Wide> e;
            CallerEntry<Wide>::individual(e, "B", "1", 1);
            EXPECT_EQ(WPbAddEntry(book.pb(), &e.e, &status), 1);
        } else {
            OpenBook<Narrow> book;
            BookImage image = OpenBook<Narrow>::image();
            if (r.slotInUse) image.addIndividual(5, "A", "1", 1);
            book.lay(image);
            CallerEntry<Narrow> e;
            CallerEntry<Narrow>::individual(e, "B", "1", 1);
            EXPECT_EQ(PbAddEntry(book.pb(), &e.e, &status), 1);
        }
        // A null name only queries the locale and does not change it.
        const std::string now = std::setlocale(LC_ALL, nullptr);
        EXPECT_EQ(now != "C", r.setsLocale) << now;
    }
    std::setlocale(LC_ALL, "C");
    if (saved) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}
#endif

// In each call the other pointer is valid, so the null one alone causes the refusal.
TYPED_TEST(AddEntryTest, NullArgumentsAreRefused) {
    this->book.lay(OpenBook<TypeParam>::image());
    typename TestFixture::Entry e;
    TestFixture::Entry::individual(e, "A", "1", 1);
    EXPECT_EQ(Api<TypeParam>::add(nullptr, &e.e, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
    EXPECT_EQ(Api<TypeParam>::add(this->book.pb(), nullptr, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
    EXPECT_EQ(e.e.index, 0);
}

// An individual into slot 1 of a phonebook whose slot 0 is in use, with a
// window of 100 slots (so the duplicate test refills it ten times).
TYPED_TEST(AddEntryTest, EveryFailingCallOfAnIndividualLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "A", "1", 1);
    const Bytes original = image.bytes();
    const uint32_t end = static_cast<uint32_t>(original.size());
    std::vector<uint32_t> window;
    sweepAll(
        [&] {
            // A failed add can leave a longer file, a higher count and a moved window, so all of
            // it is restored before each run.
            this->book.lay(image);
            installWindow(this->book.pb(), window, 100);
        },
        [&](const FaultRun &run) {
            auto *pb = this->book.pb();
            CallerEntry<L> e;
            CallerEntry<L>::individual(e, "B", "2", 1, {"Acme"});
            const uint64_t live = liveBlocks();
            PB_STATUS status = 99;
            const int32_t result = A::add(pb, &e.e, &status);
            EXPECT_EQ(liveBlocks(), live);
            const Bytes file = this->book.bytes();
            const uint32_t length = L::kUnitBytes == 2 ? 184 : 96;
            const bool shortWrite = run.kind == fault::Kind::ShortWrite;
            // This run has no failing call. The calls it makes are the baseline in which the
            // failing runs look up their position.
            if (run.counting) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                return;
            }
            const auto &base = run.baseline;
            const size_t seekEnd = firstCall(base, seekTo(kSeekToEnd));
            const size_t countSeek = firstCall(base, seekTo(4));
            // Calls 0 and 1 are the positioning and the read of slots 0 to 99, where slot 1 is
            // found free; call 2 belongs to the duplicate test.
            const size_t windowFill = 2;  // the window's first fill finds the free slot
            const auto unchanged = [&] { EXPECT_EQ(file, original); };
            // A step starts at the given index of the baseline. The duplicate test and the record
            // buffer share a start and are told apart by whether the failed call was an
            // allocation.
            const std::vector<Step> steps = {
                {"finding the free slot", 0, nullptr, failsSeekOr(PB_E_READ), unchanged},
                // A slot or head the duplicate test cannot read might hold
                // the duplicate: the add fails with the read's code.
                {"the duplicate test", windowFill, failsNoAllocation, failsSeekOr(PB_E_READ),
                 unchanged},
                {"the record buffer", windowFill, failsAnAllocation, fails(PB_E_NOMEM),
                 [&] {
                     // The length is stored in the caller's entry before the buffer is allocated,
                     // so it is there even when no memory was.
                     EXPECT_EQ(e.e.recordLength, length);
                     unchanged();
                 }},
                {"positioning at the end", seekEnd, nullptr, fails(PB_E_SEEKEND), unchanged},
                {"writing the record", seekEnd + 1, nullptr, fails(PB_E_WRITE),
                 [&] {
                     EXPECT_TRUE(std::equal(original.begin(), original.end(), file.begin()));
                     // A short write leaves all but the last byte, 183 of 184 or 95 of 96. No slot
                     // points to them, so the file remains consistent.
                     EXPECT_EQ(file.size(), shortWrite ? end + length - 1 : end);
                     EXPECT_EQ(pb->header.entryCount, 1);
                     EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                 }},
                {"entryCount", countSeek, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] {
                     // The count is raised in memory before it is written, so a failure here
                     // leaves memory at 2 and the file at 1.
                     EXPECT_EQ(pb->header.entryCount, 2);  // one higher than the file's
                     EXPECT_EQ(this->book.slot(1), 0u);
                     // A short write may leave part of the new count in the file, so its value is
                     // checked only for the other failures.
                     if (!shortWrite) {
                         EXPECT_EQ(this->book.u16(4), 1);
                         EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                     }
                 }},
                {"the slot", countSeek + 2, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] {
                     // The count goes to the file before the slot. A failure between the two
                     // leaves a count of 2 with one slot in use, which is why consistency is not
                     // expected here.
                     EXPECT_EQ(this->book.u16(4), 2);
                     if (!shortWrite) {
                         EXPECT_EQ(this->book.slot(1), 0u);
                     }
                 }},
            };
            expectStep(run, steps, result, status);
            // Whatever failed, the window never holds a value that the file
            // does not (slot 1 lies outside the window the scan leaves).
            if (pb->cacheFirst != 0xFFFF) {
                for (uint32_t k = 0; k < 100; ++k) {
                    EXPECT_EQ(window[k], u32At(file, L::kHeaderSize + 4 * (pb->cacheFirst + k)));
                }
            }
            pb->cache = nullptr;
        });
}

// A group listing two individuals: the group is stored, then each member is
// linked; a failure while linking leaves the group and the earlier members.
TYPED_TEST(AddEntryTest, EveryFailingCallOfAGroupLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "A", "1", 1);
    image.addIndividual(1, "B", "1", 0);
    const Bytes original = image.bytes();
    std::vector<uint32_t> window;
    sweepAll(
        [&] {
            this->book.lay(image);
            installWindow(this->book.pb(), window, 1000);
        },
        [&](const FaultRun &run) {
            auto *pb = this->book.pb();
            CallerEntry<L> g;
            CallerEntry<L>::group(g, "G", 1, {0, 1});
            const uint64_t live = liveBlocks();
            PB_STATUS status = 99;
            const int32_t result = A::add(pb, &g.e, &status);
            EXPECT_EQ(liveBlocks(), live);
            if (run.counting) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(status, PB_OK);
                EXPECT_EQ(this->book.linksOf(2), (std::vector<uint16_t>{0, 1}));
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                pb->cache = nullptr;
                return;
            }
            const auto &base = run.baseline;
            const size_t seekEnd = firstCall(base, seekTo(kSeekToEnd));
            // The group goes into slot 2, at 2 * 4 bytes into the index. The search starts at the
            // append, and the added 1 moves from the positioning to the write that follows it;
            // after that write the group exists.
            const size_t groupSlotWrite = firstCall(base, seekTo(L::kHeaderSize + 8), seekEnd) + 1;
            const fault::Call &call = run.failedCall();
            const size_t at = run.failedIndex();
            const std::vector<Step> steps = {
                {"looking for the slot, the duplicate test, the members' heads, the record buffer",
                 0, nullptr, nullptr,
                 [&] {
                     // A member whose head cannot be read must give the code of the failing call,
                     // not look like a member that breaks a rule.
                     EXPECT_NE(status, PB_E_INVALID);
                     if (result == 0) {
                         EXPECT_EQ(this->book.bytes(), original);
                     }
                 }},
                {"storing the group, as for an individual", seekEnd, nullptr, failsWithACode(),
                 nullptr},
                // The group is added; each member either lists it or not, and
                // the file is consistent unless the failure split a link.
                {"linking the members", groupSlotWrite + 1, nullptr, failsWithACode(),
                 [&] {
                     EXPECT_NE(this->book.slot(2), 0u);
                     EXPECT_EQ(this->book.u16(4), 3);
                     // Joining moves the member's slot first and the group's slot second. If
                     // positioning at slot 2 or the write right after it fails, the member already
                     // lists the group but the group does not list the member.
                     const bool splitsALink =
                         (call.kind == fault::Kind::Seek && call.arg == L::kHeaderSize + 8) ||
                         (call.kind == fault::Kind::Write && at > 0 &&
                          seekTo(L::kHeaderSize + 8)(base[at - 1]));
                     const bool partial = run.kind == fault::Kind::ShortWrite;
                     if (!splitsALink && !partial) {
                         EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                     }
                 }},
            };
            expectStep(run, steps, result, status);
            pb->cache = nullptr;
        });
}

}  // namespace
}  // namespace pb::test
