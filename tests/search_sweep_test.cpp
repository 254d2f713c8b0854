// Both searches over whole phonebooks: a walk with "*" visits every entry
// once in slot order, with and without a window; and every failing file call
// or allocation of one search call gives the outcome its place calls for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "search_fixture.h"
#include "support/fault.h"
#include "support/sweep.h"

namespace pb::test {
namespace {

template <class L>
class SearchSweepTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = typename A::Entry;
    // One search call: the entry to fill (null: own), the cursor, the status.
    using Search = std::function<Entry *(Entry *, int16_t *, PB_STATUS *)>;

    // The two searches, each set to match every name the tests use.
    std::vector<std::pair<const char *, Search>> searches(typename A::Book *const *pb) {
        return {{"by name",
                 [pb](Entry *e, int16_t *cursor, PB_STATUS *status) {
                     typename A::Str pattern = A::text("*");
                     return A::find(*pb, e, pattern.data(), cursor, status);
                 }},
                {"by words", [pb, this](Entry *e, int16_t *cursor, PB_STATUS *status) {
                     return A::findWords(*pb, e, anyWord.get(), cursor, status);
                 }}};
    }
    PatternList<L> anyWord{"*"};
};
TYPED_TEST_SUITE(SearchSweepTest, Widths, WidthNames);

TYPED_TEST(SearchSweepTest, AWalkWithStarVisitsEveryEntryOnceInSlotOrder) {
    using A = Api<TypeParam>;
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        SearchBook<TypeParam> book(large);
        const uint16_t capacity = TypeParam::kUnitBytes == 2 && large ? 2500 : 1000;
        std::vector<uint16_t> occupied = {0, 1, 5, 6, 7, 50, 99, 100, 101, 500, 998, 999};
        if (capacity == 2500) {
            occupied.insert(occupied.end(), {1000, 1999, 2499});
        }
        for (uint16_t s : occupied) {
            const std::string name = "Entry " + std::to_string(s);
            if (s % 2 == 0) {
                book.image.addIndividual(s, name, std::to_string(s), 1, {"f", "", "", "", ""});
            } else {
                book.image.addGroup(s, name, 1);
            }
        }
        book.image.setSlot(300, 0x7FFFFF00);  // a slot that cannot be read is passed over
        ASSERT_NE(book.open(), nullptr);
        MarkedEntry<TypeParam> caller;
        for (size_t window : {size_t(0), size_t(1), size_t(7), size_t(100), size_t(capacity)}) {
            SCOPED_TRACE("window " + std::to_string(window));
            if (window != 0) book.useWindow(window);
            for (auto &[label, search] : this->searches(&book.pb)) {
                SCOPED_TRACE(label);
                for (typename A::Entry *entry :
                     {static_cast<typename A::Entry *>(nullptr), &caller.entry}) {
                    SCOPED_TRACE(entry == nullptr ? "own entries" : "caller's entry");
                    const uint64_t live = fault::counts().liveBlocks;
                    EXPECT_EQ(walkAll<TypeParam>(book.pb, entry, capacity, search), occupied);
                    EXPECT_EQ(fault::counts().liveBlocks, live);
                }
            }
        }
    }
}

// Where the failed call of a sweep run went: the offset of the positioning
// that it is or that came last before it, and for a read, which read after
// that positioning it is (1 for the first).
struct Target {
    uint64_t offset;
    int readAfterSeek;
};

Target targetOf(const FaultRun &run) {
    const size_t at = static_cast<size_t>(&run.failedCall() - run.baseline.data());
    if (run.kind == fault::Kind::Seek) return {run.baseline[at].arg, 0};
    int reads = 1;
    for (size_t j = at; j-- > 0;) {
        if (run.baseline[j].kind == fault::Kind::Seek) return {run.baseline[j].arg, reads};
        if (run.baseline[j].kind == fault::Kind::Read) ++reads;
    }
    return {0, reads};
}

