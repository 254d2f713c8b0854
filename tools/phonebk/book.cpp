// The two families behind one interface: one template over the library's
// layout traits, instantiated for Narrow and Wide. Only the names of the
// exports differ between the two, and Exports<L> maps them.
#include "book.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "codepage.h"
#include "platform/file.h"
#include "platform/text.h"
#include "status.h"
#include "store/layout.h"
#include "visible.h"

namespace pbcli {

// Anything but Wide gives "narrow". Both results are string literals, so the pointer stays valid
// for the whole run and is not freed.
const char *familyName(Family family) { return family == Family::Wide ? "wide" : "narrow"; }

namespace {

namespace fs = std::filesystem;
using pb::Narrow;
using pb::Wide;

// Declared without a body, so a layout that has no specialization below fails to compile as soon
// as BookOf uses one of its exports.
template <class L>
struct Exports;

// BookOf reaches the library's calls through these names alone, so the narrow and wide maps need
// the same names. An export added for one family has to be added to the other as well before
// shared code can use it.
template <>
struct Exports<Narrow> {
    static constexpr auto create = PbCreatePhonebook;
    static constexpr auto open = PbOpenPhonebook;
    static constexpr auto get = PbGetEntry;
    static constexpr auto release = PbFreePBE;
    static constexpr auto add = PbAddEntry;
    static constexpr auto remove = PbRemoveEntry;
    static constexpr auto modify = PbModifyEntry;
    static constexpr auto addToGroup = PbAddToGroup;
    static constexpr auto removeFromGroup = PbRemoveFromGroup;
    static constexpr auto find = PbFindFirstOrNext;
    static constexpr auto findWords = PbFindFirstOrNext2;
};

template <>
struct Exports<Wide> {
    static constexpr auto create = WPbCreatePhonebook;
    static constexpr auto open = WPbOpenPhonebook;
    static constexpr auto get = WPbGetEntry;
    static constexpr auto release = WPbFreePBE;
    static constexpr auto add = WPbAddEntry;
    static constexpr auto remove = WPbRemoveEntry;
    static constexpr auto modify = WPbModifyEntry;
    static constexpr auto addToGroup = WPbAddToGroup;
    static constexpr auto removeFromGroup = WPbRemoveFromGroup;
    static constexpr auto find = WPbFindFirstOrNext;
    static constexpr auto findWords = WPbFindFirstOrNext2;
};

// Decided from the size of a text unit at compile time: two bytes mean Wide, any other size means
// Narrow.
template <class L>
constexpr Family familyOf() {
    return L::kUnitBytes == 2 ? Family::Wide : Family::Narrow;
}

// The phonebook's text encoding for iconv: the code page for narrow text,
// UTF-16LE (the file's byte order) for wide text.
template <class L>
std::string bookEncoding(const Context &ctx) {
    return L::kUnitBytes == 2 ? std::string("UTF-16LE") : ctx.codepage;
}

// Owns one open library book. Callers pass UTF-8 entries, build() turns them into the library's
// raw form for add and modify, and taken() turns raw entries back and releases them. open() or
// create() has to succeed before any call that uses the book's contents. A copy of this object
// would close the same file twice and keep a cache pointer into the first one's window_.
template <class L>
class BookOf final : public Phonebook {
    using Char = typename L::Char;
    using Text = std::basic_string<Char>;
    using RawEntry = typename L::Entry;
    using E = Exports<L>;

public:
    // Touches no file yet; it only fixes the path and the text encoding. unitsOf() and path() work
    // from here on, the rest after open() or create().
    BookOf(const Context &ctx, std::string path)
        : path_(std::move(path)), codec_(bookEncoding<L>(ctx), L::kUnitBytes) {}

    ~BookOf() override {
        // Closes only what was opened: after a failed open or create, open_ is still false and
        // book_ holds no file to close. The body runs before the members are destroyed, so window_
        // still exists while the file is closed.
        if (open_) pb::platform::closeFile(L::kFamily, L::fileOf(book_));
    }

