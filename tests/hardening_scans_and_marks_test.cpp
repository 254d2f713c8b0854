// Failed reads that a call must report, and mark writes that must land only
// where they belong: a duplicate test that cannot read a slot fails its add
// or modify; a failed mark read is kept to the end of the call; a mark is
// written only into a sound group whose head lies in the file; a record that
// another slot also points at is not written in place where the call sees
// the whole index.
#include <gtest/gtest.h>

#include <functional>

#include "support/entries_fixture.h"
#include "support/sweep.h"
#include "support/window.h"

namespace pb::test {
namespace {

template <class L>
class ScansAndMarks : public ::testing::Test {};
TYPED_TEST_SUITE(ScansAndMarks, Widths, WidthNames);

using Kind = fault::Kind;

// Every read of an add, and every positioning before it writes, lies in a
// lookup, a window refill or the duplicate test, and so does every one of a
// modify that renames (so runs the duplicate test) in place: whichever fails, the call
// fails with its code and the file is unchanged.
TYPED_TEST(ScansAndMarks, NoFailedReadOfTheDuplicateTestIsPassedOver) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "555", 1);
    image.addIndividual(1, "Bob", "556", 1);
    image.addIndividual(3, "Cy", "557", 1);

    struct Case {
        const char *what;
        std::function<int32_t(Book *, PB_STATUS *)> run;
        PB_STATUS unreadable;  // the code when the call's own entry cannot be read
    };
    const Case cases[] = {
        {"add",
         [](Book *pb, PB_STATUS *st) {
             CallerEntry<L> e;
             CallerEntry<L>::individual(e, "Ann", "556", 1);
             return A::add(pb, &e.e, st);
         },
         PB_E_READ},
        {"a renaming modify",
         [](Book *pb, PB_STATUS *st) {
             CallerEntry<L> e;
             CallerEntry<L>::individual(e, "Bo", "556", 1);
             return A::modify(pb, 1, &e.e, st);
         },
         PB_E_NOENTRY},
    };
    // A window of 100 slots keeps the sweep short: ten refills a scan.
    OpenBook<L> book;
    std::vector<uint32_t> window;
    for (const Case &c : cases) {
        book.lay(image);
        installWindow(book.pb(), window, 100);
        fault::reset();
        PB_STATUS status = 99;
        ASSERT_EQ(c.run(book.pb(), &status), 1) << c.what;
        // The positionings up to add's at the end, after which it writes.
        uint64_t seeks = 0;
        for (const fault::Call &call : fault::trace()) {
            if (call.kind != Kind::Seek) continue;
            if (call.arg == kSeekToEnd) break;
            ++seeks;
        }
        const fault::Counts counted = fault::counts();
        for (Kind kind : {Kind::Seek, Kind::Read, Kind::ShortRead}) {
            const uint64_t calls = kind == Kind::Seek ? seeks : counted.of(kind);
            for (uint64_t n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(c.what) + ", failing " + fault::kindName(kind) + " " +
                             std::to_string(n));
                book.lay(image);
                installWindow(book.pb(), window, 100);
                fault::reset();
                fault::failNth(kind, n);
                const int32_t result = c.run(book.pb(), &status);
                ASSERT_TRUE(fault::fired());
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(status == (kind == Kind::Seek ? PB_E_SEEK : PB_E_READ) ||
                            status == c.unreadable)
                    << "status " << status;
                EXPECT_EQ(book.bytes(), image.bytes());
            }
        }
    }
}

// A head read in full that is no sound record is passed over as before.
TYPED_TEST(ScansAndMarks, AnUnsoundHeadReadInFullIsPassedOver) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "555", 1);
    const uint32_t at = image.addIndividual(1, "Bob", "556", 1);
    image.setU16(at + 4, 3);  // a recordLength below the head
    OpenBook<L> book;
    book.lay(image);
    CallerEntry<L> e;
    CallerEntry<L>::individual(e, "Cy", "557", 1);
    PB_STATUS status = 99;
    EXPECT_EQ(A::add(book.pb(), &e.e, &status), 1);
    EXPECT_EQ(status, PB_OK);
}

