// The calls of host_file.h that are the same on every system; the rest
// are in host_file_posix.cpp and host_file_windows.cpp.
#include "host_file.h"

#include <filesystem>

namespace pbcli::host {

namespace fs = std::filesystem;

BookLock::~BookLock() { release(); }

BookLock::BookLock(BookLock &&other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

BookLock &BookLock::operator=(BookLock &&other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

std::string resolved(const std::string &path) {
    std::error_code ec;
    const fs::path p = fs::canonical(fsPath(path), ec);
    return ec ? path : utf8Of(p);
}

bool isFolder(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(fsPath(path), ec);
}

fs::path fsPath(const std::string &utf8) { return fs::u8path(utf8); }

std::string utf8Of(const fs::path &path) { return path.u8string(); }

}  // namespace pbcli::host
