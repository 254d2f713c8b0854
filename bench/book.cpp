/*
 * Generates repeatable entry data, builds whole phonebook images in memory and puts them on disk
 * for the benchmarks to open. buildImage starts from the bytes of a phonebook that the library
 * itself created and lets appendRecord add each record and its index value. BookFile::restore
 * writes such an image, opens it through the library and then sets up the window. The files live
 * in one scratch folder, and a failed setup step ends the process through fail.
 */
#include "book.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace pb::bench {

// The tag repeats every 50 entries: 7, 57 and 107 all end in "Tag7", so a search for that word
// hits 20 of 1,000 entries.
std::string nameOf(uint32_t i) {
    char s[40];
    std::snprintf(s, sizeof s, "Name %04u Tag%u", i, i % 50);
    return s;
}

std::string numberOf(uint32_t i) {
    char s[40];
    std::snprintf(s, sizeof s, "+1 555 01%04u", i);
    return s;
}

// Field 1 repeats every 97 entries, so entry 100 gets "Bill 0003". Fields without a case are empty
// strings, which still take a terminator in the record.
std::string fieldOf(uint32_t i, uint32_t field) {
    char s[64];
    switch (field) {
        case 0: std::snprintf(s, sizeof s, "Company %04u", i); break;
        case 1: std::snprintf(s, sizeof s, "Bill %04u", i % 97); break;
        case 4: std::snprintf(s, sizeof s, "n%04u@example.org", i); break;
        default: s[0] = 0; break;
    }
    return s;
}

// Callers pass status 0 when the failure did not come from a library call. std::exit runs the exit
// handlers, so the scratch folder is still removed.
void fail(const std::string &what, PB_STATUS status) {
    std::fprintf(stderr, "benchmark setup failed: %s (status %u)\n", what.c_str(),
                 static_cast<unsigned>(status));
    std::exit(1);
}

const std::string &scratchDir() {
    // Never destroyed: the handler that removes the folder at exit runs after
    // the static destructors that it would otherwise race.
    static const std::string *dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "phonebk-bench-XXXXXX");
        // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (::mkdtemp(buffer.data()) == nullptr) fail("mkdtemp", 0);
        auto *made = new std::string(buffer.data());
        std::atexit([] { std::filesystem::remove_all(*dir); });
        return made;
    }();
    return *dir;
}

std::string scratchPath(const std::string &name) { return scratchDir() + "/" + name; }

void writeWholeFile(const std::string &path, const Bytes &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail("open " + path, 0);
    // write may take fewer bytes than asked, so each pass continues at `done`. A result of 0
    // counts as failure, since the loop would otherwise make no progress.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) fail("write " + path, 0);
        done += static_cast<size_t>(put);
    }
    ::close(fd);
}

// The result is ignored, so a path that does not exist yet is no error; createEmpty relies on
// this.
void removePath(const std::string &path) { ::unlink(path.c_str()); }

// Rounds the size up to whole huge pages: 3 MiB becomes 4 MiB, and 0 becomes 2 MiB. The old
// mapping goes first because release() works out its length from the old size_. One extra huge
// page is mapped to leave room for moving the start up.
void ReadBuffer::assign(size_t n) {
    release();
    size_ = (n + kHuge - 1) / kHuge * kHuge;
    if (size_ == 0) size_ = kHuge;
    void *p =
        ::mmap(nullptr, size_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fail("floor buffer", 0);
    map_ = static_cast<uint8_t *>(p);
    // A huge page needs an aligned start.
    const auto at = reinterpret_cast<uintptr_t>(map_);
    // The outer remainder keeps an aligned start where it is; without it the shift would be a
    // whole huge page.
    data_ = map_ + ((kHuge - at % kHuge) % kHuge);
    ::madvise(data_, size_, MADV_HUGEPAGE);  // a hint: without it the floor is only slower
    // Touches the pages now, so that their first faults do not fall into a timed read.
    std::memset(data_, 0, size_);
}

void ReadBuffer::release() {
    if (map_ != nullptr) ::munmap(map_, size_ + kHuge);
    map_ = data_ = nullptr;
}

namespace {

Bytes readWholeFile(const std::string &path) {
    Bytes bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path, 0);
    uint8_t chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) fail("read " + path, 0);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

// Appends one record at the end of the image and points the slot's index value at it. The length
// is worked out beforehand because the head that is copied contains it: a group with 500 links
// takes the head plus 1,000 bytes, and an individual adds each field's text with its terminator.
template <class L>
void appendRecord(Bytes &image, OwnEntry<L> &own, uint16_t slot,
                  const std::vector<uint16_t> &links) {
    auto &e = own.entry;
    e.index = slot;
    e.linkCount = static_cast<uint16_t>(links.size());
    uint32_t length = L::kHeadSize + 2 * static_cast<uint32_t>(links.size());
    if (e.entryType == PBE_INDIVIDUAL) {
        for (size_t k = 0; k < kDefaultFieldCount; ++k)
            length += (fieldTextLength(own.buffers[k], kFieldUnits) + 1) * L::kUnitBytes;
    }
    e.recordLength = static_cast<uint16_t>(length);
    // Taken before anything is appended: the current end of the image is the new record's offset.
    const size_t at = image.size();
    storeU32(&image[slotOffset<L>(slot)], static_cast<uint32_t>(at));
    const auto *head = reinterpret_cast<const uint8_t *>(&e);
    image.insert(image.end(), head, head + L::kHeadSize);
    if (e.entryType == PBE_INDIVIDUAL) {
        for (size_t k = 0; k < kDefaultFieldCount; ++k) {
            const auto *f = reinterpret_cast<const uint8_t *>(own.buffers[k]);
            image.insert(image.end(), f,
                         f + (fieldTextLength(own.buffers[k], kFieldUnits) + 1) * L::kUnitBytes);
        }
    }
    for (uint16_t link : links) {
        image.resize(image.size() + 2);
        storeU16(&image[image.size() - 2], link);
    }
    // Checks that the length stored in the head equals the bytes really appended.
    if (image.size() - at != length) fail("image record length", 0);
}

}  // namespace