// A member's mark that cannot be read while a mark is passed on leaves its
// group as it is and its code as the call's, also when later groups are
// read: Bob (slot 1, mark 0) is in G (slot 2, with Ann at 1) and H (slot 3,
// Bob alone). The first one-byte read is Ann's mark.
TYPED_TEST(ScansAndMarks, AFailedMarkReadIsReportedAfterTheLaterGroups) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Ann", "555", 1, {"", "", "", "", ""}, {2});
    image.addIndividual(1, "Bob", "556", 0, {"", "", "", "", ""}, {2, 3});
    image.addGroup(2, "G", 0, {0, 1});
    image.addGroup(3, "H", 0, {1});

    struct Case {
        const char *what;
        std::function<int32_t(Book *, PB_STATUS *)> run;
    };
    const Case cases[] = {
        {"modify setting Bob's mark",
         [](Book *pb, PB_STATUS *st) {
             CallerEntry<L> e;
             CallerEntry<L>::individual(e, "Bob", "556", 1);
             e.setLinks({2, 3});
             return A::modify(pb, 1, &e.e, st);
         }},
        {"remove of Bob", [](Book *pb, PB_STATUS *st) { return A::remove(pb, 1, st); }},
    };
    OpenBook<L> book;
    for (const Case &c : cases) {
        for (Kind kind : {Kind::Read, Kind::ShortRead}) {
            SCOPED_TRACE(std::string(c.what) + ", " + fault::kindName(kind));
            book.lay(image);
            fault::reset();
            PB_STATUS status = 99;
            ASSERT_EQ(c.run(book.pb(), &status), 1);
            uint64_t reads = 0;
            uint64_t markRead = 0;
            for (const fault::Call &call : fault::trace()) {
                if (call.kind != Kind::Read) continue;
                ++reads;
                if (call.arg == 1 && markRead == 0) markRead = reads;
            }
            ASSERT_NE(markRead, 0u);
            book.lay(image);
            const uint32_t gAt = book.slot(2);
            fault::reset();
            fault::failNth(kind, markRead);
            EXPECT_EQ(c.run(book.pb(), &status), 1);
            EXPECT_EQ(status, PB_E_READ);
            fault::reset();
            EXPECT_EQ(book.u8(gAt + 7), 0);  // G as it was
            EXPECT_EQ(book.markOf(3), 1);    // H set: Bob was its only member at 0
        }
    }
}

// A group whose head cannot be read while a set mark reaches it: the call
// fails with the read's code (not 13, which says nothing was written), after
// the individual's own record was written.
TYPED_TEST(ScansAndMarks, AnUnreadableGroupWhileSettingAMarkGivesTheReadsCode) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Bob", "556", 0, {"", "", "", "", ""}, {1});
    image.addGroup(1, "G", 0, {0});
    const auto run = [](typename A::Book *pb, PB_STATUS *st) {
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, "Bob", "556", 1);
        e.setLinks({1});
        return A::modify(pb, 0, &e.e, st);
    };
    OpenBook<L> book;
    book.lay(image);
    fault::reset();
    PB_STATUS status = 99;
    ASSERT_EQ(run(book.pb(), &status), 1);
    uint64_t reads = 0;
    uint64_t lastHead = 0;  // the group's head, the last head the call reads
    for (const fault::Call &call : fault::trace()) {
        if (call.kind != Kind::Read) continue;
        ++reads;
        if (call.arg == L::kHeadSize) lastHead = reads;
    }
    for (Kind kind : {Kind::Read, Kind::ShortRead}) {
        SCOPED_TRACE(fault::kindName(kind));
        book.lay(image);
        fault::reset();
        fault::failNth(kind, lastHead);
        EXPECT_EQ(run(book.pb(), &status), 0);
        EXPECT_EQ(status, PB_E_READ);
        fault::reset();
        EXPECT_EQ(book.markOf(0), 1);  // Bob's record is written
        EXPECT_EQ(book.markOf(1), 0);
    }
}

