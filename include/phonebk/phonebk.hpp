/**
 * @file phonebk.hpp
 * @brief A C++17 layer over the 22 calls of phonebk.h, header-only.
 *
 * A book (phonebk::narrow_book, phonebk::wide_book) owns an open handle: it
 * is move-only and closes its file when it goes. Entries are values
 * (phonebk::narrow_entry with std::string text, phonebk::wide_entry with
 * std::u16string) with their fields by index or by label and their links as a
 * vector. Both searches are input ranges (std::ranges::input_range in C++20).
 * A failed call throws phonebk::error, which carries the status and its name;
 * every operation has a form beside it that takes a PB_STATUS& and reports
 * instead of throwing. A book that is empty (made by the default constructor,
 * a failed open, or left by a move) refuses every call with PB_E_ARGUMENT.
 *
 * The rules of phonebk.h hold unchanged: the library does not coordinate two
 * books on one file (a host that shares a book between writers locks it
 * itself), never syncs, and one book serves one call at a time. One rule
 * differs: the wide calls of the C interface may set the process's locale,
 * and the layer puts the caller's locale back after each of them.
 *
 * The header declares the two Windows calls that close a file itself, so a
 * host's files do not receive <windows.h> from it.
 */
#ifndef PHONEBK_PHONEBK_HPP
#define PHONEBK_PHONEBK_HPP

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phonebk/phonebk.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