    // Open or create through the exports; a pathChars of this family's width.
    void open(bool readOnly) {
        // Held in a local because the pointer from c_str() has to stay valid during the call.
        const auto p = pathText();
        PB_STATUS st = PB_OK;
        if (E::open(&book_, p.c_str(), readOnly ? 1 : 0, &st) == nullptr) {
            throw LibraryError("opening " + path_, st);
        }
        // Comes after the success test, since opened() sizes the window from the header that the
        // call has filled in and marks the file for closing.
        opened();
    }
    void create() {
        const auto p = pathText();
        PB_STATUS st = PB_OK;
        if (E::create(&book_, p.c_str(), &st) == nullptr) {
            throw LibraryError("creating " + path_, st);
        }
        // A new book needs the same window and the same closing as an opened one.
        opened();
    }

    const std::string &path() const override { return path_; }

    // Answers from the header held in book_ and makes no library call, so it shows the counts as
    // they stand in that copy.
    HeaderInfo header() const override {
        HeaderInfo h;
        h.family = familyOf<L>();
        h.versionMajor = book_.header.versionMajor;
        h.versionMinor = book_.header.versionMinor;
        h.entryCount = book_.header.entryCount;
        h.packedWord = book_.header.packedWord;
        h.fieldCount = book_.header.fieldCount;
        h.capacity = pb::capacityOf(book_.header);
        // Takes every label in the header, not just the first fieldCount of them. With no entry to
        // note it in, a label without a UTF-8 form is simply shown in its lossy form.
        for (const auto &label : book_.header.fieldLabels) {
            h.labels.push_back(shown(label, pb::kLabelUnits, nullptr, ""));
        }
        return h;
    }

    // An empty slot is an ordinary answer, nullopt; any other failure throws with the slot number.
    // The null name and number make this a lookup by slot alone.
    std::optional<Entry> get(uint16_t slot) override {
        PB_STATUS st = PB_OK;
        RawEntry *raw = E::get(&book_, nullptr, nullptr, nullptr, slot, &st);
        if (raw == nullptr) {
            if (st == PB_E_NOENTRY) return std::nullopt;
            throw LibraryError("reading slot " + std::to_string(slot), st);
        }
        return taken(raw);
    }

    std::optional<Entry> getByName(const std::string &name, const std::string &number) override {
        const auto n = encoded(name);
        const auto d = encoded(number);
        if (!n || !d) return std::nullopt;  // such text cannot be stored, so it is not there
        PB_STATUS st = PB_OK;
        // The special slot value asks for a lookup by name and number instead of by position. Both
        // texts are NUL-terminated locals that outlive the call.
        RawEntry *raw = E::get(&book_, nullptr, n->c_str(), d->c_str(), pb::kGetByNameSlot, &st);
        if (raw == nullptr) {
            if (st == PB_E_NOTFOUND) return std::nullopt;
            throw LibraryError("looking up \"" + name + "\"", st);
        }
        return taken(raw);
    }

    // Visits each slot by number rather than searching, so one bad record does not end the scan.
    // Empty slots are skipped; a slot that fails in another way is listed with its status, or left
    // out silently when `unreadable` is null.
    std::vector<Entry> all(std::vector<std::pair<uint16_t, PB_STATUS>> *unreadable) override {
        std::vector<Entry> out;
        const uint16_t capacity = pb::capacityOf(book_.header);
        for (uint32_t s = 0; s < capacity; ++s) {
            PB_STATUS st = PB_OK;
            RawEntry *raw = E::get(&book_, nullptr, nullptr, nullptr, static_cast<uint16_t>(s), &st);
            if (raw != nullptr) {
                out.push_back(taken(raw));
            } else if (st != PB_E_NOENTRY && unreadable != nullptr) {
                unreadable->emplace_back(static_cast<uint16_t>(s), st);
            }
        }
        return out;
    }

    // Returns the slot, read back from the raw entry after the call. The record length stays at
    // the zero that Built starts with, unlike in modify(), which passes the entry's own.
    uint16_t add(const Entry &entry) override {
        Built b = build(entry);
        // An individual is added with no links, even if the entry lists some; only a group passes
        // its members along.
        b.raw.linkCount = entry.isGroup() ? static_cast<uint16_t>(b.links.size()) : 0;
        PB_STATUS st = PB_OK;
        const int32_t ok = E::add(&book_, &b.raw, &st);
        if (ok == 0) {
            // A failure that leaves the status at OK would give an error message that speaks of
            // success, so it is reported as invalid.
            if (st == PB_OK) st = PB_E_INVALID;
            throw LibraryError("adding \"" + entry.name + "\"", st);
        }
        return b.raw.index;
    }

