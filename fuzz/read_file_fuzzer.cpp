// The input is a phonebook file. It is opened by each family, read-write (so
// a reading call that wrote anything would show), and every reading call is
// made over every slot: get by slot into an own and a caller's entry, get by
// name and number, both searches walked to their end with several patterns,
// each under windows of several sizes. Every answer, status and cursor is
// compared with the reference reader of the same bytes, and the file must be
// unchanged afterwards.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "reference_book.h"
#include "scratch_file.h"
#include "support/book_api.h"
#include "support/files.h"

namespace {

using pb::fuzz::Bytes;
using pb::fuzz::ReferenceBook;
using pb::test::closeBook;

// Window sizes in bytes: none; below one slot (no window); one slot; an odd
// count that divides no capacity; a hundred slots; the largest a u16 holds.
// The whole index (capacity slots) is used for every file as well.
constexpr uint16_t kWindowBytes[] = {0, 2, 4, 28, 400, 65532};

// A caller's entry sized as the manual says a host sizes it: a buffer of 60
// units for each field (at most one per label) and capacity - 1 links, the
// most a record can hold, in an allocation of exactly that size (so that a
// link written past it is a heap overflow the sanitizer sees).
template <class L>
struct CallerEntry {
    using Char = typename L::Char;
    typename L::Entry entry{};
    std::vector<Char> store;
    std::vector<Char *> fields;
    std::vector<uint16_t> links;

    CallerEntry(uint16_t headerFieldCount, uint16_t capacity)
        : store(std::min<size_t>(headerFieldCount, pb::kLabelCount) * pb::kFieldUnits + 1),
          fields(std::min<size_t>(headerFieldCount, pb::kLabelCount) + 1),
          links(capacity - 1u) {
        for (size_t i = 0; i + 1 < fields.size(); ++i) {
            fields[i] = store.data() + i * pb::kFieldUnits;
        }
        entry.fields = fields.data();
        entry.links = links.data();
    }
};

template <class L>
class Reader {
public:
    using Api = pb::test::Api<L>;
    using Ref = ReferenceBook<L>;
    using Char = typename L::Char;
    using Text = typename Ref::Text;
    using Entry = typename L::Entry;
    using Head = typename Ref::Head;
    using Record = typename Ref::Record;

    Reader(typename L::Book *book, const Bytes &image)
        : book_(book),
          ref_(image),
          capacity_(ref_.capacity()),
          caller_(ref_.fieldCount(), ref_.capacity()) {}

    // Installs a window of `bytes` bytes that covers no slot, so the first
    // lookup fills it.
    void useWindow(uint32_t bytes) {
        window_.assign(bytes / 4 + 1, 0xA5A5A5A5u);
        book_->cache = bytes == 0 ? nullptr : window_.data();
        book_->cacheBytes = static_cast<uint16_t>(bytes);
        book_->cacheFirst = 0xFFFF;
        slots_ = book_->cache == nullptr ? 0 : bytes / 4;
        what_ = std::string(Api::kName) + " window " + std::to_string(bytes);
    }

    // Whether the window's first refill can be read whole.
    bool windowFills() const {
        uint32_t value;
        return ref_.lookup(0, slots_, &value) == PB_OK;
    }

    void refusals() {
        PB_STATUS st = 77;
        FUZZ_CHECK(Api::get(nullptr, nullptr, nullptr, nullptr, 0, &st) == nullptr && st == 28,
                   "get on no handle: %u", st);
        const uint16_t bad[] = {capacity_, 0x8000, 0xFFFE};
        for (uint16_t slot : bad) {
            FUZZ_CHECK(Api::get(book_, nullptr, nullptr, nullptr, slot, &st) == nullptr && st == 28,
                       "%s: get of slot %u: %u", what_.c_str(), slot, st);
        }
        const Char empty[1] = {0};
        FUZZ_CHECK(Api::get(book_, nullptr, empty, nullptr, 0xFFFF, &st) == nullptr && st == 28,
                   "%s: get by name without a number: %u", what_.c_str(), st);
        Api::freeEntry(book_, nullptr, &st);
        FUZZ_CHECK(st == 28, "release of no entry: %u", st);
        Char pattern[2] = {Char('*'), 0};
        for (int16_t cursor : {int16_t(-2), int16_t(capacity_)}) {
            int16_t c = cursor;
            FUZZ_CHECK(
                Api::find(book_, nullptr, pattern, &c, &st) == nullptr && st == 28 && c == cursor,
                "%s: name search from cursor %d: %u", what_.c_str(), cursor, st);
        }
        int16_t c = 0;
        FUZZ_CHECK(Api::find(book_, nullptr, nullptr, &c, &st) == nullptr && st == 28,
                   "name search without a pattern: %u", st);
        FUZZ_CHECK(Api::findWords(book_, nullptr, nullptr, &c, &st) == nullptr && st == 28,
                   "word search without a list: %u", st);
    }

