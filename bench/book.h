// What the benchmarks share: the exported calls of one width under one name,
// the data every workload uses, whole-file images of filled phonebooks, and a
// phonebook on disk opened through the library with an optional window.
#ifndef PHONEBK_BENCH_BOOK_H
#define PHONEBK_BENCH_BOOK_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"
#include "store/layout.h"
#include "support/book_api.h"

namespace pb::bench {

using Bytes = std::vector<uint8_t>;

// The exported calls of one width under one name (the tests' wrappers),
// with what the workloads add: the capacity they fill and the path suffix
// that gives it, and paths as plain strings of the width.
template <class L>
struct Api : test::Api<L> {
    using Base = test::Api<L>;
    using typename Base::Book;
    using typename Base::Char;
    static constexpr uint16_t kCapacity = L::kUnitBytes == 2 ? 2500 : 1000;
    static constexpr const char *kSuffix = L::kUnitBytes == 2 ? ".qdb2" : ".pb";

    static Book *create(Book *b, const Char *path, PB_STATUS *st) {
        return Base::create(b, typename Base::Str(path), st);
    }
    static Book *open(Book *b, const Char *path, PB_STATUS *st) {
        return Base::open(b, typename Base::Str(path), false, st);
    }
};

template <class L>
using Text = std::basic_string<typename L::Char>;

// Text of the width from ASCII.
template <class L>
Text<L> text(const std::string &s) {
    Text<L> out;
    for (unsigned char c : s) out.push_back(static_cast<typename L::Char>(c));
    return out;
}

// The data of every workload: slot i holds this individual. Names differ
// from their fifth character on, as names in a real phonebook do; the words
// let the word search pick one entry in fifty.
std::string nameOf(uint32_t i);
std::string numberOf(uint32_t i);
std::string fieldOf(uint32_t i, uint32_t field);
inline const char *kGroupName = "Bench group";
inline constexpr uint32_t kGroupMembers = 500;

// Calls that fail here are the benchmark's own mistakes: it stops with the
// message and the status.
[[noreturn]] void fail(const std::string &what, PB_STATUS status);
inline void expectOk(bool ok, const char *what, PB_STATUS status) {
    if (!ok) fail(what, status);
}

// An entry built by the benchmark, for add and modify, with its own buffers.
template <class L>
struct OwnEntry {
    typename L::Entry entry;
    typename L::Char buffers[kDefaultFieldCount][kFieldUnits];
    typename L::Char *pointers[kDefaultFieldCount];
    uint16_t links[kLargeCapacity];

    OwnEntry() {
        std::memset(this, 0, sizeof *this);
        for (size_t k = 0; k < kDefaultFieldCount; ++k) pointers[k] = buffers[k];
        entry.fields = pointers;
        entry.links = links;
    }
    OwnEntry(const OwnEntry &) = delete;
    OwnEntry &operator=(const OwnEntry &) = delete;

    static void put(typename L::Char *to, size_t units, const std::string &s) {
        std::memset(to, 0, units * sizeof(typename L::Char));
        for (size_t k = 0; k < s.size() && k < units; ++k)
            to[k] = static_cast<typename L::Char>(static_cast<unsigned char>(s[k]));
    }
    void individual(uint32_t i) {
        std::memset(&entry, 0, L::kHeadSize);
        entry.entryType = PBE_INDIVIDUAL;
        entry.mark = 1;
        put(entry.name, kNameUnits, nameOf(i));
        put(entry.number, kNumberUnits, numberOf(i));
        for (uint32_t k = 0; k < kDefaultFieldCount; ++k)
            put(buffers[k], kFieldUnits, fieldOf(i, k));
    }
    void group(const std::string &name) {
        std::memset(&entry, 0, L::kHeadSize);
        entry.entryType = PBE_GROUP;
        entry.mark = 1;
        put(entry.name, kNameUnits, name);
    }
    void setField(uint32_t k, const std::string &s) { put(buffers[k], kFieldUnits, s); }
};

// What a whole-file image holds: individuals in slots 0 to individuals - 1,
// then optionally a group in the next slot whose members are slots 0 to
// members - 1. Records lie in slot order right after the index, as adds
// and the group's additions would leave them once packed.
struct ImageContents {
    uint32_t individuals = 0;
    bool group = false;
    uint32_t members = 0;
};

// The bytes of a new phonebook of the width as create writes them, then the
// records of `contents` appended to it.
template <class L>
Bytes buildImage(const ImageContents &contents);

// A private folder under the temporary folder, removed at exit.
const std::string &scratchDir();
std::string scratchPath(const std::string &name);
void writeWholeFile(const std::string &path, const Bytes &bytes);
void removePath(const std::string &path);

// Memory that a floor reads into. On a virtual machine a read into fresh
// 4 KiB pages can cost ten times the copy itself in address translation,
// and by more or less from one run to the next; a floor is the least that
// the work can cost, so its buffer asks for huge pages.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    ~ReadBuffer() { release(); }

    void assign(size_t n);
    uint8_t *data() const { return data_; }

private:
    static constexpr size_t kHuge = size_t(2) << 20;  // the span of one huge page

    void release();
    uint8_t *map_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// One phonebook on disk and its handle, with or without a window covering
// the whole index.
template <class L>
class BookFile {
public:
    using Book = typename Api<L>::Book;

    BookFile(const std::string &name, bool window);
    ~BookFile();
    BookFile(const BookFile &) = delete;
    BookFile &operator=(const BookFile &) = delete;

    // Writes `image` as the file and opens it; the window, if any, is
    // installed holding the index, as a host that read it would.
    void restore(const Bytes &image);
    // A new empty phonebook made by create, window installed (all free).
    void createEmpty();
    void close();

    Book *book() { return &book_; }
    bool windowed() const { return window_; }
    const std::string &path() const { return path_; }

private:
    void installWindow(const uint8_t *index);

    std::string path_;
    Text<L> widePath_;
    bool window_;
    bool open_ = false;
    Book book_{};
    std::vector<uint32_t> cache_;
};

// Slots that the single-record workloads of every side visit, spread over
// the book.
inline uint16_t spreadSlot(uint32_t j, uint32_t capacity) {
    return static_cast<uint16_t>((j * 7919u + 13u) % capacity);
}

// The four configurations of every workload.
inline std::string configName(const char *width, bool window) {
    std::string s = std::string(width) + (std::strcmp(width, "narrow") == 0 ? " 1000" : " 2500");
    return window ? s + " +window" : s;
}

}  // namespace pb::bench

#endif