/** @brief The C++ layer of phonebk. */
namespace phonebk {

/**
 * @brief The name of a status code ("PB_E_DUPLICATE"), or "PB_E_UNKNOWN" for
 * a number that the library never reports.
 * @param status a status code
 * @return a static string
 */
[[nodiscard]] inline const char *status_name(PB_STATUS status) noexcept {
    switch (status) {
        case PB_OK: return "PB_OK";
        case PB_E_SEEK: return "PB_E_SEEK";
        case PB_E_NOMEM: return "PB_E_NOMEM";
        case PB_E_OPEN: return "PB_E_OPEN";
        case PB_E_WRITE: return "PB_E_WRITE";
        case PB_E_READ: return "PB_E_READ";
        case PB_E_EXISTS: return "PB_E_EXISTS";
        case PB_E_NOFILE: return "PB_E_NOFILE";
        case PB_E_NOENTRY: return "PB_E_NOENTRY";
        case PB_E_NOTFOUND: return "PB_E_NOTFOUND";
        case PB_S_LASTMATCH: return "PB_S_LASTMATCH";
        case PB_E_FULL: return "PB_E_FULL";
        case PB_E_INVALID: return "PB_E_INVALID";
        case PB_E_DUPLICATE: return "PB_E_DUPLICATE";
        case PB_E_SEEKEND: return "PB_E_SEEKEND";
        case PB_E_TOOLONG: return "PB_E_TOOLONG";
        case PB_E_FIRST_TYPE: return "PB_E_FIRST_TYPE";
        case PB_E_SECOND_TYPE: return "PB_E_SECOND_TYPE";
        case PB_E_ALREADY_MEMBER: return "PB_E_ALREADY_MEMBER";
        case PB_E_GROUP_LACKS_MEMBER: return "PB_E_GROUP_LACKS_MEMBER";
        case PB_E_MEMBER_LACKS_GROUP: return "PB_E_MEMBER_LACKS_GROUP";
        case PB_E_ARGUMENT: return "PB_E_ARGUMENT";
        case PB_E_MISSING_BUFFER: return "PB_E_MISSING_BUFFER";
        default: return "PB_E_UNKNOWN";
    }
}

/** @brief A failed call: its status code, the code's name and what failed. */
class error : public std::runtime_error {
public:
    /**
     * @brief An error of a call.
     * @param what   the operation, and the rule broken where the layer refused
     * @param status the status code
     */
    error(const std::string &what, PB_STATUS status)
        : std::runtime_error(what + ": " + status_name(status) + " (" + std::to_string(status) +
                             ")"),
          status_(status) {}
    /** @brief The status code. @return the code */
    PB_STATUS status() const noexcept { return status_; }
    /** @brief The code's name. @return for instance "PB_E_FULL" */
    const char *name() const noexcept { return status_name(status_); }

private:
    PB_STATUS status_;
};

/** @brief How an existing book is opened. */
enum class access {
    read_only,  ///< reading only; writing calls fail with PB_E_WRITE
    read_write  ///< reading and writing
};

/** @brief Options of a book. */
struct book_options {
    /** @brief Install a window of the slot index that the book owns. */
    bool window = false;
    /**
     * @brief Slots in the window; 0 for the whole capacity. Choose a divisor
     * of the index's slot count (1000 or 2500).
     */
    std::uint16_t window_slots = 0;
};

/// @cond
// The pieces of the C interface that differ between the families.
namespace detail {

#if defined(_WIN32)
// The two calls of kernel32 that close a book's file, declared as
// <windows.h> declares them (BOOL and HFILE are int, HANDLE is void *).
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void *object);
extern "C" __declspec(dllimport) int __stdcall _lclose(int file);
#endif

// Puts the process's locale back as it was when made, if a call changed it.
class locale_keeper {
public:
    locale_keeper() {
        if (const char *now = std::setlocale(LC_ALL, nullptr)) saved_ = now;
    }
    ~locale_keeper() {
        if (saved_.empty()) return;
        const char *now = std::setlocale(LC_ALL, nullptr);
        if (now == nullptr || saved_ != now) std::setlocale(LC_ALL, saved_.c_str());
    }
    locale_keeper(const locale_keeper &) = delete;
    locale_keeper &operator=(const locale_keeper &) = delete;

private:
    std::string saved_;
};

struct narrow_traits {
    using handle = PHONEBOOK;
    using raw_entry = PBE;
    using unit = char;
    using string = std::string;
    static handle *create(handle *b, const unit *p, PB_STATUS *s) {
        return PbCreatePhonebook(b, p, s);
    }
    static handle *open(handle *b, const unit *p, int32_t ro, PB_STATUS *s) {
        return PbOpenPhonebook(b, p, ro, s);
    }
    static raw_entry *get(handle *h, raw_entry *e, const unit *n, const unit *m, uint16_t slot,
                          PB_STATUS *s) {
        return PbGetEntry(h, e, n, m, slot, s);
    }
    static void release(handle *h, raw_entry *e) {
        PB_STATUS s = PB_OK;
        PbFreePBE(h, e, &s);
    }
    static int32_t add(handle *h, raw_entry *e, PB_STATUS *s) { return PbAddEntry(h, e, s); }
    static int32_t remove(handle *h, int16_t slot, PB_STATUS *s) {
        return PbRemoveEntry(h, slot, s);
    }
    static int32_t modify(handle *h, int16_t slot, raw_entry *e, PB_STATUS *s) {
        return PbModifyEntry(h, slot, e, s);
    }
    static int32_t join(handle *h, uint16_t g, uint16_t m, PB_STATUS *s) {
        return PbAddToGroup(h, g, m, s);
    }
    static int32_t leave(handle *h, int16_t g, int16_t m, PB_STATUS *s) {
        return PbRemoveFromGroup(h, g, m, s);
    }
    static raw_entry *find(handle *h, raw_entry *e, unit *p, int16_t *c, PB_STATUS *s) {
        return PbFindFirstOrNext(h, e, p, c, s);
    }
    static raw_entry *find_words(handle *h, raw_entry *e, const unit *const *const *p, int16_t *c,
                                 PB_STATUS *s) {
        return PbFindFirstOrNext2(h, e, p, c, s);
    }
    static void close(handle &h) {
#if defined(_WIN32)
        _lclose(h.file);
#else
        ::close(h.file);
#endif
    }
};

// Every wide call runs with a locale_keeper: the wide get by name and the
// wide add set the process's locale, and the caller's comes back after them.
struct wide_traits {
    using handle = WPHONEBOOK;
    using raw_entry = WPBE;
    using unit = PB_WCHAR;
    using string = std::u16string;
    static handle *create(handle *b, const unit *p, PB_STATUS *s) {
        locale_keeper keep;
        return WPbCreatePhonebook(b, p, s);
    }
    static handle *open(handle *b, const unit *p, int32_t ro, PB_STATUS *s) {
        locale_keeper keep;
        return WPbOpenPhonebook(b, p, ro, s);
    }
    static raw_entry *get(handle *h, raw_entry *e, const unit *n, const unit *m, uint16_t slot,
                          PB_STATUS *s) {
        locale_keeper keep;
        return WPbGetEntry(h, e, n, m, slot, s);
    }
    static void release(handle *h, raw_entry *e) {
        PB_STATUS s = PB_OK;
        WPbFreePBE(h, e, &s);
    }
    static int32_t add(handle *h, raw_entry *e, PB_STATUS *s) {
        locale_keeper keep;
        return WPbAddEntry(h, e, s);
    }
    static int32_t remove(handle *h, int16_t slot, PB_STATUS *s) {
        locale_keeper keep;
        return WPbRemoveEntry(h, slot, s);
    }
    static int32_t modify(handle *h, int16_t slot, raw_entry *e, PB_STATUS *s) {
        locale_keeper keep;
        return WPbModifyEntry(h, slot, e, s);
    }
    static int32_t join(handle *h, uint16_t g, uint16_t m, PB_STATUS *s) {
        locale_keeper keep;
        return WPbAddToGroup(h, g, m, s);
    }
    static int32_t leave(handle *h, int16_t g, int16_t m, PB_STATUS *s) {
        locale_keeper keep;
        return WPbRemoveFromGroup(h, g, m, s);
    }
    static raw_entry *find(handle *h, raw_entry *e, unit *p, int16_t *c, PB_STATUS *s) {
        locale_keeper keep;
        return WPbFindFirstOrNext(h, e, p, c, s);
    }
    static raw_entry *find_words(handle *h, raw_entry *e, const unit *const *const *p, int16_t *c,
                                 PB_STATUS *s) {
        locale_keeper keep;
        return WPbFindFirstOrNext2(h, e, p, c, s);
    }
    static void close(handle &h) {
#if defined(_WIN32)
        CloseHandle(h.file);
#else
        ::close(h.file);
#endif
    }
};

// An entry that the library allocated, released when this goes.
template <class Traits>
class owned_entry {
public:
    owned_entry(typename Traits::handle *h, typename Traits::raw_entry *e)
        : handle_(h), entry_(e) {}
    ~owned_entry() {
        if (entry_ != nullptr) Traits::release(handle_, entry_);
    }
    owned_entry(const owned_entry &) = delete;
    owned_entry &operator=(const owned_entry &) = delete;
    const typename Traits::raw_entry *get() const noexcept { return entry_; }

private:
    typename Traits::handle *handle_;
    typename Traits::raw_entry *entry_;
};

/// The units of a fixed text field, up to its first NUL or its end.
template <class String, class Unit>
String text_of(const Unit *units, std::size_t size) {
    std::size_t n = 0;
    while (n < size && units[n] != 0) ++n;
    String out(n, typename String::value_type());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<typename String::value_type>(units[i]);
    return out;
}

/// Copies a text into a fixed field, NUL-filled; false when it does not fit
/// (`limit` units of text at most).
template <class Unit, class String>
bool put_text(Unit *units, std::size_t size, std::size_t limit, const String &text) {
    if (text.size() > limit) return false;
    for (std::size_t i = 0; i < size; ++i) {
        units[i] = i < text.size() ? static_cast<Unit>(text[i]) : Unit(0);
    }
    return true;
}

/// The units of a text, NUL-terminated, in the library's unit type.
template <class Unit, class View>
std::vector<Unit> c_text(View text) {
    std::vector<Unit> out(text.size() + 1, Unit(0));
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<Unit>(text[i]);
    return out;
}

/// A field label without the blanks and the colon that end it.
template <class View>
View bare_label(View label) {
    std::size_t n = label.size();
    while (n > 0 && (label[n - 1] == ' ' || label[n - 1] == ':')) --n;
    return label.substr(0, n);
}

/// The refusal of a call on an empty book.
inline error not_open(const char *operation) {
    return error(std::string(operation) + ": the book is not open", PB_E_ARGUMENT);
}

}  // namespace detail
/// @endcond

