#include "support/files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/file.h"
#include "platform/heap.h"
#include "store/layout.h"

namespace fs = std::filesystem;

namespace pb::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("phonebk-test-" + std::to_string(stamp) + "-" +
                              std::to_string(counter++));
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
    fs::remove_all(path_, ec);
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string &path) { return fs::exists(path); }

uint64_t fileSize(const std::string &path) { return fs::file_size(path); }

void resizeFile(const std::string &path, uint64_t size) { fs::resize_file(path, size); }

uint16_t u16At(const Bytes &b, size_t o) { return static_cast<uint16_t>(b.at(o) | b.at(o + 1) << 8); }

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

}  // namespace pb::test
