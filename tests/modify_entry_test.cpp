// Modify: in place or appended, the rules against the stored entry in their
// order, the mark carried to the groups, and what every failing call leaves
// behind.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"
#include "support/sweep.h"
#include "support/window.h"

namespace pb::test {
namespace {

// Replaces a fixed field's text, NULs after it.
template <class Char>
void setText(Char *out, const std::string &text, size_t units) {
    std::memset(out, 0, units * sizeof *out);
    for (size_t i = 0; i < units && i < text.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
}

template <class L>
class ModifyEntryTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = typename A::Entry;
    OpenBook<L> book;
    PB_STATUS status = 99;

    // The stored entry of a slot, read as a host would before changing it.
    Entry *read(uint16_t slot) {
        PB_STATUS st;
        Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, slot, &st);
        EXPECT_NE(e, nullptr) << "get " << slot << ": " << st;
        return e;
    }
    void release(Entry *e) {
        PB_STATUS st;
        A::freeEntry(book.pb(), e, &st);
    }
    int32_t modify(int16_t slot, Entry *e) { return A::modify(book.pb(), slot, e, &status); }
};
TYPED_TEST_SUITE(ModifyEntryTest, Widths, WidthNames);

// Slots: 0 Ann/555 with Acme in field 0, in group 1 (mark 1); 2 Bob/777.
template <class L>
BookImage modifyImage() {
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {1});
    image.addGroup(1, "Team", 1, {0});
    image.addIndividual(2, "Bob", "777", 1);
    image.setPackedWord(9);
    return image;
}

struct PlaceCase {
    const char *what;
    std::string field;
    bool appended;
};

