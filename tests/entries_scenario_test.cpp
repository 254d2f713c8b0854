// Longer runs of the writing operations: a phonebook of individuals and
// groups is built, members move, entries change and go, and after every step
// the file is checked independently for its invariants and its group marks.
#include <gtest/gtest.h>

#include <functional>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

// One long test drives add, get, modify, addToGroup, removeFromGroup and remove against a single
// open book. Each step works on the file the previous one left, so the expected links, marks and
// slots depend on the order of the calls. The fixture's helpers perform a step, check its return
// value and then have the book verify the whole file; steps called directly on the API are
// followed by expectConsistent for the same reason.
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

    // Returns the slot that add wrote into the entry's index; later steps use it to name this
    // individual.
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
    // The links are copied into a vector because the entry is freed before returning. A failed get
    // is handled with EXPECT and an early return, since ASSERT cannot be used in a function that
    // returns a value.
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
        // get and freeEntry report into st, so status keeps the result of modify.
        PB_STATUS st;
        auto *e = A::get(book.pb(), nullptr, nullptr, nullptr, slot, &st);
        ASSERT_NE(e, nullptr);
        edit(*e);
        EXPECT_EQ(A::modify(book.pb(), static_cast<int16_t>(slot), e, &status),
                  expected == PB_OK ? 1 : 0);
        EXPECT_EQ(status, expected);
        A::freeEntry(book.pb(), e, &st);
        // Runs after a refused modify too: a failure must also leave a sound file.
        expectConsistent("modify " + std::to_string(slot));
    }
};
TYPED_TEST_SUITE(EntriesScenario, Widths, WidthNames);

// Writes all the units, padding with zeros so no old text remains. Text must be shorter than units
// to keep a terminating NUL, so a 32-unit name holds 31 characters. Going through unsigned char
// keeps high characters from being sign-extended in a wide field.
template <class Char>
void putText(Char *out, const std::string &text, size_t units) {
    for (size_t i = 0; i < units; ++i)
        out[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

TYPED_TEST(EntriesScenario, APhonebookIsBuiltChangedAndTakenApart) {
    using A = Api<TypeParam>;
    this->book.lay(OpenBook<TypeParam>::image());
    // Counted after the book is laid, so the final check covers only what the steps allocate.
    const uint64_t live = liveBlocks();
    auto *pb = this->book.pb();

    const uint16_t ann = this->addIndividual("Ann", "555", 1, {"Acme"});
    const uint16_t bob = this->addIndividual("Bob", "777", 0, {"", "b"});
    const uint16_t cy = this->addIndividual("Cy", "123", 1);
    const uint16_t dee = this->addIndividual("Dee", "9", 1, {"", "", "", "", "dee@x"});
    const uint16_t sales = this->addGroup("Sales", 1, {ann, cy});
    const uint16_t all = this->addGroup("All", 0, {ann, bob, cy, dee});
    const uint16_t empty = this->addGroup("Empty", 0, {});
    // A group with members is at 1 only while all of them are. Ann and Cy are both at 1, but Bob's
    // 0 holds All at 0.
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
    // Removal does not keep the order: from ann, bob, cy, dee, the last link, dee, moved into
    // bob's place.
    EXPECT_EQ(this->linksOf(all), (std::vector<uint16_t>{ann, dee, cy}));

    // Entries change.
    this->change(cy, [](auto &e) { e.mark = 0; });
    // Cy belongs to both groups, so one modify has to clear two group marks.
    EXPECT_EQ(this->book.markOf(sales), 0);
    EXPECT_EQ(this->book.markOf(all), 0);
    // The field grows from empty to 25 characters, so the record needs more room; the next change
    // then has to find and update the longer record.
    this->change(cy, [](auto &e) { putText(e.fields[3], "a much longer voice field", 60); });
    this->change(cy, [](auto &e) { e.mark = 1; });
    EXPECT_EQ(this->book.markOf(sales), 1);
    EXPECT_EQ(this->book.markOf(all), 1);
    this->change(ann, [](auto &e) { putText(e.name, "Anne", 32); });
    // "BOB" with "777" clashes with Bob's entry although the case differs, so the modify is
    // refused.
    this->change(
        ann,
        [](auto &e) {
            putText(e.name, "BOB", 32);
            putText(e.number, "777", 47);
        },
        PB_E_DUPLICATE);
    this->change(sales, [](auto &e) { putText(e.name, "Sales team", 32); });
    this->change(bob, [](auto &e) { e.mark = 1; });
    // Bob is the only member of Empty, so his mark alone decides the group's.
    EXPECT_EQ(this->book.markOf(empty), 1);

    // Entries go; the freed slots are taken again.
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(cy), &this->status), 1);
    this->expectConsistent("remove cy");
    // Removing an individual also takes its link out of every group it was in.
    EXPECT_EQ(this->linksOf(sales), (std::vector<uint16_t>{ann, dee}));
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(all), &this->status), 1);
    this->expectConsistent("remove All");
    // Removing a group works the other way round: Ann loses her link to All and keeps the one to
    // Sales.
    EXPECT_EQ(this->linksOf(ann), std::vector<uint16_t>{sales});
    const uint16_t eve = this->addIndividual("Eve", "1", 0);
    // Two slots are free at this point, those of Cy and All, and add picks Cy's.
    EXPECT_EQ(eve, cy);
    EXPECT_EQ(A::addToGroup(pb, sales, eve, &this->status), 1);
    this->expectConsistent("eve joins");
    // Eve arrives with mark 0, which pulls Sales down from 1.
    EXPECT_EQ(this->book.markOf(sales), 0);
    EXPECT_EQ(A::remove(pb, static_cast<int16_t>(sales), &this->status), 1);
    this->expectConsistent("remove Sales");
    // Seven entries, less Cy and All, plus Eve, less Sales, leaves five: removing a group does not
    // remove its members.
    EXPECT_EQ(pb->header.entryCount, 5);
    EXPECT_EQ(liveBlocks(), live);
}

}  // namespace
}  // namespace pb::test
