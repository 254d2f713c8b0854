// The input is a starting file and a run of operations with their arguments
// (operations_input.h). The file is opened read-write by its family and the
// operations are made one by one through the exports, as a host makes them.
// The library runs over the tests' fault-injecting file roles and heap, which
// fail the call an input asks for and say where every write landed.
//
// Every call must answer with a status that its operation defines, for its
// result, and every write it makes must land in bytes that it owns
// (write_owners.h), whatever the file holds. While the file is sound (the
// independent invariant check finds nothing), the handle agrees with it and
// the host's window holds the file's values: it must stay so after every
// operation; every entry that the operation was not asked to touch must read
// back as before; a call that is refused for its arguments or its entry must
// leave the file byte for byte as it was, and so must every reading call and
// every call on a read-only handle; an add finds the phonebook full (PB_E_FULL)
// exactly when every slot is in use; the handle's header copy must equal the
// file's header (packedWord aside, which the handle may hold as 0 alone); and
// an entry read into the caller's buffers must be the stored one.
//
// When the input fails one call of the operation: the call fails (a failed
// mark read lets it succeed with that read's PB_E_SEEK or PB_E_READ) with
// the code of what failed, and on a sound file every record stays readable; what a failure
// may leave (a count one off, a link held on one side, a group's mark) ends
// the checks of soundness until the file is sound again. A window that the
// library filled never disagrees with the file, after a failure too.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "support/fault.h"
#include "support/files.h"
#include "support/invariants.h"
#include "write_owners.h"

