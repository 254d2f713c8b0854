// The phonebk side of every workload, for both widths, with and without a
// window covering the whole index.
#include <unistd.h>

#include <cctype>
#include <memory>
#include <type_traits>

#include "book.h"
#include "cases.h"

namespace pb::bench {
namespace {

// Images every fixture starts from, built once per width.
template <class L>
const Bytes &fullImage() {
    // Built on the first call and kept as a function-local static, so later restores reuse the
    // same bytes. Arguments are the number of individuals, whether a group follows them, and its
    // members.
    static const Bytes image = buildImage<L>({Api<L>::kCapacity, false, 0});
    return image;
}
template <class L>
const Bytes &lastFreeImage() {
    // One individual short of capacity: slot C - 1 stays free, which forces a search for a free
    // slot through the whole index.
    static const Bytes image = buildImage<L>({Api<L>::kCapacity - 1u, false, 0});
    return image;
}
template <class L>
const Bytes &emptyGroupImage() {
    // The group takes slot C - 1, behind the individuals; addToGroup() passes that slot as the
    // group.
    static const Bytes image = buildImage<L>({Api<L>::kCapacity - 1u, true, 0});
    return image;
}
template <class L>
const Bytes &fullGroupImage() {
    static const Bytes image = buildImage<L>({Api<L>::kCapacity - 1u, true, kGroupMembers});
    return image;
}

template <class L>
struct Workloads {
    using A = Api<L>;
    static constexpr uint32_t C = A::kCapacity;

    bool window;
    std::string config;
    std::string tag;
    bool wideBook = std::is_same_v<L, Wide>;

    // The tag carries width and window, so the four Workloads objects use different names for
    // their book files.
    Workloads(bool w)
        : window(w),
          config(configName(A::kName, w)),
          tag(std::string("pb-") + A::kName + (w ? "-window" : "")) {}

    // Role calls of the four basic accesses of the slot layer.
    double lookup() const { return window ? 0 : 2; }
    // Without a window 2 + 2 = 4 calls, with one 0 + 2 = 2. getBySlot() then comes to 5 and 3.
    double head() const { return lookup() + 2; }
    double getBySlot() const { return head() + 1; }

    Case make(const std::string &workload, uint32_t ops, Cost cost) const {
        Case c = newCase(config, workload, Side::Phonebk, ops);
        c.cost = std::move(cost);
        return c;
    }

    // Shared because the setup, prepare and run lambdas of a case hold the file together. They run
    // after this Workloads object is gone, so they capture such pointers and not `this`.
    std::shared_ptr<BookFile<L>> file(const std::string &name) const {
        return std::make_shared<BookFile<L>>(tag + "-" + name, window);
    }

    void registerAll() const {
        fill();
        addFullScan();
        getBySlotCase();
        // A hit in slot 0 ends after one head, so 100 gets make up a run. The last slot and the
        // miss go through C heads, and one get is enough.
        getByName("get by name: first slot", 0, 100);
        getByName("get by name: last slot", C - 1, 1);
        getByName("get by name: miss", -1, 1);
        walk();
        wordSearch();
        scanCall(false);
        scanCall(true);
        modifyInPlace();
        modifyMoving();
        addToGroup();
        removeFromGroup();
        removeCase();
    }

    std::string scanTarget() const { return wideBook ? "<= 2x floor" : ""; }

    void fill() const {
        // Add i finds slot i free after i lookups and compares i heads.
        const double freeSearch = window ? 0 : (C + 1.0);           // 2 * average (i + 1)
        // Check with C = 4 and no window: the free search averages 2 * (1+2+3+4)/4 = 5 calls, the
        // duplicate test 8 + 3 = 11, and with the fixed 6 an add costs 22. With a window the
        // lookups drop out and 3 + 6 = 9 remain.
        const double dupTest = (window ? 0 : 2.0 * C) + (C - 1.0);  // lookups, 2 * average i
        Case c = make("fill by adds", C, {freeSearch + dupTest + 6, 1, "per add, average"});
        c.single = true;
        c.target = wideBook ? "< 0.5 s" : "";
        auto f = file("fill");
        auto own = std::make_shared<OwnEntry<L>>();
        // A run fills the book to capacity, so the next one has to start from an empty book again.
        c.prepare = [f] { f->createEmpty(); };
        c.run = [f, own] {
            PB_STATUS st = 0;
            for (uint32_t i = 0; i < C; ++i) {
                own->individual(i);
                expectOk(A::add(f->book(), &own->entry, &st) == 1, "add", st);
            }
        };
        addCase(std::move(c));
    }

