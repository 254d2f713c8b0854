// Longer runs of the writing operations: a phonebook of individuals and
// groups is built, members move, entries change and go, and after every step
// the file is checked independently for its invariants and its group marks.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/entries_fixture.h"
#include "support/window.h"

namespace pb::test {
namespace {

template <class L>
class EntriesScenario : public ::testing::Test {
protected:
    using A = Api<L>;
    OpenBook<L> book;
    PB_STATUS status = 99;

    void expectConsistent(const std::string &step) {
        SCOPED_TRACE(step);
        book.expectSound();
    }

    uint16_t addIndividual(const std::string &name, const std::string &number, uint8_t mark,
                           const std::vector<std::string> &fields = {}) {
        CallerEntry<L> e;
        CallerEntry<L>::individual(e, name, number, mark, fields);
        EXPECT_EQ(A::add(book.pb(), &e.e, &status), 1) << name << ": " << status;
        expectConsistent("add " + name);
        return e.e.index;
    }
    uint16_t addGroup(const std::string &name, uint8_t mark, const std::vector<uint16_t> &members) {
        CallerEntry<L> e;
        CallerEntry<L>::group(e, name, mark, members);
        EXPECT_EQ(A::add(book.pb(), &e.e, &status), 1) << name << ": " << status;
        expectConsistent("add group " + name);
        return e.e.index;
    }
    std::vector<uint16_t> linksOf(uint16_t slot) {
        PB_STATUS st;
        auto *e = A::get(book.pb(), nullptr, nullptr, nullptr, slot, &st);
        EXPECT_NE(e, nullptr);
        if (e == nullptr) return {};
        std::vector<uint16_t> links(e->links, e->links + e->linkCount);
        A::freeEntry(book.pb(), e, &st);
        return links;
    }
    // Changes an entry through get and modify, as a host does.
    void change(uint16_t slot, const std::function<void(typename A::Entry &)> &edit,
                PB_STATUS expected = PB_OK) {
        PB_STATUS st;
        auto *e = A::get(book.pb(), nullptr, nullptr, nullptr, slot, &st);
        ASSERT_NE(e, nullptr);
        edit(*e);
        EXPECT_EQ(A::modify(book.pb(), static_cast<int16_t>(slot), e, &status),
                  expected == PB_OK ? 1 : 0);
        EXPECT_EQ(status, expected);
        A::freeEntry(book.pb(), e, &st);
        expectConsistent("modify " + std::to_string(slot));
    }
};
TYPED_TEST_SUITE(EntriesScenario, Widths, WidthNames);

template <class Char>
void putText(Char *out, const std::string &text, size_t units) {
    for (size_t i = 0; i < units; ++i)
        out[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

TYPED_TEST(EntriesScenario, APhonebookIsBuiltChangedAndTakenApart) {
    using A = Api<TypeParam>;
    this->book.lay(OpenBook<TypeParam>::image());
    const uint64_t live = liveBlocks();
    auto *pb = this->book.pb();

    const uint16_t ann = this->addIndividual("Ann", "555", 1, {"Acme"});
    const uint16_t bob = this->addIndividual("Bob", "777", 0, {"", "b"});
    const uint16_t cy = this->addIndividual("Cy", "123", 1);
    const uint16_t dee = this->addIndividual("Dee", "9", 1, {"", "", "", "", "dee@x"});
    const uint16_t sales = this->addGroup("Sales", 1, {ann, cy});
    const uint16_t all = this->addGroup("All", 0, {ann, bob, cy, dee});
    const uint16_t empty = this->addGroup("Empty", 0, {});
    EXPECT_EQ(this->book.markOf(sales), 1);
    EXPECT_EQ(this->book.markOf(all), 0);
    EXPECT_EQ(pb->header.entryCount, 7);

    // Members move.
    EXPECT_EQ(A::addToGroup(pb, empty, bob, &this->status), 1);
    this->expectConsistent("bob joins Empty");
    EXPECT_EQ(this->book.markOf(empty), 0);
    EXPECT_EQ(A::addToGroup(pb, sales, dee, &this->status), 1);
    this->expectConsistent("dee joins Sales");
    EXPECT_EQ(A::removeFromGroup(pb, all, bob, &this->status), 1);
    this->expectConsistent("bob leaves All");
    EXPECT_EQ(this->book.markOf(all), 1);  // every remaining member is at 1
    EXPECT_EQ(A::removeFromGroup(pb, all, bob, &this->status), 0);
    EXPECT_EQ(this->status, PB_E_GROUP_LACKS_MEMBER);
    EXPECT_EQ(this->linksOf(all), (std::vector<uint16_t>{ann, dee, cy}));

    // Entries change.
    this->change(cy, [](auto &e) { e.mark = 0; });
    EXPECT_EQ(this->book.markOf(sales), 0);
    EXPECT_EQ(this->book.markOf(all), 0);
    this->change(cy, [](auto &e) { putText(e.fields[3], "a much longer voice field", 60); });
    this->change(cy, [](auto &e) { e.mark = 1; });
    EXPECT_EQ(this->book.markOf(sales), 1);
    EXPECT_EQ(this->book.markOf(all), 1);
    this->change(ann, [](auto &e) { putText(e.name, "Anne", 32); });
    this->change(
        ann,
        [](auto &e) {
            putText(e.name, "BOB", 32);
            putText(e.number, "777", 47);
        },
        PB_E_DUPLICATE);
    this->change(sales, [](auto &e) { putText(e.name, "Sales team", 32); });
    this->change(bob, [](auto &e) { e.mark = 1; });
    EXPECT_EQ(this->book.markOf(empty), 1);

    // Entries go; the freed slots are taken again.
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(cy), &this->status), 1);
    this->expectConsistent("remove cy");
    EXPECT_EQ(this->linksOf(sales), (std::vector<uint16_t>{ann, dee}));
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(all), &this->status), 1);
    this->expectConsistent("remove All");
    EXPECT_EQ(this->linksOf(ann), std::vector<uint16_t>{sales});
    const uint16_t eve = this->addIndividual("Eve", "1", 0);
    EXPECT_EQ(eve, cy);
    EXPECT_EQ(A::addToGroup(pb, sales, eve, &this->status), 1);
    this->expectConsistent("eve joins");
    EXPECT_EQ(this->book.markOf(sales), 0);
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(sales), &this->status), 1);
    this->expectConsistent("remove Sales");
    EXPECT_EQ(pb->header.entryCount, 5);
    EXPECT_EQ(liveBlocks(), live);
}