// Ann (slot 0) lists slot 5 as a group. Passing her changed mark on, the
// mark is written only when slot 5 holds a sound group whose head lies in
// the file; otherwise the call fails with 5 there and slot 5's bytes stay.
TYPED_TEST(ScansAndMarks, AMarkIsWrittenOnlyIntoASoundGroup) {
    using L = TypeParam;
    using A = Api<L>;
    struct Target {
        const char *what;
        std::function<void(BookImage &)> plant;  // slot 5's record, last in the file
    };
    const Target targets[] = {
        {"an individual that lists Ann back",
         [](BookImage &image) {
             image.addIndividual(5, "Bob", "556", 1, {"", "", "", "", ""}, {0});
         }},
        {"a group whose head is cut by the end of the file",
         [](BookImage &image) {
             image.addGroup(5, "G", 1, {0});
             image.bytes().resize(image.bytes().size() - L::kHeadSize / 2);
         }},
        {"a group of 5000 links",
         [](BookImage &image) { image.addGroup(5, "G", 1, std::vector<uint16_t>(5000, 0)); }},
        {"a group whose length is not its links",
         [](BookImage &image) {
             const uint32_t at = image.addGroup(5, "G", 1, {0});
             image.setU16(at + 2, 3);
         }},
    };
    for (const Target &t : targets) {
        for (const uint8_t from : {uint8_t(1), uint8_t(0)}) {
            SCOPED_TRACE(std::string(t.what) + (from == 1 ? ", clearing" : ", setting"));
            BookImage image = OpenBook<L>::image();
            image.addIndividual(0, "Ann", "555", from, {"", "", "", "", ""}, {5});
            const uint32_t at = static_cast<uint32_t>(image.bytes().size());
            t.plant(image);
            // A mark that would change: opposite to what Ann's becomes.
            image.setU8(at + 7, from);
            OpenBook<L> book;
            book.lay(image);
            CallerEntry<L> e;
            CallerEntry<L>::individual(e, "Ann", "555", static_cast<uint8_t>(from ^ 1));
            e.setLinks({5});
            PB_STATUS status = 99;
            EXPECT_EQ(A::modify(book.pb(), 0, &e.e, &status), 0);
            EXPECT_EQ(status, PB_E_READ);
            const Bytes after = book.bytes();
            ASSERT_EQ(after.size(), image.bytes().size());
            EXPECT_TRUE(std::equal(after.begin() + at, after.end(), image.bytes().begin() + at));
        }
    }
}

// Ann lists slot 1200 as a group, past the 1000 slots of the book: its
// index position lies among the records, where four bytes point at a sound
// group. Passing Ann's mark on is refused as damage before that position is
// read, and the group keeps its mark.
TYPED_TEST(ScansAndMarks, ALinkPastTheBookIsNeverFollowed) {
    using L = TypeParam;
    using A = Api<L>;
    for (const uint8_t from : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(from == 1 ? "clearing" : "setting");
        BookImage image = OpenBook<L>::image();
        image.addIndividual(0, "Ann", "555", from, {"", "", "", "", ""}, {1200});
        const uint32_t position = L::kHeaderSize + 4u * 1200;
        image.bytes().resize(position + 4, 0);
        const uint32_t group = image.append(image.record(7, PBE_GROUP, from, "G", "", nullptr, {}));
        image.setSlot(1200, group);  // the bytes at slot 1200's position
        OpenBook<L> book;
        book.lay(image);
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, "Ann", "555", static_cast<uint8_t>(from ^ 1));
        e.setLinks({1200});
        PB_STATUS status = 99;
        EXPECT_EQ(A::modify(book.pb(), 0, &e.e, &status), 0);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(book.u8(group + 7), from);
    }
}

// Slots 0 and 4 point at one record. A modify whose duplicate test reads
// every slot anyway (a renaming one) refuses to write that record in place:
// it is slot 4's too. (Without a rename, finding out would cost a read of
// the whole index on every modify, and the record is written.)
TYPED_TEST(ScansAndMarks, ARecordOfTwoSlotsIsNotWrittenWhereTheIndexIsSeen) {
    using L = TypeParam;
    using A = Api<L>;
    BookImage image = OpenBook<L>::image();
    const uint32_t at = image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""});
    image.addIndividual(1, "Bob", "556", 1);
    image.setSlot(4, at);
    image.setEntryCount(3);

    struct Case {
        const char *what;
        const char *name;
        uint32_t windowBytes;
    };
    const Case cases[] = {
        {"renamed, no window", "Anne", 0},
        {"renamed, a window of 100 slots", "Anne", 400},
        {"renamed, a window of the whole index", "Anne", 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenBook<L> book;
        book.lay(image);
        std::vector<uint32_t> window;
        if (c.windowBytes != 0) installWindow(book.pb(), window, c.windowBytes / 4);
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, c.name, "555", 1, {"Acm"});
        PB_STATUS status = 99;
        EXPECT_EQ(A::modify(book.pb(), 0, &e.e, &status), 0);
        EXPECT_EQ(status, PB_E_READ);
        EXPECT_EQ(book.bytes(), image.bytes());
    }
}

}  // namespace
}  // namespace pb::test