    void modify(uint16_t slot, const Entry &entry) override {
        Built b = build(entry);
        b.raw.index = slot;
        // Unlike add(), this passes the links of individuals too, so the entry should carry the
        // links it is meant to keep, as one read by get() does.
        b.raw.linkCount = static_cast<uint16_t>(b.links.size());
        // The length that was read with the entry goes back with it, so an entry built from
        // nothing differs here from one that was fetched first.
        b.raw.recordLength = entry.recordLength;
        PB_STATUS st = PB_OK;
        if (E::modify(&book_, static_cast<int16_t>(slot), &b.raw, &st) == 0) {
            throw LibraryError("changing slot " + std::to_string(slot), st);
        }
    }

    void remove(uint16_t slot) override {
        PB_STATUS st = PB_OK;
        if (E::remove(&book_, static_cast<int16_t>(slot), &st) == 0) {
            throw LibraryError("removing slot " + std::to_string(slot), st);
        }
    }

    void addToGroup(uint16_t group, uint16_t member) override {
        PB_STATUS st = PB_OK;
        if (E::addToGroup(&book_, group, member, &st) == 0) {
            throw LibraryError("adding slot " + std::to_string(member) + " to group " +
                                   std::to_string(group),
                               st);
        }
    }

    void removeFromGroup(uint16_t group, uint16_t member) override {
        PB_STATUS st = PB_OK;
        if (E::removeFromGroup(&book_, static_cast<int16_t>(group), static_cast<int16_t>(member),
                               &st) == 0) {
            throw LibraryError("taking slot " + std::to_string(member) + " out of group " +
                                   std::to_string(group),
                               st);
        }
    }

    std::vector<Entry> find(const std::string &pattern) override {
        // The lambda hands the same buffer to each call of the walk, so the pattern is kept here
        // until the walk ends.
        Text p = required(pattern, "pattern");
        return walk([&](int16_t *cursor, PB_STATUS *st) {
            return E::find(&book_, nullptr, p.data(), cursor, st);
        });
    }

    // Builds three layers for the export: the texts, an array of pointers to them that ends in
    // null, and a list of the addresses of those pointers. Two patterns give two texts, three
    // pointers and three addresses, the last one leading to the null. All three layers have to
    // live until walk() returns.
    std::vector<Entry> findWords(const std::vector<std::string> &patterns) override {
        // The word search compares the patterns as given with the lower-cased
        // words of a name; lower-case them here as the name search does.
        std::vector<Text> texts;
        for (const std::string &p : patterns) texts.push_back(lowered(required(p, "pattern")));
        std::vector<const Char *> pointers;
        // Starts only when texts is complete: a short string may keep its characters inside the
        // string object, so growing the vector later could leave these pointers dangling.
        for (const Text &t : texts) pointers.push_back(t.c_str());
        pointers.push_back(nullptr);
        std::vector<const Char *const *> list;
        // The reference matters, since the address has to be that of the element in pointers and
        // not of a loop copy. For the same reason pointers may not grow after this.
        for (const Char *const &p : pointers) list.push_back(&p);
        return walk([&](int16_t *cursor, PB_STATUS *st) {
            return E::findWords(&book_, nullptr, list.data(), cursor, st);
        });
    }

    // Measures text as the length limits do: "é" is one unit in a wide book, while a character
    // beyond the first plane encodes to four bytes and counts as two. Text the book cannot encode
    // has no length and gives nullopt.
    std::optional<size_t> unitsOf(const std::string &utf8) const override {
        const auto bytes = codec_.encode(utf8);
        if (!bytes) return std::nullopt;
        return bytes->size() / L::kUnitBytes;
    }

private:
    // A caller-built entry for add and modify, with the buffers it points to.
    struct Built {
        // Value-initialized, so whatever build() does not set is zero or null, such as the fields
        // pointer of a group. The pointers in raw lead into the vectors below; moving a Built
        // keeps them valid, but a copy's raw would still point into the original.
        RawEntry raw{};
        std::vector<std::vector<Char>> buffers;
        std::vector<Char *> fields;
        std::vector<uint16_t> links;
    };

