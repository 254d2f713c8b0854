/*
 * Gives tests a view of phonebook files apart from the library: whole files move to and from byte
 * vectors, and integers are read from those at given offsets. A folder object holds the files and
 * deletes them when it dies. The rest ends handles from the host's side and counts the open
 * objects of the process.
 */
#include "support/files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/file.h"
#include "platform/heap.h"
#include "store/layout.h"

namespace fs = std::filesystem;

namespace pb::test {

// The clock stamp sets separate runs apart and the shared counter sets objects of one process
// apart. create_directory gives false for a folder that already exists, so that name is passed
// over and the next counter value is tried.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("phonebk-test-" + std::to_string(stamp) +
                                                          "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a file system error without throwing, as a destructor must.
    fs::remove_all(path_, ec);
}

Bytes readFile(const std::string &path) {
    // One read of the whole file: tests that read a file after every call
    // would spend their time in a per-byte iterator otherwise.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!in) return Bytes();
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string &path) { return fs::exists(path); }

uint64_t fileSize(const std::string &path) { return fs::file_size(path); }

void resizeFile(const std::string &path, uint64_t size) { fs::resize_file(path, size); }

uint16_t u16At(const Bytes &b, size_t o) {
    // Bytes 34 12 (hex) give 0x1234; at() throws when the offset runs past the image.
    return static_cast<uint16_t>(b.at(o) | b.at(o + 1) << 8);
}

uint32_t u32At(const Bytes &b, size_t o) {
    return uint32_t(b.at(o)) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16 |
           uint32_t(b.at(o + 3)) << 24;
}

void closeBook(PHONEBOOK *pb) {
    platform::closeFile(platform::Family::Narrow, Narrow::fileOf(*pb));
    Narrow::setFile(*pb, platform::kNoFile);
}

void closeBook(WPHONEBOOK *pb) {
    platform::closeFile(platform::Family::Wide, Wide::fileOf(*pb));
    Wide::setFile(*pb, platform::kNoFile);
}

void freeHandle(void *pb) { heap::release(pb); }

long openObjectCount() {
#if defined(_WIN32)
    DWORD handles = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &handles) ? long(handles) : -1;
#else
    std::error_code ec;
    fs::directory_iterator it("/proc/self/fd", ec);
    if (ec) return -1;
    long n = 0;
    // The iterator's own descriptor is counted in each call, so it cancels out when two counts are
    // compared.
    for (; it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
#endif
}

}  // namespace pb::test
