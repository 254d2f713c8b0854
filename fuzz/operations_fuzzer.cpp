// The input is a starting file and a run of operations with their arguments
// (operations_input.h). The file is opened read-write by its family and the
// operations are made one by one through the exports, as a host makes them.
//
// Every call must answer with a status that its operation defines, for its
// result. When the starting file is sound (the independent invariant check
// finds nothing), it must stay so after every operation; every entry that the
// operation was not asked to touch must read back as before; a call that is
// refused for its arguments or its entry must leave the file byte for byte as
// it was, and so must every reading call; and the handle's header copy must
// equal the file's header (packedWord aside, which the handle may
// hold as 0 alone).
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "entry_builder.h"
#include "fuzz_check.h"
#include "operations_input.h"
#include "reference_book.h"
#include "scratch_file.h"
#include "support/book_api.h"
#include "support/files.h"
#include "support/invariants.h"

namespace {

using pb::fuzz::Bytes;
using pb::fuzz::InputReader;
using pb::fuzz::Op;
using pb::fuzz::Operation;
using pb::fuzz::ReferenceBook;
using pb::test::closeBook;

constexpr size_t kMaxOperations = 200;

using Codes = std::initializer_list<PB_STATUS>;

bool among(PB_STATUS st, Codes codes) {
    for (PB_STATUS c : codes) {
        if (c == st) return true;
    }
    return false;
}

// What each writing operation may answer, by result (the codes that each
// operation can set; a group added with members passes add-to-group's codes on, remove passes
// remove-from-group's, modify passes get's from its mark step).
struct Answers {
    Codes success;
    Codes failure;
    Codes unchanged;  // failures after which the file is as it was
};

const Answers kAdd{{0}, {1, 2, 4, 5, 13, 16, 17, 18, 19, 22, 23, 24, 25, 28}, {16, 17, 18, 28}};
const Answers kRemove{{0, 1, 5}, {1, 2, 4, 5, 13, 23, 24, 26, 27, 28}, {2, 28}};
const Answers kModify{{0, 1, 5}, {1, 2, 4, 5, 13, 17, 18, 19, 28}, {13, 17, 18, 28}};
const Answers kAddToGroup{{0}, {1, 2, 4, 5, 13, 19, 22, 23, 24, 25, 28}, {13, 22, 23, 24, 25, 28}};
const Answers kRemoveFromGroup{
    {0, 1, 5}, {1, 2, 4, 5, 13, 23, 24, 26, 27, 28}, {13, 23, 24, 26, 27, 28}};

pb::fuzz::ScratchFile &scratch() {
    static pb::fuzz::ScratchFile file("book");
    return file;
}

pb::fuzz::ScratchFile &scratchLarge() {
    static pb::fuzz::ScratchFile file("book.qdb2");
    return file;
}

template <class L>
class Run {
public:
    using Api = pb::test::Api<L>;
    using Char = typename L::Char;
    using Entry = typename L::Entry;
    using Ref = ReferenceBook<L>;
    using Text = typename Ref::Text;
    using Builder = pb::fuzz::EntryBuilder<L>;

    // An empty starting file stands for a phonebook that create makes
    // (of 2500 slots with `large`), so that short inputs reach long runs of
    // operations on a sound file.
    Run(const Bytes &given, bool large) {
        Bytes start = given;
        if (start.empty()) {
            PB_STATUS st = 77;
            pb::fuzz::ScratchFile &f = large ? scratchLarge() : scratch();
            f.remove();
            typename L::Book *made = Api::create(nullptr, Api::pathOf(f.path(), f.widePath()), &st);
            FUZZ_CHECK(made != nullptr, "%s create failed with %u", Api::kName, st);
            closeBook(made);
            std::free(made);
            start = f.read();
        }
        scratch().write(start);
        const bool wide = L::kUnitBytes == 2;
        PB_STATUS st = 77;
        book_ =
            Api::open(&handle_, Api::pathOf(scratch().path(), scratch().widePath()), false, &st);
        sound_ = book_ != nullptr && pb::test::invariantViolations(start, wide).empty();
        if (sound_) file_ = start;
        marksSound_ = sound_ && pb::test::groupMarkViolations(start, wide).empty();
    }

    ~Run() {
        if (book_ != nullptr) closeBook(book_);
    }

    bool opened() const { return book_ != nullptr; }