/**
 * @brief An entry as a value: an individual or a group.
 * @tparam String std::string (narrow) or std::u16string (wide)
 */
template <class String>
struct basic_entry {
    /// The text of a view argument: std::string_view or std::u16string_view.
    using string_view = std::basic_string_view<typename String::value_type>;

    std::uint16_t slot = 0;              ///< the entry's slot; set by add and by reads
    std::uint8_t type = PBE_INDIVIDUAL;  ///< PBE_INDIVIDUAL or PBE_GROUP
    std::uint8_t mark =
        0;  ///< the mark, 0 or 1 (a read gives the stored byte); a group's follows its members
    String name;                       ///< at most 32 units, not empty
    String number;                     ///< at most 47 units; empty for a group
    std::vector<String> fields;        ///< an individual's texts, 59 units at most each
    std::vector<String> labels;        ///< the book's label of each field (set by reads)
    std::vector<std::uint16_t> links;  ///< an individual's groups, or a group's members
    std::uint16_t record_length = 0;   ///< the stored record's length, as read

    /** @brief Whether this is a group. @return true for a group */
    [[nodiscard]] bool is_group() const noexcept { return type == PBE_GROUP; }

    /**
     * @brief The field with this label: the label exactly, or without its
     * closing colon and blanks ("EMAIL" finds "EMAIL", "COMPANY" finds
     * "COMPANY: ").
     * @param label the label
     * @return the field's text, made when the entry has fewer fields
     * @throw error PB_E_ARGUMENT when no label matches (labels are set by
     *        reads and by phonebk::basic_book::individual)
     */
    String &field(string_view label) {
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const string_view stored(labels[k]);
            if (stored == label || detail::bare_label(stored) == label) {
                if (fields.size() <= k) fields.resize(k + 1);
                return fields[k];
            }
        }
        throw error("field: no field has this label", PB_E_ARGUMENT);
    }
};

using narrow_entry = basic_entry<std::string>;   ///< an entry of a narrow book
using wide_entry = basic_entry<std::u16string>;  ///< an entry of a wide book

template <class Traits>
class basic_search;

/**
 * @brief An open phonebook of one family. Move-only; closes its file when
 * it goes. An empty book (default-made, failed to open, or moved from)
 * refuses every call with PB_E_ARGUMENT: the throwing forms throw
 * phonebk::error, the reporting forms report it.
 * @tparam Traits detail::narrow_traits or detail::wide_traits
 */
template <class Traits>
class basic_book {
public:
    using string = typename Traits::string;                                   ///< the family's text
    using string_view = std::basic_string_view<typename string::value_type>;  ///< a text argument
    using entry = basic_entry<string>;            ///< the family's entry value
    using unit = typename Traits::unit;           ///< the library's text unit
    using handle_type = typename Traits::handle;  ///< the C handle

