// Large and long runs: a wide 2500-slot phonebook filled to its last slot, a
// group of 2499 members, a long churn of mixed operations whose file growth
// must equal what the records predict, and a sparse file grown into the
// 2 GiB (narrow) and 4 GiB (wide) offset limits.
//
// In CI these run reduced (a few seconds in all). The full run:
//   PHONEBK_SCALE=full ./scale_test
// fills all 2500 slots through add and makes 100,000 churn operations per
// width. Each test prints what it did: operations, file sizes and time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/entries_fixture.h"
#include "support/window.h"

namespace pb::test {
namespace {

bool fullScale() {
    const char *v = std::getenv("PHONEBK_SCALE");
    return v != nullptr && std::string(v) == "full";
}

class Stopwatch {
public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void report(const std::string &what, const std::string &figures, const Stopwatch &clock) {
    std::printf("[ scale    ] %s: %s, %.2f s\n", what.c_str(), figures.c_str(), clock.seconds());
    ::testing::Test::RecordProperty(what, figures);
}

// The host's window over the whole index, so scans do not read the index
// slot by slot.
template <class L>
struct WholeIndexWindow {
    std::vector<uint32_t> cache;
    explicit WholeIndexWindow(typename L::Book *pb) {
        installWindow(pb, cache, capacityOf<L>(*pb));
    }
};

TEST(ScaleTest, Wide2500SlotPhonebookFilledCompletely) {
    using A = Api<Wide>;
    // Reduced: the first slots are laid in the file, the last 300 added.
    const uint16_t viaAdd = fullScale() ? 2500 : 300;
    BookImage image = BookImage::of<Wide>(true);
    for (uint16_t s = 0; s < 2500 - viaAdd; ++s) {
        image.addIndividual(s, "Laid " + std::to_string(s), std::to_string(s), 1);
    }
    OpenBook<Wide> book;
    book.lay(image);
    WholeIndexWindow<Wide> window(book.pb());
    ASSERT_EQ(capacityOf<Wide>(*book.pb()), 2500);

    Stopwatch clock;
    uint64_t size = image.bytes().size();
    std::map<uint16_t, uint64_t> offsets;  // where each added record must lie
    PB_STATUS st = 99;
    for (uint32_t s = 2500 - viaAdd; s < 2500; ++s) {
        CallerEntry<Wide> e;
        CallerEntry<Wide>::individual(e, "Added " + std::to_string(s), "+1 " + std::to_string(s),
                                      static_cast<uint8_t>(s % 2), {"Acme", "", "", "", "x@y"});
        ASSERT_EQ(A::add(book.pb(), &e.e, &st), 1) << "slot " << s << " status " << st;
        ASSERT_EQ(e.e.index, s);
        offsets[e.e.index] = size;
        size += e.e.recordLength;
    }
    CallerEntry<Wide> extra;
    CallerEntry<Wide>::individual(extra, "One too many", "1", 1);
    const Bytes full = book.bytes();
    EXPECT_EQ(A::add(book.pb(), &extra.e, &st), 0);
    EXPECT_EQ(st, PB_E_FULL);
    EXPECT_EQ(book.bytes(), full);
    EXPECT_EQ(full.size(), size);
    for (const auto &[slot, at] : offsets) {
        EXPECT_EQ(u32At(full, Wide::kHeaderSize + 4u * slot), at) << "appended at the end";
    }
    EXPECT_EQ(book.pb()->header.entryCount, 2500);
    for (uint16_t s = 0; s < 2500; ++s) {
        typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
        ASSERT_NE(e, nullptr) << "slot " << s;
        EXPECT_EQ(e->index, s);
        A::freeEntry(book.pb(), e, &st);
    }
    EXPECT_EQ(invariantViolations(full, true), std::vector<std::string>{});
    report("wide 2500 slots filled",
           std::to_string(viaAdd) + " adds, file " + std::to_string(full.size()) + " bytes", clock);
}

TEST(ScaleTest, GroupOf2499Members) {
    using A = Api<Wide>;
    BookImage image = BookImage::of<Wide>(true);
    std::vector<uint16_t> members;
    for (uint16_t s = 0; s < 2499; ++s) {
        image.addIndividual(s, "Member " + std::to_string(s), std::to_string(s), 1);
        members.push_back(s);
    }
    OpenBook<Wide> book;
    book.lay(image);
    WholeIndexWindow<Wide> window(book.pb());

    // Add writes the group without links, then links each member in turn:
    // each link appends the member (176 + 2 bytes) and the group, 2 bytes
    // longer every time (n·H + n·(n - 1) bytes of dead group copies in all).
    Stopwatch clock;
    const uint64_t before = image.bytes().size();
    CallerEntry<Wide> group;
    CallerEntry<Wide>::group(group, "Everyone", 1, members);
    PB_STATUS st = 99;
    ASSERT_EQ(A::add(book.pb(), &group.e, &st), 1) << "status " << st;
    EXPECT_EQ(group.e.index, 2499);
    uint64_t predicted = 166;
    for (uint64_t k = 1; k <= 2499; ++k) predicted += (176 + 2) + (166 + 2 * k);
    const Bytes joined = book.bytes();
    EXPECT_EQ(joined.size() - before, predicted);
    EXPECT_EQ(book.linkCountOf(2499), 2499);
    EXPECT_EQ(book.lengthOf(2499), 166 + 2 * 2499);
    EXPECT_EQ(book.linksOf(2499), members);
    EXPECT_EQ(invariantViolations(joined, true), std::vector<std::string>{});
    EXPECT_EQ(groupMarkViolations(joined, true), std::vector<std::string>{});
    const double joinSeconds = clock.seconds();

    // Removing the group undoes 2499 links in place: nothing is appended.
    ASSERT_EQ(A::remove(book.pb(), 2499, &st), 1) << "status " << st;
    const Bytes removed = book.bytes();
    EXPECT_EQ(removed.size(), joined.size());
    for (uint16_t s = 0; s < 2499; s += 97) EXPECT_EQ(book.linkCountOf(s), 0) << "slot " << s;
    EXPECT_EQ(invariantViolations(removed, true), std::vector<std::string>{});
    report("group of 2499 members",
           "file " + std::to_string(before) + " -> " + std::to_string(joined.size()) + " bytes (+" +
               std::to_string(predicted) + " predicted), joined in " + std::to_string(joinSeconds) +
               " s, then removed",
           clock);
}

// A long run of adds, removes, modifies and group changes on one file. The
// file grows by exactly what each call appends (the library's rule of file
// growth): an add its record, an add-to-group the member's and the group's
// new records, a modify that lengthens a record the new record, and nothing
// else; a refused call writes nothing.
template <class L>
class ChurnTest : public ::testing::Test {};
TYPED_TEST_SUITE(ChurnTest, Widths, WidthNames);

TYPED_TEST(ChurnTest, FileGrowthFollowsTheRecords) {
    using L = TypeParam;
    using A = Api<L>;
    const int operations = fullScale() ? 100000 : 4000;
    OpenBook<L> book;
    book.lay(OpenBook<L>::image());
    WholeIndexWindow<L> window(book.pb());
    std::mt19937 rng(2026);
    auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    fault::NoTrace noTrace;

    struct Slot {
        uint8_t type;
        uint16_t length;  // recordLength, as get reads it
    };
    std::map<uint16_t, Slot> used;
    auto refresh = [&](uint16_t s) {
        PB_STATUS st;
        typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
        if (e == nullptr) {
            used.erase(s);
            return;
        }
        used[s] = {e->entryType, e->recordLength};
        A::freeEntry(book.pb(), e, &st);
    };
    auto pick = [&](uint8_t type) -> uint16_t {
        std::vector<uint16_t> of;
        for (const auto &[s, slot] : used) {
            if (slot.type == type) of.push_back(s);
        }
        return of.empty() ? uint16_t(below(1000)) : of[below(static_cast<uint32_t>(of.size()))];
    };
    auto someText = [&]() { return std::string(below(3) == 0 ? below(59) : below(8), 'a'); };

    Stopwatch clock;
    uint64_t size = fileSize(book.path());
    const uint64_t start = size;
    uint64_t appended[6] = {};
    int succeeded = 0;
    for (int n = 0; n < operations; ++n) {
        PB_STATUS st = 99;
        int32_t ok = 0;
        uint64_t growth = 0;
        const uint32_t kind = below(100);
        if (kind < 25 && used.size() < 150) {
            CallerEntry<L> e;
            CallerEntry<L>::individual(e, "P" + std::to_string(below(400)), "1", 1,
                                       {someText(), someText(), "", "", someText()});
            ok = A::add(book.pb(), &e.e, &st);
            if (ok) {
                growth = e.e.recordLength;
                refresh(e.e.index);
            }
        } else if (kind < 30 && used.size() < 150) {
            CallerEntry<L> g;
            CallerEntry<L>::group(g, "G" + std::to_string(below(100)), 1);
            ok = A::add(book.pb(), &g.e, &st);
            if (ok) {
                growth = L::kHeadSize;
                refresh(g.e.index);
            }
        } else if (kind < 48) {
            const uint16_t s = pick(below(2) ? PBE_GROUP : PBE_INDIVIDUAL);
            ok = A::remove(book.pb(), static_cast<int16_t>(s), &st);
            if (ok) {
                // Its links were undone in place: refresh what it linked.
                used.erase(s);
                for (auto &[slot, info] : used) refresh(slot);
            }
        } else if (kind < 66) {
            const uint16_t s = pick(PBE_INDIVIDUAL);
            typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
            if (e != nullptr && e->entryType == PBE_INDIVIDUAL) {
                const uint16_t old = e->recordLength;
                const std::string text = someText();
                CallerEntry<L>::put(e->fields[below(5)], text + std::string(1, '\0'),
                                    text.size() + 1);
                ok = A::modify(book.pb(), static_cast<int16_t>(s), e, &st);
                if (ok && e->recordLength > old) growth = e->recordLength;
                if (ok) used[s].length = e->recordLength;
            }
            if (e != nullptr) A::freeEntry(book.pb(), e, &st);
        } else if (kind < 86) {
            const uint16_t g = pick(PBE_GROUP), m = pick(PBE_INDIVIDUAL);
            const bool known = used.count(g) && used.count(m);
            const uint64_t both = known ? used[g].length + used[m].length + 4u : 0;
            ok = A::addToGroup(book.pb(), g, m, &st);
            if (ok) {
                growth = both;
                refresh(g);
                refresh(m);
            }
        } else {
            const uint16_t g = pick(PBE_GROUP), m = pick(PBE_INDIVIDUAL);
            ok = A::removeFromGroup(book.pb(), static_cast<int16_t>(g), static_cast<int16_t>(m),
                                    &st);
            if (ok) {
                refresh(g);
                refresh(m);
            }
        }
        succeeded += ok;
        appended[kind < 25   ? 0
                 : kind < 30 ? 1
                 : kind < 48 ? 2
                 : kind < 66 ? 3
                 : kind < 86 ? 4
                             : 5] += growth;
        size += growth;
        ASSERT_EQ(fileSize(book.path()), size) << "operation " << n << " (kind " << kind
                                               << ", result " << ok << ", status " << st << ")";
        if (n % 1000 == 999) {
            const auto violations = book.violations();
            ASSERT_TRUE(violations.empty()) << joined(violations) << " after " << n + 1;
        }
    }
    book.expectSound();
    report(std::string(A::kName) + " churn",
           std::to_string(operations) + " operations (" + std::to_string(succeeded) +
               " succeeded), file " + std::to_string(start) + " -> " + std::to_string(size) +
               " bytes: adds +" + std::to_string(appended[0] + appended[1]) + ", add-to-group +" +
               std::to_string(appended[4]) + ", modify +" + std::to_string(appended[3]) + ", " +
               std::to_string(used.size()) + " entries left",
           clock);
}

// A file that a host let grow close to its family's limit, kept sparse: adds
// append at the true end until a record would carry the file past the limit
// (PB_E_WRITE: nothing is written); once the end lies at or past the limit,
// every call that appends reports PB_E_SEEKEND, and no offset wraps.
template <class L>
class LimitGrowthTest : public ::testing::Test {};
TYPED_TEST_SUITE(LimitGrowthTest, Widths, WidthNames);

TYPED_TEST(LimitGrowthTest, SparseFileGrowsIntoTheOffsetLimit) {
    using L = TypeParam;
    using A = Api<L>;
    const uint64_t limit = platform::offsetLimit(L::kFamily);
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "Early", "1", 1);
    image.addGroup(1, "Club", 1);
    OpenBook<L> book;
    book.lay(image);
    // The start of the file, without reading gigabytes of hole.
    const size_t indexEnd = L::kHeaderSize + 4000;
    auto front = [&] {
        std::ifstream in(book.path(), std::ios::binary);
        Bytes bytes(indexEnd);
        in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(indexEnd));
        return bytes;
    };

