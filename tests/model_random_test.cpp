// Thousands of random operations on a phonebook, each predicted by an
// in-memory model of its entries, groups, marks and links: the result and
// status of every call, and afterwards every entry read back through get,
// the slot index, entryCount, the invariants, the window against the file
// and the heap against leaks. Deterministic seeds; both widths, without a
// window and with windows of several sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

// Drives the phonebook calls and a Model side by side and stops at the first disagreement. At each
// step run() draws one operation, which builds random arguments, takes the expected status from
// the Model, makes the real call and compares the two in expectCall. checkAll then reads the whole
// book back against the Model. The handle, the window buffer, the random engine and the Model
// carry over from step to step, so run() sets all of them anew before its first step, and a wrong
// state would spoil every later prediction.
constexpr uint16_t kFields = 5;

// Text is kept as plain chars without a terminator, whatever the width under test. A group leaves
// number and fields empty; its links are member slots, while an individual's links are the slots
// of its groups.
struct ModelEntry {
    uint8_t type = PBE_INDIVIDUAL;
    std::string name, number;
    uint8_t mark = 0;
    std::vector<std::string> fields;  // an individual's, kFields of them
    std::vector<uint16_t> links;      // in the order the file holds them
};

std::string folded(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The phonebook as the operations' rules say it must be.
class Model {
public:
    // The capacity bounds the slots, unitBytes is the size of one text unit, and headSize is the
    // fixed part of a record; the last two serve recordLength alone.
    explicit Model(uint16_t capacity, uint32_t unitBytes, uint32_t headSize)
        : capacity_(capacity), w_(unitBytes), head_(headSize) {}

    std::map<uint16_t, ModelEntry> entries;

    uint16_t capacity() const { return capacity_; }
    bool used(uint16_t s) const { return entries.count(s) != 0; }
    bool individual(uint16_t s) const { return used(s) && entries.at(s).type == PBE_INDIVIDUAL; }
    bool group(uint16_t s) const { return used(s) && entries.at(s).type == PBE_GROUP; }

    // Each link takes 2 bytes, and each field its text plus a terminator, so empty fields count
    // too. With a head of 87 and 1-byte units, five empty fields and one link give 87 + 2 + 5 =
    // 94. A group has no field part at all.
    uint16_t recordLength(const ModelEntry &e) const {
        uint32_t n = head_ + 2u * static_cast<uint32_t>(e.links.size());
        if (e.type == PBE_INDIVIDUAL) {
            for (const std::string &f : e.fields) n += w_ * static_cast<uint32_t>(f.size() + 1);
        }
        return static_cast<uint16_t>(n);
    }

    // A name needs a character other than a space among its first 32. Thirty-one spaces and "z"
    // pass with i at 31; "" and "   " fail because i reaches the size. A tab counts as a
    // character.
    static bool nameRule(const std::string &name) {
        size_t i = 0;
        while (i < name.size() && i < 32 && name[i] == ' ') ++i;
        return i < 32 && i < name.size();
    }

    // Another entry (not `except`) with this name and number.
    bool duplicate(const std::string &name, const std::string &number, int except = -1) const {
        // Name and number must both match, case aside. A group has an empty number, so it clashes
        // with another group of its name or with an individual stored without a number, but not
        // with "Ann" under "1". The default of -1 equals no slot and so excludes nothing.
        for (const auto &[s, e] : entries) {
            if (int(s) != except && folded(e.name) == folded(name) &&
                folded(e.number) == folded(number)) {
                return true;
            }
        }
        return false;
    }

    // A new entry goes into the lowest free slot, which makes the index that add reports
    // predictable; -1 means that the book is full.
    int lowestFree() const {
        for (uint16_t s = 0; s < capacity_; ++s) {
            if (!used(s)) return s;
        }
        return -1;
    }

    static bool fieldsFit(const std::vector<std::string> &fields) {
        for (const std::string &f : fields) {
            // A field has room for 60 units including the NUL, so 59 characters are the longest
            // that fit.
            if (f.size() >= 60) return false;
        }
        return true;
    }

    // Add-to-group once both slots are known to be in range: status.
    PB_STATUS addToGroup(uint16_t g, uint16_t m) {
        // The order of these tests decides which status wins when several apply. Free slots go
        // first because individual() and group() are false for them too. Passing both type tests
        // also proves that g and m differ, so the two references below name separate entries.
        if (!used(g) || !used(m)) return PB_E_NOENTRY;
        if (!individual(m)) return PB_E_FIRST_TYPE;
        if (!group(g)) return PB_E_SECOND_TYPE;
        ModelEntry &ge = entries[g];
        ModelEntry &me = entries[m];
        for (uint16_t l : ge.links) {
            if (l == m) return PB_E_ALREADY_MEMBER;
        }
        // The limit applies to the sum of both record lengths as they are before the new links.
        // The sum is formed in 32 bits, so two 16-bit lengths cannot wrap round and slip under it.
        if (uint32_t(recordLength(me)) + recordLength(ge) > 32766) return PB_E_TOOLONG;
        ge.links.push_back(m);
        me.links.push_back(g);
        // The first member gives the group its own mark, whatever the group had before. Later
        // members can only clear it: a marked group that gains an unmarked member drops to 0,
        // while an unmarked group stays at 0 even when the newcomer is marked.
        if (ge.links.size() == 1) {
            ge.mark = me.mark;
        } else if (ge.mark == 1 && me.mark == 0) {
            ge.mark = 0;
        }
        return PB_OK;
    }

    // The last link is written over the first occurrence of `slot`.
    static void dropLink(std::vector<uint16_t> &links, uint16_t slot) {
        for (size_t i = 0; i < links.size(); ++i) {
            if (links[i] == slot) {
                // The order of the links changes here, and checkAll compares it exactly: dropping
                // 4 from 4, 7, 9 leaves 9, 7. Erasing the element in place would predict 7, 9.
                links[i] = links.back();
                links.pop_back();
                return;
            }
        }
    }

    PB_STATUS removeFromGroup(uint16_t g, uint16_t m) {
        if (!used(g) || !used(m)) return PB_E_NOENTRY;
        // The type tests run in the opposite order to addToGroup: here the group is the first
        // argument to be judged, there the member.
        if (!group(g)) return PB_E_FIRST_TYPE;
        if (!individual(m)) return PB_E_SECOND_TYPE;
        ModelEntry &ge = entries[g];
        ModelEntry &me = entries[m];
        auto lists = [](const std::vector<uint16_t> &v, uint16_t s) {
            for (uint16_t l : v) {
                if (l == s) return true;
            }
            return false;
        };
        if (!lists(ge.links, m)) return PB_E_GROUP_LACKS_MEMBER;
        if (!lists(me.links, g)) return PB_E_MEMBER_LACKS_GROUP;
        // Only the departure of an unmarked member can turn the group's mark on. The loop skips m,
        // so it asks whether the remaining members are all marked. When m was the sole member
        // nothing contradicts allSet, and the emptied group ends up marked.
        if (ge.mark == 0 && me.mark == 0) {
            bool allSet = true;
            for (uint16_t l : ge.links) {
                if (l != m && entries.at(l).mark == 0) allSet = false;
            }
            if (allSet) ge.mark = 1;
        }
        dropLink(ge.links, m);
        dropLink(me.links, g);
        return PB_OK;
    }

    PB_STATUS remove(uint16_t s) {
        if (!used(s)) return PB_E_NOMEM;
        // removeFromGroup shortens and reorders the links of the live entry, so the loop walks a
        // copy. Each link is undone from both sides before the erase; a link left behind would
        // make a later entries.at() throw. Groups that lose an unmarked individual may become
        // marked on the way.
        const ModelEntry copy = entries[s];
        for (uint16_t l : copy.links) {
            const PB_STATUS st =
                copy.type == PBE_GROUP ? removeFromGroup(s, l) : removeFromGroup(l, s);
            if (st != PB_OK) return st;
        }
        entries.erase(s);
        return PB_OK;
    }

    // The mark of an individual changed: its groups follow.
    void markChanged(uint16_t s) {
        // The entry must already hold its new mark, since that mark selects the branch. A cleared
        // mark clears each of its groups at once; a set mark raises a group only when all the
        // other members are marked as well.
        const ModelEntry &e = entries[s];
        for (uint16_t g : e.links) {
            ModelEntry &ge = entries[g];
            if (e.mark == 0) {
                if (ge.mark == 1) ge.mark = 0;
                continue;
            }
            bool allSet = true;
            for (uint16_t l : ge.links) {
                if (l != s && entries.at(l).mark == 0) allSet = false;
            }
            if (allSet) ge.mark = 1;
        }
    }

private:
    uint16_t capacity_;
    uint32_t w_, head_;
};

template <class L>
class ModelRandomTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Entry = CallerEntry<L>;
    using Char = typename A::Char;

    void run(uint32_t seed, uint32_t windowBytes, int operations, bool large) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", window " + std::to_string(windowBytes));
        fault::NoTrace noTrace;  // millions of calls: keep no trace of them
        BookImage image = OpenBook<L>::image(large);
        // A window whose size does not divide the capacity reads past the
        // index in its last refill. Dead bytes there let that refill be read
        // whole from the start, as in any book whose records reach so far:
        // a duplicate test that cannot read a slot fails the add.
        if (const uint32_t n = windowBytes / 4; n != 0) {
            // The capacity is worked out here because the padding must be in the image before the
            // book is laid, and capacityOf needs the laid book. For 7 slots and a capacity of
            // 1000, 143 refills of 28 bytes cover 4004 bytes, 4 more than the index.
            const uint32_t capacity = large && L::kUnitBytes == 2 ? 2500 : 1000;
            const size_t lastEnd = L::kHeaderSize + 4ull * n * ((capacity + n - 1) / n);
            if (image.bytes().size() < lastEnd) image.bytes().resize(lastEnd, 0);
        }
        book.lay(image);
        model = Model(capacityOf<L>(*book.pb()), L::kUnitBytes, L::kHeadSize);
        rng.seed(seed);
        window = windowBytes;
        installWindow();
        succeeded.clear();
        // The count is taken once the book is laid. Each operation must return to it, and since
        // checkAll runs after the comparison, an entry it failed to free would show at the next
        // step.
        const uint64_t live = liveBlocks();
        // A fatal assertion inside a helper leaves just that helper, so the loop asks for failures
        // itself. HasFailure covers the whole test: after a failed run, the next one in the same
        // test takes no steps.
        for (step = 0; step < operations && !::testing::Test::HasFailure(); ++step) {
            operation();
            ASSERT_EQ(liveBlocks(), live) << "a leak at step " << step;
            if (!::testing::Test::HasFailure()) checkAll();
        }
        // The walk reached every operation's success path.
        for (const char *what : {"add of an individual", "add of a group", "remove", "modify",
                                 "add to group", "remove from group"}) {
            // These names must equal the strings handed to expectCall. A misspelt one would be
            // created here with a count of 0 and fail.
            EXPECT_GT(succeeded[what], 0) << what;
        }
    }

    // Must follow every lay() and every change of window, because the handle keeps a raw pointer
    // into the vector and assign may move its storage. The byte count goes into 16 bits, so a
    // window has to stay below 65536 bytes.
    void installWindow() {
        cache.assign(window / 4 + 1, 0);
        book.pb()->cache = window == 0 ? nullptr : cache.data();
        book.pb()->cacheBytes = static_cast<uint16_t>(window);
        book.pb()->cacheFirst = 0xFFFF;  // covers no slot: the first lookup fills it
    }

    // n must be at least 1, since n - 1 would wrap at 0. Every draw advances the one engine, so an
    // added or dropped call changes the rest of the walk for a given seed.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return below(100) < percent; }

    std::string someName() {
        static const char *names[] = {"Ann",    "ann",      "Bob",      "BOB", "Cy",
                                      "  Dee",  "Blue Sky", "Big Blue", "",    "   ",
                                      "Office", "office",   "Eve\tTab"};
        // Few base names, several differing in case alone, make duplicates frequent. The two rare
        // forms sit on the 32-unit edge: one has its first visible character in the last place,
        // the other fills the name and leaves no room for a terminator.
        std::string n = names[below(std::size(names))];
        if (chance(40)) n += std::to_string(below(30));
        if (chance(3)) n = std::string(31, ' ') + "z";
        if (chance(3)) n = std::string(32, 'N');
        return n;
    }
    std::string someNumber() {
        static const char *numbers[] = {"1", "2", "555", "m100", "+44 1", ""};
        return numbers[below(std::size(numbers))];
    }
    std::string someField() {
        const uint32_t kind = below(20);
        if (kind == 0) return std::string(59, 'f');
        if (kind == 1) return std::string(60, 'g');  // no room for the NUL: refused
        return std::string(below(12), char('a' + below(26)));
    }
    std::vector<std::string> someFields() {
        std::vector<std::string> f;
        for (int i = 0; i < kFields; ++i) f.push_back(chance(50) ? someField() : "");
        return f;
    }
    // A slot: mostly one in use, else any slot, now and then out of range.
    uint16_t someSlot() {
        // The emptiness test comes first because below() cannot take 0. With entries present,
        // about 1 draw in 100 is out of range (20% of 5%): either the capacity itself, the first
        // bad slot, or 0xFFFF, which becomes -1 where a call takes int16_t.
        if (!model.entries.empty() && chance(80)) {
            auto it = model.entries.begin();
            std::advance(it, below(static_cast<uint32_t>(model.entries.size())));
            return it->first;
        }
        if (chance(5)) return chance(50) ? model.capacity() : uint16_t(0xFFFF);
        return static_cast<uint16_t>(below(model.capacity()));
    }
    uint16_t someOf(uint8_t type) {
        std::vector<uint16_t> of;
        for (const auto &[s, e] : model.entries) {
            if (e.type == type) of.push_back(s);
        }
        // The fallback supplies free slots, slots out of range and entries of the wrong type, so
        // that the refusals are tried as well.
        if (of.empty() || chance(10)) return someSlot();
        return of[below(static_cast<uint32_t>(of.size()))];
    }

    void expectCall(const char *what, int32_t result, PB_STATUS want) {
        // status is read from the fixture and not passed in, because the real call often stands in
        // the argument list of this one; by the time the body runs, that call has filled it in.
        EXPECT_EQ(status, want) << what << " at step " << step;
        EXPECT_EQ(result, want == PB_OK ? 1 : 0) << what << " at step " << step;
        succeeded[what] += result == 1;
    }

    void addIndividual() {
        ModelEntry e;
        e.name = someName();
        e.number = someNumber();
        e.mark = static_cast<uint8_t>(below(2));
        e.fields = someFields();
        Entry c;
        Entry::individual(c, e.name, e.number, e.mark, e.fields);
        // The slot is fixed before the call, since a successful add takes it. The tests below keep
        // the order in which refusals win: a duplicate that also has a 60-character field is
        // reported as PB_E_DUPLICATE, not PB_E_INVALID.
        const int slot = model.lowestFree();
        PB_STATUS want = PB_OK;
        if (slot < 0) {
            want = PB_E_FULL;
        } else if (!Model::nameRule(e.name)) {
            want = PB_E_INVALID;
        } else if (model.duplicate(e.name, e.number)) {
            want = PB_E_DUPLICATE;
        } else if (!Model::fieldsFit(e.fields)) {
            want = PB_E_INVALID;
        }
        const int32_t result = A::add(book.pb(), &c.e, &status);
        expectCall("add of an individual", result, want);
        if (want == PB_OK) {
            EXPECT_EQ(c.e.index, slot);
            model.entries[static_cast<uint16_t>(slot)] = e;
        }
    }

    void addGroup() {
        ModelEntry e;
        e.type = PBE_GROUP;
        e.name = someName();
        e.mark = static_cast<uint8_t>(below(2));
        std::vector<uint16_t> members;
        const uint32_t n = below(5);
        // The same slot may be drawn twice, which is how a new group meets PB_E_ALREADY_MEMBER.
        for (uint32_t i = 0; i < n; ++i) members.push_back(someOf(PBE_INDIVIDUAL));
        Entry c;
        Entry::group(c, e.name, e.mark, members);
        const int slot = model.lowestFree();
        PB_STATUS want = PB_OK;
        bool membersPass = true;
        for (uint16_t m : members) membersPass = membersPass && model.individual(m);
        if (slot < 0) {
            want = PB_E_FULL;
        } else if (!Model::nameRule(e.name)) {
            want = PB_E_INVALID;
        } else if (model.duplicate(e.name, "")) {
            want = PB_E_DUPLICATE;
        } else if (!membersPass) {
            want = PB_E_INVALID;
        } else {
            const auto s = static_cast<uint16_t>(slot);
            // The group has to be in the model before its members are linked, as addToGroup looks
            // it up. A failure halfway undoes nothing: members 3, 5, 3 leave a group linked to 3
            // and 5, although the add reports PB_E_ALREADY_MEMBER.
            model.entries[s] = e;
            for (uint16_t m : members) {
                want = model.addToGroup(s, m);
                if (want != PB_OK) break;
            }
        }
        const int32_t result = A::add(book.pb(), &c.e, &status);
        expectCall("add of a group", result, want);
    }

    void remove() {
        const uint16_t s = someSlot();
        // The prediction already changes the model, so it is made once and before the real call.
        // An out-of-range slot is answered without touching the model.
        const PB_STATUS want = s >= model.capacity() ? PB_STATUS(PB_E_ARGUMENT) : model.remove(s);
        expectCall("remove", A::remove(book.pb(), static_cast<int16_t>(s), &status), want);
    }

    void modify() {
        const uint16_t s = someSlot();
        // The entry passed here is well formed, so the slot alone accounts for the refusal.
        if (s >= model.capacity() || !model.used(s)) {
            Entry c;
            Entry::individual(c, "Nobody", "1", 1);
            const PB_STATUS want = s >= model.capacity() ? PB_E_ARGUMENT : PB_E_NOENTRY;
            expectCall("modify", A::modify(book.pb(), static_cast<int16_t>(s), &c.e, &status),
                       want);
            return;
        }
        const ModelEntry stored = model.entries[s];
        ModelEntry next = stored;
        // A group's number stays empty: the entry is built without one.
        Entry c;
        // One draw makes at most one kind of change. Some draws alter nothing, such as a new
        // number or field for a group, and then modify is called with the stored values. Two of
        // the seven flip the mark, which is what drives markChanged.
        const uint32_t change = below(7);
        if (change == 0) next.name = someName();
        if (change == 1 && stored.type == PBE_INDIVIDUAL) next.number = someNumber();
        if (change == 2 || change == 6) next.mark = static_cast<uint8_t>(stored.mark ^ 1);
        if (change == 3 && next.type == PBE_INDIVIDUAL) next.fields[below(kFields)] = someField();
        if (change == 4) next.name = chance(50) ? folded(stored.name) : "   ";
        bool otherType = change == 5 && chance(30);
        if (stored.type == PBE_INDIVIDUAL) {
            Entry::individual(c, next.name, next.number, next.mark, next.fields);
        } else {
            Entry::group(c, next.name, next.mark, {});
        }
        // The entry goes in as get would have returned it: stored links, own index and the record
        // length from before the change, even when a new field makes the record longer.
        c.setLinks(stored.links);
        c.e.index = s;
        c.e.recordLength = model.recordLength(stored);
        if (otherType) c.e.entryType = stored.type == PBE_GROUP ? PBE_INDIVIDUAL : PBE_GROUP;

        PB_STATUS want = PB_OK;
        // A change of case is no rename, so turning "ANN" into "ann" skips both the name rule and
        // the duplicate test.
        const bool renamed = folded(next.name) != folded(stored.name) ||
                             folded(next.number) != folded(stored.number);
        if (otherType) {
            want = PB_E_INVALID;
        } else if (renamed && !Model::nameRule(next.name)) {
            want = PB_E_INVALID;
        } else if (renamed && model.duplicate(next.name, next.number, s)) {
            // A group's mark follows from its members and cannot be set directly. An individual
            // needs a number here even if none was changed: one added with an empty number is
            // refused on every modify until it is given one.
            want = PB_E_DUPLICATE;
        } else if (stored.type == PBE_GROUP && next.mark != stored.mark) {
            want = PB_E_INVALID;
        } else if (stored.type == PBE_INDIVIDUAL &&
                   (next.number.empty() || !Model::fieldsFit(next.fields))) {
            want = PB_E_INVALID;
        }
        const int32_t result = A::modify(book.pb(), static_cast<int16_t>(s), &c.e, &status);
        expectCall("modify", result, want);
        if (want == PB_OK) {
            // Stored before markChanged, which reads the new mark from the map. A group never gets
            // that far with a different mark, so s is an individual there.
            model.entries[s] = next;
            if (next.mark != stored.mark) model.markChanged(s);
        }
    }

    void link(bool add) {
        const uint16_t g = someOf(PBE_GROUP);
        const uint16_t m = someOf(PBE_INDIVIDUAL);
        // The model's link methods know only used and free slots, so the range is judged here, and
        // a bad slot on either side gives PB_E_ARGUMENT.
        const bool inRange = g < model.capacity() && m < model.capacity();
        if (add) {
            const PB_STATUS want = inRange ? model.addToGroup(g, m) : PB_STATUS(PB_E_ARGUMENT);
            expectCall("add to group", A::addToGroup(book.pb(), g, m, &status), want);
        } else {
            const PB_STATUS want = inRange ? model.removeFromGroup(g, m) : PB_STATUS(PB_E_ARGUMENT);
            expectCall("remove from group",
                       A::removeFromGroup(book.pb(), static_cast<int16_t>(g),
                                          static_cast<int16_t>(m), &status),
                       want);
        }
    }

    void operation() {
        // The shares are 22 individuals, 6 groups, 18 removals, 20 changes, 18 links, 13 unlinks
        // and 3 reopenings in 100. More adds than removals let the book fill up, which gives the
        // linking calls something to work on.
        const uint32_t pick = below(100);
        if (pick < 22) {
            addIndividual();
        } else if (pick < 28) {
            addGroup();
        } else if (pick < 46) {
            remove();
        } else if (pick < 66) {
            modify();
        } else if (pick < 84) {
            link(true);
        } else if (pick < 97) {
            link(false);
        } else {
            // Close and open again, as a host does between sessions.
            const Bytes bytes = book.bytes();
            // The bytes were copied out first because lay() replaces the book's content. The
            // window starts out empty again, so no slot value survives the reopening.
            book.lay(bytes);
            installWindow();
        }
    }

    // Every entry of the model read back through get; every other slot
    // free in the file; the counts, the invariants and the mark rule.
    void checkAll() {
        const Bytes file = book.bytes();
        size_t usedInFile = 0;
        for (uint16_t s = 0; s < model.capacity(); ++s) {
            const bool inFile = u32At(file, L::kHeaderSize + 4u * s) != 0;
            usedInFile += inFile;
            ASSERT_EQ(inFile, model.used(s)) << "slot " << s << " at step " << step;
        }
        // The count is held in the handle and in the file's header at offset 4; both must follow
        // the model.
        EXPECT_EQ(book.pb()->header.entryCount, model.entries.size());
        EXPECT_EQ(u16At(file, 4), model.entries.size());
        for (const auto &[s, want] : model.entries) {
            PB_STATUS st = 99;
            typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, s, &st);
            ASSERT_NE(e, nullptr) << "slot " << s << " status " << st << " at step " << step;
            // An ASSERT that fails in expectEntry returns from that function only, so the entry is
            // still freed below.
            expectEntry(*e, s, want);
            A::freeEntry(book.pb(), e, &st);
        }
        const auto violations = invariantViolations(file, L::kUnitBytes == 2);
        ASSERT_TRUE(violations.empty()) << joined(violations) << " at step " << step;
        const auto marks = groupMarkViolations(file, L::kUnitBytes == 2);
        ASSERT_TRUE(marks.empty()) << joined(marks) << " at step " << step;
        // The window agrees with the file wherever it stands, over the slots
        // of the index (beyond it, it holds record bytes that no one keeps).
        const auto *pb = book.pb();
        // This comes after the reads through get, which may have moved the window; it is compared
        // wherever they left it. A first slot of 0xFFFF means that nothing is loaded and there is
        // nothing to compare.
        if (pb->cache != nullptr && pb->cacheFirst != 0xFFFF) {
            for (uint32_t k = 0; k < window / 4 && pb->cacheFirst + k < model.capacity(); ++k) {
                ASSERT_EQ(cache[k], u32At(file, L::kHeaderSize + 4 * (pb->cacheFirst + k)))
                    << "window element " << k << " at step " << step;
            }
        }
    }

    static std::string textOf(const Char *units, size_t n) {
        std::string out;
        // The bound n matters for a name of 32 characters, which has no NUL to stop at. The test
        // texts are plain ASCII, so narrowing a wide unit to char loses nothing.
        for (size_t i = 0; i < n && units[i] != 0; ++i) out.push_back(static_cast<char>(units[i]));
        return out;
    }

    void expectEntry(const typename A::Entry &e, uint16_t s, const ModelEntry &want) {
        const std::string at = "slot " + std::to_string(s) + " at step " + std::to_string(step);
        EXPECT_EQ(e.index, s) << at;
        EXPECT_EQ(e.entryType, want.type) << at;
        EXPECT_EQ(e.mark, want.mark) << at;
        EXPECT_EQ(textOf(e.name, 32), want.name.substr(0, 32)) << at;
        EXPECT_EQ(textOf(e.number, 47), want.number) << at;
        EXPECT_EQ(e.recordLength, model.recordLength(want)) << at;
        // Fatal, because the next line reads linkCount elements from the entry and a wrong count
        // would make that range wrong. The links are then compared in file order, including the
        // reordering done by dropLink.
        ASSERT_EQ(e.linkCount, want.links.size()) << at;
        EXPECT_EQ(std::vector<uint16_t>(e.links, e.links + e.linkCount), want.links) << at;
        if (want.type == PBE_INDIVIDUAL) {
            for (int i = 0; i < kFields; ++i) {
                EXPECT_EQ(textOf(e.fields[i], 60), want.fields[i]) << at << " field " << i;
            }
        }
    }

    OpenBook<L> book;
    // Model has no default constructor, so it starts with stand-by values; run() replaces it once
    // the book's real capacity is known.
    Model model{1000, 1, 87};
    std::mt19937 rng;
    std::vector<uint32_t> cache;
    uint32_t window = 0;
    int step = 0;
    std::map<std::string, int> succeeded;  // successful calls of each operation in a run
    PB_STATUS status = 99;
};
TYPED_TEST_SUITE(ModelRandomTest, Widths, WidthNames);

TYPED_TEST(ModelRandomTest, WithoutAWindow) {
    // The fixture is a template, so its members are found only through this->.
    this->run(1, 0, 700, false);
    this->run(2, 0, 500, false);
}

TYPED_TEST(ModelRandomTest, WithWindowsOfSeveralSizes) {
    this->run(3, 4, 400, false);     // one slot
    this->run(4, 28, 600, false);    // seven: the last window reaches past the index
    this->run(5, 4000, 600, false);  // the whole index
    this->run(7, 200, 400, false);   // fifty, which divide the index
}

// The window of 400 bytes holds 100 slots, which divides both capacities: 25 fills for 2500 slots,
// 10 for 1000.
TYPED_TEST(ModelRandomTest, OnA2500SlotIndex) {
    // The wide file is of version 2.2 (2500 slots); the narrow one keeps
    // its capacity of 1000 over the longer index.
    this->run(6, 400, 500, true);
}

}  // namespace
}  // namespace pb::test