    /**
     * @brief Create a new book (a path containing ".qdb2" makes a large one).
     * @param path    the file, which must not exist
     * @param options the window
     * @return the open book
     * @throw error with the create's status
     */
    [[nodiscard]] static basic_book create(string_view path, book_options options = {}) {
        PB_STATUS status = PB_OK;
        basic_book book = create(path, status, options);
        if (!book) throw error("create", status);
        return book;
    }
    /**
     * @brief Create a new book without throwing phonebk::error.
     * @param path    the file, which must not exist
     * @param status  receives the status
     * @param options the window
     * @return the open book, or an empty one (false) on failure
     */
    [[nodiscard]] static basic_book create(string_view path, PB_STATUS &status,
                                           book_options options = {}) {
        basic_book book(std::make_unique<state>());
        auto units = detail::c_text<unit>(path);
        if (Traits::create(&book.state_->handle, units.data(), &status) == nullptr) return {};
        book.state_->opened = true;
        book.install(options);
        return book;
    }
    /**
     * @brief Open an existing book of this family.
     * @param path    the file
     * @param how     read-only or read-write
     * @param options the window
     * @return the open book
     * @throw error with the open's status
     */
    [[nodiscard]] static basic_book open(string_view path, access how = access::read_write,
                                         book_options options = {}) {
        PB_STATUS status = PB_OK;
        basic_book book = open(path, how, status, options);
        if (!book) throw error("open", status);
        return book;
    }
    /**
     * @brief Open an existing book without throwing phonebk::error.
     * @param path    the file
     * @param how     read-only or read-write
     * @param status  receives the status
     * @param options the window
     * @return the open book, or an empty one (false) on failure
     */
    [[nodiscard]] static basic_book open(string_view path, access how, PB_STATUS &status,
                                         book_options options = {}) {
        basic_book book(std::make_unique<state>());
        auto units = detail::c_text<unit>(path);
        if (Traits::open(&book.state_->handle, units.data(), how == access::read_only ? 1 : 0,
                         &status) == nullptr) {
            return {};
        }
        book.state_->opened = true;
        book.install(options);
        return book;
    }