    const uint32_t record = L::kHeadSize + 5 * L::kUnitBytes;  // no field text, no link
    const uint64_t startAt = limit - 3 * record - record / 2;
    // The file is grown by path while no handle is open: on Windows the
    // library's narrow read-write handle denies other writers.
    book.close();
    std::error_code ec;
    const uint64_t freeBefore = std::filesystem::space(book.path(), ec).available;
    std::filesystem::resize_file(book.path(), startAt, ec);
    const uint64_t freeAfter = std::filesystem::space(book.path(), ec).available;
    if (ec || freeAfter < (1u << 20) ||
        (freeBefore > freeAfter && freeBefore - freeAfter > (1ull << 30))) {
        GTEST_SKIP() << "no sparse file of " << startAt << " bytes here";
    }
    book.reopen();
    Stopwatch clock;

    PB_STATUS st = 99;
    uint64_t end = startAt;
    int added = 0;
    for (int n = 0; n < 10; ++n) {
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, "Late " + std::to_string(n), "1", 1);
        const int32_t ok = A::add(book.pb(), &e.e, &st);
        if (!ok) {
            EXPECT_EQ(st, PB_E_WRITE) << "the record would cross the limit";
            break;
        }
        ++added;
        EXPECT_EQ(u32At(front(), L::kHeaderSize + 4u * e.e.index), end)
            << "the record lies at the old end, unwrapped";
        end += record;
    }
    EXPECT_EQ(added, 3);
    EXPECT_EQ(fileSize(book.path()), end) << "the refused record left nothing";
    // The records just below the limit read back.
    typename A::Entry *last = A::get(book.pb(), nullptr, nullptr, nullptr, 4, &st);
    ASSERT_NE(last, nullptr) << "status " << st;
    A::freeEntry(book.pb(), last, &st);
    // Add-to-group appends two records; the first that would cross the
    // limit stops it with PB_E_WRITE, and no slot moves.
    const Bytes beforeLink = front();
    EXPECT_EQ(A::addToGroup(book.pb(), 1, 2, &st), 0);
    EXPECT_EQ(st, PB_E_WRITE);
    EXPECT_EQ(front(), beforeLink);