    // Get by slot of every slot, into an own entry or the caller's.
    void everySlot(bool own) {
        for (uint32_t s = 0; s < capacity_; ++s) {
            const auto slot = static_cast<uint16_t>(s);
            const Head h = ref_.head(slot, slots_);
            Record r;
            r.status = h.damaged ? PB_E_READ : PB_E_NOENTRY;
            if (h.present) r = ref_.record(h);
            if (!ref_.fieldCountSound()) r.status = PB_E_READ;
            PB_STATUS st = 77;
            Entry *e = Api::get(book_, own ? nullptr : &caller_.entry, nullptr, nullptr, slot, &st);
            FUZZ_CHECK(st == r.status, "%s: get of slot %u: status %u, expected %u", what_.c_str(),
                       slot, st, r.status);
            FUZZ_CHECK((e != nullptr) == (r.status == PB_OK), "%s: get of slot %u: result %p",
                       what_.c_str(), slot, static_cast<void *>(e));
            if (e == nullptr) continue;
            expectEntry(e, r, h.index(), own, false, "get by slot");
            if (own) release(e);
            if (h.present && names_.size() < 4) names_.push_back(h);
            if (!own) withoutLinks(slot, r);
        }
    }

    // Get of a slot that reads into the caller's entry, once more without a
    // links array: refused with 17 when the record has links, the entry
    // left as it is.
    void withoutLinks(uint16_t slot, const Record &r) {
        Entry before = caller_.entry;
        caller_.entry.links = nullptr;
        PB_STATUS st = 77;
        Entry *e = Api::get(book_, &caller_.entry, nullptr, nullptr, slot, &st);
        const bool refused = r.links.size() != 0;
        FUZZ_CHECK(st == (refused ? PB_E_INVALID : PB_OK) && (e == nullptr) == refused,
                   "%s: get of slot %u without links: status %u", what_.c_str(), slot, st);
        if (refused) {
            FUZZ_CHECK(std::memcmp(&before, &caller_.entry, L::kHeadSize) == 0,
                       "%s: get of slot %u without links changed the entry", what_.c_str(), slot);
        }
        before.links = caller_.links.data();
        caller_.entry = before;
    }

    // Get by name and number of the names seen, as stored and in other
    // letter cases, and of a name too long for any field.
    // `count` of them from the `first`.
    void byNames(size_t first, size_t count) {
        std::vector<std::pair<Text, Text>> asked;
        for (const Head &h : names_) {
            asked.emplace_back(h.name(), h.number());
            asked.emplace_back(swapCase(h.name()), swapCase(h.number()));
        }
        asked.emplace_back(Text(33, Char('a')), Text());
        asked.emplace_back(Text(), Text());
        for (size_t q = first; q < asked.size() && q < first + count; ++q) {
            const auto &[name, number] = asked[q];
            PB_STATUS want = PB_E_NOTFOUND;
            Record r;
            uint16_t found = 0;
            for (uint32_t s = 0; s < capacity_; ++s) {
                const Head h = ref_.head(static_cast<uint16_t>(s), slots_);
                if (h.status != PB_OK) {
                    want = h.status;
                    break;
                }
                if (!h.present) continue;
                if (Ref::equalNoCase(h.name(), name) && Ref::equalNoCase(h.number(), number)) {
                    r = ref_.record(h);
                    want = r.status;
                    found = static_cast<uint16_t>(s);
                    break;
                }
            }
            if (!ref_.fieldCountSound()) want = PB_E_READ;
            {
                const bool own = q % 2 == 0;
                PB_STATUS st = 77;
                Entry *e = Api::get(book_, own ? nullptr : &caller_.entry, name.c_str(),
                                    number.c_str(), 0xFFFF, &st);
                FUZZ_CHECK(st == want, "%s: get by name: status %u, expected %u", what_.c_str(), st,
                           want);
                FUZZ_CHECK((e != nullptr) == (want == PB_OK), "%s: get by name: result",
                           what_.c_str());
                if (e == nullptr) continue;
                expectEntry(e, r, found, own, false, "get by name");
                if (own) release(e);
            }
        }
    }

    // `count` walks, from the `first` pattern on.
    void nameSearches(size_t first, size_t count) {
        std::vector<Text> patterns = {text("*"), text("?*"),      text("*A*"),    text("*e*"),
                                      Text(),    text("??????*"), text("*a*?*b*")};
        if (!names_.empty()) patterns.push_back(names_[0].name());
        for (size_t n = 0; n < count && n < patterns.size(); ++n) {
            const size_t k = (first + n) % patterns.size();
            const Text pattern = patterns[k];
            auto call = [&](Entry *e, int16_t *cursor, PB_STATUS *st) {
                Text buffer = pattern;  // lower-cased in place by the search
                return Api::find(book_, e, buffer.data(), cursor, st);
            };
            auto test = [&](const Head &h, uint16_t) { return Ref::nameMatches(h, pattern); };
            walk(call, test, k % 2 == 0);
        }
    }