    void operation(const Operation &o) {
        const Bytes &before = file_;
        std::set<uint16_t> touched;
        if (sound_) touched = touchedBy(o, before);
        PB_STATUS st = 77;
        int32_t result = 1;
        const Answers *answers = nullptr;
        switch (o.op) {
            case Op::AddIndividual: {
                Builder b(book_->header.fieldCount);
                std::vector<Text> fields;
                for (size_t i = 2; i < o.texts.size(); ++i) fields.push_back(text(o.texts[i]));
                result = Api::add(
                    book_, b.individual(text(o.texts[0]), text(o.texts[1]), mark(o.mark), fields),
                    &st);
                answers = &kAdd;
                break;
            }
            case Op::AddGroup: {
                Builder b(book_->header.fieldCount);
                result = Api::add(book_, b.group(text(o.texts[0]), mark(o.mark), o.slots), &st);
                answers = &kAdd;
                break;
            }
            case Op::Remove:
                result = Api::remove(book_, static_cast<int16_t>(o.slots[0]), &st);
                answers = &kRemove;
                break;
            case Op::Modify:
                result = modify(o, &st);
                answers = &kModify;
                break;
            case Op::AddToGroup:
                result = Api::addToGroup(book_, o.slots[0], o.slots[1], &st);
                answers = &kAddToGroup;
                break;
            case Op::RemoveFromGroup:
                result = Api::removeFromGroup(book_, static_cast<int16_t>(o.slots[0]),
                                              static_cast<int16_t>(o.slots[1]), &st);
                answers = &kRemoveFromGroup;
                break;
            case Op::FindByName: {
                const Text pattern = text(o.texts[0]);
                walk([&](int16_t *cursor, PB_STATUS *s) {
                    Text buffer = pattern;
                    return Api::find(book_, nullptr, buffer.data(), cursor, s);
                });
                break;
            }
            case Op::FindByWords: {
                std::vector<Text> patterns;
                for (const std::string &p : o.texts) patterns.push_back(text(p));
                std::vector<const Char *> texts;
                for (const Text &p : patterns) texts.push_back(p.c_str());
                texts.push_back(nullptr);
                std::vector<const Char *const *> list;
                for (const Char *const &t : texts) list.push_back(&t);
                walk([&](int16_t *cursor, PB_STATUS *s) {
                    return Api::findWords(book_, nullptr, list.data(), cursor, s);
                });
                break;
            }
            case Op::Window:
                window_.assign(o.window / 4 + 1, 0);
                book_->cache = o.window == 0 ? nullptr : window_.data();
                book_->cacheBytes = o.window;
                book_->cacheFirst = 0xFFFF;  // covers no slot: the first lookup fills it
                break;
            case Op::Get:
                get(o.slots[0], nullptr, nullptr);
                break;
            case Op::GetByName: {
                const Text name = text(o.texts[0]);
                const Text number = text(o.texts[1]);
                get(0xFFFF, name.c_str(), number.c_str());
                break;
            }
            case Op::Reopen: {
                closeBook(book_);
                book_ = Api::open(&handle_, Api::pathOf(scratch().path(), scratch().widePath()),
                                  false, &st);
                FUZZ_CHECK(book_ != nullptr, "%s: reopening failed with %u", Api::kName, st);
                break;
            }
            case Op::kCount:
                break;
        }
        if (answers != nullptr) {
            FUZZ_CHECK(result == 0 || result == 1, "%s op %d: result %d", Api::kName, int(o.op),
                       result);
            FUZZ_CHECK(among(st, result == 1 ? answers->success : answers->failure),
                       "%s op %d: result %d with status %u, which it does not define", Api::kName,
                       int(o.op), result, st);
        }
        if (!sound_) return;

        // A sound file of these sizes meets no failing positioning, read,
        // write or allocation, so no call may report one (remove reports 2
        // for a free slot) - unless the host's window reaches past the end of
        // the file, whose refill then fails with 5.
        if (windowReadable(before.size())) {
            FUZZ_CHECK(!among(st, {1, 4, 5, 19}) && (st != 2 || o.op == Op::Remove),
                       "%s op %d: status %u on a sound file", Api::kName, int(o.op), st);
        }
        Bytes after = scratch().read();
        const bool wide = L::kUnitBytes == 2;
        const auto violations = pb::test::invariantViolations(after, wide);
        FUZZ_CHECK(violations.empty(), "%s op %d (result %d, status %u) broke the file: %s",
                   Api::kName, int(o.op), result, st, pb::test::joined(violations).c_str());
        if (marksSound_) {
            const auto marks = pb::test::groupMarkViolations(after, wide);
            FUZZ_CHECK(marks.empty(), "%s op %d broke the group mark rule: %s", Api::kName,
                       int(o.op), pb::test::joined(marks).c_str());
        }
        // The handle's header is the file's, except that packedWord may be 0
        // in the handle alone (remove-from-group clears it before it can
        // fail; a modify that keeps the length does not write it).
        const auto *header = reinterpret_cast<const uint8_t *>(&book_->header);
        FUZZ_CHECK(std::memcmp(header, after.data(), 6) == 0 &&
                       std::memcmp(header + 8, after.data() + 8, L::kHeaderSize - 8) == 0 &&
                       (book_->header.packedWord == 0 ||
                        book_->header.packedWord == (after[6] | after[7] << 8)),
                   "%s op %d: the handle's header differs from the file's", Api::kName, int(o.op));
        const bool refused = answers != nullptr && result == 0 && among(st, answers->unchanged);
        if (answers == nullptr || refused) {
            FUZZ_CHECK(after == before, "%s op %d (status %u) changed the file", Api::kName,
                       int(o.op), st);
        }
        untouchedStay(before, after, touched, o);
        file_.swap(after);  // the next operation's file before it
    }

private:
    static Text text(const std::string &bytes) { return Builder::text(bytes); }