namespace {

namespace fault = pb::fault;
using pb::fuzz::Bytes;
using pb::fuzz::FailKind;
using pb::fuzz::InputReader;
using pb::fuzz::Op;
using pb::fuzz::Operation;
using pb::fuzz::ReferenceBook;
using pb::test::closeBook;

constexpr size_t kMaxOperations = 200;
// A filled phonebook costs a scan of every record per check.
constexpr size_t kMaxOperationsFilled = 30;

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

// The codes of a call that fails because one call of `kind` failed under it
// (remove reports 2, modify and get by slot 13 for an entry they cannot read).
const Codes kBySeek{1, 19, 2, 13}, kByRead{5, 2, 13}, kByWrite{4}, kByAlloc{2, 13};

Codes failedBy(FailKind kind) {
    switch (kind) {
        case FailKind::Seek: return kBySeek;
        case FailKind::Read:
        case FailKind::ShortRead: return kByRead;
        case FailKind::Write:
        case FailKind::ShortWrite: return kByWrite;
        default: return kByAlloc;
    }
}

fault::Kind seamKind(FailKind kind) {
    switch (kind) {
        case FailKind::Seek: return fault::Kind::Seek;
        case FailKind::Read: return fault::Kind::Read;
        case FailKind::ShortRead: return fault::Kind::ShortRead;
        case FailKind::Write: return fault::Kind::Write;
        case FailKind::ShortWrite: return fault::Kind::ShortWrite;
        default: return fault::Kind::Alloc;
    }
}

// What a failure may leave in a sound file: a count one off, a link held on
// one side only or twice, a group's mark (checked apart). A record that can
// no longer be read is not among them, and neither is a second entry of the
// same name and number (a duplicate test fails on a slot it cannot read).
bool leftByFailure(const std::string &violation) {
    return violation.rfind("entryCount is ", 0) == 0 ||
           violation.find(", which does not link it back") != std::string::npos ||
           violation.find(" more than once") != std::string::npos;
}

// PHONEBK_FUZZ_VERBOSE set: each operation, its answer and its writes are
// printed, to read a finding by.
bool verbose() {
    static const bool on = std::getenv("PHONEBK_FUZZ_VERBOSE") != nullptr;
    return on;
}

uint16_t u16At(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t u32At(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

pb::fuzz::ScratchFile &scratch() {
    static pb::fuzz::ScratchFile file("book");
    return file;
}

pb::fuzz::ScratchFile &scratchLarge() {
    static pb::fuzz::ScratchFile file("book.qdb2");
    return file;
}

// Points every free slot of `image` but the last `leaveFree` at a new
// individual with empty fields, appended, and counts them in entryCount.
template <class L>
void fill(Bytes &image, unsigned leaveFree) {
    const uint32_t H = L::kHeaderSize;
    if (image.size() < H) return;
    const uint16_t fields = u16At(image, 8);
    if (fields > pb::kLabelCount) return;
    const uint32_t capacity = image[2] == 2 && image[3] == 2 ? 2500 : 1000;
    if (image.size() < H + 4 * capacity) image.resize(H + 4 * capacity, 0);
    std::vector<uint32_t> free;
    for (uint32_t s = 0; s < capacity; ++s) {
        if (u32At(image, H + 4 * s) == 0) free.push_back(s);
    }
    free.resize(free.size() > leaveFree ? free.size() - leaveFree : 0);
    auto put16 = [&](uint32_t o, uint32_t v) {
        image[o] = uint8_t(v);
        image[o + 1] = uint8_t(v >> 8);
    };
    uint32_t count = u16At(image, 4);
    for (uint32_t s : free) {
        const auto at = static_cast<uint32_t>(image.size());
        const uint32_t length = L::kHeadSize + fields * L::kUnitBytes;
        image.resize(image.size() + length, 0);
        put16(at, s);
        put16(at + 4, length);
        image[at + 6] = PBE_INDIVIDUAL;
        image[at + 7] = uint8_t(s & 1);
        const std::string name = "f" + std::to_string(s), number = std::to_string(s);
        for (size_t i = 0; i < name.size(); ++i)
            image[at + 8 + i * L::kUnitBytes] = uint8_t(name[i]);
        const uint32_t numberAt = 8 + 32 * L::kUnitBytes;
        for (size_t i = 0; i < number.size(); ++i) {
            image[at + numberAt + i * L::kUnitBytes] = uint8_t(number[i]);
        }
        put16(H + 4 * s, at & 0xFFFF);
        put16(H + 4 * s + 2, at >> 16);
        ++count;
    }
    put16(4, count);
}

// An entry in the caller's buffers, sized as the manual says a host sizes
// it: field buffers for every label a file can have and a links array of
// capacity - 1 links, in an allocation of exactly that size (so that a link
// written past it is a heap overflow the sanitizer sees).
template <class L>
struct CallerEntry {
    using Char = typename L::Char;
    typename L::Entry e{};
    std::vector<Char> store = std::vector<Char>(pb::kLabelCount * pb::kFieldUnits, Char(0));
    std::vector<Char *> fields = std::vector<Char *>(pb::kLabelCount, nullptr);
    std::vector<uint16_t> links;
    CallerEntry() {
        for (size_t i = 0; i < fields.size(); ++i) fields[i] = store.data() + i * pb::kFieldUnits;
        e.fields = fields.data();
    }
    // The entry for a book of `capacity` slots.
    typename L::Entry *sizedFor(uint16_t capacity) {
        if (links.size() != capacity - 1u) links = std::vector<uint16_t>(capacity - 1u, 0);
        e.links = links.data();
        return &e;
    }
};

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
    // operations on a sound file; `leaveFree` 0 to 3 fills it (fill()).
    Run(const Bytes &given, bool large, int leaveFree) {
        Bytes start = given;
        if (start.empty()) {
            PB_STATUS st = 77;
            pb::fuzz::ScratchFile &f = large ? scratchLarge() : scratch();
            f.remove();
            typename L::Book *made = Api::create(nullptr, Api::pathOf(f.path(), f.widePath()), &st);
            FUZZ_CHECK(made != nullptr, "%s create failed with %u", Api::kName, st);
            closeBook(made);
            pb::test::freeHandle(made);
            start = f.read();
        }
        if (leaveFree >= 0) fill<L>(start, static_cast<unsigned>(leaveFree));
        scratch().write(start);
        file_ = start;
        open(false);
        judge(file_);
    }

    ~Run() { close(); }

    bool opened() const { return book_ != nullptr; }
    bool filled() const { return file_.size() > 20000; }

    void operation(const Operation &o) {
        if (o.op == Op::Fail) {
            failKind_ = static_cast<FailKind>(o.index);
            failAt_ = uint64_t(o.first) + 1;
            return;
        }
        const Bytes &before = file_;
        const bool sound = sound_;
        const pb::fuzz::WindowView view = windowView();
        const bool wasReadOnly = readOnly_;
        fault::reset();
        PB_STATUS st = 77;
        int32_t result = 1;
        const Answers *answers = nullptr;
        std::vector<uint16_t> named;  // the slots the call works on, for the owners of bytes
        bool add = false;
        uint16_t inPlace = 0xFFFF;  // the slot a modify may rewrite in place
        switch (o.op) {
            case Op::AddIndividual: {
                Builder b(book_->header.fieldCount);
                std::vector<Text> fields;
                for (size_t i = 2; i < o.texts.size(); ++i) fields.push_back(text(o.texts[i]));
                Entry *e = b.individual(text(o.texts[0]), text(o.texts[1]), mark(o.mark), fields);
                arm();
                result = Api::add(book_, e, &st);
                answers = &kAdd;
                add = true;
                break;
            }
            case Op::AddGroup: {
                Builder b(book_->header.fieldCount);
                Entry *e = b.group(text(o.texts[0]), mark(o.mark), o.slots);
                arm();
                result = Api::add(book_, e, &st);
                answers = &kAdd;
                named = o.slots;
                add = true;
                break;
            }
            case Op::Remove:
                arm();
                result = Api::remove(book_, static_cast<int16_t>(o.slots[0]), &st);
                answers = &kRemove;
                named = {o.slots[0]};
                break;
            case Op::Modify:
                result = modify(o, &st, &named);
                answers = &kModify;
                inPlace = named.empty() ? 0xFFFF : named[0];
                break;
            case Op::AddToGroup:
                arm();
                result = Api::addToGroup(book_, o.slots[0], o.slots[1], &st);
                answers = &kAddToGroup;
                named = {o.slots[0], o.slots[1]};
                break;
            case Op::RemoveFromGroup:
                arm();
                result = Api::removeFromGroup(book_, static_cast<int16_t>(o.slots[0]),
                                              static_cast<int16_t>(o.slots[1]), &st);
                answers = &kRemoveFromGroup;
                named = {o.slots[0], o.slots[1]};
                break;
            case Op::FindByName: {
                const Text pattern = text(o.texts[0]);
                arm();
                walk(sound, [&](Entry *into, int16_t *cursor, PB_STATUS *s) {
                    Text buffer = pattern;
                    return Api::find(book_, into, buffer.data(), cursor, s);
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
                arm();
                walk(sound, [&](Entry *into, int16_t *cursor, PB_STATUS *s) {
                    return Api::findWords(book_, into, list.data(), cursor, s);
                });
                break;
            }
            case Op::Window:
                window_.assign(o.window / 4 + 1, 0);
                book_->cache = o.window == 0 ? nullptr : window_.data();
                book_->cacheBytes = o.window;
                book_->cacheFirst = 0xFFFF;  // covers no slot: the first lookup fills it
                lie_ = false;
                break;
            case Op::HostWindow: hostWindow(o); break;
            case Op::Get:
                arm();
                get(sound, o.slots[0], nullptr, nullptr);
                break;
            case Op::GetByName: {
                const Text name = text(o.texts[0]);
                const Text number = text(o.texts[1]);
                arm();
                get(sound, 0xFFFF, name.c_str(), number.c_str());
                break;
            }
            case Op::Reopen:
                close();
                arm();
                open((o.bits & 1) != 0, (o.bits & 2) != 0);
                if (book_ == nullptr) return;  // the run ends
                break;
            case Op::Create: create(o); break;
            case Op::Refusals: refusals(); break;
            case Op::SecondOpen: secondOpen((o.bits & 1) != 0); break;
            case Op::OtherPaths: otherPaths(); break;
            case Op::CallerEntries: callerEntries_ = !callerEntries_; break;
            case Op::Poke: poke(o); break;
            case Op::Fail:
            case Op::kCount: break;
        }
        const bool fired = fault::fired();
        const std::vector<fault::Landed> writes = fault::landed();
        if (verbose()) {
            std::fprintf(stderr, "op %d slots", int(o.op));
            for (uint16_t s : o.slots) std::fprintf(stderr, " %u", s);
            std::fprintf(stderr, ": result %d status %u%s; file %zu bytes, sound %d; writes",
                         result, st, fired ? " (failed call)" : "", before.size(), int(sound));
            for (const fault::Landed &w : writes) {
                std::fprintf(stderr, " %llu+%llu", static_cast<unsigned long long>(w.offset),
                             static_cast<unsigned long long>(w.bytes));
            }
            if (failAt_ != 0) {
                std::fprintf(stderr, "  failing %s %llu of:", fault::kindName(seamKind(failKind_)),
                             static_cast<unsigned long long>(failAt_));
                for (const fault::Call &c : fault::trace()) {
                    std::fprintf(stderr, " %s %lld", fault::kindName(c.kind),
                                 static_cast<long long>(c.arg));
                }
            }
            std::fputc('\n', stderr);
        }
        fault::reset();
        const FailKind kind = failKind_;
        failAt_ = 0;
        if (o.op == Op::Poke || o.op == Op::Create) {
            judge(file_);
            return;
        }

        if (answers != nullptr) {
            FUZZ_CHECK(result == 0 || result == 1, "%s op %d: result %d", Api::kName, int(o.op),
                       result);
            FUZZ_CHECK(among(st, result == 1 ? answers->success : answers->failure),
                       "%s op %d: result %d with status %u, which it does not define", Api::kName,
                       int(o.op), result, st);
            // A failed call may be passed over (a head that a duplicate test
            // or a scan cannot read; a mark read), but a call on a sound file
            // that reports a failure of the file or the heap reports the one
            // that happened (a damaged file, or a read-only handle, has
            // failures of its own).
            // No failure is passed over in silence: a duplicate test fails on
            // a slot it cannot read, and a mark read that fails is reported
            // to the end of the call.
            FUZZ_CHECK(!fired || !sound || wasReadOnly || st != PB_OK,
                       "%s op %d: a failed %s gave result %d with status 0", Api::kName, int(o.op),
                       fault::kindName(seamKind(kind)), result);
            if (fired && sound && !wasReadOnly && among(st, {1, 2, 4, 5, 13, 19})) {
                FUZZ_CHECK(among(st, failedBy(kind)) || (result == 1 && among(st, {1, 5})),
                           "%s op %d: a failed %s gave result %d with status %u", Api::kName,
                           int(o.op), fault::kindName(seamKind(kind)), result, st);
            }
        }
        if (o.op != Op::OtherPaths) {  // which writes files of its own
            writesOwned(o, before, view, named, add, writes, fired && kind == FailKind::ShortWrite);
        }

        Bytes after = scratch().read();
        windowAgrees(o, after);
        const bool wide = L::kUnitBytes == 2;
        std::vector<std::string> violations;
        if (sound) {
            // A sound file of these sizes meets no failing positioning, read,
            // write or allocation, so no call may report one (remove reports 2
            // for a free slot) - unless the host's window reaches past the end of
            // the file, whose refill then fails with 5.
            if (!fired && !wasReadOnly && windowReadable(before.size())) {
                FUZZ_CHECK(!among(st, {1, 4, 5, 19}) && (st != 2 || o.op == Op::Remove),
                           "%s op %d: status %u on a sound file", Api::kName, int(o.op), st);
            }
            if (add && !fired) {
                const bool full = u16At(before, 4) == pb::capacityOf<L>(*book_);
                FUZZ_CHECK(full == (result == 0 && st == PB_E_FULL),
                           "%s add: status %u with %u of %u slots in use", Api::kName, st,
                           u16At(before, 4), pb::capacityOf<L>(*book_));
            }
            // An unchanged file is as sound as it was.
            const bool changed = after != before;
            if (changed) violations = pb::test::invariantViolations(after, wide);
            for (const std::string &v : violations) {
                const bool modifiedInPlace =
                    kind == FailKind::ShortWrite && o.op == Op::Modify &&
                    v.rfind("slot " + std::to_string(inPlace) + " (", 0) == 0;
                FUZZ_CHECK(fired && (leftByFailure(v) || modifiedInPlace),
                           "%s op %d (result %d, status %u%s%s) broke the file: %s", Api::kName,
                           int(o.op), result, st, fired ? ", after a failed " : "",
                           fired ? fault::kindName(seamKind(kind)) : "",
                           pb::test::joined(violations).c_str());
            }
            if (marksSound_ && !fired && changed) {
                const auto marks = pb::test::groupMarkViolations(after, wide);
                FUZZ_CHECK(marks.empty(), "%s op %d broke the group mark rule: %s", Api::kName,
                           int(o.op), pb::test::joined(marks).c_str());
            }
            // The handle's header is the file's, except that packedWord may be 0
            // in the handle alone (remove-from-group clears it before it can
            // fail; a modify that keeps the length does not write it).
            if (!fired && !wasReadOnly) {
                FUZZ_CHECK(headerAgrees(after),
                           "%s op %d: the handle's header differs from the file's", Api::kName,
                           int(o.op));
            }
            const bool refused = answers != nullptr && result == 0 && among(st, answers->unchanged);
            if (answers == nullptr || refused || wasReadOnly) {
                FUZZ_CHECK(after == before, "%s op %d (status %u) changed the file", Api::kName,
                           int(o.op), st);
            }
            if (changed) {
                untouchedStay(before, after, touchedBy(o, before), o);
                judge(after, &violations);
            } else {
                judgeLie();
                sound_ = !lie_ && headerAgrees(after);
                marksSound_ = marksSound_ && sound_;
            }
        } else if (fired || !writes.empty() || after != before || o.op == Op::Reopen ||
                   o.op == Op::Window || o.op == Op::HostWindow) {
            judge(after);
        }                   // else nothing changed that soundness depends on
        file_.swap(after);  // the next operation's file before it
    }

private:
    static Text text(const std::string &bytes) { return Builder::text(bytes); }

    void close() {
        if (book_ == nullptr) return;
        closeBook(book_);
        if (book_ != &handle_) pb::test::freeHandle(book_);
        book_ = nullptr;
    }

    // Opens the file into the run's handle or one the library allocates.
    // An open that fails must say why: the failed call that the input asked
    // for (then the file is opened again), or a file that is no phonebook of
    // the family, which ends the run.
    void open(bool readOnly, bool allocated = false) {
        PB_STATUS st = 77;
        const auto &path = Api::pathOf(scratch().path(), scratch().widePath());
        book_ = Api::open(allocated ? nullptr : &handle_, path, readOnly, &st);
        const bool fired = fault::fired();
        fault::reset();
        if (book_ == nullptr && fired) {
            FUZZ_CHECK(among(st, {2, 5}) || (st == 1 && failKind_ == FailKind::Seek),
                       "%s open: a failed %s gave status %u", Api::kName,
                       fault::kindName(seamKind(failKind_)), st);
            book_ = Api::open(&handle_, path, readOnly, &st);
        }
        if (book_ == nullptr) {
            const PB_STATUS expected = Ref(file_).openStatus();
            FUZZ_CHECK(expected != PB_OK && st == expected, "%s open: status %u, expected %u",
                       Api::kName, st, expected);
        } else {
            FUZZ_CHECK(st == PB_OK, "%s open: a handle with status %u", Api::kName, st);
        }
        readOnly_ = readOnly;
        lie_ = false;
        writes_ = !readOnly;
        deniesWriters_ = (L::kUnitBytes == 1) != readOnly;  // the sharing table
    }

    // Create over the file (refused with PB_E_EXISTS, the file kept), or of a
    // new file: a handle on a sound empty phonebook, or, when a call the input
    // asked for fails, PB_E_NOMEM, PB_E_OPEN or PB_E_WRITE with no file left
    // behind; the file is then made again.
    void create(const Operation &o) {
        close();
        const bool over = (o.bits & 1) != 0;
        if (!over) scratch().remove();
        const auto &path = Api::pathOf(scratch().path(), scratch().widePath());
        PB_STATUS st = 77;
        arm();
        book_ = Api::create((o.bits & 2) != 0 ? nullptr : &handle_, path, &st);
        const bool fired = fault::fired();
        fault::reset();
        if (over) {
            FUZZ_CHECK(book_ == nullptr && st == PB_E_EXISTS && scratch().read() == file_,
                       "%s create over a file: status %u", Api::kName, st);
            open(false);
            return;
        }
        if (book_ == nullptr) {
            const bool left = std::filesystem::exists(scratch().path());
            FUZZ_CHECK(fired && among(st, {2, 3, 4}) && !left, "%s create: status %u, file left %d",
                       Api::kName, st, int(left));
            book_ = Api::create(&handle_, path, &st);
        }
        FUZZ_CHECK(book_ != nullptr && st == PB_OK, "%s create: status %u", Api::kName, st);
        file_ = scratch().read();
        const bool wide = L::kUnitBytes == 2;
        FUZZ_CHECK(pb::test::invariantViolations(file_, wide).empty() && u16At(file_, 4) == 0 &&
                       file_.size() == L::kHeaderSize + 4u * pb::kSmallCapacity,
                   "%s create: not an empty phonebook of %zu bytes", Api::kName, file_.size());
        readOnly_ = false;
        lie_ = false;
        writes_ = deniesWriters_ = true;  // a handle that create made
    }

    // A second open of the file succeeds exactly when the sharing of the
    // two opens allows it (one writes while the other denies writers: 3);
    // it reads what the first sees, and closing it leaves the first alone.
    void secondOpen(bool readOnly) {
        const bool writes = !readOnly;
        const bool denies = (L::kUnitBytes == 1) != readOnly;
        const bool refused = (writes && deniesWriters_) || (denies && writes_);
        typename L::Book other{};
        PB_STATUS st = 77;
        typename L::Book *b =
            Api::open(&other, Api::pathOf(scratch().path(), scratch().widePath()), readOnly, &st);
        FUZZ_CHECK((b == nullptr) == refused && st == (refused ? PB_E_OPEN : PB_OK),
                   "%s: a second open (read-only %d) beside one that writes %d and denies "
                   "writers %d: status %u",
                   Api::kName, int(readOnly), int(writes_), int(deniesWriters_), st);
        if (b == nullptr) return;
        PB_STATUS mine = 77, theirs = 77;
        Entry *e = Api::get(b, nullptr, nullptr, nullptr, 0, &theirs);
        if (e != nullptr) Api::freeEntry(b, e, &st);
        closeBook(b);
        e = Api::get(book_, nullptr, nullptr, nullptr, 0, &mine);
        if (e != nullptr) Api::freeEntry(book_, e, &st);
        // (A window reaching past the end of the file fails where no window
        // reads.)
        FUZZ_CHECK(!sound_ || lie_ || !windowReadable(file_.size()) || mine == theirs,
                   "%s: slot 0 reads %u through the first handle, %u through the second",
                   Api::kName, mine, theirs);
    }

    // Create and open at a path of characters of two, three and four UTF-8
    // bytes (the wide family converts it), and, for the wide family, at
    // paths that have no UTF-8 form (a lone surrogate) or are too long:
    // those name no file (create 3, open 10) and leave nothing behind.
    void otherPaths() {
        using Path = typename Api::Str;
        const std::string narrowName = scratch().path() + "-\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
        Path name = Api::pathOf(narrowName, scratch().widePath());
        if constexpr (L::kUnitBytes == 2) {
            name += {PB_WCHAR('-'), PB_WCHAR(0xE9), PB_WCHAR(0x20AC), PB_WCHAR(0xD834),
                     PB_WCHAR(0xDD1E)};
        }
        PB_STATUS st = 77;
        typename L::Book made{};
        FUZZ_CHECK(Api::create(&made, name, &st) == &made && st == PB_OK, "%s create at %s: %u",
                   Api::kName, narrowName.c_str(), st);
        closeBook(&made);
        FUZZ_CHECK(std::filesystem::exists(narrowName), "%s: no file at %s", Api::kName,
                   narrowName.c_str());
        FUZZ_CHECK(Api::open(&made, name, true, &st) == &made && st == PB_OK, "%s open at %s: %u",
                   Api::kName, narrowName.c_str(), st);
        closeBook(&made);
        std::filesystem::remove(narrowName);
        if constexpr (L::kUnitBytes == 2) {
            const Path base = scratch().widePath();
            const Path none[] = {base + PB_WCHAR(0xD834), base + PB_WCHAR(0xDD1E) + PB_WCHAR('x'),
                                 base + Path(5000, PB_WCHAR('x'))};
            for (const Path &p : none) {
                FUZZ_CHECK(Api::create(&made, p, &st) == nullptr && st == PB_E_OPEN,
                           "wide create at a path with no UTF-8 form: %u", st);
                FUZZ_CHECK(Api::open(&made, p, false, &st) == nullptr && st == PB_E_NOFILE,
                           "wide open at a path with no UTF-8 form: %u", st);
            }
        }
    }

    // Every call with a null handle, entry, pattern or path, or a slot or
    // cursor out of range, is refused with 28.
    void refusals() {
        const int16_t top = static_cast<int16_t>(pb::capacityOf<L>(*book_));
        Builder b(book_->header.fieldCount);
        Entry *e = b.individual(text("R"), text("1"), 1, {});
        Char pattern[2] = {Char('*'), 0};
        const Char *const words[] = {pattern, nullptr};
        const Char *const *list[] = {&words[0], &words[1]};
        int16_t cursor = -1, low = -2, high = top;
        std::vector<std::pair<const char *, PB_STATUS>> got;
        auto call = [&](const char *what, auto f) {
            PB_STATUS st = 77;
            const bool nothing = !f(&st);
            got.emplace_back(what, nothing ? st : 0);
        };
        call("add", [&](PB_STATUS *st) { return Api::add(nullptr, e, st); });
        call("add of no entry", [&](PB_STATUS *st) { return Api::add(book_, nullptr, st); });
        call("remove", [&](PB_STATUS *st) { return Api::remove(nullptr, 0, st); });
        call("remove -1", [&](PB_STATUS *st) { return Api::remove(book_, -1, st); });
        call("remove of capacity", [&](PB_STATUS *st) { return Api::remove(book_, top, st); });
        call("modify", [&](PB_STATUS *st) { return Api::modify(nullptr, 0, e, st); });
        call("modify of no entry",
             [&](PB_STATUS *st) { return Api::modify(book_, 0, nullptr, st); });
        call("modify -1", [&](PB_STATUS *st) { return Api::modify(book_, -1, e, st); });
        call("add to group", [&](PB_STATUS *st) { return Api::addToGroup(nullptr, 0, 1, st); });
        call("add member 65535",
             [&](PB_STATUS *st) { return Api::addToGroup(book_, 0, 0xFFFF, st); });
        call("add to group of capacity",
             [&](PB_STATUS *st) { return Api::addToGroup(book_, uint16_t(top), 0, st); });
        call("remove from group",
             [&](PB_STATUS *st) { return Api::removeFromGroup(nullptr, 0, 1, st); });
        call("remove from group -1",
             [&](PB_STATUS *st) { return Api::removeFromGroup(book_, -1, 0, st); });
        call("remove member of capacity",
             [&](PB_STATUS *st) { return Api::removeFromGroup(book_, 0, top, st); });
        call("get", [&](PB_STATUS *st) {
            return Api::get(nullptr, nullptr, nullptr, nullptr, 0, st) != nullptr;
        });
        call("get of capacity", [&](PB_STATUS *st) {
            return Api::get(book_, nullptr, nullptr, nullptr, uint16_t(top), st) != nullptr;
        });
        call("get by name of no number", [&](PB_STATUS *st) {
            return Api::get(book_, nullptr, pattern, nullptr, 0xFFFF, st) != nullptr;
        });
        call("find", [&](PB_STATUS *st) {
            return Api::find(nullptr, nullptr, pattern, &cursor, st) != nullptr;
        });
        call("find of no pattern", [&](PB_STATUS *st) {
            return Api::find(book_, nullptr, nullptr, &cursor, st) != nullptr;
        });
        call("find of no cursor", [&](PB_STATUS *st) {
            return Api::find(book_, nullptr, pattern, nullptr, st) != nullptr;
        });
        call("find from -2", [&](PB_STATUS *st) {
            return Api::find(book_, nullptr, pattern, &low, st) != nullptr;
        });
        call("words", [&](PB_STATUS *st) {
            return Api::findWords(nullptr, nullptr, list, &cursor, st) != nullptr;
        });
        call("words of no list", [&](PB_STATUS *st) {
            return Api::findWords(book_, nullptr, nullptr, &cursor, st) != nullptr;
        });
        call("words from capacity", [&](PB_STATUS *st) {
            return Api::findWords(book_, nullptr, list, &high, st) != nullptr;
        });
        call("release", [&](PB_STATUS *st) {
            Api::freeEntry(nullptr, e, st);
            return false;
        });
        call("release of no entry", [&](PB_STATUS *st) {
            Api::freeEntry(book_, nullptr, st);
            return false;
        });
        call("create of no path", [&](PB_STATUS *st) {
            if constexpr (L::kUnitBytes == 1)
                return PbCreatePhonebook(nullptr, nullptr, st) != nullptr;
            else
                return WPbCreatePhonebook(nullptr, nullptr, st) != nullptr;
        });
        call("open of no path", [&](PB_STATUS *st) {
            if constexpr (L::kUnitBytes == 1)
                return PbOpenPhonebook(nullptr, nullptr, 0, st) != nullptr;
            else
                return WPbOpenPhonebook(nullptr, nullptr, 0, st) != nullptr;
        });
        for (const auto &[what, st] : got) {
            FUZZ_CHECK(st == PB_E_ARGUMENT, "%s %s: status %u", Api::kName, what, st);
        }
        FUZZ_CHECK(cursor == -1 && low == -2 && high == top,
                   "%s: a refused search moved its cursor", Api::kName);
    }

    // Arms the failure that the input asked for, for the call that follows.
    void arm() {
        if (failAt_ != 0) fault::failNth(seamKind(failKind_), failAt_);
    }

    // Whether the checks of a sound file apply from here: the file is sound,
    // the handle's header is the file's and its window holds the file's
    // values.
    void judge(const Bytes &file, const std::vector<std::string> *violations = nullptr) {
        const bool wide = L::kUnitBytes == 2;
        if (book_ != nullptr && lie_ && book_->cacheFirst != lieFirst_) lie_ = false;
        sound_ = book_ != nullptr && !lie_ && headerAgrees(file) &&
                 (violations != nullptr ? violations->empty()
                                        : pb::test::invariantViolations(file, wide).empty());
        marksSound_ = sound_ && !rawMarks_ && pb::test::groupMarkViolations(file, wide).empty();
    }

    bool headerAgrees(const Bytes &file) const {
        if (file.size() < L::kHeaderSize) return false;
        const auto *header = reinterpret_cast<const uint8_t *>(&book_->header);
        return std::memcmp(header, file.data(), 6) == 0 &&
               std::memcmp(header + 8, file.data() + 8, L::kHeaderSize - 8) == 0 &&
               (book_->header.packedWord == 0 || book_->header.packedWord == u16At(file, 6));
    }

    pb::fuzz::WindowView windowView() const {
        pb::fuzz::WindowView v;
        const uint32_t n = book_->cache == nullptr ? 0 : book_->cacheBytes / 4u;
        if (n == 0 || book_->cacheFirst == 0xFFFF) return v;
        v.first = book_->cacheFirst;
        v.values.assign(book_->cache, book_->cache + n);
        return v;
    }

    // A window that the host installs: filled from the file at `first`, or
    // holding one value that the file does not, or filled in part.
    void hostWindow(const Operation &o) {
        const uint32_t n = o.window / 4u;
        window_.assign(n + 1, 0);
        const uint32_t first = o.first % pb::capacityOf<L>(*book_);
        const uint32_t filled =
            o.bits == pb::fuzz::kPartlyFilled ? std::min<uint32_t>(o.index, n) : n;
        for (uint32_t i = 0; i < filled; ++i) {
            const uint64_t at = L::kHeaderSize + 4ull * (first + i);
            if (at + 4 <= file_.size()) window_[i] = u32At(file_, at);
        }
        bool lie = o.bits == pb::fuzz::kPartlyFilled && filled < n;
        if (o.bits == pb::fuzz::kOneStale && n != 0) {
            uint32_t &v = window_[o.slots[0] % n];
            lie = v != o.value;
            v = o.value;
        }
        book_->cache = window_.data();
        book_->cacheBytes = o.window;
        book_->cacheFirst = static_cast<uint16_t>(first);
        lie_ = lie;
        lieFirst_ = book_->cacheFirst;
    }

    // Another writer changes the file under the open handle.
    void poke(const Operation &o) {
        const size_t at = o.value % (file_.size() + 1);
        for (size_t i = 0; i < o.raw.size(); ++i) {
            if (at + i < file_.size()) {
                file_[at + i] = o.raw[i];
            } else {
                file_.push_back(o.raw[i]);
            }
        }
        scratch().write(file_);
        // A window the library filled may now hold what the file does not.
        if (book_->cache != nullptr && book_->cacheFirst != 0xFFFF && !o.raw.empty()) {
            lie_ = true;
            lieFirst_ = book_->cacheFirst;
        }
    }

    // Every write the call made lies in bytes it owns.
    void writesOwned(const Operation &o, const Bytes &before, const pb::fuzz::WindowView &view,
                     const std::vector<uint16_t> &named, bool add,
                     const std::vector<fault::Landed> &writes, bool lastShort) {
        if (writes.empty()) return;
        FUZZ_CHECK(!readOnly_, "%s op %d wrote through a read-only handle", Api::kName, int(o.op));
        const pb::fuzz::WriteOwners<L> owners(before, pb::capacityOf<L>(*book_), view, named, add,
                                              add);
        for (const fault::Landed &w : writes) {
            // A failed short write is the call's last, and moved less than asked.
            const bool whole = !lastShort || &w != &writes.back();
            const std::string why = owners.refuses(w.offset, w.bytes, whole);
            FUZZ_CHECK(why.empty(), "%s op %d wrote %llu bytes at %llu, %s", Api::kName, int(o.op),
                       static_cast<unsigned long long>(w.bytes),
                       static_cast<unsigned long long>(w.offset), why.c_str());
        }
    }

    // A window that holds the file's values keeps holding them.
    void windowAgrees(const Operation &o, const Bytes &after) {
        judgeLie();
        if (lie_ || book_->cache == nullptr || book_->cacheFirst == 0xFFFF) return;
        const uint32_t n = book_->cacheBytes / 4u;
        const uint32_t capacity = pb::capacityOf<L>(*book_);
        for (uint32_t i = 0; i < n && book_->cacheFirst + i < capacity; ++i) {
            const uint64_t at = L::kHeaderSize + 4ull * (book_->cacheFirst + i);
            if (at + 4 > after.size()) break;
            FUZZ_CHECK(book_->cache[i] == u32At(after, at),
                       "%s op %d: the window holds %u for slot %u, the file %u", Api::kName,
                       int(o.op), book_->cache[i], book_->cacheFirst + i, u32At(after, at));
        }
    }

    void judgeLie() {
        if (lie_ && book_->cacheFirst != lieFirst_) lie_ = false;
    }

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
            rawMarks_ = true;
            marksSound_ = false;
            return byte;
        }
        return byte & 1;
    }

    // Modify of the entry read from the first slot, changed as the bits
    // say, written to the first slot or the second. When nothing can be read
    // there, an individual built from nothing is given instead. `named`: the
    // slot written and the links that the entry names.
    int32_t modify(const Operation &o, PB_STATUS *st, std::vector<uint16_t> *named) {
        PB_STATUS got = 0;
        Entry *e =
            Api::get(book_, callerEntries_ ? caller_.sizedFor(pb::capacityOf<L>(*book_)) : nullptr,
                     nullptr, nullptr, o.slots[0], &got);
        const bool own = e != nullptr && !callerEntries_;
        Builder built(book_->header.fieldCount);
        Entry *entry = e != nullptr ? e : built.individual(text("x"), text("1"), 1, {});
        size_t t = 0;
        if (o.bits & pb::fuzz::kNewName)
            Builder::put(entry->name, pb::kNameUnits, text(o.texts[t++]));
        if (o.bits & pb::fuzz::kNewNumber) {
            Builder::put(entry->number, pb::kNumberUnits, text(o.texts[t++]));
        }
        if (o.bits & pb::fuzz::kFlipMark) entry->mark = static_cast<uint8_t>(entry->mark ^ 1);
        const uint16_t fields = std::min<uint16_t>(book_->header.fieldCount, pb::kLabelCount);
        if ((o.bits & pb::fuzz::kNewField) && entry->fields != nullptr && fields != 0) {
            Builder::put(entry->fields[o.index % fields], pb::kFieldUnits, text(o.texts[t++]));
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
        named->assign({slot});
        if (entry->links != nullptr)
            named->insert(named->end(), entry->links, entry->links + entry->linkCount);
        arm();
        const int32_t result = Api::modify(book_, static_cast<int16_t>(slot), entry, st);
        if (own) {
            e->linkCount = links;
            e->entryType = type;
            PB_STATUS ignored = 0;
            Api::freeEntry(book_, e, &ignored);
        }
        return result;
    }

    // With a sound file, an entry read into the caller's buffers is the
    // stored one: its head, its fields and its links.
    void isStored(Entry *e, uint16_t slot) {
        if (slot >= pb::capacityOf<L>(*book_)) return;
        Ref ref(file_);
        const auto h = ref.head(slot, 0);
        FUZZ_CHECK(h.present, "%s: an entry read from free slot %u", Api::kName, slot);
        const auto r = ref.record(h);
        FUZZ_CHECK(std::memcmp(e, h.bytes.data(), L::kHeadSize) == 0,
                   "%s: the caller's entry of slot %u holds another head", Api::kName, slot);
        if (e->entryType == PBE_INDIVIDUAL) {
            for (size_t i = 0; i < r.fields.size(); ++i) {
                FUZZ_CHECK(Text(e->fields[i]) == r.fields[i],
                           "%s: field %zu of slot %u differs in the caller's entry", Api::kName, i,
                           slot);
            }
        }
        FUZZ_CHECK(std::equal(r.links.begin(), r.links.end(), e->links),
                   "%s: the links of slot %u differ in the caller's entry", Api::kName, slot);
    }

    void get(bool sound, uint16_t slot, const Char *name, const Char *number) {
        PB_STATUS st = 77;
        Entry *into = callerEntries_ ? caller_.sizedFor(pb::capacityOf<L>(*book_)) : nullptr;
        Entry *e = Api::get(book_, into, name, number, slot, &st);
        const bool fired = fault::fired();
        if (fired) {
            FUZZ_CHECK(e == nullptr && (among(st, failedBy(failKind_)) || among(st, {1, 5})),
                       "%s get: a failed %s gave status %u", Api::kName,
                       fault::kindName(seamKind(failKind_)), st);
        }
        if (e != nullptr) {
            FUZZ_CHECK(st == 0, "%s get: an entry with status %u", Api::kName, st);
            if (into != nullptr) {
                FUZZ_CHECK(e == into, "%s get: not the caller's entry", Api::kName);
                if (sound) isStored(e, e->index);
                return;
            }
            PB_STATUS released = 0;
            Api::freeEntry(book_, e, &released);
            FUZZ_CHECK(released == 0, "%s: release of an entry from get: %u", Api::kName, released);
        } else {
            FUZZ_CHECK(among(st, {1, 2, 5, 13, 14, 28}), "%s get: null with status %u", Api::kName,
                       st);
        }
    }

    // A search walked from cursor -1 to its end: each call gives an entry
    // with PB_OK (the cursor on the next match, further on) or PB_S_LASTMATCH
    // (cursor -1), or null with PB_E_NOTFOUND (cursor at capacity), PB_E_NOMEM
    // or PB_E_READ.
    template <class Call>
    void walk(bool sound, Call call) {
        const int32_t capacity = pb::capacityOf<L>(*book_);
        int16_t cursor = -1;
        int32_t last = -1;
        Entry *into = callerEntries_ ? caller_.sizedFor(pb::capacityOf<L>(*book_)) : nullptr;
        for (int32_t calls = 0;; ++calls) {
            FUZZ_CHECK(calls <= capacity, "%s: a search walk does not end", Api::kName);
            PB_STATUS st = 77;
            Entry *e = call(into, &cursor, &st);
            if (e != nullptr) {
                if (into != nullptr) {
                    FUZZ_CHECK(e == into, "%s search: not the caller's entry", Api::kName);
                    if (sound) isStored(e, e->index);
                } else {
                    PB_STATUS released = 0;
                    Api::freeEntry(book_, e, &released);
                    FUZZ_CHECK(released == 0, "%s: release of a search's entry: %u", Api::kName,
                               released);
                }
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
                FUZZ_CHECK(e == nullptr && among(st, {1, 2, 5, 28}), "%s search: status %u",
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
            case Op::Remove: withLinks(o.slots[0]); break;
            case Op::Modify:
                withLinks((o.bits & pb::fuzz::kOtherSlot) ? o.slots[1] : o.slots[0]);
                break;
            case Op::AddToGroup:
            case Op::RemoveFromGroup:
                out.insert(o.slots[0]);
                out.insert(o.slots[1]);
                break;
            default: break;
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
    // The file as the last operation left it (nothing else writes it
    // between operations but a poke, which changes it here too).
    Bytes file_;
    bool sound_ = false;
    bool marksSound_ = false;
    bool rawMarks_ = false;  // a mark byte other than 0 or 1 was given
    bool readOnly_ = false;
    bool writes_ = false;         // the handle's sharing: it has write access
    bool deniesWriters_ = false;  // ... and denies other writers
    bool lie_ = false;            // the host's window holds what the file does not
    uint16_t lieFirst_ = 0;       // ... until the library refills it from here
    bool callerEntries_ = false;
    CallerEntry<L> caller_;
    FailKind failKind_ = FailKind::Seek;
    uint64_t failAt_ = 0;  // the failing call of the next operation, 0: none
};

template <class L>
void runAs(const Bytes &start, bool large, int leaveFree, InputReader &in) {
    Run<L> run(start, large, leaveFree);
    const size_t most = run.filled() ? kMaxOperationsFilled : kMaxOperations;
    for (size_t n = 0; n < most && run.opened() && !in.done(); ++n) run.operation(in.operation());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::setlocale(LC_ALL, "");
    fault::keepTrace(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputReader in(data, size);
    const uint8_t flags = in.byte();
    const bool wide = (flags & 1) != 0;
    const bool large = (flags & 2) != 0;
    const int leaveFree = (flags & 4) != 0 ? in.byte() % 4 : -1;
    const Bytes start = in.bytes(in.u16());
    if (wide) {
        runAs<pb::Wide>(start, large, leaveFree, in);
    } else {
        runAs<pb::Narrow>(start, large, leaveFree, in);
    }
    fault::reset();
    return 0;
}