    /** @brief An empty book, open on nothing. */
    basic_book() = default;
    basic_book(const basic_book &) = delete;
    basic_book &operator=(const basic_book &) = delete;
    /** @brief Takes the other's file; the other is left empty. */
    basic_book(basic_book &&) noexcept = default;
    /**
     * @brief Closes this book's file and takes the other's.
     * @param other the book to take; it is left empty
     * @return this book
     */
    basic_book &operator=(basic_book &&other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    /** @brief Closes the file. */
    ~basic_book() { close(); }

    /** @brief Closes the file now; the book is then empty. */
    void close() noexcept {
        if (state_) {
            if (state_->opened) Traits::close(state_->handle);  // a failed open left no file
            state_.reset();
        }
    }
    /** @brief Whether the book is open. @return true when open */
    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

    /**
     * @brief The C handle, for calls of phonebk.h.
     * @return the handle
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] handle_type &handle() { return live("handle").handle; }
    /** @copydoc handle() */
    [[nodiscard]] const handle_type &handle() const { return live("handle").handle; }
    /**
     * @brief Slots of the book: 2500 for version 2.2, else 1000.
     * @return the capacity
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] std::uint16_t capacity() const { return capacity_of(live("capacity").handle); }
    /**
     * @brief Slots in use.
     * @return the header's entryCount
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] std::uint16_t size() const { return live("size").handle.header.entryCount; }
    /**
     * @brief The labels of the fields, in field order.
     * @return the labels
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] std::vector<string> labels() const { return labels_of(live("labels").handle); }
    /**
     * @brief A new individual of this book: its fields empty and labelled.
     * @param name   the name
     * @param number the number
     * @return the entry, to fill and add
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] entry individual(string_view name, string_view number) const {
        const state &s = live("individual");
        entry e;
        e.name = string(name);
        e.number = string(number);
        e.labels = labels_of(s.handle);
        e.fields.resize(s.handle.header.fieldCount);
        return e;
    }
    /**
     * @brief A new group of this book.
     * @param name    the name
     * @param members the members' slots
     * @return the entry, to add
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] entry group(string_view name, std::vector<std::uint16_t> members = {}) const {
        live("group");
        entry e;
        e.type = PBE_GROUP;
        e.name = string(name);
        e.links = std::move(members);
        return e;
    }

    /**
     * @brief The entry of a slot.
     * @param slot 0 to capacity - 1
     * @return the entry
     * @throw error PB_E_NOENTRY for a free slot, or the get's status
     */
    [[nodiscard]] entry get(std::uint16_t slot) {
        PB_STATUS status = PB_OK;
        auto e = get(slot, status);
        if (!e) throw error(state_ ? "get" : "get: the book is not open", status);
        return std::move(*e);
    }
    /**
     * @brief The entry of a slot, without throwing phonebk::error.
     * @param slot   0 to capacity - 1
     * @param status receives the status; PB_E_READ also for a record that
     *               claims more links than a book can hold
     * @return the entry, or nothing
     */
    [[nodiscard]] std::optional<entry> get(std::uint16_t slot, PB_STATUS &status) {
        if (slot == 0xFFFF) {
            status = PB_E_ARGUMENT;
            return std::nullopt;
        }
        return read(nullptr, nullptr, slot, status);
    }
    /**
     * @brief The entry with this name and number, without regard to case.
     * @param name   the name
     * @param number the number
     * @return the entry, or nothing when none has them
     * @throw error on any other failure
     */
    [[nodiscard]] std::optional<entry> find(string_view name, string_view number) {
        PB_STATUS status = PB_OK;
        auto e = find(name, number, status);
        if (!e && status != PB_E_NOTFOUND) {
            throw error(state_ ? "find" : "find: the book is not open", status);
        }
        return e;
    }
    /**
     * @brief The entry with this name and number, without throwing
     * phonebk::error.
     * @param name   the name
     * @param number the number
     * @param status receives the status (PB_E_NOTFOUND when none has them)
     * @return the entry, or nothing
     */
    [[nodiscard]] std::optional<entry> find(string_view name, string_view number,
                                            PB_STATUS &status) {
        auto n = detail::c_text<unit>(name);
        auto m = detail::c_text<unit>(number);
        return read(n.data(), m.data(), 0xFFFF, status);
    }

    /**
     * @brief Add an entry in the lowest free slot; a group's members join it.
     * @param e the entry; its slot is set
     * @return the slot
     * @throw error with the add's status, or PB_E_INVALID naming a text that
     *        does not fit its field
     */
    std::uint16_t add(entry &e) {
        PB_STATUS status = PB_OK;
        if (!add(e, status)) throw error("add" + why_refused(e), status);
        return e.slot;
    }
    /**
     * @brief Add an entry without throwing phonebk::error.
     * @param e      the entry; its slot is set when a slot was taken
     * @param status receives the status
     * @return true when added
     */
    [[nodiscard]] bool add(entry &e, PB_STATUS &status) {
        raw raw_entry;
        if (!prepare(raw_entry, e, status)) return false;
        const int32_t added = Traits::add(&state_->handle, &raw_entry.head, &status);
        e.slot = raw_entry.head.index;  // the slot taken, also when the entry was then refused
        if (added == 1) e.record_length = raw_entry.head.recordLength;
        return added == 1;
    }
    /**
     * @brief Replace the stored entry of e.slot by e (start from what get gave).
     * @param e the new version
     * @throw error with the modify's status
     */
    void modify(entry &e) {
        PB_STATUS status = PB_OK;
        if (!modify(e, status)) throw error("modify" + why_refused(e), status);
    }
    /**
     * @brief Modify without throwing phonebk::error.
     * @param e      the new version
     * @param status receives the status; PB_E_SEEK or PB_E_READ with true
     *               when a group's mark could not be read on the way
     * @return true when the record was written
     */
    [[nodiscard]] bool modify(entry &e, PB_STATUS &status) {
        raw raw_entry;
        if (!prepare(raw_entry, e, status)) return false;
        raw_entry.head.index = e.slot;
        const int32_t done =
            Traits::modify(&state_->handle, static_cast<int16_t>(e.slot), &raw_entry.head, &status);
        if (done == 1) e.record_length = raw_entry.head.recordLength;
        return done == 1;
    }
    /**
     * @brief Remove the entry of a slot, undoing its links.
     * @param slot 0 to capacity - 1
     * @throw error with the remove's status
     */
    void remove(std::uint16_t slot) {
        PB_STATUS status = PB_OK;
        if (!remove(slot, status)) throw error(operation("remove"), status);
    }
    /**
     * @brief Remove without throwing phonebk::error.
     * @param slot   0 to capacity - 1
     * @param status receives the status
     * @return true when removed
     */
    [[nodiscard]] bool remove(std::uint16_t slot, PB_STATUS &status) {
        if (!is_open(status)) return false;
        return Traits::remove(&state_->handle, static_cast<int16_t>(slot), &status) == 1;
    }
    /**
     * @brief Make the individual at member a member of the group at group.
     * @param group  the group's slot
     * @param member the individual's slot
     * @throw error with the call's status
     */
    void join(std::uint16_t group, std::uint16_t member) {
        PB_STATUS status = PB_OK;
        if (!join(group, member, status)) throw error(operation("join"), status);
    }
    /**
     * @brief Join without throwing phonebk::error.
     * @param group  the group's slot
     * @param member the individual's slot
     * @param status receives the status
     * @return true when joined
     */
    [[nodiscard]] bool join(std::uint16_t group, std::uint16_t member, PB_STATUS &status) {
        if (!is_open(status)) return false;
        return Traits::join(&state_->handle, group, member, &status) == 1;
    }
    /**
     * @brief Take the individual at member out of the group at group.
     * @param group  the group's slot
     * @param member the individual's slot
     * @throw error with the call's status
     */
    void leave(std::uint16_t group, std::uint16_t member) {
        PB_STATUS status = PB_OK;
        if (!leave(group, member, status)) throw error(operation("leave"), status);
    }
    /**
     * @brief Leave without throwing phonebk::error.
     * @param group  the group's slot
     * @param member the individual's slot
     * @param status receives the status
     * @return true when the link was removed
     */
    [[nodiscard]] bool leave(std::uint16_t group, std::uint16_t member, PB_STATUS &status) {
        if (!is_open(status)) return false;
        return Traits::leave(&state_->handle, static_cast<int16_t>(group),
                             static_cast<int16_t>(member), &status) == 1;
    }

    /**
     * @brief The entries whose name matches a wildcard pattern, without regard
     * to case, as a range; iterating throws phonebk::error on a failure.
     * @param pattern '*' any run, '?' one unit
     * @return the range
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] basic_search<Traits> search(string_view pattern) {
        live("search");
        return basic_search<Traits>(this, {string(pattern)}, false, nullptr);
    }
    /**
     * @brief The name search as a range that stops on a failure and reports it
     * in status instead of throwing phonebk::error.
     * @param pattern the wildcard pattern
     * @param status  PB_S_LASTMATCH or PB_E_NOTFOUND when the walk ended well
     * @return the range (empty, with PB_E_ARGUMENT, for an empty book)
     */
    [[nodiscard]] basic_search<Traits> search(string_view pattern, PB_STATUS &status) {
        return basic_search<Traits>(this, {string(pattern)}, false, &status);
    }
    /**
     * @brief The entries with a word of their name for each pattern, as a
     * range; write the patterns in small letters.
     * @param patterns the word patterns
     * @return the range
     * @throw error PB_E_ARGUMENT for an empty book
     */
    [[nodiscard]] basic_search<Traits> search_words(std::initializer_list<string_view> patterns) {
        return search_words<std::initializer_list<string_view>>(patterns);
    }
    /**
     * @brief The word search over any range of texts (std::vector<string>,
     * std::vector<string_view>, ...).
     * @param patterns the word patterns
     * @return the range
     * @throw error PB_E_ARGUMENT for an empty book
     */
    template <class Texts>
    [[nodiscard]] basic_search<Traits> search_words(const Texts &patterns) {
        live("search_words");
        return basic_search<Traits>(this, texts_of(patterns), true, nullptr);
    }
    /**
     * @brief The word search as a range that reports instead of throwing.
     * @param patterns the word patterns
     * @param status   PB_S_LASTMATCH or PB_E_NOTFOUND when the walk ended well
     * @return the range (empty, with PB_E_ARGUMENT, for an empty book)
     */
    [[nodiscard]] basic_search<Traits> search_words(std::initializer_list<string_view> patterns,
                                                    PB_STATUS &status) {
        return search_words<std::initializer_list<string_view>>(patterns, status);
    }
    /**
     * @brief The word search over any range of texts, reporting instead of
     * throwing.
     * @param patterns the word patterns
     * @param status   PB_S_LASTMATCH or PB_E_NOTFOUND when the walk ended well
     * @return the range (empty, with PB_E_ARGUMENT, for an empty book)
     */
    template <class Texts>
    [[nodiscard]] basic_search<Traits> search_words(const Texts &patterns, PB_STATUS &status) {
        return basic_search<Traits>(this, texts_of(patterns), true, &status);
    }

private:
    friend class basic_search<Traits>;
    using raw_entry_type = typename Traits::raw_entry;

    // The handle and the window it points into, kept together at one address.
    // `opened` is set once create or open succeeded: only then is there a
    // file to close (a failed call leaves `file` holding no file of ours).
    struct state {
        handle_type handle{};
        std::vector<std::uint32_t> window;
        bool opened = false;
    };

    // A C entry with buffers of its own, for add and modify: fields of 60
    // units, and the value's links.
    struct raw {
        raw_entry_type head{};
        std::vector<unit> field_units;
        std::vector<unit *> field_pointers;
        std::vector<std::uint16_t> links;

        // From a value; false when a text does not fit its field.
        bool fill(const entry &e, std::uint16_t field_count) {
            if (e.fields.size() > field_count) return false;
            field_units.assign(static_cast<std::size_t>(field_count) * 60 + 1, unit(0));
            field_pointers.resize(field_count + 1u);
            for (std::size_t k = 0; k < field_count; ++k) field_pointers[k] = &field_units[k * 60];
            links.assign(e.links.begin(), e.links.end());
            links.push_back(0);  // never a null array
            head.fields = field_pointers.data();
            head.links = links.data();
            head.index = e.slot;
            head.entryType = e.type;
            head.mark = e.mark;
            head.recordLength = e.record_length;
            head.linkCount = static_cast<std::uint16_t>(e.links.size());
            if (!detail::put_text(head.name, 32, 32, e.name)) return false;
            if (!detail::put_text(head.number, 47, 47, e.number)) return false;
            for (std::size_t k = 0; k < e.fields.size(); ++k) {
                if (!detail::put_text(field_pointers[k], 60, 59, e.fields[k])) return false;
            }
            return true;
        }
    };

    // An entry as the library gave it, as a value; false when the record
    // claims more links than a book of this capacity can hold.
    static bool value_of(const raw_entry_type &head, const handle_type &handle, entry &e) {
        if (head.linkCount > capacity_of(handle) - 1) return false;
        e.slot = head.index;
        e.type = head.entryType;
        e.mark = head.mark;
        e.record_length = head.recordLength;
        e.name = detail::text_of<string>(head.name, 32);
        e.number = detail::text_of<string>(head.number, 47);
        e.fields.clear();
        e.labels.clear();
        if (head.entryType == PBE_INDIVIDUAL && head.fields != nullptr) {
            e.labels = labels_of(handle);
            for (std::size_t k = 0; k < handle.header.fieldCount; ++k) {
                e.fields.push_back(detail::text_of<string>(head.fields[k], 60));
            }
        }
        e.links.assign(head.links, head.links + head.linkCount);
        return true;
    }

    explicit basic_book(std::unique_ptr<state> s) : state_(std::move(s)) {}

    static std::uint16_t capacity_of(const handle_type &handle) noexcept {
        const auto &h = handle.header;
        return h.versionMajor == 2 && h.versionMinor == 2 ? 2500 : 1000;
    }
    static std::vector<string> labels_of(const handle_type &handle) {
        const auto &h = handle.header;
        std::vector<string> out;
        for (std::uint16_t k = 0; k < h.fieldCount && k < 10; ++k) {
            out.push_back(detail::text_of<string>(h.fieldLabels[k], 15));
        }
        return out;
    }
    template <class Texts>
    static std::vector<string> texts_of(const Texts &patterns) {
        std::vector<string> out;
        for (const auto &p : patterns) out.emplace_back(string_view(p));
        return out;
    }

    // The state of an open book, or the layer's error.
    const state &live(const char *operation) const {
        if (!state_) throw detail::not_open(operation);
        return *state_;
    }
    state &live(const char *operation) {
        if (!state_) throw detail::not_open(operation);
        return *state_;
    }
    bool is_open(PB_STATUS &status) const noexcept {
        if (state_) return true;
        status = PB_E_ARGUMENT;
        return false;
    }
    std::string operation(const char *name) const {
        return std::string(name) + (state_ ? "" : ": the book is not open");
    }

    void install(const book_options &options) {
        if (!options.window) return;
        std::uint16_t slots = options.window_slots ? options.window_slots : capacity();
        if (slots > 16383) slots = 16383;
        state_->window.assign(slots, 0);
        state_->handle.cache = state_->window.data();
        state_->handle.cacheBytes = static_cast<std::uint16_t>(slots * 4u);
        state_->handle.cacheFirst = 0xFFFF;  // past every slot: the first lookup fills it
    }

    // A read into an entry that the library sizes for the record, so no count
    // in the file decides how much of the layer's memory is written.
    std::optional<entry> read(const unit *name, const unit *number, std::uint16_t slot,
                              PB_STATUS &status) {
        if (!is_open(status)) return std::nullopt;
        handle_type *h = &state_->handle;
        detail::owned_entry<Traits> got(h, Traits::get(h, nullptr, name, number, slot, &status));
        if (got.get() == nullptr) return std::nullopt;
        entry e;
        if (!value_of(*got.get(), *h, e)) {
            status = PB_E_READ;
            return std::nullopt;
        }
        return e;
    }

    // The layer's own checks before add and modify.
    bool prepare(raw &r, const entry &e, PB_STATUS &status) const {
        if (!is_open(status)) return false;
        if (e.links.size() > capacity_of(state_->handle) - 1u ||
            !r.fill(e, state_->handle.header.fieldCount)) {
            status = PB_E_INVALID;
            return false;
        }
        return true;
    }

    // The rule that the layer itself checks, for the message of a refusal.
    std::string why_refused(const entry &e) const {
        if (!state_) return ": the book is not open";
        if (e.name.size() > 32) return ": name longer than 32 units";
        if (e.number.size() > 47) return ": number longer than 47 units";
        for (const auto &f : e.fields) {
            if (f.size() > 59) return ": field longer than 59 units";
        }
        if (e.fields.size() > state_->handle.header.fieldCount)
            return ": more fields than the book has";
        if (e.links.size() > capacity_of(state_->handle) - 1u) {
            return ": more links than capacity - 1";
        }
        return "";
    }

    std::unique_ptr<state> state_;
};

/**
 * @brief A walk of one of the two searches, an input range (in C++20 a
 * std::ranges::input_range, so views such as std::views::filter and
 * std::views::take take it). Each step calls the search once; the entries
 * come in slot order, and every begin() starts at slot 0 again. A walk may
 * outlive a move of its book, not the book's closing.
 *
 * A record that cannot be read (PB_E_READ) ends the walk with that status,
 * unless the walk was told to skip_unreadable(): it then goes on past the
 * record and notes its slot in skipped().
 * @tparam Traits as for basic_book
 */
template <class Traits>
class basic_search {
public:
    using book_type = basic_book<Traits>;     ///< the book searched
    using entry = typename book_type::entry;  ///< the entries yielded
    using unit = typename Traits::unit;       ///< the library's text unit

