// The two families behind one interface: one template over the C++ layer's
// two books (phonebk.hpp), instantiated for the narrow and the wide family.
// Text crosses over as UTF-8 here and as the family's own text there.
#include "book.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "codepage.h"
#include "disk_layout.h"
#include "host_file.h"
#include "phonebk/phonebk.hpp"
#include "status.h"
#include "visible.h"

namespace pbcli {

namespace {

namespace fs = std::filesystem;

using disk::kLabelCount;
using disk::kLabelUnits;
using disk::kLargeMarker;

// Read from the string type of the book, so the unit size cannot disagree with the text that is
// passed to it.
template <class Book>
constexpr size_t unitBytesOf() {
    return sizeof(typename Book::string::value_type);
}

template <class Book>
constexpr Family familyOf() {
    return unitBytesOf<Book>() == 2 ? Family::Wide : Family::Narrow;
}

// The phonebook's text encoding for iconv: the code page for narrow text,
// UTF-16LE (the file's byte order) for wide text.
template <class Book>
std::string bookEncoding(const Context &ctx) {
    return unitBytesOf<Book>() == 2 ? std::string("UTF-16LE") : ctx.codepage;
}

// Adds UTF-8 conversion and two guards around a C++ layer book. Entries go in through build() and
// come out through taken(). Slots given to withhold() are never read and block all searches, and
// after one write fails with an I/O status every later write is refused. open() or create() has to
// succeed before the calls that reach the book.
template <class Book>
class BookOf final : public Phonebook {
    using Text = typename Book::string;
    using Value = typename Book::entry;
    static constexpr size_t kUnitBytes = unitBytesOf<Book>();

public:
    // Sets up path and encoding only. Since open() can throw, the object is complete before any
    // file is involved.
    BookOf(const Context &ctx, std::string path)
        : path_(std::move(path)), codec_(bookEncoding<Book>(ctx), kUnitBytes) {}

    // Open or create; a path of this family's text.
    void open(bool readOnly) {
        PB_STATUS st = PB_OK;
        // Failure shows as an empty book_, with the reason in st.
        book_ = Book::open(pathText(),
                           readOnly ? phonebk::access::read_only : phonebk::access::read_write, st,
                           window());
        if (!book_) throw LibraryError("opening " + path_, st);
    }
    void create() {
        PB_STATUS st = PB_OK;
        book_ = Book::create(pathText(), st, window());
        if (!book_) throw LibraryError("creating " + path_, st);
    }

    const std::string &path() const override { return path_; }

    HeaderInfo header() const override {
        // A reference into the open book, so no copy of the header is made; the values are copied
        // into h one by one.
        const auto &raw = book_.handle().header;
        HeaderInfo h;
        h.family = familyOf<Book>();
        h.versionMajor = raw.versionMajor;
        h.versionMinor = raw.versionMinor;
        h.entryCount = raw.entryCount;
        h.packedWord = raw.packedWord;
        h.fieldCount = raw.fieldCount;
        h.capacity = book_.capacity();
        // Goes by the fixed number of labels in the header, not by fieldCount, so h.labels can be
        // longer than the list of fields in use.
        for (size_t k = 0; k < kLabelCount; ++k) {
            h.labels.push_back(shown(stored(raw.fieldLabels[k], kLabelUnits), nullptr, ""));
        }
        return h;
    }

    std::optional<Entry> get(uint16_t slot) override {
        // Refused before the library sees the slot, with the status of a failed read, so callers
        // handle it as they would any unreadable slot.
        if (withheld_.count(slot))
            throw LibraryError("reading slot " + std::to_string(slot), PB_E_READ);
        PB_STATUS st = PB_OK;
        auto e = book_.get(slot, st);
        if (!e) {
            if (st == PB_E_NOENTRY) return std::nullopt;
            throw LibraryError("reading slot " + std::to_string(slot), st);
        }
        return taken(*e);
    }

    std::optional<Entry> getByName(const std::string &name, const std::string &number) override {
        const auto n = encoded(name);
        const auto d = encoded(number);
        if (!n || !d) return std::nullopt;  // such text cannot be stored, so it is not there
        // Asked only after both texts have been encoded: a text that cannot be stored gives
        // nullopt even while slots are withheld, because no search is needed to know that.
        searchable();
        PB_STATUS st = PB_OK;
        auto e = book_.find(*n, *d, st);
        if (!e) {
            if (st == PB_E_NOTFOUND) return std::nullopt;
            throw LibraryError("looking up \"" + name + "\"", st);
        }
        return taken(*e);
    }