// The created bytes are kept once per width and copied for each image. `members` must not exceed
// `individuals`, or the group would list slots that hold no individual.
template <class L>
Bytes buildImage(const ImageContents &contents) {
    // The header and index exactly as create writes them.
    static const Bytes fresh = [] {
        const std::string path =
            scratchPath(std::string("fresh-") + Api<L>::kName + Api<L>::kSuffix);
        const Text<L> wide = text<L>(path);
        PB_STATUS st = 0;
        typename Api<L>::Book book{};
        expectOk(Api<L>::create(&book, wide.c_str(), &st) != nullptr, "create", st);
        ::close(static_cast<int>(book.file));
        Bytes bytes = readWholeFile(path);
        removePath(path);
        return bytes;
    }();
    Bytes image = fresh;
    auto own = std::make_unique<OwnEntry<L>>();
    const uint16_t groupSlot = static_cast<uint16_t>(contents.individuals);
    for (uint32_t i = 0; i < contents.individuals; ++i) {
        own->individual(i);
        std::vector<uint16_t> links;
        // Membership is stored on both sides: the member links to the group's slot here, and the
        // group's record lists the member below.
        if (contents.group && i < contents.members) links.push_back(groupSlot);
        appendRecord<L>(image, *own, static_cast<uint16_t>(i), links);
    }
    uint16_t count = static_cast<uint16_t>(contents.individuals);
    if (contents.group) {
        own->group(kGroupName);
        std::vector<uint16_t> links;
        for (uint32_t m = 0; m < contents.members; ++m) links.push_back(static_cast<uint16_t>(m));
        appendRecord<L>(image, *own, groupSlot, links);
        ++count;
    }
    // The fresh header counts no entries; 1,000 individuals and a group make it 1,001.
    storeU16(&image[kEntryCountOffset], count);
    return image;
}

// Touches no phonebook file; restore or createEmpty must run before the handle is used. widePath_
// is built from path_, so path_ must stay declared first.
template <class L>
BookFile<L>::BookFile(const std::string &name, bool window)
    : path_(scratchPath(name + Api<L>::kSuffix)), widePath_(text<L>(path_)), window_(window) {}

template <class L>
BookFile<L>::~BookFile() {
    close();
    removePath(path_);
}

// The flag makes a repeated call harmless; a second ::close could hit a descriptor number that has
// since been reused.
template <class L>
void BookFile<L>::close() {
    if (!open_) return;
    ::close(static_cast<int>(book_.file));
    open_ = false;
}

// Must run after open or create, since it sets fields of the handle they fill. The handle points
// into cache_, which therefore must not be resized while the book is in use. At 2,500 slots the
// window is 10,000 bytes, within the 16-bit size field.
template <class L>
void BookFile<L>::installWindow(const uint8_t *index) {
    if (!window_) return;
    cache_.assign(Api<L>::kCapacity, 0);
    if (index != nullptr) std::memcpy(cache_.data(), index, cache_.size() * 4);
    book_.cache = cache_.data();
    book_.cacheBytes = static_cast<uint16_t>(cache_.size() * 4);
    book_.cacheFirst = 0;
}

// Closes the old handle before the file under it is truncated and rewritten.
template <class L>
void BookFile<L>::restore(const Bytes &image) {
    close();
    writeWholeFile(path_, image);
    PB_STATUS st = 0;
    expectOk(Api<L>::open(&book_, widePath_.c_str(), &st) != nullptr, "open", st);
    open_ = true;
    installWindow(image.data() + L::kHeaderSize);
}

template <class L>
void BookFile<L>::createEmpty() {
    close();
    removePath(path_);
    PB_STATUS st = 0;
    expectOk(Api<L>::create(&book_, widePath_.c_str(), &st) != nullptr, "create", st);
    open_ = true;
    installWindow(nullptr);
}

// The template bodies are visible only here, so a further width needs its own lines.
template Bytes buildImage<Narrow>(const ImageContents &);
template Bytes buildImage<Wide>(const ImageContents &);
template class BookFile<Narrow>;
template class BookFile<Wide>;

}  // namespace pb::bench