    void opened() {
        open_ = true;
        // A window over the whole slot index: scans read the index once.
        // cacheFirst at or above the capacity means "not filled yet".
        window_.assign(pb::capacityOf(book_.header), 0);
        // Taken after assign(), which may move the storage. window_ must not be resized while the
        // book is open, because the library keeps this pointer.
        book_.cache = window_.data();
        // Given in bytes, four for each slot: 100 slots make 400.
        book_.cacheBytes = static_cast<uint16_t>(window_.size() * 4);
        book_.cacheFirst = 0xFFFF;
    }

    std::basic_string<PB_WCHAR> widePath() const {
        const auto bytes = codec_.encode(path_);
        if (!bytes) throw ToolError(kExitRefused, "the path " + path_ + " is not UTF-8");
        return fromBytes(*bytes);
    }
    auto pathText() const {
        // Resolved at compile time, so the narrow class never instantiates widePath() and the
        // return type follows the family: a wide string there, a plain one here.
        if constexpr (L::kUnitBytes == 2) {
            return widePath();
        } else {
            return path_;  // a narrow path goes to the file system as it is
        }
    }

    static Text fromBytes(const std::string &bytes) {
        // The unit count is the byte count divided by the unit size: six bytes give three wide
        // units or six narrow ones. The bytes are then copied unchanged, so the encoding has to
        // have the machine's byte order already.
        Text t(bytes.size() / L::kUnitBytes, Char{});
        std::memcpy(t.data(), bytes.data(), t.size() * L::kUnitBytes);
        return t;
    }

    std::optional<Text> encoded(const std::string &utf8) const {
        const auto bytes = codec_.encode(utf8);
        if (!bytes) return std::nullopt;
        return fromBytes(*bytes);
    }

    // The strict counterpart of encoded(): where that returns nullopt, this throws a refusal that
    // names the part. It is for text about to be stored or searched for, and `what` begins the
    // message.
    Text required(const std::string &utf8, const std::string &what) const {
        // The second argument is true when `what` begins with "field", as in "field 3", and false
        // for "name" or "pattern". The wording callers pass therefore changes the check, not just
        // the message.
        if (const auto c = controlCharacter(utf8, what.rfind("field", 0) == 0)) {
            throw TextError(what + " \"" + visible(utf8) + "\" holds the control character " + *c +
                            "; text may not hold control characters");
        }
        auto t = encoded(utf8);
        if (!t) {
            throw TextError(what + " \"" + utf8 + "\" cannot be written in " + codec_.name());
        }
        return *t;
    }

    // Lower-cased as the library folds the names it compares with.
    static Text lowered(Text t) {
        // Gets no length, so it relies on the NUL that a string keeps after its last character.
        pb::platform::lowerInPlace(t.data());
        return t;
    }

    // Stored text to UTF-8; a part without a UTF-8 form is noted by name.
    std::string shown(const Char *text, size_t units, Entry *entry, const std::string &part) const {
        // Looks at no more than `units` units, so a field filled to its end without a NUL is not
        // read past.
        const size_t n = pb::fieldTextLength(text, units);
        if (auto s = codec_.decode(text, n * L::kUnitBytes)) return *s;
        if (entry != nullptr) entry->unconvertible.push_back(part);
        return codec_.decodeLossy(text, n * L::kUnitBytes);
    }

    // Converts an entry that the library allocated, and releases it.
    Entry taken(RawEntry *raw) {
        // Everything is copied out before the release below, so the returned Entry owns all its
        // data and the raw pointer must not be used by the caller afterwards.
        Entry e;
        e.slot = raw->index;
        e.type = raw->entryType;
        e.mark = raw->mark;
        e.recordLength = raw->recordLength;
        e.name = shown(raw->name, pb::kNameUnits, &e, "name");
        e.number = shown(raw->number, pb::kNumberUnits, &e, "number");
        // A group has no fields to read. For an individual the number of field pointers comes from
        // the book's header.
        if (raw->entryType == PBE_INDIVIDUAL && raw->fields != nullptr) {
            for (uint16_t i = 0; i < book_.header.fieldCount; ++i) {
                e.fields.push_back(
                    shown(raw->fields[i], pb::kFieldUnits, &e, "field " + std::to_string(i)));
            }
        }
        e.links.assign(raw->links, raw->links + raw->linkCount);
        PB_STATUS ignored = PB_OK;
        // The status is dropped because the entry has already been copied and the caller could do
        // nothing about it.
        E::release(&book_, raw, &ignored);
        return e;
    }