TYPED_TEST(ModifyEntryTest, InPlaceOrAppendedByTheNewLength) {
    using L = TypeParam;
    const PlaceCase cases[] = {{"one character changed", "Acne", false},
                               {"shortened by 3", "A", false},
                               {"lengthened", "Acme Inc", true}};
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        const BookImage image = modifyImage<L>();
        this->book.lay(image);
        const Bytes before = this->book.bytes();
        const uint32_t oldAt = this->book.slot(0);
        const uint16_t oldLength = this->book.lengthOf(0);
        auto *e = this->read(0);
        setText(e->fields[0], c.field, 60);
        const uint64_t live = liveBlocks();
        EXPECT_EQ(this->modify(0, e), 1);
        EXPECT_EQ(this->status, PB_OK);
        EXPECT_EQ(liveBlocks(), live);
        const int delta = (int(c.field.size()) - 4) * int(L::kUnitBytes);
        EXPECT_EQ(e->recordLength, oldLength + delta);
        const Bytes after = this->book.bytes();
        EXPECT_EQ(this->book.pb()->header.packedWord, 0);
        EXPECT_EQ(u16At(after, 6), delta == 0 ? 9 : 0);  // written only when the length changed
        if (c.appended) {
            EXPECT_EQ(this->book.slot(0), before.size());
            EXPECT_EQ(after.size(), before.size() + oldLength + delta);
            // The old record stays as it was.
            EXPECT_TRUE(std::equal(before.begin() + oldAt, before.begin() + oldAt + oldLength,
                                   after.begin() + oldAt));
        } else {
            EXPECT_EQ(this->book.slot(0), oldAt);
            EXPECT_EQ(after.size(), before.size());
            // The old bytes beyond the new length stay as dead bytes.
            EXPECT_TRUE(std::equal(before.begin() + oldAt + oldLength + delta,
                                   before.begin() + oldAt + oldLength,
                                   after.begin() + oldAt + oldLength + delta));
        }
        EXPECT_EQ(this->book.lengthOf(0), oldLength + delta);
        EXPECT_EQ(this->book.linksOf(0), std::vector<uint16_t>{1});
        auto *again = this->read(0);
        EXPECT_EQ(Api<L>::text(c.field), typename Api<L>::Str(again->fields[0]));
        this->release(again);
        this->release(e);
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

TYPED_TEST(ModifyEntryTest, ACaseChangeIsNoChangeAndSkipsTheDuplicateTest) {
    using L = TypeParam;
    this->book.lay(modifyImage<L>());
    auto *e = this->read(0);
    setText(e->name, "ANN", 32);
    fault::reset();
    EXPECT_EQ(this->modify(0, e), 1);
    uint64_t headReads = 0;
    for (const fault::Call &c : fault::trace())
        headReads += c.kind == fault::Kind::Read && c.arg == L::kHeadSize;
    EXPECT_EQ(headReads, 1u);  // get's own read only
    this->release(e);
}

template <class L>
struct Rule {
    const char *what;
    void (*change)(typename Api<L>::Entry &e);
    uint16_t slot;  // 0: Ann, 1: the group
    PB_STATUS expected;
};

template <class L>
std::vector<Rule<L>> ruleCases() {
    using E = typename Api<L>::Entry;
    return {
        {"the name of another entry with its number, in other cases",
         [](E &e) {
             setText(e.name, "bOB", 32);
             setText(e.number, "777", 47);
         },
         0, PB_E_DUPLICATE},
        {"the name of another entry with another number", [](E &e) { setText(e.name, "Bob", 32); },
         0, PB_OK},
        {"another entryType", [](E &e) { e.entryType = PBE_GROUP; }, 0, PB_E_INVALID},
        {"the type is checked before the duplicate test",
         [](E &e) {
             e.entryType = PBE_GROUP;
             setText(e.name, "Bob", 32);
             setText(e.number, "777", 47);
         },
         0, PB_E_INVALID},
        {"another linkCount", [](E &e) { e.linkCount = 0; }, 0, PB_E_INVALID},
        {"another link", [](E &e) { e.links[0] = 2; }, 0, PB_E_INVALID},
        {"the duplicate test is made before the links",
         [](E &e) {
             e.links[0] = 2;
             setText(e.name, "bob", 32);
             setText(e.number, "777", 47);
         },
         0, PB_E_DUPLICATE},
        {"a name of blanks", [](E &e) { setText(e.name, "   ", 32); }, 0, PB_E_INVALID},
        {"an empty number", [](E &e) { setText(e.number, "", 47); }, 0, PB_E_INVALID},
        {"a number of letters", [](E &e) { setText(e.number, "abc", 47); }, 0, PB_OK},
        {"a number beginning with m", [](E &e) { setText(e.number, "m", 47); }, 0, PB_OK},
        {"a field of 60 characters without a NUL",
         [](E &e) {
             for (size_t i = 0; i < 60; ++i) e.fields[2][i] = 'f';
         },
         0, PB_E_INVALID},
        {"a field of 59 characters",
         [](E &e) {
             for (size_t i = 0; i < 59; ++i) e.fields[2][i] = 'f';
         },
         0, PB_OK},
        {"no fields array", [](E &e) { e.fields = nullptr; }, 0, PB_E_INVALID},
        {"renaming a group", [](E &e) { setText(e.name, "Crew", 32); }, 1, PB_OK},
        {"a group's mark", [](E &e) { e.mark = 0; }, 1, PB_E_INVALID},
        {"a group's number", [](E &e) { e.number[46] = '1'; }, 1, PB_E_INVALID},
        {"a group's recordLength", [](E &e) { e.recordLength += 2; }, 1, PB_E_INVALID},
        {"a group's entryType", [](E &e) { e.entryType = PBE_INDIVIDUAL; }, 1, PB_E_INVALID},
        {"the index is the slot's own, whatever the entry says", [](E &e) { e.index = 7; }, 0,
         PB_OK},
    };
}

TYPED_TEST(ModifyEntryTest, RulesInTheirOrder) {
    using L = TypeParam;
    const BookImage image = modifyImage<L>();
    for (const Rule<L> &c : ruleCases<L>()) {
        SCOPED_TRACE(c.what);
        this->book.lay(image);
        auto *e = this->read(c.slot);
        typename Api<L>::Char **fields = e->fields;
        const uint16_t index = e->index;
        c.change(*e);
        const uint16_t indexGiven = e->index;
        const uint64_t live = liveBlocks();
        EXPECT_EQ(this->modify(c.slot, e), c.expected == PB_OK ? 1 : 0);
        EXPECT_EQ(this->status, c.expected);
        EXPECT_EQ(liveBlocks(), live);
        EXPECT_EQ(e->index, indexGiven);  // the caller's entry keeps what it held
        if (c.expected != PB_OK) {
            EXPECT_EQ(this->book.bytes(), image.bytes());
        } else {
            EXPECT_EQ(this->book.u16(this->book.slot(c.slot)), index);
        }
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
        e->fields = fields;
        this->release(e);
    }
}

TYPED_TEST(ModifyEntryTest, RefusalsOfTheArgumentsAndOfAFreeSlot) {
    this->book.lay(modifyImage<TypeParam>());
    auto *e = this->read(0);
    const struct {
        int16_t slot;
        bool nullEntry;
        PB_STATUS expected;
    } rows[] = {{5, false, PB_E_NOENTRY},
                {-1, false, PB_E_ARGUMENT},
                {1000, false, PB_E_ARGUMENT},
                {0, true, PB_E_ARGUMENT}};
    for (const auto &r : rows) {
        EXPECT_EQ(this->modify(r.slot, r.nullEntry ? nullptr : e), 0);
        EXPECT_EQ(this->status, r.expected);
    }
    EXPECT_EQ(Api<TypeParam>::modify(nullptr, 0, e, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_ARGUMENT);
    EXPECT_EQ(this->book.bytes(), modifyImage<TypeParam>().bytes());
    this->release(e);
}

// Slot 0 is in groups 10 and 11; slot 5 is the other member of group 10,
// slot 6 of group 11.
TYPED_TEST(ModifyEntryTest, AChangedMarkIsCarriedToTheGroups) {
    const struct {
        const char *what;
        uint8_t from, to;
        uint8_t groups[2];
        uint8_t others[2];
        uint8_t expected[2];
    } cases[] = {
        {"to 0: a group at 1 gets 0, one at 0 stays", 1, 0, {1, 0}, {1, 0}, {0, 0}},
        {"to 1: set where every other member is 1", 0, 1, {0, 0}, {1, 0}, {1, 0}},
        {"to 1: groups already at 1 stay", 0, 1, {1, 0}, {1, 1}, {1, 1}},
        {"unchanged mark: nothing is carried", 1, 1, {0, 0}, {1, 1}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BookImage image = BookImage::of<TypeParam>();
        image.addIndividual(0, "A", "1", c.from, {"", "", "", "", ""}, {10, 11});
        image.addIndividual(5, "B", "1", c.others[0], {"", "", "", "", ""}, {10});
        image.addIndividual(6, "C", "1", c.others[1], {"", "", "", "", ""}, {11});
        image.addGroup(10, "G1", c.groups[0], {5, 0});
        image.addGroup(11, "G2", c.groups[1], {0, 6});
        this->book.lay(image);
        auto *e = this->read(0);
        e->mark = c.to;
        EXPECT_EQ(this->modify(0, e), 1);
        EXPECT_EQ(this->status, PB_OK);
        EXPECT_EQ(this->book.markOf(10), c.expected[0]);
        EXPECT_EQ(this->book.markOf(11), c.expected[1]);
        EXPECT_EQ(this->book.markOf(0), c.to);
        this->release(e);
        EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
    }
}

TYPED_TEST(ModifyEntryTest, WindowFollowsAMovedRecord) {
    using L = TypeParam;
    this->book.lay(modifyImage<L>());
    auto *pb = this->book.pb();
    std::vector<uint32_t> window;
    installWindow(pb, window, 10);
    auto *e = this->read(0);
    setText(e->fields[1], "longer now", 60);
    ASSERT_EQ(this->modify(0, e), 1);
    EXPECT_EQ(window[0], this->book.slot(0));
    EXPECT_EQ(window[0], this->book.bytes().size() - e->recordLength);
    this->release(e);
    pb->cache = nullptr;
}

// Ann (slot 0, mark 1) in groups 1 and 3 at mark 1, gets a longer field and
// mark 0: appended, then both groups cleared in place.
TYPED_TEST(ModifyEntryTest, EveryFailingCallOfAMovingModifyLeavesItsStatusAndFile) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {1, 3});
    image.addGroup(1, "G1", 1, {0});
    image.addGroup(3, "G3", 1, {0});
    image.setPackedWord(7);
    const Bytes original = image.bytes();
    const uint32_t oldAt = u32At(original, L::kHeaderSize);
    sweepAll(
        [&] { this->book.lay(image); },
        [&](const FaultRun &run) {
            auto *pb = this->book.pb();
            CallerEntry<L> e;
            CallerEntry<L>::individual(e, "Ann", "555", 0, {"Acme Inc"});
            e.setLinks({1, 3});
            const uint64_t live = liveBlocks();
            PB_STATUS status = 99;
            const int32_t result = A::modify(pb, 0, &e.e, &status);
            EXPECT_EQ(liveBlocks(), live);
            const Bytes file = this->book.bytes();
            if (run.counting) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(status, PB_OK);
                EXPECT_EQ(this->book.markOf(1), 0);
                EXPECT_EQ(this->book.markOf(3), 0);
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
                return;
            }
            const auto &base = run.baseline;
            const fault::Call &call = run.failedCall();
            const size_t at = run.failedIndex();
            const bool seek = run.failsASeek();
            const bool partial = run.kind == fault::Kind::ShortWrite;
            const size_t end = firstCall(base, seekTo(kSeekToEnd));
            const size_t packed = lastCall(base, seekTo(6));
            const uint16_t length = L::kHeadSize + (9 + 4) * L::kUnitBytes + 4;
            const auto unchanged = [&] { EXPECT_EQ(file, original); };
            // The slot, then packedWord.
            const auto newRecordWritten = [&](bool slotWritten) {
                EXPECT_EQ(file.size(), original.size() + length);
                if (!partial) {
                    EXPECT_EQ(this->book.slot(0), slotWritten ? original.size() : oldAt);
                    EXPECT_EQ(u16At(file, 6), 7);
                }
                EXPECT_EQ(pb->header.packedWord, slotWritten ? 0 : 7);
            };
            const std::vector<Step> steps = {
                {"reading the stored entry, building the record", 0, nullptr, fails(PB_E_NOENTRY),
                 unchanged},
                {"the record buffer", end - 1, failsAnAllocation, fails(PB_E_NOMEM), unchanged},
                {"positioning at the end", end, nullptr, fails(PB_E_SEEKEND), unchanged},
                {"positioning for the record", end + 1, nullptr, fails(PB_E_SEEK), unchanged},
                {"writing the record", end + 2, nullptr, fails(PB_E_WRITE),
                 [&] {  // dead bytes at the end
                     EXPECT_EQ(this->book.slot(0), oldAt);
                     EXPECT_EQ(file.size(), original.size() + (partial ? length - 1 : 0));
                 }},
                {"the slot", end + 3, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] { newRecordWritten(false); }},
                {"packedWord", end + 5, nullptr, failsSeekOr(PB_E_WRITE),
                 [&] { newRecordWritten(true); }},
                // The groups' marks cleared one by one: a failed lookup,
                // head read or mark write ends the call with its code;
                // the group before keeps its new 0, the failing one and
                // those after keep 1.
                {"passing the mark on", packed + 2, nullptr, nullptr,
                 [&] {
                     EXPECT_EQ(this->book.slot(0), original.size());
                     EXPECT_EQ(result, 0);
                     EXPECT_EQ(status, seek                              ? PB_E_SEEK
                                       : call.kind == fault::Kind::Write ? PB_E_WRITE
                                                                         : PB_E_READ);
                     const size_t third =
                         firstCall(base, seekTo(L::kHeaderSize + 4u * 3), packed + 2);
                     EXPECT_EQ(this->book.markOf(1), at >= third ? 0 : 1);
                     EXPECT_EQ(this->book.markOf(3), 1);
                 }},
            };
            expectStep(run, steps, result, status);
            if (!partial) {
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
            }
        });
}