// A seeded random walk over every writing operation; whatever the library
// accepts or refuses, the file stays consistent after every step.
TYPED_TEST(EntriesScenario, ARandomWalkKeepsEveryInvariant) {
    using A = Api<TypeParam>;
    this->book.lay(OpenBook<TypeParam>::image());
    auto *pb = this->book.pb();
    std::vector<uint32_t> window;
    installWindow(pb, window, 50);  // divides the 1000 slots
    const uint64_t live = liveBlocks();
    std::mt19937 random(20240611);
    auto pick = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    const int slots = 40;  // about as many as are in use, so picks mostly hit entries
    int succeeded[7] = {};
    for (int step = 0; step < 400; ++step) {
        PB_STATUS st = 99;
        std::string what;
        int32_t result = 0;
        const int op = pick(7);
        switch (op) {
            case 0:
            case 1: {
                CallerEntry<TypeParam> e;
                CallerEntry<TypeParam>::individual(e, "P" + std::to_string(pick(40)), "1",
                                                   uint8_t(pick(2)),
                                                   {std::string(size_t(pick(20)), 'x')});
                result = A::add(pb, &e.e, &st);
                what = "add individual";
                break;
            }
            case 2: {
                CallerEntry<TypeParam> g;
                std::vector<uint16_t> members;
                for (int k = pick(4); k > 0; --k) members.push_back(uint16_t(pick(slots)));
                CallerEntry<TypeParam>::group(g, "G" + std::to_string(pick(15)), uint8_t(pick(2)),
                                              members);
                result = A::add(pb, &g.e, &st);
                what = "add group";
                break;
            }
            case 3:
                result = A::addToGroup(pb, uint16_t(pick(slots)), uint16_t(pick(slots)), &st);
                what = "add to group";
                break;
            case 4: {
                // Mostly an existing link, from either side; sometimes none.
                auto group = int16_t(pick(slots));
                auto member = int16_t(pick(slots));
                PB_STATUS gs;
                auto *e = A::get(pb, nullptr, nullptr, nullptr, uint16_t(group), &gs);
                if (e != nullptr && e->linkCount != 0 && pick(4) != 0) {
                    member = int16_t(e->links[pick(e->linkCount)]);
                    if (e->entryType == PBE_INDIVIDUAL) std::swap(group, member);
                }
                if (e != nullptr) A::freeEntry(pb, e, &gs);
                result = A::removeFromGroup(pb, group, member, &st);
                what = "remove from group";
                break;
            }
            case 5: {
                const auto slot = uint16_t(pick(slots));
                PB_STATUS gs;
                auto *e = A::get(pb, nullptr, nullptr, nullptr, slot, &gs);
                if (e != nullptr) {
                    if (e->entryType == PBE_INDIVIDUAL) {
                        e->mark = uint8_t(pick(2));
                        putText(e->fields[pick(5)], std::string(size_t(pick(30)), 'y'), 60);
                    } else {
                        putText(e->name, "G" + std::to_string(pick(15)), 32);
                    }
                    result = A::modify(pb, static_cast<int16_t>(slot), e, &st);
                    A::freeEntry(pb, e, &gs);
                }
                what = "modify";
                break;
            }
            default:
                result = A::remove(pb, int16_t(pick(slots)), &st);
                what = "remove";
                break;
        }
        succeeded[op] += result;
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what + ", status " +
                     std::to_string(st));
        const auto violations = this->book.violations();
        ASSERT_EQ(violations, std::vector<std::string>{});
        ASSERT_EQ(this->book.markViolations(), std::vector<std::string>{});
        ASSERT_EQ(liveBlocks(), live);
        // The window agrees with the file wherever it stands.
        if (pb->cacheFirst != 0xFFFF) {
            const Bytes file = this->book.bytes();
            for (uint32_t k = 0; k < 50; ++k) {
                ASSERT_EQ(window[k],
                          u32At(file, TypeParam::kHeaderSize + 4 * (pb->cacheFirst + k)));
            }
        }
    }
    // The walk reached every operation's success path.
    for (int op = 0; op < 7; ++op) EXPECT_GT(succeeded[op], 0) << "operation " << op;
    pb->cache = nullptr;
}

}  // namespace
}  // namespace pb::test