    /** @brief An input iterator over the hits. */
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;  ///< single pass
#if __cplusplus >= 202002L || (defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
        using iterator_concept = std::input_iterator_tag;  ///< single pass
#endif
        using value_type = entry;                ///< an entry value
        using difference_type = std::ptrdiff_t;  ///< unused
        using pointer = const entry *;           ///< to the current hit
        using reference = const entry &;         ///< the current hit

        /** @brief The end. */
        iterator() = default;
        /** @brief The current hit. @return the entry */
        reference operator*() const { return search_->current_; }
        /** @brief The current hit. @return its address */
        pointer operator->() const { return &search_->current_; }
        /** @brief The next hit. @return this iterator */
        iterator &operator++() {
            if (!search_->step()) search_ = nullptr;
            return *this;
        }
        /** @brief The next hit; a single-pass iterator gives nothing back. */
        void operator++(int) { ++*this; }
        /** @brief Whether both are at the end or at the same walk. @param o the other @return equal
         */
        bool operator==(const iterator &o) const { return search_ == o.search_; }
        /** @brief The opposite of ==. @param o the other @return unequal */
        bool operator!=(const iterator &o) const { return search_ != o.search_; }

    private:
        friend class basic_search;
        explicit iterator(basic_search *s) : search_(s) {}
        basic_search *search_ = nullptr;
    };