    std::vector<Entry> all(std::vector<std::pair<uint16_t, PB_STATUS>> *unreadable) override {
        std::vector<Entry> out;
        const uint16_t capacity = book_.capacity();
        for (uint32_t s = 0; s < capacity; ++s) {
            // Starts as a read error so that a withheld slot, for which get() is not called, falls
            // into the unreadable branch with that status. For other slots the call reports its
            // own.
            PB_STATUS st = PB_E_READ;
            auto e = withheld_.count(static_cast<uint16_t>(s))
                         ? std::nullopt
                         : book_.get(static_cast<uint16_t>(s), st);
            if (e) {
                out.push_back(taken(*e));
            } else if (st != PB_E_NOENTRY && unreadable != nullptr) {
                // Reached for withheld and failing slots, not for empty ones. A caller that passes
                // null gets the readable entries and no sign of the rest.
                unreadable->emplace_back(static_cast<uint16_t>(s), st);
            }
        }
        return out;
    }

    // The conversion comes first, so a refused text is reported as such even when earlier writes
    // have failed. The slot is taken from v after the call.
    uint16_t add(const Entry &entry) override {
        Value v = build(entry);
        if (!entry.isGroup()) v.links.clear();  // an individual joins its groups afterwards
        v.record_length = 0;
        mayWrite();
        PB_STATUS st = PB_OK;
        if (!book_.add(v, st)) {
            // Keeps a failure without a status from being described as OK.
            if (st == PB_OK) st = PB_E_INVALID;
            failed(LibraryError("adding \"" + entry.name + "\"", st));
        }
        return v.slot;
    }

    void modify(uint16_t slot, const Entry &entry) override {
        Value v = build(entry);
        v.slot = slot;
        // The record length the entry was read with is handed back, where add() passes zero. Links
        // are passed for individuals and groups alike, so an entry to be modified should carry the
        // ones it is to keep.
        v.record_length = entry.recordLength;
        mayWrite();
        PB_STATUS st = PB_OK;
        if (!book_.modify(v, st)) failed(LibraryError("changing slot " + std::to_string(slot), st));
    }

    void remove(uint16_t slot) override {
        // Comes before the call, as in every writing method; a new one should do the same and
        // report its failure through failed(), or the guard has a gap.
        mayWrite();
        PB_STATUS st = PB_OK;
        if (!book_.remove(slot, st))
            failed(LibraryError("removing slot " + std::to_string(slot), st));
    }

    void addToGroup(uint16_t group, uint16_t member) override {
        mayWrite();
        PB_STATUS st = PB_OK;
        // Both arguments are slots and their order matters: the group first, then the member.
        if (!book_.join(group, member, st)) {
            failed(LibraryError(
                "adding slot " + std::to_string(member) + " to group " + std::to_string(group),
                st));
        }
    }

    void removeFromGroup(uint16_t group, uint16_t member) override {
        mayWrite();
        PB_STATUS st = PB_OK;
        if (!book_.leave(group, member, st)) {
            failed(LibraryError(
                "taking slot " + std::to_string(member) + " out of group " + std::to_string(group),
                st));
        }
    }

    std::vector<Entry> find(const std::string &pattern) override {
        // Checked before the pattern, so with a withheld slot the caller hears of the damage even
        // if the pattern would be refused too.
        searchable();
        PB_STATUS st = PB_OK;
        // walk() takes st by reference because the status changes while the hits are being
        // fetched; a copy made here would miss a failure halfway.
        return walk(book_.search(required(pattern, "pattern"), st), st);
    }

    std::vector<Entry> findWords(const std::vector<std::string> &patterns) override {
        // The word search compares the patterns as given with the lower-cased
        // words of a name; lower-case them here as the name search does.
        std::vector<Text> texts;
        for (const std::string &p : patterns) {
            Text t = required(p, "pattern");
            lowerInPlace(t);
            texts.push_back(std::move(t));
        }
        searchable();
        PB_STATUS st = PB_OK;
        // The texts are moved into the search, so they need not be kept alive here.
        return walk(book_.search_words(std::move(texts), st), st);
    }