    void wordSearches(size_t first, size_t count) {
        std::vector<std::vector<Text>> lists = {
            {}, {text("*")}, {text("*"), text("*")}, {text("b*"), text("b*")}, {text("?")}};
        if (!names_.empty()) {
            const Text lowered = Ref::lowered(names_[0].name());
            const size_t blank = lowered.find(Char(' '));
            lists.push_back({lowered.substr(blank == Text::npos ? 0 : blank + 1)});
        }
        for (size_t n = 0; n < count && n < lists.size(); ++n) {
            const size_t k = (first + n) % lists.size();
            const std::vector<Text> &list = lists[k];
            std::vector<const Char *> texts;
            for (const Text &t : list) texts.push_back(t.c_str());
            texts.push_back(nullptr);
            std::vector<const Char *const *> elements;
            for (const Char *const &t : texts) elements.push_back(&t);
            auto call = [&](Entry *e, int16_t *cursor, PB_STATUS *st) {
                return Api::findWords(book_, e, elements.data(), cursor, st);
            };
            auto test = [&](const Head &h, uint16_t slot) {
                return Ref::wordsMatch(h, slot, list);
            };
            walk(call, test, k % 2 == 1);
        }
    }

private:
    static Text text(const char *ascii) {
        Text t;
        for (; *ascii != 0; ++ascii) t.push_back(Char(*ascii));
        return t;
    }

    static Text swapCase(Text t) {
        for (Char &c : t) {
            if (c >= Char('a') && c <= Char('z')) {
                c = Char(c - 32);
            } else if (c >= Char('A') && c <= Char('Z')) {
                c = Char(c + 32);
            }
        }
        return t;
    }

    void release(Entry *e) {
        PB_STATUS st = 0;
        Api::freeEntry(book_, e, &st);
        FUZZ_CHECK(st == 0, "%s: release of an entry the library made: %u", what_.c_str(), st);
    }

    // The entry holds the record: its head (with `index`), an individual's
    // fields with their NULs, the links. An own entry of get has fields only
    // for an individual; one of a search always has them.
    void expectEntry(const Entry *e, const Record &r, uint16_t index, bool own, bool search,
                     const char *call) {
        FUZZ_CHECK(e->index == index, "%s: %s: index %u, expected %u", what_.c_str(), call,
                   e->index, index);
        FUZZ_CHECK(std::memcmp(reinterpret_cast<const uint8_t *>(e) + 2, r.head.bytes.data() + 2,
                               L::kHeadSize - 2) == 0,
                   "%s: %s: the head differs from the stored one", what_.c_str(), call);
        const bool individual = r.head.entryType() == PBE_INDIVIDUAL;
        if (own) {
            FUZZ_CHECK((e->fields != nullptr) == (individual || search),
                       "%s: %s: an own entry's fields array", what_.c_str(), call);
            FUZZ_CHECK(e->links != nullptr, "%s: %s: an own entry's links array", what_.c_str(),
                       call);
        }
        if (individual) {
            for (size_t i = 0; i < r.fields.size(); ++i) {
                const Text &f = r.fields[i];
                FUZZ_CHECK(std::memcmp(e->fields[i], f.c_str(), (f.size() + 1) * sizeof(Char)) == 0,
                           "%s: %s: field %zu differs", what_.c_str(), call, i);
            }
        }
        for (size_t k = 0; k < r.links.size(); ++k) {
            FUZZ_CHECK(e->links[k] == r.links[k], "%s: %s: link %zu is %u, expected %u",
                       what_.c_str(), call, k, e->links[k], r.links[k]);
        }
    }

    // The first slot from `from` whose head is read and passes the test, or
    // capacity.
    template <class Test>
    uint32_t nextMatch(uint32_t from, Test &test, Head *head) {
        for (uint32_t s = from; s < capacity_; ++s) {
            *head = ref_.head(static_cast<uint16_t>(s), slots_);
            if (head->present && test(*head, static_cast<uint16_t>(s))) return s;
        }
        return capacity_;
    }