TYPED_TEST(SearchSweepTest, FailuresReportTwoOrFiveKeepTheCursorOnTheHitAndLeakNothing) {
    using A = Api<TypeParam>;
    using Entry = typename A::Entry;
    SearchBook<TypeParam> book;
    // Matches in slots 2, 6 and 9; records that match nothing in 0 and 4.
    constexpr uint16_t kHit = 2, kNext = 6, kLast = 9;
    book.image.addIndividual(0, "Bob", "0", 1);
    const uint32_t hitRecord =
        book.image.addIndividual(kHit, "Ann", "2", 1, {"Acme", "", "x", "", ""}, {4});
    book.image.addGroup(4, "Team", 1, {kHit});
    const uint32_t nextRecord = book.image.addIndividual(kNext, "Annie", "6", 0);
    book.image.addIndividual(kLast, "Anne", "9", 1);
    ASSERT_NE(book.open(), nullptr);

    auto searchAnn = [&](bool byWords, Entry *e, int16_t *cursor, PB_STATUS *status) {
        if (byWords) {
            PatternList<TypeParam> list({"ann*"});
            return A::findWords(book.pb, e, list.get(), cursor, status);
        }
        typename A::Str pattern = A::text("ANN*");
        return A::find(book.pb, e, pattern.data(), cursor, status);
    };

    for (bool byWords : {false, true}) {
        for (bool own : {true, false}) {
            SCOPED_TRACE(std::string(byWords ? "by words" : "by name") +
                         (own ? ", own entry" : ", caller's entry"));
            sweepAll(
                [] {},
                [&](const FaultRun &run) {
                    MarkedEntry<TypeParam> caller;
                    const uint64_t live = fault::counts().liveBlocks;
                    int16_t cursor = -1;
                    PB_STATUS status = 99;
                    Entry *got =
                        searchAnn(byWords, own ? nullptr : &caller.entry, &cursor, &status);

                    // What this failure should give: null with a status and a
                    // cursor, or the entry of a slot with the cursor on the next.
                    PB_STATUS wantStatus = PB_OK;
                    int16_t wantCursor = kNext;
                    uint16_t wantIndex = kHit;
                    if (!run.counting && run.kind == fault::Kind::Alloc) {
                        // Own: entry, fields array, 5 buffers, then links and the
                        // body at the hit. Caller's: only the body.
                        wantStatus = PB_E_NOMEM;
                        wantCursor = own && run.n <= 7 ? int16_t(-1) : int16_t(kHit);
                    } else if (!run.counting) {
                        const Target t = targetOf(run);
                        const auto slotAt = [&](uint16_t s) {
                            return t.offset == book.image.slotOffset(s);
                        };
                        if (slotAt(kHit) || (t.offset == hitRecord && t.readAfterSeek <= 1)) {
                            wantIndex = kNext;  // the hit's head is lost: the next match is the hit
                            wantCursor = kLast;
                        } else if (t.offset == hitRecord) {
                            wantStatus = PB_E_READ;  // the body of the hit
                            wantCursor = kHit;
                        } else if (slotAt(kNext) || t.offset == nextRecord) {
                            wantCursor = kLast;  // the look-ahead passes over it
                        }
                    }

                    EXPECT_EQ(status, wantStatus);
                    EXPECT_EQ(cursor, wantCursor);
                    if (wantStatus == PB_OK) {
                        ASSERT_NE(got, nullptr);
                        EXPECT_EQ(got->index, wantIndex);
                        if (wantIndex == kHit) {
                            EXPECT_EQ(ascii(got->fields[0], 60), "Acme");
                            ASSERT_EQ(got->linkCount, 1);
                            EXPECT_EQ(got->links[0], 4);
                        }
                        if (own) {
                            PB_STATUS freed = 0;
                            A::freeEntry(book.pb, got, &freed);
                            EXPECT_EQ(freed, PB_OK);
                        }
                    } else {
                        EXPECT_EQ(got, nullptr);
                        if (!own && wantCursor == kHit) {
                            EXPECT_EQ(caller.entry.index, kHit) << "the hit's head is in place";
                        }
                    }
                    EXPECT_EQ(fault::counts().liveBlocks, live) << "a block was left behind";
                });
        }
    }
}

}  // namespace
}  // namespace pb::test