    std::optional<size_t> unitsOf(const std::string &utf8) const override {
        const auto bytes = codec_.encode(utf8);
        if (!bytes) return std::nullopt;
        // Bytes divided by the unit size: "ab" encodes to four bytes in a wide book and counts as
        // two units, as it does with two bytes in a single-byte code page.
        return bytes->size() / kUnitBytes;
    }

    // Only remembers the number; a repeated slot changes nothing, and nothing here takes a slot
    // off the list again. Call it before reading or searching, since earlier reads are not
    // affected.
    void withhold(uint16_t slot) override { withheld_.insert(slot); }
    // Empty until a write fails with an I/O status, then the message of the first such failure.
    const std::string &failedWrite() const override { return failedWrite_; }

private:
    // A withheld record can be skipped in a read by slot but not in a search, which picks its own
    // records. One withheld slot is therefore enough to refuse every search.
    void searchable() const {
        if (withheld_.empty()) return;
        throw ToolError(
            kExitDamaged,
            "slot " + std::to_string(*withheld_.begin()) +
                " holds a record with more links than the book can hold; a search would "
                "read it, so none is made",
            Part::None, "search-withheld");
    }

    // Refuses a writing call once one has failed with an I/O status.
    void mayWrite() const {
        // Throws a plain ToolError and does not pass through failed(), so the remembered message
        // stays that of the first failure and does not grow with each refused call.
        if (!failedWrite_.empty())
            throw ToolError(kExitIo, "not tried after an earlier failure: " + failedWrite_);
    }
    [[noreturn]] void failed(const LibraryError &e) {
        // Only I/O failures are remembered. A refusal, such as a duplicate entry, leaves the guard
        // open and the next write is tried as usual.
        if (e.exitCode() == kExitIo && failedWrite_.empty()) failedWrite_ = e.what();
        throw e;
    }

    // A window over the whole slot index: scans read the index once.
    static phonebk::book_options window() {
        phonebk::book_options o;
        o.window = true;
        return o;
    }

    Text pathText() const {
        // The wide family encodes the path like any other text. The narrow one converts it to the
        // system's code page instead of the book's, as the two can differ.
        if constexpr (kUnitBytes == 2) {
            const auto bytes = codec_.encode(path_);
            if (!bytes) throw ToolError(kExitRefused, "the path " + path_ + " is not UTF-8");
            return fromBytes(*bytes);
        } else {
            // The narrow open takes the system's 8-bit text for paths.
            std::string ansi;
            if (!host::ansiPath(path_, ansi)) {
                throw ToolError(
                    kExitRefused,
                    "the path " + path_ +
                        " holds characters the system's ANSI code page cannot hold, and a "
                        "narrow book is opened by a path in that code page: use another "
                        "path, or a wide book");
            }
            return ansi;
        }
    }

    static Text fromBytes(const std::string &bytes) {
        // Three wide units come from six bytes. The bytes are copied unchanged, so they need to be
        // in the machine's byte order.
        Text t(bytes.size() / kUnitBytes, typename Text::value_type{});
        std::memcpy(t.data(), bytes.data(), t.size() * kUnitBytes);
        return t;
    }

    // A fixed field's text, up to its first NUL or its end.
    template <class Unit>
    static Text stored(const Unit *units, size_t size) {
        Text t;
        // The size is tested before the unit is read, so a label without a NUL stops at its end.
        // The units 'A', 'B', 0, 'C' give "AB".
        for (size_t i = 0; i < size && units[i] != 0; ++i)
            t.push_back(static_cast<typename Text::value_type>(units[i]));
        return t;
    }

    std::optional<Text> encoded(const std::string &utf8) const {
        const auto bytes = codec_.encode(utf8);
        if (!bytes) return std::nullopt;
        return fromBytes(*bytes);
    }