    template <size_t N>
    void fill(Char (&field)[N], const std::string &utf8, const std::string &what) const {
        const Text t = required(utf8, what);
        // A text of exactly N units is accepted and fills the array with no NUL after it; shown()
        // can read that back because it is given the array's size.
        if (t.size() > N) throw tooLong(what, utf8, t.size(), N);
        std::fill(std::begin(field), std::end(field), Char{});
        std::copy(t.begin(), t.end(), field);
    }

    // Lengths count this family's units: UTF-16 units in a wide book (a
    // character beyond the first plane takes two), bytes of the code page in
    // a narrow one.
    TextError tooLong(const std::string &what, const std::string &utf8, size_t units, size_t most) const {
        const std::string unit = L::kUnitBytes == 2 ? " UTF-16 units" : " bytes of " + codec_.name();
        return TextError(what + " \"" + visible(utf8) + "\" takes " + std::to_string(units) + unit + "; at most " +
                         std::to_string(most) + " fit");
    }

    // Checks and converts every text before the library is called, so a refused text leaves the
    // book untouched. linkCount is left at zero for add() and modify() to set, as they treat it
    // differently.
    Built build(const Entry &entry) const {
        Built b;
        b.raw.entryType = entry.type;
        b.raw.mark = entry.mark;
        b.raw.index = entry.slot;
        fill(b.raw.name, entry.name, "name");
        fill(b.raw.number, entry.number, "number");
        const uint16_t fieldCount = book_.header.fieldCount;
        // Fewer fields than the book has are filled up with empty ones below; more are refused
        // rather than dropped.
        if (entry.fields.size() > fieldCount) {
            throw TextError("this phonebook has " + std::to_string(fieldCount) + " fields, not " +
                            std::to_string(entry.fields.size()));
        }
        if (!entry.isGroup()) {
            for (uint16_t i = 0; i < fieldCount; ++i) {
                const std::string what = "field " + std::to_string(i);
                const Text t = i < entry.fields.size() ? required(entry.fields[i], what) : Text();
                // Stricter than the limit in fill(): a field must leave room for its NUL, so the
                // longest allowed is kFieldUnits - 1. The index is valid here, since a missing
                // field gives an empty text that is never too long.
                if (t.size() >= pb::kFieldUnits) throw tooLong(what, entry.fields[i], t.size(), pb::kFieldUnits - 1);
                std::vector<Char> buffer(pb::kFieldUnits, Char{});
                std::copy(t.begin(), t.end(), buffer.begin());
                b.buffers.push_back(std::move(buffer));
            }
            // Pointers are collected once all buffers exist, and fields.data() is taken once all
            // pointers are in.
            for (auto &buffer : b.buffers) b.fields.push_back(buffer.data());
            b.raw.fields = b.fields.data();
        }
        b.links = entry.links;
        b.raw.links = b.links.data();
        return b;
    }

    // The cursor protocol of both searches: call until the last match (15)
    // or nothing found (14).
    template <class Call>
    std::vector<Entry> walk(Call call) {
        std::vector<Entry> out;
        int16_t cursor = -1;
        const uint32_t capacity = pb::capacityOf(book_.header);
        // Allows one call more than there are slots, so a cursor that never reports an end cannot
        // loop forever. The 32-bit counter can pass the largest 16-bit capacity, which `<=` needs
        // in order to stop.
        for (uint32_t round = 0; round <= capacity; ++round) {
            PB_STATUS st = PB_OK;
            RawEntry *raw = call(&cursor, &st);
            if (raw == nullptr) {
                // Ends the walk normally, also on the first call, where it means an empty result.
                if (st == PB_E_NOTFOUND) break;
                throw LibraryError("searching", st);
            }
            // Stored before the status is looked at, because the last match arrives together with
            // its entry.
            out.push_back(taken(raw));
            if (st == PB_S_LASTMATCH) break;
        }
        return out;
    }