    basic_search(const basic_search &) = delete;
    basic_search &operator=(const basic_search &) = delete;
    /** @brief Takes the other's walk. */
    basic_search(basic_search &&) = default;
    /** @brief Takes the other's walk. @return this walk */
    basic_search &operator=(basic_search &&) = default;

    /** @brief Starts the walk at slot 0. @return the first hit, or the end */
    iterator begin() {
        cursor_ = -1;
        more_ = true;
        yielded_ = false;
        skipped_.clear();
        return step() ? iterator(this) : iterator();
    }
    /** @brief The end. @return the end */
    iterator end() { return iterator(); }

    /**
     * @brief Go on past a record that cannot be read instead of ending there.
     * @return this walk
     */
    basic_search &skip_unreadable() & {
        skip_ = true;
        return *this;
    }
    /** @copydoc skip_unreadable() */
    [[nodiscard]] basic_search skip_unreadable() && {
        skip_ = true;
        return std::move(*this);
    }
    /**
     * @brief The slots passed over since begin(), when skipping.
     * @return the slots, in slot order
     */
    [[nodiscard]] const std::vector<std::uint16_t> &skipped() const noexcept { return skipped_; }

private:
    friend class basic_book<Traits>;
    using string = typename Traits::string;
    using string_view = std::basic_string_view<typename string::value_type>;
    using handle_type = typename Traits::handle;