    void addFullScan() const {
        // The free slot is the last: C lookups, C lookups and C - 1 heads.
        const double calls = (window ? 0 : 4.0 * C) + 2.0 * (C - 1) + 6;
        // For C = 4 the sum above is 16 + 6 + 6 = 28 calls without a window and 6 + 6 = 12 with
        // one.
        Case c = make("add (full scan)", 1, {calls, 1, ""});
        c.target = scanTarget();
        auto f = file("add");
        auto own = std::make_shared<OwnEntry<L>>();
        // Tells prepare whether a run has used up the free slot. It starts false because the image
        // restored by setup still has that slot free.
        auto added = std::make_shared<bool>(false);
        c.setup = [f] { f->restore(lastFreeImage<L>()); };
        c.prepare = [f, added] {
            if (!*added) return;
            // Frees the slot again behind the library's back, as the image had it.
            auto *book = f->book();
            // Three places must agree again: the slot in the file, the entry count in the file,
            // and the open book's copies of both. Nothing else that the add wrote is undone here.
            const uint8_t zero[4] = {0, 0, 0, 0};
            book->header.entryCount = static_cast<uint16_t>(book->header.entryCount - 1);
            const auto *count = reinterpret_cast<const uint8_t *>(&book->header.entryCount);
            // pwrite takes its own offset and leaves the position of the library's open file where
            // it was. The count is written from the header field just lowered, so file and memory
            // hold the same two bytes.
            if (::pwrite(static_cast<int>(book->file), zero, 4, slotOffset<L>(C - 1)) != 4 ||
                ::pwrite(static_cast<int>(book->file), count, 2, kEntryCountOffset) != 2)
                fail("undo add", 0);
            // With a cache the slot's value is held in memory too. Left stale, it would show the
            // slot as used, and the next add would find no room.
            if (book->cache != nullptr) book->cache[C - 1] = 0;
            *added = false;
        };
        c.run = [f, own, added] {
            PB_STATUS st = 0;
            own->individual(C - 1);
            expectOk(A::add(f->book(), &own->entry, &st) == 1, "add", st);
            *added = true;
        };
        addCase(std::move(c));
    }

    void getBySlotCase() const {
        Case c = make("get by slot", 100, {getBySlot(), 9, "own entry, released"});
        c.target = "< SQLite";
        auto f = file("getslot");
        c.setup = [f] { f->restore(fullImage<L>()); };
        c.run = [f] {
            PB_STATUS st = 0;
            for (uint32_t j = 0; j < 100; ++j) {
                // Name and number are null because the slot picks the entry. With no entry passed
                // in, the library hands out one of its own, so it goes back through freeEntry()
                // within the loop and the release is part of the measured work.
                auto *e = A::get(f->book(), nullptr, nullptr, nullptr, spreadSlot(j, C), &st);
                expectOk(e != nullptr, "get by slot", st);
                A::freeEntry(f->book(), e, &st);
            }
        };
        addCase(std::move(c));
    }

