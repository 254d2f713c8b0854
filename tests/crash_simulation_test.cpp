// Simulated crashes: a writing operation "dies" after its k-th write (that
// write is the last to reach the file; every later call of any kind fails and
// the handle is abandoned), for every k from 0 to the number of writes the
// operation makes. The file is then opened again, and
//   - every export answers with a status it defines, and nothing leaks;
//   - every entry that the operation was not asked to touch reads back as
//     before;
//   - the independent invariant check reports exactly what the writes done so
//     far leave behind: nothing while records are only appended, entryCount
//     one off between the count and the slot, a link held on one side between
//     the two slots of add-to-group or the two records of remove-from-group.
//
// What each write does is read from the counting run's trace (where it was
// positioned), so the expectations follow the operation's steps, not a count
// of writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

// The starting phonebook of every scenario:
//   0 A  individual, mark 1, in G        3 G  group, mark 0 (= A and B), members A, B
//   1 B  individual, mark 0, in G        4 H  group, mark 1 (= C), member C
//   2 C  individual, mark 1, in H
template <class L>
BookImage startImage() {
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "Ann", "1", 1, {"Acme", "", "", "", ""}, {3});
    image.addIndividual(1, "Bob", "2", 0, {"", "b", "", "", ""}, {3});
    image.addIndividual(2, "Cy", "3", 1, {"", "", "", "", "cy@x"}, {4});
    image.addGroup(3, "G", 0, {0, 1});
    image.addGroup(4, "H", 1, {2});
    return image;
}

constexpr uint16_t kSlots = 8;  // the scenarios touch no slot above 5

// One write of the counting run, named by where it went: "append", "count"
// (entryCount), "packed" (packedWord), "slot s", or "rec s+d" for byte d of
// the record that slot s held when the operation began ("rec s+link" for a
// link).
using Tags = std::vector<std::string>;

Tags tagWrites(const std::vector<fault::Call> &trace, const Bytes &start, bool wide) {
    const uint32_t header = wide ? 310 : 160;
    const uint32_t slots = start[2] == 2 && start[3] == 2 ? 2500 : 1000;
    std::map<uint32_t, uint16_t> records;  // offset -> slot, at the start
    for (uint16_t s = 0; s < kSlots; ++s) {
        const uint32_t at = u32At(start, header + 4u * s);
        if (at != 0) records[at] = s;
    }
    Tags tags;
    uint64_t at = 0;
    bool appending = false;
    for (const fault::Call &c : trace) {
        if (c.kind == fault::Kind::Seek) {
            appending = c.arg == UINT64_MAX;
            at = c.arg;
            continue;
        }
        if (c.kind != fault::Kind::Write) continue;
        std::string tag;
        if (appending) {
            tag = "append";
        } else if (at == 4) {
            tag = "count";
        } else if (at == 6) {
            tag = "packed";
        } else if (at >= header && at < header + 4u * slots) {
            tag = "slot " + std::to_string((at - header) / 4);
        } else {
            auto it = records.upper_bound(static_cast<uint32_t>(at));
            if (it == records.begin()) {
                tag = "?";
            } else {
                --it;
                const uint64_t d = at - it->first;
                tag = "rec " + std::to_string(it->second) + "+" +
                      (d == 2 || d == 4 || d == 7 ? std::to_string(d) : std::string("link"));
            }
        }
        tags.push_back(tag);
        if (!appending) at += c.arg;
    }
    return tags;
}

// How many of the first `k` writes carry `tag`.
size_t done(const Tags &tags, size_t k, const std::string &tag) {
    size_t n = 0;
    for (size_t i = 0; i < k && i < tags.size(); ++i) n += tags[i] == tag;
    return n;
}

// The violations expected after the first k writes: for the invariants and
// for the group mark rule, each a list of texts that the reports contain,
// one report each.
struct Expected {
    std::vector<std::string> invariants;
    std::vector<std::string> marks;
};

struct Scenario {
    const char *name;
    std::vector<uint16_t> touched;  // the slots the operation may change
    // Runs the operation on the open handle; its result.
    std::function<int32_t(void *book, PB_STATUS *status)> run;
    std::function<Expected(const Tags &tags, size_t k)> expected;
};

// Remove-from-group's writes on one record, in place: the link, then the
// count and the length together (one write at +2). Once the group's counts
// are written the member holds the link on its side only, until its own
// record is done.
void removeLinkState(const Tags &t, size_t k, uint16_t g, uint16_t m, size_t round, Expected *e) {
    const std::string G = std::to_string(g), M = std::to_string(m);
    const bool gCounts = done(t, k, "rec " + G + "+2") >= round;
    const bool mCounts = done(t, k, "rec " + M + "+2") >= 1;
    if (gCounts && !mCounts)
        e->invariants.push_back("slot " + M + " links slot " + G + ", which does not link it back");
}