    // Whether every refill of the window, up to the one of the last slot,
    // lies inside a file of `size` bytes.
    bool windowReadable(size_t size) const {
        const uint64_t n = book_->cache == nullptr ? 0 : book_->cacheBytes / 4;
        if (n == 0) return true;
        const uint64_t capacity = pb::capacityOf<L>(*book_);
        const uint64_t slots = n * ((capacity + n - 1) / n);
        return L::kHeaderSize + 4 * slots <= size;
    }

    // Marks are 0 or 1 unless the input sets the top bit, which gives the
    // byte as it is; the group mark rule is then no longer checked.
    uint8_t mark(uint8_t byte) {
        if (byte & 0x80) {
            marksSound_ = false;
            return byte;
        }
        return byte & 1;
    }

    // Modify of the entry read from the first slot, changed as the bits
    // say, written to the first slot or the second. When nothing can be read
    // there, an individual built from nothing is given instead.
    int32_t modify(const Operation &o, PB_STATUS *st) {
        PB_STATUS got = 0;
        Entry *e = Api::get(book_, nullptr, nullptr, nullptr, o.slots[0], &got);
        Builder built(book_->header.fieldCount);
        Entry *entry = e != nullptr ? e : built.individual(text("x"), text("1"), 1, {});
        size_t t = 0;
        if (o.bits & pb::fuzz::kNewName)
            Builder::put(entry->name, pb::kNameUnits, text(o.texts[t++]));
        if (o.bits & pb::fuzz::kNewNumber) {
            Builder::put(entry->number, pb::kNumberUnits, text(o.texts[t++]));
        }
        if (o.bits & pb::fuzz::kFlipMark) entry->mark = static_cast<uint8_t>(entry->mark ^ 1);
        if ((o.bits & pb::fuzz::kNewField) && entry->fields != nullptr &&
            book_->header.fieldCount != 0) {
            Builder::put(entry->fields[o.index % book_->header.fieldCount], pb::kFieldUnits,
                         text(o.texts[t++]));
        }
        // What the release reads of an own entry, as get made it.
        const uint16_t links = entry->linkCount;
        const uint8_t type = entry->entryType;
        if (o.bits & pb::fuzz::kNewType) entry->entryType = o.mark;
        if ((o.bits & pb::fuzz::kDropLink) && entry->linkCount > 0) --entry->linkCount;
        if ((o.bits & pb::fuzz::kNewLink) && entry->linkCount > 0) {
            entry->links[o.linkIndex % entry->linkCount] = o.slots[2];
        }
        const uint16_t slot = (o.bits & pb::fuzz::kOtherSlot) ? o.slots[1] : o.slots[0];
        const int32_t result = Api::modify(book_, static_cast<int16_t>(slot), entry, st);
        if (e != nullptr) {
            e->linkCount = links;
            e->entryType = type;
            PB_STATUS ignored = 0;
            Api::freeEntry(book_, e, &ignored);
        }
        return result;
    }

    void get(uint16_t slot, const Char *name, const Char *number) {
        PB_STATUS st = 77;
        Entry *e = Api::get(book_, nullptr, name, number, slot, &st);
        if (e != nullptr) {
            FUZZ_CHECK(st == 0, "%s get: an entry with status %u", Api::kName, st);
            PB_STATUS released = 0;
            Api::freeEntry(book_, e, &released);
            FUZZ_CHECK(released == 0, "%s: release of an entry from get: %u", Api::kName, released);
        } else {
            FUZZ_CHECK(among(st, {1, 2, 5, 13, 14, 28}), "%s get: null with status %u", Api::kName,
                       st);
        }
    }