// Bob (slot 2, mark 0) in group 1 with Ann (mark 1) is renamed and gets a
// shorter field and mark 1: the duplicate test runs through a window, the
// record is written in place, and the group is set to 1.
TYPED_TEST(ModifyEntryTest, EveryFailingCallOfAnInPlaceModifyEndsCleanly) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "Ann", "555", 1, {"", "", "", "", ""}, {1});
    image.addGroup(1, "G1", 0, {0, 2});
    image.addIndividual(2, "Bob", "777", 0, {"Acme", "", "", "", ""}, {1});
    const Bytes original = image.bytes();
    std::vector<uint32_t> window;
    sweepAll(
        [&] {
            this->book.lay(image);
            installWindow(this->book.pb(), window, 1000);
        },
        [&](const FaultRun &run) {
            auto *pb = this->book.pb();
            CallerEntry<L> e;
            CallerEntry<L>::individual(e, "Robert", "777", 1, {"Ac"});
            e.setLinks({1});
            const uint64_t live = liveBlocks();
            PB_STATUS status = 99;
            const int32_t result = A::modify(pb, 2, &e.e, &status);
            EXPECT_EQ(liveBlocks(), live);
            const Bytes file = this->book.bytes();
            EXPECT_EQ(file.size(), original.size());
            if (run.counting) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(status, PB_OK);
                EXPECT_EQ(this->book.markOf(1), 1);
            } else if (result == 0) {
                EXPECT_NE(status, PB_OK);
            }
            const bool partial = run.kind == fault::Kind::ShortWrite ||
                                 run.failedCall().arg == L::kHeadSize + 7u * L::kUnitBytes + 2;
            if (run.counting || !partial) {
                EXPECT_EQ(this->book.violations(), std::vector<std::string>{});
            }
            // The window never disagrees with the file.
            if (pb->cacheFirst != 0xFFFF) {
                for (uint32_t k = 0; k < 1000; ++k) {
                    ASSERT_EQ(window[k], u32At(file, L::kHeaderSize + 4 * k)) << k;
                }
            }
        });
}

}  // namespace
}  // namespace pb::test