    typename L::Book book_{};
    std::vector<uint32_t> window_;
    std::string path_;
    Codec codec_;
    bool open_ = false;
};

template <class L>
std::unique_ptr<Phonebook> openAs(const Context &ctx, const std::string &path, bool readOnly) {
    auto book = std::make_unique<BookOf<L>>(ctx, path);
    book->open(readOnly);
    return book;
}

template <class L>
std::unique_ptr<Phonebook> createAs(const Context &ctx, const std::string &path) {
    auto book = std::make_unique<BookOf<L>>(ctx, path);
    book->create();
    return book;
}

// Looks at the whole path, folders included, so a marker in a folder's name counts too.
bool holdsLargeMarker(const std::string &path) { return path.find(pb::kLargeMarker) != std::string::npos; }

// Gives `from` the name `to` unless `to` exists; false when it does.
bool renameNoReplace(const std::string &from, const std::string &to) {
#if defined(_WIN32)
    // Without the flag that permits replacing, the move fails when the target exists.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
#else
    // link() fails if the target name is taken, so test and naming are one step, which rename()
    // would not give: it replaces an existing file. Both names have to be on the same file system.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
#endif
}

}  // namespace

// Tells the family from the first two bytes alone and checks nothing else. A missing or unreadable
// file throws with the I/O exit code; a file shorter than two bytes or with other bytes gives
// nullopt, which openBook() turns into its own message.
std::optional<Family> familyOfFile(const std::string &path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        throw ToolError(kExitIo, path + ": " + describeStatus(PB_E_NOFILE));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(kExitIo, path + ": the file cannot be read");
    unsigned char sig[2] = {0, 0};
    in.read(reinterpret_cast<char *>(sig), 2);
    if (in.gcount() == 2) {
        if (sig[0] == Narrow::kSignature[0] && sig[1] == Narrow::kSignature[1]) return Family::Narrow;
        if (sig[0] == Wide::kSignature[0] && sig[1] == Wide::kSignature[1]) return Family::Wide;
    }
    return std::nullopt;
}

// The file decides the family, so the caller learns it from header().family instead of passing it
// in.
std::unique_ptr<Phonebook> openBook(const Context &ctx, const std::string &path, bool readOnly) {
    const auto family = familyOfFile(path);
    if (!family) {
        throw ToolError(kExitIo, path +
                                             " is not a phonebook: it begins with neither 1A BB "
                                             "(narrow) nor 47 53 (wide)");
    }
    if (*family == Family::Wide) return openAs<Wide>(ctx, path, readOnly);
    return openAs<Narrow>(ctx, path, readOnly);
}

// Uses the given path directly when its marker agrees with `large`. Otherwise it goes by a
// temporary file: create it, close it, rename it, open it again. Either way the result is an open,
// writable book.
std::unique_ptr<Phonebook> createBook(const Context &ctx, const std::string &path, Family family,
                                      bool large) {
    auto direct = [&](const std::string &p) {
        return family == Family::Wide ? createAs<Wide>(ctx, p) : createAs<Narrow>(ctx, p);
    };
    if (holdsLargeMarker(path) == large) return direct(path);

    // The library takes the size from the path: make the file under a
    // temporary name that says the size, in the same folder, then give it
    // its name, never replacing a file that exists.
    std::error_code ec;
    // Stops early, before a temporary file is made. It does not replace the check in the rename,
    // as another process can take the name in between.
    if (fs::exists(path, ec)) throw LibraryError("creating " + path, PB_E_EXISTS);
    const fs::path target(path);
    const std::string temp =
        (target.parent_path() / (".phonebk-new-" + std::to_string(
#if defined(_WIN32)
                                                       GetCurrentProcessId()
#else
                                                       getpid()
#endif
                                                           ) +
                                 (large ? pb::kLargeMarker : ".tmp")))
            .string();
    // Fires only for a small book: a large one has the marker in its temporary name. For a small
    // one the name ends in ".tmp", so a marker found here comes from the folder, and the library
    // would make the book large.
    if (holdsLargeMarker(temp) != large) {
        throw ToolError(kExitRefused, "a small phonebook cannot be made in a folder whose path holds " +
                                        std::string(pb::kLargeMarker));
    }
    // Destroying the book closes the file, so it is renamed with nothing of ours holding it open.
    direct(temp).reset();
    if (!renameNoReplace(temp, path)) {
        fs::remove(temp, ec);
        throw LibraryError("creating " + path, PB_E_EXISTS);
    }
    return openBook(ctx, path, false);
}

}  // namespace pbcli