    // A search walked from cursor -1 to its end: each call gives an entry
    // with 0 (the cursor on the next match, further on) or 15 (cursor -1),
    // or null with 14 (cursor at capacity), 2 or 5.
    template <class Call>
    void walk(Call call) {
        const int32_t capacity = pb::capacityOf<L>(*book_);
        int16_t cursor = -1;
        int32_t last = -1;
        for (int32_t calls = 0;; ++calls) {
            FUZZ_CHECK(calls <= capacity, "%s: a search walk does not end", Api::kName);
            PB_STATUS st = 77;
            Entry *e = call(&cursor, &st);
            if (e != nullptr) {
                PB_STATUS released = 0;
                Api::freeEntry(book_, e, &released);
                FUZZ_CHECK(released == 0, "%s: release of a search's entry: %u", Api::kName,
                           released);
            }
            if (st == PB_OK) {
                FUZZ_CHECK(e != nullptr && cursor > last && cursor < capacity,
                           "%s search: status 0 with cursor %d after %d", Api::kName, cursor, last);
                last = cursor;
                continue;
            }
            if (st == PB_S_LASTMATCH) {
                FUZZ_CHECK(e != nullptr && cursor == -1, "%s search: 15 with cursor %d", Api::kName,
                           cursor);
            } else if (st == PB_E_NOTFOUND) {
                FUZZ_CHECK(e == nullptr && cursor == capacity, "%s search: 14 with cursor %d",
                           Api::kName, cursor);
            } else {
                FUZZ_CHECK(e == nullptr && among(st, {2, 5, 28}), "%s search: status %u",
                           Api::kName, st);
            }
            return;
        }
    }

    // The slots whose entries an operation may change: its own slots and
    // the slots linked to them (a group's members, an individual's groups,
    // whose marks follow it).
    std::set<uint16_t> touchedBy(const Operation &o, const Bytes &image) {
        Ref ref(image);
        std::set<uint16_t> out;
        auto withLinks = [&](uint16_t slot) {
            out.insert(slot);
            if (slot >= ref.capacity()) return;
            const auto h = ref.head(slot, 0);
            if (!h.present) return;
            const auto r = ref.record(h);
            out.insert(r.links.begin(), r.links.end());
        };
        switch (o.op) {
            case Op::AddIndividual:
            case Op::AddGroup: {
                for (uint32_t s = 0; s < ref.capacity(); ++s) {
                    if (!ref.head(static_cast<uint16_t>(s), 0).present) {
                        out.insert(static_cast<uint16_t>(s));
                        break;
                    }
                }
                out.insert(o.slots.begin(), o.slots.end());
                break;
            }
            case Op::Remove:
                withLinks(o.slots[0]);
                break;
            case Op::Modify:
                withLinks((o.bits & pb::fuzz::kOtherSlot) ? o.slots[1] : o.slots[0]);
                break;
            case Op::AddToGroup:
            case Op::RemoveFromGroup:
                out.insert(o.slots[0]);
                out.insert(o.slots[1]);
                break;
            default:
                break;
        }
        return out;
    }

    // Every entry outside `touched` reads back as before: the same head
    // (wherever its record now lies), fields and links.
    void untouchedStay(const Bytes &before, const Bytes &after, const std::set<uint16_t> &touched,
                       const Operation &o) {
        Ref was(before), is(after);
        for (uint32_t s = 0; s < was.capacity(); ++s) {
            const auto slot = static_cast<uint16_t>(s);
            if (touched.count(slot) != 0) continue;
            const auto a = was.head(slot, 0);
            const auto b = is.head(slot, 0);
            FUZZ_CHECK(a.present == b.present, "%s op %d: slot %u came or went", Api::kName,
                       int(o.op), slot);
            if (!a.present) continue;
            const auto ra = was.record(a);
            const auto rb = is.record(b);
            FUZZ_CHECK(std::memcmp(a.bytes.data(), b.bytes.data(), L::kHeadSize) == 0 &&
                           ra.fields == rb.fields && ra.links == rb.links,
                       "%s op %d: slot %u, which the operation was not asked to touch, changed",
                       Api::kName, int(o.op), slot);
        }
    }

    typename L::Book handle_{};
    typename L::Book *book_ = nullptr;
    std::vector<uint32_t> window_;
    bool sound_ = false;
    // While sound_: the file as the last operation left it (nothing else
    // writes it between operations).
    Bytes file_;
    bool marksSound_ = false;
};

template <class L>
void runAs(const Bytes &start, bool large, InputReader &in) {
    Run<L> run(start, large);
    if (!run.opened()) return;
    for (size_t n = 0; n < kMaxOperations && !in.done(); ++n) run.operation(in.operation());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::setlocale(LC_ALL, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputReader in(data, size);
    const uint8_t flags = in.byte();
    const bool wide = (flags & 1) != 0;
    const bool large = (flags & 2) != 0;
    const Bytes start = in.bytes(in.u16());
    if (wide) {
        runAs<pb::Wide>(start, large, in);
    } else {
        runAs<pb::Narrow>(start, large, in);
    }
    return 0;
}