template <class L>
std::vector<Scenario> scenarios() {
    using A = Api<L>;
    using Entry = CallerEntry<L>;
    auto book = [](void *b) { return static_cast<typename A::Book *>(b); };
    std::vector<Scenario> out;

    out.push_back({"add an individual",
                   {5},
                   [=](void *b, PB_STATUS *st) {
                       Entry d;
                       Entry::individual(d, "Dee", "4", 1, {"x", "", "", "", ""});
                       return A::add(book(b), &d.e, st);
                   },
                   [](const Tags &t, size_t k) {
                       Expected e;
                       if (done(t, k, "count") && !done(t, k, "slot 5")) {
                           e.invariants.push_back("entryCount is 6 but 5");
                       }
                       return e;
                   }});

    out.push_back(
        {"add a group with two members",
         {5, 0, 2},
         [=](void *b, PB_STATUS *st) {
             Entry k;
             Entry::group(k, "K", 0, {0, 2});
             return A::add(book(b), &k.e, st);
         },
         [](const Tags &t, size_t k) {
             Expected e;
             const size_t groupSlot = done(t, k, "slot 5");
             if (done(t, k, "count") && groupSlot == 0) {
                 e.invariants.push_back("entryCount is 6 but 5");
             }
             // Each member's slot is written before the group's.
             if (done(t, k, "slot 0") && groupSlot < 2) {
                 e.invariants.push_back("slot 0 links slot 5, which does not link it back");
             }
             if (done(t, k, "slot 2") && groupSlot < 3) {
                 e.invariants.push_back("slot 2 links slot 5, which does not link it back");
             }
             return e;
         }});

    out.push_back({"remove an individual from its group",
                   {1, 3},
                   [=](void *b, PB_STATUS *st) { return A::remove(book(b), 1, st); },
                   [](const Tags &t, size_t k) {
                       Expected e;
                       // B (0) leaves G (0) whose other member A is 1: G's
                       // mark becomes 1 first, which the mark rule rejects
                       // while G still lists B and can be read.
                       const bool mark = done(t, k, "rec 3+7");
                       const bool gCounts = done(t, k, "rec 3+2");
                       if (mark && !gCounts) e.marks.push_back("slot 3: group mark 1");
                       removeLinkState(t, k, 3, 1, 1, &e);
                       if (done(t, k, "count") && !done(t, k, "slot 1")) {
                           e.invariants.push_back("entryCount is 4 but 5");
                       }
                       return e;
                   }});

    out.push_back(
        {"remove a group with two members",
         {3, 0, 1},
         [=](void *b, PB_STATUS *st) { return A::remove(book(b), 3, st); },
         [](const Tags &t, size_t k) {
             Expected e;
             // A leaves first: B, G's last link, is written over it,
             // so G lists B twice until its counts are written.
             const size_t gLinks = done(t, k, "rec 3+link");
             const size_t gCounts = done(t, k, "rec 3+2");
             if (gLinks >= 1 && gCounts == 0) {
                 e.invariants.push_back("slot 3 links slot 1 more than once");
                 e.invariants.push_back("slot 0 links slot 3, which does not link it back");
             }
             removeLinkState(t, k, 3, 0, 1, &e);
             // Then B (0) leaves: G's mark becomes 1 while it still
             // lists B, until its counts are written.
             if (done(t, k, "rec 3+7") && gCounts < 2) {
                 e.marks.push_back("slot 3: group mark 1");
             }
             if (gCounts >= 2 && !done(t, k, "rec 1+2")) {
                 e.invariants.push_back("slot 1 links slot 3, which does not link it back");
             }
             if (done(t, k, "count") && !done(t, k, "slot 3")) {
                 e.invariants.push_back("entryCount is 4 but 5");
             }
             return e;
         }});

    out.push_back({"modify in place",
                   {2},
                   [=](void *b, PB_STATUS *st) {
                       Entry c;
                       Entry::individual(c, "Cy", "3", 1, {"", "", "", "", "c@x"});
                       c.setLinks({4});
                       c.e.index = 2;
                       return A::modify(book(b), 2, &c.e, st);
                   },
                   [](const Tags &, size_t) { return Expected{}; }});

    out.push_back({"modify appended, with the mark passed to the group",
                   {2, 4},
                   [=](void *b, PB_STATUS *st) {
                       Entry c;
                       Entry::individual(c, "Cy", "3", 0, {"a longer text", "", "", "", "cy@x"});
                       c.setLinks({4});
                       c.e.index = 2;
                       return A::modify(book(b), 2, &c.e, st);
                   },
                   [](const Tags &t, size_t k) {
                       Expected e;
                       // C's new record (mark 0) is reachable before H's
                       // mark follows it.
                       if (done(t, k, "slot 2") && !done(t, k, "rec 4+7")) {
                           e.marks.push_back("slot 4: group mark 1");
                       }
                       return e;
                   }});

    out.push_back({"add to group",
                   {2, 3},
                   [=](void *b, PB_STATUS *st) { return A::addToGroup(book(b), 3, 2, st); },
                   [](const Tags &t, size_t k) {
                       Expected e;
                       if (done(t, k, "slot 2") && !done(t, k, "slot 3")) {
                           e.invariants.push_back(
                               "slot 2 links slot 3, which does not link it back");
                       }
                       return e;
                   }});

    out.push_back({"remove from group",
                   {1, 3},
                   [=](void *b, PB_STATUS *st) { return A::removeFromGroup(book(b), 3, 1, st); },
                   [](const Tags &t, size_t k) {
                       Expected e;
                       if (done(t, k, "rec 3+7") && !done(t, k, "rec 3+2")) {
                           e.marks.push_back("slot 3: group mark 1");
                       }
                       removeLinkState(t, k, 3, 1, 1, &e);
                       return e;
                   }});
    return out;
}

