#include "host_file.h"

#include <chrono>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace pbcli::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The lock byte: 2^40 + 16, beyond the 4 GiB a book may reach and apart
// from the library's own marker bytes at 2^40 and 2^40 + 1.
constexpr uint64_t kLockByte = (uint64_t(1) << 40) + 16;
constexpr auto kRetry = std::chrono::milliseconds(20);

Clock::time_point deadlineAfter(double seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > 86400.0 * 365) seconds = 86400.0 * 365;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

fs::path tempBeside(const fs::path &target, const char *what) {
    return target.parent_path() / fsPath("." + utf8Of(target.filename()) + "." + what + "-tmp");
}

#if defined(_WIN32)

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

HANDLE handleOf(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string systemWords(DWORD code) {
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string s = text != nullptr ? text : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

bool writeAll(HANDLE h, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

bool writeNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = "cannot create " + path + ": " + systemWords(GetLastError());
        return false;
    }
    const bool ok = writeAll(h, bytes) && FlushFileBuffers(h);
    if (!ok) detail = "cannot write " + path + ": " + systemWords(GetLastError());
    CloseHandle(h);
    if (!ok) DeleteFileW(wide(path).c_str());
    return ok;
}

#else

std::string systemWords(int code) { return std::strerror(code); }

bool writeAll(int fd, const std::vector<uint8_t> &bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void syncFolder(const fs::path &folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        detail = "cannot create " + path + ": " + systemWords(errno);
        return false;
    }
    const bool ok = writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    if (!ok) detail = "cannot write " + path + ": " + systemWords(errno);
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// What a file of this mode is, other than a regular file.
const char *kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    return S_ISBLK(mode) ? "a block device" : "not a regular file";
}

// One attempt at the lock: 1 taken, 0 held by another, -1 failed.
int tryLock(int fd, bool exclusive) {
    struct flock l = {};
    l.l_type = exclusive ? F_WRLCK : F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(kLockByte);
    l.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return 1;
    if (errno == EAGAIN || errno == EACCES) return 0;
    if (errno != EINVAL) return -1;
    // A file system without open-file-description locks: a whole-file lock
    // of the other kind, which those locks never meet.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

#endif

}  // namespace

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

void BookLock::release() {
    if (handle_ == kNone) return;
#if defined(_WIN32)
    CloseHandle(handleOf(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
    handle_ = kNone;
}

#if defined(_WIN32)

BookLock::Outcome BookLock::take(const std::string &path, bool exclusive, double waitSeconds, BookLock &lock,
                                 std::string &detail) {
    lock.release();
    const std::wstring w = wide(path);
    if (exclusive) {
        // Write access is tested with a handle of its own: the lock's handle
        // only reads, so that it never meets the sharing of the library's opens.
        const HANDLE probe = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            detail = systemWords(e);
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Outcome::Missing;
            if (e == ERROR_ACCESS_DENIED) return Outcome::NoAccess;
            if (e != ERROR_SHARING_VIOLATION) return Outcome::Failed;
        } else {
            CloseHandle(probe);
        }
    }
    const auto open = [&]() {
        return CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const auto sameFile = [](HANDLE a, HANDLE b) {
        BY_HANDLE_FILE_INFORMATION x = {}, y = {};
        return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
               x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
               x.nFileIndexLow == y.nFileIndexLow;
    };
    const auto deadline = deadlineAfter(waitSeconds);
    for (;;) {
        const HANDLE h = open();
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            detail = systemWords(e);
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Outcome::Missing;
            return e == ERROR_ACCESS_DENIED ? Outcome::NoAccess : Outcome::Failed;
        }
        if (GetFileType(h) != FILE_TYPE_DISK) {
            detail = GetFileType(h) == FILE_TYPE_PIPE ? "a pipe" : "a character device";
            CloseHandle(h);
            return Outcome::NotAFile;
        }
        for (;;) {
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(kLockByte & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(kLockByte >> 32);
            const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
            if (LockFileEx(h, flags, 0, 1, 0, &at)) break;
            const DWORD e = GetLastError();
            if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
                detail = systemWords(e);
                CloseHandle(h);
                return Outcome::Failed;
            }
            if (Clock::now() >= deadline) {
                CloseHandle(h);
                return Outcome::Busy;
            }
            std::this_thread::sleep_for(kRetry);
        }
        // The path may name a new file by now (a replacing command ran while
        // this one waited): lock that one instead.
        const HANDLE named = open();
        const bool same = named != INVALID_HANDLE_VALUE && sameFile(h, named);
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        if (same) {
            lock.handle_ = reinterpret_cast<intptr_t>(h);
            return Outcome::Held;
        }
        CloseHandle(h);
        if (Clock::now() >= deadline) return Outcome::Busy;
    }
}

bool BookLock::sync(const std::string &path) const {
    // The lock's handle only reads; flushing takes one that writes.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}

bool overwrite(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = systemWords(GetLastError());
        return false;
    }
    const bool ok = writeAll(h, bytes) && SetEndOfFile(h) && FlushFileBuffers(h);
    if (!ok) detail = systemWords(GetLastError());
    CloseHandle(h);
    return ok;
}

bool replace(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
             const std::function<void(const std::string &)> &check, BookLock *held) {
    const fs::path target = fsPath(resolved(path));
    const fs::path temp = tempBeside(target, "phonebk");
    DeleteFileW(temp.wstring().c_str());  // a leftover of an interrupted run
    if (!writeNew(utf8Of(temp), bytes, detail)) return false;
    const DWORD attributes = GetFileAttributesW(target.wstring().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(temp.wstring().c_str(), attributes);
    try {
        if (check) check(utf8Of(temp));
    } catch (...) {
        DeleteFileW(temp.wstring().c_str());
        throw;
    }
    const bool relock = held != nullptr && held->held();
    if (relock) held->release();
    const bool moved = MoveFileExW(temp.wstring().c_str(), target.wstring().c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
        detail = "cannot replace " + utf8Of(target) + ": " + systemWords(GetLastError());
        DeleteFileW(temp.wstring().c_str());
    }
    if (relock) {
        // The old file again after a failure, else the new one. Another
        // command that got in meanwhile holds it now; this one is done.
        std::string ignored;
        BookLock::take(utf8Of(target), true, 0, *held, ignored);
    }
    return moved;
}

bool createNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail, unsigned) {
    return writeNew(path, bytes, detail);
}

#else

BookLock::Outcome BookLock::take(const std::string &path, bool exclusive, double waitSeconds, BookLock &lock,
                                 std::string &detail) {
    lock.release();
    const auto deadline = deadlineAfter(waitSeconds);
    for (;;) {
        // Without blocking: a FIFO put at the path after the caller looked
        // is refused by what the descriptor is, not waited on.
        const int fd =
            ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            detail = systemWords(e);
            if (e == ENOENT) return Outcome::Missing;
            if (e == ENXIO) {  // a socket, or a device without its driver
                detail = "not a regular file";
                return Outcome::NotAFile;
            }
            return e == EACCES || e == EPERM || e == EROFS ? Outcome::NoAccess : Outcome::Failed;
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            detail = kindOf(opened.st_mode);
            ::close(fd);
            return Outcome::NotAFile;
        }
        int got;
        while ((got = tryLock(fd, exclusive)) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(kRetry);
        if (got <= 0) {
            detail = got < 0 ? systemWords(errno) : std::string();
            ::close(fd);
            return got < 0 ? Outcome::Failed : Outcome::Busy;
        }
        // The path may name a new file by now (a replacing command ran while
        // this one waited): lock that one instead.
        struct stat mine = {}, named = {};
        if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino) {
            lock.handle_ = fd;
            return Outcome::Held;
        }
        ::close(fd);
        if (Clock::now() >= deadline) return Outcome::Busy;
    }
}

bool BookLock::sync(const std::string &) const {
    return handle_ != kNone && ::fsync(static_cast<int>(handle_)) == 0;
}

bool overwrite(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        detail = systemWords(errno);
        return false;
    }
    const bool ok = writeAll(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                    ::fsync(fd) == 0;
    if (!ok) detail = systemWords(errno);
    ::close(fd);
    return ok;
}

bool replace(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
             const std::function<void(const std::string &)> &check, BookLock *) {
    const fs::path target = resolved(path);
    struct stat st = {};
    if (::stat(target.c_str(), &st) != 0) {
        detail = "cannot read " + target.string() + ": " + systemWords(errno);
        return false;
    }
    const fs::path temp = tempBeside(target, "phonebk");
    ::unlink(temp.c_str());  // a leftover of an interrupted run
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        detail = "cannot create " + temp.string() + ": " + systemWords(errno);
        return false;
    }
    auto fail = [&](const std::string &what) {
        detail = what + ": " + systemWords(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!writeAll(fd, bytes, 0)) return fail("cannot write " + temp.string());
    // Owner and group first: changing them may clear the set-id bits that
    // the mode then gives back.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        return fail("cannot give the new file the owner and group of " + target.string());
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot give the new file the mode of " + target.string());
    if (::fsync(fd) != 0) return fail("cannot sync " + temp.string());
    ::close(fd);
    try {
        if (check) check(temp.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        detail = "cannot replace " + target.string() + ": " + systemWords(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

bool createNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail, unsigned mode) {
    if (!writeNew(path, bytes, detail, static_cast<mode_t>(mode))) return false;
    syncFolder(fs::path(path).parent_path());
    return true;
}

#endif

std::string resolved(const std::string &path) {
    std::error_code ec;
    const fs::path p = fs::canonical(fsPath(path), ec);
    return ec ? path : utf8Of(p);
}

bool isFolder(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(fsPath(path), ec);
}

#if defined(_WIN32)

std::string notRegularFile(const std::string &path) {
    if (isFolder(path)) return "a folder";
    // A device name (NUL, COM1) or a pipe: asked of a handle that may
    // neither read nor write.
    const HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type == FILE_TYPE_PIPE) return "a pipe";
    return type == FILE_TYPE_CHAR ? "a character device" : "";
}

#else

std::string notRegularFile(const std::string &path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    return kindOf(st.st_mode);
}

#endif

fs::path fsPath(const std::string &utf8) { return fs::u8path(utf8); }

std::string utf8Of(const fs::path &path) { return path.u8string(); }

#if defined(_WIN32)

bool ansiPath(const std::string &utf8, std::string &ansi) {
    ansi.clear();
    const std::wstring w = wide(utf8);
    if (w.empty()) return true;
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, &lost);
    if (n <= 0 || lost) return false;
    ansi.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), ansi.data(), n, nullptr,
                        &lost);
    return !lost;
}

std::vector<std::string> utf8Arguments(int argc, char **argv) {
    int n = 0;
    LPWSTR *wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wargv == nullptr || n != argc) {
        if (wargv != nullptr) LocalFree(wargv);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) {
        const std::wstring w = wargv[i];
        const int k = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
        std::string a(static_cast<size_t>(k > 0 ? k : 0), '\0');
        if (k > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), a.data(), k, nullptr, nullptr);
        args.push_back(std::move(a));
    }
    LocalFree(wargv);
    return args;
}

#else

bool ansiPath(const std::string &utf8, std::string &ansi) {
    ansi = utf8;
    return true;
}

std::vector<std::string> utf8Arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

#endif

}  // namespace pbcli::host