    // A search walked from cursor -1 to its end, every call compared with
    // the reference: the hit, the status and the cursor left behind.
    template <class Call, class Test>
    void walk(Call &call, Test &test, bool own) {
        int16_t cursor = -1;
        uint32_t from = 0;
        for (uint32_t calls = 0;; ++calls) {
            FUZZ_CHECK(calls <= capacity_, "%s: a search walk does not end", what_.c_str());
            Head h;
            const uint32_t hit = nextMatch(from, test, &h);
            PB_STATUS want;
            int32_t wantCursor;
            Record r;
            if (!ref_.fieldCountSound()) {
                want = PB_E_READ;
                wantCursor = cursor;
            } else if (hit == capacity_) {
                want = PB_E_NOTFOUND;
                wantCursor = capacity_;
            } else {
                r = ref_.record(h);
                if (r.status != PB_OK) {
                    want = r.status;
                    wantCursor = hit;
                } else {
                    Head after;
                    const uint32_t next = nextMatch(hit + 1, test, &after);
                    want = next == capacity_ ? PB_S_LASTMATCH : PB_OK;
                    wantCursor = next == capacity_ ? -1 : int32_t(next);
                }
            }
            PB_STATUS st = 77;
            const int16_t before = cursor;
            Entry *e = call(own ? nullptr : &caller_.entry, &cursor, &st);
            FUZZ_CHECK(st == want && cursor == wantCursor,
                       "%s: search from %d: status %u cursor %d, expected %u cursor %d",
                       what_.c_str(), before, st, cursor, want, wantCursor);
            const bool hitWanted = want == PB_OK || want == PB_S_LASTMATCH;
            FUZZ_CHECK((e != nullptr) == hitWanted, "%s: search from %d: result", what_.c_str(),
                       before);
            if (e != nullptr) {
                expectEntry(e, r, h.index(), own, true, "search");
                if (own) release(e);
            }
            if (want != PB_OK) return;
            from = uint32_t(cursor);
        }
    }

    typename L::Book *book_;
    Ref ref_;
    uint16_t capacity_;
    CallerEntry<L> caller_;
    std::vector<uint32_t> window_;
    uint32_t slots_ = 0;
    std::string what_;
    std::vector<Head> names_;
};

pb::fuzz::ScratchFile &scratch() {
    static pb::fuzz::ScratchFile file("book");
    return file;
}

template <class L>
void readAs(const Bytes &image) {
    using Api = pb::test::Api<L>;
    typename L::Book book;
    std::memset(&book, 0x5A, sizeof book);
    PB_STATUS st = 77;
    typename L::Book *pb =
        Api::open(&book, Api::pathOf(scratch().path(), scratch().widePath()), false, &st);
    ReferenceBook<L> ref(image);
    const PB_STATUS opens = ref.openStatus();
    if (opens != PB_OK) {
        FUZZ_CHECK(pb == nullptr && st == opens && book.file == -1,
                   "%s open of %zu bytes: status %u, expected %u", Api::kName, image.size(), st,
                   opens);
        return;
    }
    FUZZ_CHECK(pb == &book && st == PB_OK, "%s open: status %u", Api::kName, st);
    FUZZ_CHECK(std::memcmp(&book.header, image.data(), L::kHeaderSize) == 0,
               "%s open: the header copy differs from the file", Api::kName);
    FUZZ_CHECK(book.cache == nullptr && book.cacheBytes == 0 && book.cacheFirst == 0 &&
                   book.isVersion2 == ref.isVersion2(),
               "%s open: window or version flag", Api::kName);

    // Three rounds: no window; the whole index; and one more size chosen by
    // the input, so that over a run every size is used. Without a window (or
    // with one of a single slot) every lookup costs a positioning and a read,
    // so those rounds make only the gets by slot: the scans of get by name
    // and of the searches do not depend on the window, only the lookups do,
    // and get by slot makes every lookup there is.
    size_t hash = 0;
    for (uint8_t b : image) hash = hash * 31 + b;
    Reader<L> reader(pb, image);
    reader.useWindow(0);
    reader.refusals();
    reader.everySlot(true);

    // A window that cannot be filled is read again by every lookup: such a
    // round, too, makes only the gets by slot.
    reader.useWindow(4u * ref.capacity());
    reader.everySlot(false);
    if (reader.windowFills()) {
        reader.byNames(0, 100);
        reader.nameSearches(0, 100);
        reader.wordSearches(0, 100);
    }

    const uint32_t bytes = kWindowBytes[1 + hash % (std::size(kWindowBytes) - 1)];
    reader.useWindow(bytes);
    reader.everySlot(hash % 2 == 0);
    if (bytes / 4 > 1 && reader.windowFills()) {
        reader.wordSearches(hash % 5, 1);
        reader.byNames(hash % 3, 2);
        reader.nameSearches(hash % 5, 2);
    }
    closeBook(pb);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The wide get sets the user's locale; set it once here so every input
    // is read under the same one, and the reference's case folding with it.
    std::setlocale(LC_ALL, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes image(data, data + size);
    scratch().write(image);
    readAs<pb::Narrow>(image);
    readAs<pb::Wide>(image);
    FUZZ_CHECK(scratch().read() == image, "a reading call changed the file");
    return 0;
}