template <class L>
class CrashSimulationTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = typename A::Entry;
    using Char = typename A::Char;

    // The entries of the first kSlots slots as get reads them: the head
    // (with the record's length), the fields and the links, as bytes.
    std::map<uint16_t, Bytes> entries() {
        std::map<uint16_t, Bytes> out;
        for (uint16_t s = 0; s < kSlots; ++s) {
            PB_STATUS st = 99;
            Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
            if (e == nullptr) continue;
            const auto *head = reinterpret_cast<const uint8_t *>(e);
            Bytes b(head, head + L::kHeadSize);
            if (e->entryType == PBE_INDIVIDUAL) {
                for (int i = 0; i < 5; ++i) {
                    const auto *f = reinterpret_cast<const uint8_t *>(e->fields[i]);
                    b.insert(b.end(), f, f + 60 * sizeof(Char));
                }
            }
            const auto *links = reinterpret_cast<const uint8_t *>(e->links);
            b.insert(b.end(), links, links + 2 * e->linkCount);
            out[s] = b;
            A::freeEntry(book.pb(), e, &st);
        }
        return out;
    }

    // Every export of the family on the reopened file: the status is one
    // that the call defines for its result.
    void everyExportAnswers(const std::string &what) {
        auto expectAmong = [&](const char *call, PB_STATUS st, std::vector<PB_STATUS> codes) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), st), codes.end())
                << what << ": " << call << " answered " << st;
        };
        PB_STATUS st = 99;
        for (uint16_t s = 0; s < kSlots; ++s) {
            Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
            expectAmong("get", st,
                        e != nullptr ? std::vector<PB_STATUS>{0} : std::vector<PB_STATUS>{5, 13});
            if (e != nullptr) A::freeEntry(book.pb(), e, &st);
        }
        const auto name = A::text("Ann"), number = A::text("1");
        Entry *byName = A::get(book.pb(), nullptr, name.c_str(), number.c_str(), 0xFFFF, &st);
        expectAmong("get by name", st,
                    byName != nullptr ? std::vector<PB_STATUS>{0} : std::vector<PB_STATUS>{5, 14});
        if (byName != nullptr) A::freeEntry(book.pb(), byName, &st);

        auto walk = [&](const char *call, auto &&find) {
            int16_t cursor = -1;
            for (int n = 0; n < 20; ++n) {
                Entry *e = find(&cursor, &st);
                if (e != nullptr) {
                    expectAmong(call, st, {0, 15});
                    PB_STATUS released = 0;
                    A::freeEntry(book.pb(), e, &released);
                    EXPECT_EQ(released, PB_OK) << what << ": " << call;
                } else {
                    expectAmong(call, st, {5, 14});
                }
                if (st != PB_OK) return;
            }
            ADD_FAILURE() << what << ": " << call << " does not end";
        };
        walk("name search", [&](int16_t *cursor, PB_STATUS *s) {
            auto pattern = A::text("*");
            return A::find(book.pb(), nullptr, pattern.data(), cursor, s);
        });
        const auto word = A::text("*");
        const Char *texts[] = {word.c_str(), nullptr};
        const Char *const *list[] = {&texts[0], &texts[1]};
        walk("word search", [&](int16_t *cursor, PB_STATUS *s) {
            return A::findWords(book.pb(), nullptr, list, cursor, s);
        });

        // The writing calls, by result: what each defines (a call that
        // passes another's code on defines that one too).
        auto answered = [&](const char *call, int32_t result, std::vector<PB_STATUS> success,
                            std::vector<PB_STATUS> failure) {
            expectAmong(call, st, result == 1 ? success : failure);
        };
        CallerEntry<L> z;
        CallerEntry<L>::individual(z, "Zed", "9", 1);
        answered("add", A::add(book.pb(), &z.e, &st), {0},
                 {1, 2, 4, 5, 13, 16, 17, 18, 19, 22, 23, 24, 25});
        answered("add to group", A::addToGroup(book.pb(), 4, 0, &st), {0},
                 {2, 5, 13, 22, 23, 24, 25});
        answered("remove from group", A::removeFromGroup(book.pb(), 3, 0, &st), {0, 5},
                 {2, 5, 13, 23, 24, 26, 27});
        Entry *c = A::get(book.pb(), nullptr, nullptr, nullptr, 2, &st);
        if (c != nullptr) {
            c->mark = static_cast<uint8_t>(c->mark ^ 1);
            answered("modify", A::modify(book.pb(), 2, c, &st), {0, 5}, {2, 5, 13, 17, 18});
            A::freeEntry(book.pb(), c, &st);
        }
        answered("remove", A::remove(book.pb(), 1, &st), {0, 5}, {2, 5, 13, 23, 24, 26, 27});
        answered("remove of a free slot", A::remove(book.pb(), 7, &st), {}, {2});
    }

    // Each expected text is found in a report of its own, and there is no
    // other report.
    static void expectReports(const std::vector<std::string> &got,
                              const std::vector<std::string> &want, const std::string &what) {
        std::vector<bool> used(got.size(), false);
        for (const std::string &w : want) {
            bool found = false;
            for (size_t i = 0; i < got.size() && !found; ++i) {
                if (!used[i] && got[i].find(w) != std::string::npos) used[i] = found = true;
            }
            EXPECT_TRUE(found) << what << ": no report of \"" << w << "\" in: " << joined(got);
        }
        EXPECT_EQ(got.size(), want.size()) << what << ": " << joined(got);
    }

    OpenBook<L> book;
};
TYPED_TEST_SUITE(CrashSimulationTest, Widths, WidthNames);