    for (uint64_t at : {limit, limit + 4096}) {
        const Bytes before = front();
        book.close();
        std::filesystem::resize_file(book.path(), at);
        book.reopen();
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, "Past", "1", 1);
        EXPECT_EQ(A::add(book.pb(), &e.e, &st), 0);
        EXPECT_EQ(st, PB_E_SEEKEND) << "end at " << at;
        EXPECT_EQ(A::addToGroup(book.pb(), 1, 0, &st), 0);
        EXPECT_EQ(st, PB_E_SEEKEND) << "end at " << at;
        typename A::Entry *early = A::get(book.pb(), nullptr, nullptr, nullptr, 0, &st);
        ASSERT_NE(early, nullptr);
        CallerEntry<L>::put(early->fields[0], std::string("longer") + '\0', 7);
        EXPECT_EQ(A::modify(book.pb(), 0, early, &st), 0);
        EXPECT_EQ(st, PB_E_SEEKEND) << "end at " << at;
        A::freeEntry(book.pb(), early, &st);
        EXPECT_EQ(front(), before) << "nothing of the header or index changed, end at " << at;
        EXPECT_EQ(fileSize(book.path()), at);
    }
    report(std::string(A::kName) + " growth into the limit",
           std::to_string(added) + " records appended up to " + std::to_string(end) +
               " bytes (limit " + std::to_string(limit) + "), then 19 at and past it",
           clock);
}

}  // namespace
}  // namespace pb::test