    // slot -1: a name that no entry has.
    void getByName(const std::string &workload, int32_t slot, uint32_t ops) const {
        const bool miss = slot < 0;
        // Slots are compared in order up to the hit: slot 0 costs 1 head, slot C - 1 costs C, and
        // a miss also C. Without a window that makes 1 * 4 + 1 = 5 calls for slot 0; for C = 4 the
        // last slot takes 17 and a miss 16, as a miss has no entry left to read.
        const double heads = miss ? C : slot + 1.0;
        Cost cost{heads * head() + (miss ? 0 : 1), miss ? 0.0 : 9.0, ""};
        Case c = make(workload, ops, cost);
        if (slot != 0) c.target = scanTarget();
        auto f = file("getname" + std::to_string(slot));
        // Asked in small letters: the comparison ignores case.
        std::string name = miss ? "nobody at all" : nameOf(static_cast<uint32_t>(slot));
        std::string number = miss ? "+1 555 0000000" : numberOf(static_cast<uint32_t>(slot));
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (auto &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Converted once, outside the timed loop, and shared with the lambda so that the c_str()
        // pointers stay good for the run.
        auto n = std::make_shared<Text<L>>(text<L>(name));
        auto m = std::make_shared<Text<L>>(text<L>(number));
        c.setup = [f] { f->restore(fullImage<L>()); };
        c.run = [f, n, m, ops, miss] {
            PB_STATUS st = 0;
            for (uint32_t j = 0; j < ops; ++j) {
                auto *e = A::get(f->book(), nullptr, n->c_str(), m->c_str(), kGetByNameSlot, &st);
                // A miss has to show both signs, the null entry and PB_E_NOTFOUND; null with
                // another status counts as a failure.
                if (miss) {
                    expectOk(e == nullptr && st == PB_E_NOTFOUND, "get: miss", st);
                } else {
                    expectOk(e != nullptr, "get by name", st);
                    A::freeEntry(f->book(), e, &st);
                }
            }
        };
        addCase(std::move(c));
    }

    void walk() const {
        // Every call reads its hit's head again after the look-ahead.
        const double heads = 2.0 * C - 1;
        // For C = 4 this is 7 heads: 7 * 4 + 4 = 32 calls without a window, 7 * 2 + 4 = 18 with
        // one.
        Cost cost{heads * head() + C, double(C), "one walk of C calls, caller's entry"};
        Case c = make("walk \"*\" (whole walk)", 1, cost);
        c.target = scanTarget();
        auto f = file("walk");
        auto own = std::make_shared<OwnEntry<L>>();
        c.setup = [f] { f->restore(fullImage<L>()); };
        c.run = [f, own] {
            PB_STATUS st = 0;
            typename L::Char pattern[2] = {'*', 0};
            int16_t cursor = 0;
            uint32_t hits = 0;
            // The last hit arrives together with PB_S_LASTMATCH, so the loop ends without a call
            // that finds nothing. That is why a null result inside it is an error, and why the hit
            // count must be exactly C.
            do {
                expectOk(A::find(f->book(), &own->entry, pattern, &cursor, &st) != nullptr, "walk",
                         st);
                ++hits;
            } while (st == PB_OK);
            expectOk(st == PB_S_LASTMATCH && hits == C, "walk end", st);
        };
        addCase(std::move(c));
    }

    void wordSearch() const {
        const double hits = C / 50.0;
        // The walk's formula with fewer hits: for C = 1000 there are 20 hits and 1000 + 20 - 1 =
        // 1019 heads.
        const double heads = C + hits - 1;
        Cost cost{heads * head() + hits, hits, "whole walk of \"tag7\" \"n*\": C/50 hits"};
        Case c = make("word search (whole walk)", 1, cost);
        c.target = scanTarget();
        auto f = file("words");
        auto own = std::make_shared<OwnEntry<L>>();
        c.setup = [f] { f->restore(fullImage<L>()); };
        c.run = [f, own] {
            // Static, so the words are converted in the first run and reused in later ones.
            static const Text<L> first = text<L>("tag7"), second = text<L>("n*");
            const typename L::Char *p0 = first.c_str(), *p1 = second.c_str(), *end = nullptr;
            // An element points to a variable that holds the word's pointer. The list ends with an
            // element whose variable is null, not with a null element.
            const typename L::Char *const *list[3] = {&p0, &p1, &end};
            PB_STATUS st = 0;
            int16_t cursor = 0;
            uint32_t hits = 0;
            do {
                expectOk(A::findWords(f->book(), &own->entry, list, &cursor, &st) != nullptr,
                         "word search", st);
                ++hits;
            } while (st == PB_OK);
            expectOk(st == PB_S_LASTMATCH && hits == C / 50, "word search end", st);
        };
        addCase(std::move(c));
    }

    // One search call from cursor 0 that examines every slot and matches none.
    void scanCall(bool words) const {
        // Nothing matches, so no record is read and the heads are the whole cost: for C = 4, 16
        // calls without a window and 8 with one.
        Cost cost{C * head(), 0, "one call: status 14, cursor at C"};
        Case c = make(words ? "word search: one call, no match" : "name search: one call, no match",
                      1, cost);
        c.target = scanTarget();
        auto f = file(words ? "scanwords" : "scanname");
        auto own = std::make_shared<OwnEntry<L>>();
        c.setup = [f] { f->restore(fullImage<L>()); };
        c.run = [f, own, words] {
            typename L::Char pattern[4] = {'z', 'z', '*', 0};
            const typename L::Char *p0 = pattern, *end = nullptr;
            const typename L::Char *const *list[2] = {&p0, &end};
            PB_STATUS st = 0;
            int16_t cursor = 0;
            auto *e = words ? A::findWords(f->book(), &own->entry, list, &cursor, &st)
                            : A::find(f->book(), &own->entry, pattern, &cursor, &st);
            // The cursor at C proves that the call went through the whole index instead of
            // stopping early.
            expectOk(e == nullptr && st == PB_E_NOTFOUND && cursor == int16_t(C), "scan", st);
        };
        addCase(std::move(c));
    }

    // Entries of 50 spread slots, read once into entries of the benchmark's.
    struct Held {
        // Runs parallel to `slots`: entry j was read from slot j of that list. The unique_ptr
        // keeps an entry at its address while the vector grows.
        std::vector<std::unique_ptr<OwnEntry<L>>> entries;
        std::vector<uint16_t> slots;
        bool flipped = false;
    };
    static std::shared_ptr<Held> holdFifty(BookFile<L> &f) {
        auto held = std::make_shared<Held>();
        for (uint32_t j = 0; j < 50; ++j) {
            const uint16_t slot = spreadSlot(j, C);
            auto own = std::make_unique<OwnEntry<L>>();
            PB_STATUS st = 0;
            expectOk(A::get(f.book(), &own->entry, nullptr, nullptr, slot, &st) != nullptr,
                     "get for modify", st);
            held->entries.push_back(std::move(own));
            held->slots.push_back(slot);
        }
        return held;
    }

    void modifyInPlace() const {
        // 5 + 2 + 2 = 9 calls without a window, 3 + 0 + 2 = 5 with one.
        const double calls = getBySlot() + lookup() + 2;
        Case c = make("modify in place", 50, {calls, 10, "stored entry and record"});
        c.target = "< SQLite";
        auto f = file("modify");
        // A pointer to a pointer, because the entries exist only once setup has run, after the
        // lambdas were made. Setup fills the inner pointer and run reads it through the shared
        // outer one.
        auto held = std::make_shared<std::shared_ptr<Held>>();
        c.setup = [f, held] {
            f->restore(fullImage<L>());
            *held = holdFifty(*f);
        };
        c.run = [f, held] {
            Held &h = **held;
            // Turning the flag over makes a run store text that differs from the last one: 'c' in
            // the first run, 'C' in the second.
            h.flipped = !h.flipped;
            PB_STATUS st = 0;
            for (size_t j = 0; j < h.slots.size(); ++j) {
                // One character of field 0 changes; the length stays.
                auto &own = *h.entries[j];
                own.buffers[0][0] = static_cast<typename L::Char>(h.flipped ? 'c' : 'C');
                expectOk(
                    A::modify(f->book(), static_cast<int16_t>(h.slots[j]), &own.entry, &st) == 1,
                    "modify in place", st);
            }
        };
        addCase(std::move(c));
    }

    void modifyMoving() const {
        // 5 + 7 = 12 calls without a window, 3 + 7 = 10 with one.
        const double calls = getBySlot() + 2 + 1 + 2 + 2;
        Case c = make("modify (record moves)", 50, {calls, 10, "stored entry and record"});
        c.target = "< SQLite";
        auto f = file("move");
        auto held = std::make_shared<std::shared_ptr<Held>>();
        c.setup = [f, held] {
            f->restore(fullImage<L>());
            *held = holdFifty(*f);
        };
        auto setAll = [f, held](bool longer) {
            Held &h = **held;
            PB_STATUS st = 0;
            for (size_t j = 0; j < h.slots.size(); ++j) {
                auto &own = *h.entries[j];
                // Built afresh from fieldOf(), so the suffix cannot pile up over the runs.
                std::string field = fieldOf(h.slots[j], 0);
                if (longer) field += " and Partners";
                own.setField(0, field);
                expectOk(
                    A::modify(f->book(), static_cast<int16_t>(h.slots[j]), &own.entry, &st) == 1,
                    "modify", st);
            }
            h.flipped = longer;
        };
        // Shortening back happens in place, untimed, before every run.
        c.prepare = [held, setAll] {
            // Without this the second run would write the long text over the same long text, and
            // no record would grow.
            if ((*held)->flipped) setAll(false);
        };
        c.run = [setAll] { setAll(true); };
        addCase(std::move(c));
    }

    void addToGroup() const {
        const double calls = 2 * getBySlot() + 2 + 9 + 4 + 2;
        Case c = make("add-to-group (to 500 members)", kGroupMembers,
                      {calls, 14, "two entries, two links grown"});
        c.target = "< SQLite";
        auto f = file("join");
        // Restored before a run rather than once, since a run leaves the group full and the
        // members linked.
        c.prepare = [f] { f->restore(emptyGroupImage<L>()); };
        c.run = [f] {
            PB_STATUS st = 0;
            // Members are slots 0 to kGroupMembers - 1, so the capacity must leave the group's
            // slot C - 1 above them.
            for (uint32_t m = 0; m < kGroupMembers; ++m)
                expectOk(A::addToGroup(f->book(), C - 1, static_cast<uint16_t>(m), &st) == 1,
                         "add to group", st);
        };
        addCase(std::move(c));
    }

    void removeFromGroup() const {
        // 10 + 4 + 14 = 28 calls without a window, 6 + 0 + 14 = 20 with one.
        const double calls = 2 * getBySlot() + 2 * lookup() + 12 + 2;
        Case c = make("remove-from-group (from 500)", kGroupMembers, {calls, 12, "two entries"});
        c.target = "< SQLite";
        auto f = file("leave");
        c.prepare = [f] { f->restore(fullGroupImage<L>()); };
        c.run = [f] {
            PB_STATUS st = 0;
            for (uint32_t m = 0; m < kGroupMembers; ++m)
                expectOk(A::removeFromGroup(f->book(), static_cast<int16_t>(C - 1),
                                            static_cast<int16_t>(m), &st) == 1,
                         "remove from group", st);
        };
        addCase(std::move(c));
    }

    void removeCase() const {
        Case c = make("remove", 100, {getBySlot() + 6, 9, "individual without links"});
        c.target = "< SQLite";
        auto f = file("remove");
        c.prepare = [f] { f->restore(fullImage<L>()); };
        c.run = [f] {
            PB_STATUS st = 0;
            // The step of 7 reaches slots 0, 7, ... 693, so the book must have more than 693
            // slots; the full image has an individual in each.
            for (uint32_t j = 0; j < 100; ++j)
                expectOk(A::remove(f->book(), static_cast<int16_t>(j * 7), &st) == 1, "remove", st);
        };
        addCase(std::move(c));
    }
};

// Initializing this constant registers the cases, so nothing has to call into the file: narrow
// first, then wide, both without a window before with one. No code reads the value, hence
// maybe_unused.
[[maybe_unused]] const bool registered = [] {
    for (bool window : {false, true}) Workloads<Narrow>(window).registerAll();
    for (bool window : {false, true}) Workloads<Wide>(window).registerAll();
    return true;
}();

}  // namespace
}  // namespace pb::bench
