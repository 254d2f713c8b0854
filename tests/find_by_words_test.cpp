// Find by several word patterns: the table of word matches, the empty list,
// the wide form's rule for a stored index 0, and two word searches running
// on two threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "search_fixture.h"
#include "support/fault.h"

namespace pb::test {
namespace {

// For the tests that need a single book; the table and the thread test make their own.
template <class L>
class FindByWordsTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = typename A::Entry;
    SearchBook<L> book;

    void release(Entry *entry) {
        PB_STATUS status = 0;
        A::freeEntry(book.pb, entry, &status);
        EXPECT_EQ(status, PB_OK);
    }
};
TYPED_TEST_SUITE(FindByWordsTest, Widths, WidthNames);

// One row of the table: a stored name, the patterns in the order in which they are passed, and
// whether the record is found.
struct WordCase {
    const char *name;
    std::vector<std::string> patterns;
    bool matches;
};

TYPED_TEST(FindByWordsTest, TableOfWordMatches) {
    using A = Api<TypeParam>;
    // Each pattern must take a word of its own, in any position. A word once taken is not given
    // back: in "Blue Big", b* takes Blue and leaves Big, which blue does not fit. In "Big Blue",
    // b* takes Big and blue still finds its word. Words left over do no harm, and runs of blanks
    // give no empty words, so "*" fails on a name of blanks.
    const WordCase cases[] = {
        {"Blue Sky Travel", {"sky", "b*"}, true},
        {"Blue Sky Travel", {"tr?vel"}, true},
        {"Blue Sky Travel", {"b*", "b*"}, false},
        {"Big Blue", {"b*", "b*"}, true},
        {"Blue Big", {"b*", "blue"}, false},  // no backtracking
        {"Big Blue", {"b*", "blue"}, true},
        {"Blue Sky Travel", {"sky", "sky"}, false},
        {"Blue Sky Travel", {"Blue"}, false},  // patterns are not lower-cased
        {"   Blue   Sky   ", {"sky", "blue"}, true},
        {"Blue Sky", {"*", "*"}, true},
        {"Blue", {"*", "*"}, false},
        {"Anything at all", {}, true},
        {"     ", {"*"}, false},
        {"", {}, true},
        // Only the blank separates words; a tab belongs to the word.
        {"Blue\tSky", {"sky"}, false},
        {"Blue\tSky", {"blue\tsky"}, true},
        {"Blue\tSky", {"blue?sky"}, true},
        // Each pattern matches a whole word.
        {"Blue Sky", {"blue sky"}, false},
        {"Bluebird", {"blue"}, false},
        // 16 one-letter words: every one can be taken.
        {"a b c d e f g h i j k l m n o p",
         {"?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?"},
         true},
        {"a b c d e f g h i j k l m n o p",
         {"?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?"},
         false},
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"");
        SearchBook<TypeParam> book;
        book.image.addIndividual(0, c.name, "1", 1);
        ASSERT_NE(book.open(), nullptr);
        // The list has three layers: texts owns the characters, locations points to them, and list
        // holds the addresses of those pointers. Each vector is finished before addresses into it
        // are taken, because one that grows moves its elements and would leave the next layer
        // pointing at freed memory.
        std::vector<typename A::Str> texts;
        for (const std::string &p : c.patterns) texts.push_back(A::text(p));
        std::vector<const typename A::Char *> locations;
        for (const auto &t : texts) locations.push_back(t.c_str());
        // The end of the list is an address whose pointer is null, not a null address. With no
        // patterns this is the one element.
        locations.push_back(nullptr);
        std::vector<const typename A::Char *const *> list;
        for (const auto &location : locations) list.push_back(&location);
        int16_t cursor = 0;
        PB_STATUS status = 99;
        auto *e = A::findWords(book.pb, nullptr, list.data(), &cursor, &status);
        EXPECT_EQ(e != nullptr, c.matches);
        EXPECT_EQ(status, c.matches ? PB_S_LASTMATCH : PB_E_NOTFOUND);
        // Unlike the name search, this one leaves the patterns alone. That is why "Blue" finds
        // nothing: the name is compared in lower case and the pattern is not.
        for (size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(texts[k], A::text(c.patterns[k])) << "a pattern was changed";
        }
        if (e != nullptr) {
            PB_STATUS freed = 0;
            A::freeEntry(book.pb, e, &freed);
        }
    }
}

TYPED_TEST(FindByWordsTest, AnEmptyListMatchesEveryRecord) {
    using A = Api<TypeParam>;
    this->book.image.addIndividual(3, "Ann", "1", 1);
    this->book.image.addGroup(8, "Crew", 1);
    ASSERT_NE(this->book.open(), nullptr);
    // With no pattern there is none that could fail, so the individual and the group are both
    // hits. The cursor protocol stays the same: 8 after the first call, -1 after the last.
    PatternList<TypeParam> none({});
    int16_t cursor = 0;
    PB_STATUS status = 99;
    auto *e = A::findWords(this->book.pb, nullptr, none.get(), &cursor, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 3);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(cursor, 8);
    this->release(e);
    e = A::findWords(this->book.pb, nullptr, none.get(), &cursor, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 8);
    EXPECT_EQ(status, PB_S_LASTMATCH);
    EXPECT_EQ(cursor, -1);
    this->release(e);
}