TYPED_TEST(CrashSimulationTest, EveryWriteOfEveryWritingOperation) {
    using L = TypeParam;
    const bool wide = L::kUnitBytes == 2;
    const BookImage start = startImage<L>();
    ASSERT_TRUE(invariantViolations(start.bytes(), wide).empty());
    ASSERT_TRUE(groupMarkViolations(start.bytes(), wide).empty());

    for (const Scenario &scenario : scenarios<L>()) {
        // The counting run: the operation's writes, named by the trace.
        this->book.lay(start);
        const auto before = this->entries();
        fault::reset();
        PB_STATUS st = 99;
        ASSERT_EQ(scenario.run(this->book.pb(), &st), 1) << scenario.name << ": status " << st;
        const Tags tags = tagWrites(fault::trace(), start.bytes(), wide);
        fault::reset();
        ASSERT_FALSE(tags.empty()) << scenario.name;

        for (size_t k = 0; k <= tags.size(); ++k) {
            const std::string what = std::string(L::kUnitBytes == 2 ? "wide " : "narrow ") +
                                     scenario.name + ", crash after write " + std::to_string(k) +
                                     " of " + std::to_string(tags.size()) +
                                     (k > 0 ? " (" + tags[k - 1] + ")" : "");
            this->book.lay(start);
            const uint64_t live = liveBlocks();
            fault::reset();
            fault::crashAfterWrites(k);
            const int32_t result = scenario.run(this->book.pb(), &st);
            const bool crashed = fault::fired();
            fault::reset();
            EXPECT_EQ(liveBlocks(), live) << what << ": memory left behind";
            if (k < tags.size()) {
                EXPECT_TRUE(crashed) << what;
                EXPECT_EQ(result, 0) << what;
                EXPECT_EQ(st, PB_E_WRITE) << what;
            } else {
                EXPECT_EQ(result, 1) << what;
            }

            // The process is gone; its file is opened again.
            const Bytes left = this->book.bytes();
            this->book.lay(left);
            const Expected expected = scenario.expected(tags, k);
            TestFixture::expectReports(invariantViolations(left, wide), expected.invariants, what);
            // The mark check reports damaged records too; those are the
            // invariant check's.
            std::vector<std::string> marks;
            for (const std::string &m : groupMarkViolations(left, wide)) {
                if (m.find("group mark") != std::string::npos) marks.push_back(m);
            }
            TestFixture::expectReports(marks, expected.marks, what);
            const auto after = this->entries();
            for (const auto &[slot, bytes] : before) {
                if (std::find(scenario.touched.begin(), scenario.touched.end(), slot) !=
                    scenario.touched.end()) {
                    continue;
                }
                auto it = after.find(slot);
                EXPECT_TRUE(it != after.end() && it->second == bytes)
                    << what << ": slot " << slot
                    << ", which the operation was not to touch, changed";
            }
            this->everyExportAnswers(what);
            EXPECT_EQ(liveBlocks(), live) << what << ": memory left behind by the exports";
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace pb::test