    // Throws where encoded() would return nullopt, for text that is to be stored or searched for.
    // An empty text has nothing to object to and is returned empty.
    Text required(const std::string &utf8, const std::string &what) const {
        // True for names such as "field 0", so fields are checked under a different setting from
        // names, numbers and patterns. Keep that prefix when changing what callers pass.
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

    // Stored text to UTF-8; a part without a UTF-8 form is noted by name.
    std::string shown(const Text &text, Entry *entry, const std::string &part) const {
        // The exact conversion is tried first. Only when it fails is the part noted and a lossy
        // text returned, so a caller that writes an entry back can look at unconvertible first.
        if (auto s = codec_.decode(text.data(), text.size() * kUnitBytes)) return *s;
        if (entry != nullptr) entry->unconvertible.push_back(part);
        return codec_.decodeLossy(text.data(), text.size() * kUnitBytes);
    }

    // Copies everything into the Entry, so it stays valid after the book changes or closes. Fields
    // are numbered from 0 in the names that go into unconvertible.
    Entry taken(const Value &v) const {
        Entry e;
        e.slot = v.slot;
        e.type = v.type;
        e.mark = v.mark;
        e.recordLength = v.record_length;
        e.name = shown(v.name, &e, "name");
        e.number = shown(v.number, &e, "number");
        for (size_t i = 0; i < v.fields.size(); ++i) {
            e.fields.push_back(shown(v.fields[i], &e, "field " + std::to_string(i)));
        }
        e.links = v.links;
        return e;
    }

    // Exactly `most` units still pass. With a limit of 32, a name of 33 units is refused with
    // "takes 33" and "at most 32 fit".
    Text filled(const std::string &utf8, const std::string &what, size_t most) const {
        Text t = required(utf8, what);
        if (t.size() > most) throw tooLong(what, utf8, t.size(), most);
        return t;
    }

    // Lengths count this family's units: UTF-16 units in a wide book (a
    // character beyond the first plane takes two), bytes of the code page in
    // a narrow one.
    TextError tooLong(const std::string &what, const std::string &utf8, size_t units,
                      size_t most) const {
        const std::string unit = kUnitBytes == 2 ? " UTF-16 units" : " bytes of " + codec_.name();
        return TextError(what + " \"" + visible(utf8) + "\" takes " + std::to_string(units) + unit +
                         "; at most " + std::to_string(most) + " fit");
    }

    // Does all the checks that need no access to the records, so a bad text is refused before
    // anything is written. add() and modify() then adjust slot, links and record length to their
    // needs.
    Value build(const Entry &entry) const {
        Value v;
        v.type = entry.type;
        v.mark = entry.mark;
        v.slot = entry.slot;
        v.name = filled(entry.name, "name", 32);
        v.number = filled(entry.number, "number", 47);
        const uint16_t fieldCount = book_.handle().header.fieldCount;
        // Too many fields are refused instead of being cut off. Too few are fine: with three
        // fields in the book and one in the entry, the loop below adds two empty ones.
        if (entry.fields.size() > fieldCount) {
            throw TextError("this phonebook has " + std::to_string(fieldCount) + " fields, not " +
                            std::to_string(entry.fields.size()));
        }
        if (!entry.isGroup()) {
            for (uint16_t i = 0; i < fieldCount; ++i) {
                v.fields.push_back(i < entry.fields.size()
                                       ? filled(entry.fields[i], "field " + std::to_string(i), 59)
                                       : Text());
            }
        }
        v.links = entry.links;
        return v;
    }

    // Both searches' hits; a failure on the way throws. A walk takes at most
    // one call per slot and one more.
    template <class Search>
    std::vector<Entry> walk(Search &&search, const PB_STATUS &st) {
        std::vector<Entry> out;
        const uint32_t capacity = book_.capacity();
        for (const Value &v : search) {
            out.push_back(taken(v));
            // Ends a search that keeps returning hits, for instance because its records lead in a
            // circle. The test comes after the push, so the result can hold one entry more than
            // there are slots.
            if (out.size() > capacity) break;
        }
        // Looked at after the loop, since a failing search just ends early and would otherwise
        // pass for a short result. Last match and not found are normal ends.
        if (st != PB_OK && st != PB_S_LASTMATCH && st != PB_E_NOTFOUND)
            throw LibraryError("searching", st);
        return out;
    }

    // Mutable so that const members such as header() and build() can call members of the book that
    // are not const.
    mutable Book book_;
    std::string path_;
    Codec codec_;
    // Filled by withhold() and read by get(), all() and searchable().
    std::set<uint16_t> withheld_;
    std::string failedWrite_;
};

// The book is complete before it is opened; if open() throws, unique_ptr destroys it on the way
// out.
template <class Book>
std::unique_ptr<Phonebook> openAs(const Context &ctx, const std::string &path, bool readOnly) {
    auto book = std::make_unique<BookOf<Book>>(ctx, path);
    book->open(readOnly);
    return book;
}

template <class Book>
std::unique_ptr<Phonebook> createAs(const Context &ctx, const std::string &path) {
    auto book = std::make_unique<BookOf<Book>>(ctx, path);
    book->create();
    return book;
}

// Searches the full path, so a folder that contains the marker counts as much as the file name.
bool holdsLargeMarker(const std::string &path) {
    return path.find(kLargeMarker) != std::string::npos;
}

// Gives `from` the name `to` unless `to` exists; false when it does.
bool renameNoReplace(const std::string &from, const std::string &to) {
#if defined(_WIN32)
    // No replace flag is given, so an existing target makes the move fail. The wide call takes the
    // path without going through the ANSI code page.
    return MoveFileExW(host::fsPath(from).c_str(), host::fsPath(to).c_str(),
                       MOVEFILE_WRITE_THROUGH) != 0;
#else
    // Linking fails when the name exists, which makes the check and the naming a single step. For
    // a moment the file has both names, until the old one is removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
#endif
}

}  // namespace

// Chooses the class from the signature in the file, so callers need not know the family. A file
// with neither signature is an I/O error, the same exit code as for a missing one.
std::unique_ptr<Phonebook> openBook(const Context &ctx, const std::string &path, bool readOnly) {
    const auto family = familyOfFile(path);
    if (!family) {
        throw ToolError(kExitIo, path +
                                     " is not a phonebook: it begins with neither 1A BB "
                                     "(narrow) nor 47 53 (wide)");
    }
    if (*family == Family::Wide) return openAs<phonebk::wide_book>(ctx, path, readOnly);
    return openAs<phonebk::narrow_book>(ctx, path, readOnly);
}

// A large book at a path with the marker, or a small one at a path without it, is created in
// place. In the two other cases the temporary file carries the name that gives the wanted size,
// and the finished book is reopened under the wanted path.
std::unique_ptr<Phonebook> createBook(const Context &ctx, const std::string &path, Family family,
                                      bool large) {
    auto direct = [&](const std::string &p) {
        return family == Family::Wide ? createAs<phonebk::wide_book>(ctx, p)
                                      : createAs<phonebk::narrow_book>(ctx, p);
    };
    if (holdsLargeMarker(path) == large) return direct(path);

    // The library takes the size from the path: make the file under a
    // temporary name that says the size, in the same folder, then give it
    // its name, never replacing a file that exists.
    std::error_code ec;
    if (fs::exists(host::fsPath(path), ec)) throw LibraryError("creating " + path, PB_E_EXISTS);
    const fs::path target = host::fsPath(path);
    // The process id keeps two commands that create books in one folder at the same time from
    // using the same temporary name.
    const std::string temp = (target.parent_path() / (".phonebk-new-" +
                                                      std::to_string(
#if defined(_WIN32)
                                                          GetCurrentProcessId()
#else
                                                          getpid()
#endif
                                                              ) +
                                                      (large ? kLargeMarker : ".tmp")))
                                 .u8string();
    // Possible only when `large` is false: the name itself then has ".tmp" and no marker, so the
    // folder must supply it, and no file name could help.
    if (holdsLargeMarker(temp) != large) {
        throw ToolError(kExitRefused,
                        "a small phonebook cannot be made in a folder whose path holds " +
                            std::string(kLargeMarker));
    }
    // The book is closed at once, before the rename, and is opened again below under its final
    // path.
    direct(temp).reset();
    if (!renameNoReplace(temp, path)) {
        // Removes the temporary file, so a failed creation leaves none behind. The error code is
        // not looked at, as the failure to report is the one below.
        fs::remove(host::fsPath(temp), ec);
        throw LibraryError("creating " + path, PB_E_EXISTS);
    }
    return openBook(ctx, path, false);
}

}  // namespace pbcli