    // The walk keeps the book's handle, which stays where it is when the book
    // object moves. A walk of an empty book has no handle and reports
    // PB_E_ARGUMENT.
    basic_search(book_type *book, std::vector<string> patterns, bool words, PB_STATUS *report)
        : handle_(book->state_ ? &book->state_->handle : nullptr), words_(words), report_(report) {
        for (const auto &p : patterns) texts_.push_back(detail::c_text<unit>(string_view(p)));
        for (const auto &t : texts_) pointers_.push_back(t.data());
        pointers_.push_back(nullptr);
        for (const auto &p : pointers_) list_.push_back(&p);
    }

    // One call of the search, and the calls that go past unreadable records;
    // false at the end.
    bool step() {
        while (more_) {
            PB_STATUS status = PB_OK;
            detail::owned_entry<Traits> hit(handle_, call(status));
            std::int16_t slot = cursor_;  // a record that failed: the cursor stays on it
            entry value;
            if (hit.get() != nullptr && !book_type::value_of(*hit.get(), *handle_, value)) {
                slot = static_cast<int16_t>(hit.get()->index);
                status = PB_E_READ;  // more links than a book can hold
                more_ = cursor_ != -1;
            } else if (hit.get() != nullptr) {
                more_ = status == PB_OK;  // PB_S_LASTMATCH: this hit is the last
                report(status);
                current_ = std::move(value);
                yielded_ = true;
                return true;
            } else {
                more_ = false;
            }
            if (status == PB_E_READ && skip_ && slot >= 0) {
                skipped_.push_back(static_cast<std::uint16_t>(slot));
                if (cursor_ == slot) {
                    // The cursor stays on a record that failed: step over it.
                    more_ = slot + 1 < book_type::capacity_of(*handle_);
                    cursor_ = static_cast<int16_t>(slot + 1);
                }
                if (more_) continue;
                status = yielded_ ? PB_S_LASTMATCH : PB_E_NOTFOUND;
            }
            report(status);
            if (status != PB_E_NOTFOUND && status != PB_S_LASTMATCH && report_ == nullptr) {
                throw error("search", status);
            }
            return false;
        }
        return false;
    }

    typename Traits::raw_entry *call(PB_STATUS &status) {
        if (handle_ == nullptr) {
            status = PB_E_ARGUMENT;
            return nullptr;
        }
        if (words_) return Traits::find_words(handle_, nullptr, list_.data(), &cursor_, &status);
        pattern_ = texts_[0];  // the search lower-cases its pattern in place
        return Traits::find(handle_, nullptr, pattern_.data(), &cursor_, &status);
    }

    void report(PB_STATUS status) {
        if (report_ != nullptr) *report_ = status;
    }

    handle_type *handle_;
    bool words_;
    PB_STATUS *report_;
    std::vector<std::vector<unit>> texts_;
    std::vector<const unit *> pointers_;
    std::vector<const unit *const *> list_;
    std::vector<unit> pattern_;
    entry current_;
    std::vector<std::uint16_t> skipped_;
    std::int16_t cursor_ = -1;
    bool more_ = true;
    bool yielded_ = false;
    bool skip_ = false;
};

using narrow_book = basic_book<detail::narrow_traits>;      ///< a book of the narrow family
using wide_book = basic_book<detail::wide_traits>;          ///< a book of the wide family
using narrow_search = basic_search<detail::narrow_traits>;  ///< a walk of a narrow book
using wide_search = basic_search<detail::wide_traits>;      ///< a walk of a wide book

}  // namespace phonebk

#endif  // PHONEBK_PHONEBK_HPP