TYPED_TEST(FindByWordsTest, RefusedArguments) {
    using A = Api<TypeParam>;
    this->book.image.addIndividual(0, "Ann", "1", 1);
    ASSERT_NE(this->book.open(), nullptr);
    PatternList<TypeParam> list({"ann"});
    PB_STATUS status = 99;
    int16_t cursor = 0;
    EXPECT_EQ(A::findWords(nullptr, nullptr, list.get(), &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    status = 99;
    // A null list is an error, whereas a list without patterns is a valid search.
    EXPECT_EQ(A::findWords(this->book.pb, nullptr, nullptr, &cursor, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    status = 99;
    EXPECT_EQ(A::findWords(this->book.pb, nullptr, list.get(), nullptr, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    for (int16_t bad : {int16_t(-2), int16_t(1000)}) {
        cursor = bad;
        EXPECT_EQ(A::findWords(this->book.pb, nullptr, list.get(), &cursor, &status), nullptr);
        EXPECT_EQ(status, PB_E_ARGUMENT);
        EXPECT_EQ(cursor, bad);
    }
}

// A record whose stored index is 0 although it stands in another slot.
TYPED_TEST(FindByWordsTest, AStoredIndexZeroOutsideSlotZero) {
    using A = Api<TypeParam>;
    auto &image = this->book.image;
    image.addIndividual(0, "Ann zero", "0", 1);
    // The record says 0 about itself, but slot 5 is made to point to it. Its body must be appended
    // at once, so that it follows the head directly.
    const uint32_t stray =
        image.append(image.record(0, PBE_INDIVIDUAL, 1, "Ann stray", "5", nullptr, {}));
    image.setSlot(5, stray);
    // Its body: five empty fields, so that the record is sound.
    image.bytes().insert(image.bytes().end(), 5 * (image.wide() ? 2 : 1), 0);
    // An empty field is a NUL alone, so five of them add 5 bytes in the narrow form and 10 in the
    // wide one; recordLength has to cover head and body.
    image.setU16(stray + 4, static_cast<uint16_t>(image.headSize() + 5 * (image.wide() ? 2 : 1)));
    image.setEntryCount(2);
    ASSERT_NE(this->book.open(), nullptr);

    PatternList<TypeParam> list({"ann"});
    const std::vector<uint16_t> words =
        walkAll<TypeParam>(this->book.pb, nullptr, 1000, [&](auto *e, int16_t *c, PB_STATUS *s) {
            return A::findWords(this->book.pb, e, list.get(), c, s);
        });
    // The narrow form examines it; the wide form passes over it. Both report
    // the stored index, 0, for it.
    if (TypeParam::kUnitBytes == 1) {
        // The first 0 is the record that really stands in slot 0, which both forms find; the
        // second is the stray.
        EXPECT_EQ(words, (std::vector<uint16_t>{0, 0}));
    } else {
        EXPECT_EQ(words, (std::vector<uint16_t>{0}));
    }
    // The name search has no such rule in either form.
    const std::vector<uint16_t> names =
        walkAll<TypeParam>(this->book.pb, nullptr, 1000, [&](auto *e, int16_t *c, PB_STATUS *s) {
            typename A::Str pattern = A::text("ann*");
            return A::find(this->book.pb, e, pattern.data(), c, s);
        });
    EXPECT_EQ(names, (std::vector<uint16_t>{0, 0}));
}

// Two threads, each walking its own full phonebook with word searches over
// names that split differently; a splitter that kept its position anywhere
// but in the call would hand one thread the other's words.
TYPED_TEST(FindByWordsTest, TwoThreadsOnTwoHandlesDoNotDisturbEachOther) {
    using A = Api<TypeParam>;
    SearchBook<TypeParam> first;
    SearchBook<TypeParam> second;
    std::vector<uint16_t> expected;
    for (uint16_t s = 0; s < 1000; ++s) {
        // Slots 5, 102, 199 and so on up to 975, which makes 11 hits in each book.
        const bool hit = s % 97 == 5;
        first.image.addIndividual(
            s, hit ? "a b c d e f g h i j k l m n o z" : "a b c d e f g h i j k l m n o p", "1", 1);
        second.image.addIndividual(
            s, hit ? "quick  brown  fox  jumps  dogs" : "quick  brown  fox  jumps  over", "2", 1);
        if (hit) expected.push_back(s);
    }
    ASSERT_NE(first.open(), nullptr);
    ASSERT_NE(second.open(), nullptr);
    first.useWindow(1000);
    second.useWindow(1000);
    // In the first book z tells the hits from the rest, whose last word is p; a takes the first
    // word and ? one of the others. In the second book dogs does the same, and the double blanks
    // make its names split differently.
    PatternList<TypeParam> firstList({"z", "a", "?"});
    PatternList<TypeParam> secondList({"dogs", "q*", "f?x"});
    fault::NoTrace noTrace;

    // Needs no lock: the threads share expected, which they just read, and each adds to a counter
    // of its own.
    auto run = [&expected](SearchBook<TypeParam> *book, PatternList<TypeParam> *list,
                           int *wrongWalks) {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint16_t> seen;
            int16_t cursor = -1;
            PB_STATUS status = PB_OK;
            // Ends at PB_S_LASTMATCH, since the cursor is then -1 and one more call would start
            // over. A null entry ends it with another status, so the walk is counted as wrong even
            // if all hits were seen.
            do {
                auto *e = A::findWords(book->pb, nullptr, list->get(), &cursor, &status);
                if (e == nullptr) break;
                seen.push_back(e->index);
                PB_STATUS freed = 0;
                A::freeEntry(book->pb, e, &freed);
            } while (status == PB_OK);
            if (seen != expected || status != PB_S_LASTMATCH) ++*wrongWalks;
        }
    };
    int firstWrong = 0;
    int secondWrong = 0;
    std::thread a(run, &first, &firstList, &firstWrong);
    std::thread b(run, &second, &secondList, &secondWrong);
    // Both threads must have ended before the counters are read and the books go away.
    a.join();
    b.join();
    EXPECT_EQ(firstWrong, 0);
    EXPECT_EQ(secondWrong, 0);
}

}  // namespace
}  // namespace pb::test
