// host_file.h on Windows: a byte range locked with LockFileEx, MoveFileExW
// over the book, paths and arguments as UTF-16.
#include <windows.h>
#include <shellapi.h>

#include <thread>

#include "host_file.h"
#include "host_file_shared.h"

namespace pbcli::host {

namespace {

namespace fs = std::filesystem;
using detail::Clock;
using detail::deadlineAfter;
using detail::kLockByte;
using detail::kRetry;
using detail::tempBeside;

// Called twice: first for the length, then to fill the string. The size is passed explicitly, so
// no terminator is counted. Empty text returns early because the system call treats a length of 0
// as an error.
std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// kNone and INVALID_HANDLE_VALUE are both -1, so an unset lock never looks like a real handle.
HANDLE handleOf(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string systemWords(DWORD code) {
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast of
    // `&text` and the LocalFree below. A code without a message becomes, say, "error 12345". The
    // line end and full stop are trimmed so the words fit inside a longer message.
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string s = text != nullptr ? text : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

bool writeAll(HANDLE h, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in 32 bits, so each call gets at most 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5. Writing starts at the handle's file pointer and leaves it after the last byte,
        // which overwrite() relies on.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

bool writeNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    // CREATE_NEW fails when the name exists, so no file is replaced. A share mode of 0 keeps
    // others out until the handle is closed.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = "cannot create " + path + ": " + systemWords(GetLastError());
        return false;
    }
    const bool ok = writeAll(h, bytes) && FlushFileBuffers(h);
    if (!ok) detail = "cannot write " + path + ": " + systemWords(GetLastError());
    CloseHandle(h);
    // Only after CloseHandle: the handle does not share deletion, so the file could not be deleted
    // while it is open.
    if (!ok) DeleteFileW(wide(path).c_str());
    return ok;
}

}  // namespace

void BookLock::release() {
    if (handle_ == kNone) return;
    CloseHandle(handleOf(handle_));
    handle_ = kNone;
}

BookLock::Outcome BookLock::take(const std::string &path, bool exclusive, double waitSeconds,
                                 BookLock &lock, std::string &detail) {
    // Must come first: a lock still held here on the same book would conflict with the new
    // handle's, even within one process.
    lock.release();
    const std::wstring w = wide(path);
    if (exclusive) {
        // Write access is tested with a handle of its own: the lock's handle
        // only reads, so that it never meets the sharing of the library's opens.
        const HANDLE probe = CreateFileW(w.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            detail = systemWords(e);
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Outcome::Missing;
            if (e == ERROR_ACCESS_DENIED) return Outcome::NoAccess;
            // A sharing violation says nothing about the user's rights, only that someone has the
            // file open without sharing writes, so it goes on to the lock itself.
            if (e != ERROR_SHARING_VIOLATION) return Outcome::Failed;
        } else {
            CloseHandle(probe);
        }
    }
    const auto open = [&]() {
        // Shares reading, writing and deletion, so this handle does not stand in the way of other
        // opens. Used both for the handle that holds the lock and for looking at the path again.
        return CreateFileW(w.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const auto sameFile = [](HANDLE a, HANDLE b) {
        BY_HANDLE_FILE_INFORMATION x = {}, y = {};
        // Volume serial number and file index together identify a file, and are comparable while
        // both handles are open; so `named` is closed only after the comparison.
        return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
               x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
               x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
    };
    // One deadline for both loops, so moving on to a replaced file does not start the wait afresh.
    const auto deadline = deadlineAfter(waitSeconds);
    for (;;) {
        const HANDLE h = open();
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            detail = systemWords(e);
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Outcome::Missing;
            return e == ERROR_ACCESS_DENIED ? Outcome::NoAccess : Outcome::Failed;
        }
        // A device name such as NUL opens without error, so the kind is asked of the handle before
        // any locking.
        if (GetFileType(h) != FILE_TYPE_DISK) {
            detail = GetFileType(h) == FILE_TYPE_PIPE ? "a pipe" : "a character device";
            CloseHandle(h);
            return Outcome::NotAFile;
        }
        for (;;) {
            OVERLAPPED at = {};
            // The range's start travels in the OVERLAPPED in two halves: 2^40 + 16 gives 16 in the
            // low one and 256 in the high one. The length is 1 byte, and it may lie past the end
            // of the file.
            at.Offset = static_cast<DWORD>(kLockByte & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(kLockByte >> 32);
            const DWORD flags =
                LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
            // LOCKFILE_FAIL_IMMEDIATELY makes the call return instead of wait, so that this loop
            // can keep to the deadline.
            if (LockFileEx(h, flags, 0, 1, 0, &at)) break;
            const DWORD e = GetLastError();
            if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
                detail = systemWords(e);
                CloseHandle(h);
                return Outcome::Failed;
            }
            // Checked after a failed attempt, so a wait of 0 still gets one try.
            if (Clock::now() >= deadline) {
                CloseHandle(h);
                return Outcome::Busy;
            }
            std::this_thread::sleep_for(kRetry);
        }
        // The path may name a new file by now (a replacing command ran while
        // this one waited): lock that one instead.
        const HANDLE named = open();
        // A path that cannot be opened counts as changed; the next round's open then reports why.
        const bool same = named != INVALID_HANDLE_VALUE && sameFile(h, named);
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        if (same) {
            // From here the handle belongs to `lock`, and release() closes it.
            lock.handle_ = reinterpret_cast<intptr_t>(h);
            return Outcome::Held;
        }
        CloseHandle(h);
        if (Clock::now() >= deadline) return Outcome::Busy;
    }
}

bool BookLock::sync(const std::string &path) const {
    // The lock's handle only reads; flushing takes one that writes.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Flushes the file's buffered data, including what other handles wrote, so a fresh handle will
    // do.
    const bool ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}

bool overwrite(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        detail = systemWords(GetLastError());
        return false;
    }
    // SetEndOfFile cuts or extends at the file pointer, so it must follow writeAll: after 60 bytes
    // over a file of 100, the pointer is at 60 and the rest goes. The write is in place, and a
    // failure midway leaves the part already written.
    const bool ok = writeAll(h, bytes) && SetEndOfFile(h) && FlushFileBuffers(h);
    if (!ok) detail = systemWords(GetLastError());
    CloseHandle(h);
    return ok;
}

bool replace(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
             const std::function<void(const std::string &)> &check, BookLock *held) {
    // Resolved first, so that the move replaces the book and not a link to it.
    const fs::path target = fsPath(resolved(path));
    const fs::path temp = tempBeside(target, "phonebk");
    DeleteFileW(temp.wstring().c_str());  // a leftover of an interrupted run
    // writeNew flushes and closes the file before returning, so `check` can open it and the move
    // below is not stopped by a handle of our own. CREATE_NEW is why a leftover has to go first.
    if (!writeNew(utf8Of(temp), bytes, detail)) return false;
    // Carries over attributes such as hidden; if they cannot be read, the new file keeps its
    // normal ones and the replacement goes on.
    const DWORD attributes = GetFileAttributesW(target.wstring().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(temp.wstring().c_str(), attributes);
    try {
        if (check) check(utf8Of(temp));
    } catch (...) {
        DeleteFileW(temp.wstring().c_str());
        throw;
    }
    // Remembered before the release, so a lock that was not held on entry is not taken afterwards.
    const bool relock = held != nullptr && held->held();
    // The lock's own handle is open on the target and would stop the move.
    if (relock) held->release();
    const bool moved = MoveFileExW(temp.wstring().c_str(), target.wstring().c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
        // Composed before DeleteFileW, which may change the last error.
        detail = "cannot replace " + utf8Of(target) + ": " + systemWords(GetLastError());
        DeleteFileW(temp.wstring().c_str());
    }
    if (relock) {
        // The old file again after a failure, else the new one. Another
        // command that got in meanwhile holds it now; this one is done.
        std::string ignored;
        // Exclusive, with a single try. The result does not affect the return value, which tells
        // only whether the file was replaced; after a miss `held->held()` is false.
        BookLock::take(utf8Of(target), true, 0, *held, ignored);
    }
    return moved;
}

bool createNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
               unsigned) {
    // The mode has no use here: created without security attributes, the file takes its access
    // rights from the system's defaults.
    return writeNew(path, bytes, detail);
}

std::string notRegularFile(const std::string &path) {
    // Asked first, because CreateFileW without backup semantics fails on a folder, and the answer
    // below would then be empty.
    if (isFolder(path)) return "a folder";
    // A device name (NUL, COM1) or a pipe: asked of a handle that may
    // neither read nor write.
    const HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Covers a path that names nothing.
    if (h == INVALID_HANDLE_VALUE) return "";
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type == FILE_TYPE_PIPE) return "a pipe";
    return type == FILE_TYPE_CHAR ? "a character device" : "";
}

bool ansiPath(const std::string &utf8, std::string &ansi) {
    ansi.clear();
    const std::wstring w = wide(utf8);
    if (w.empty()) return true;
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS forbids look-alike characters, which could turn the path into the name
    // of another file. A character without an exact match sets `lost` instead: a Cyrillic letter
    // under code page 1252, for instance. This first call only measures.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(),
                                      static_cast<int>(w.size()), nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) return false;
    ansi.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                        ansi.data(), n, nullptr, &lost);
    return !lost;
}

std::vector<std::string> utf8Arguments(int argc, char **argv) {
    int n = 0;
    LPWSTR *wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    // When the system's split of the command line differs in count from the caller's argv, argv is
    // used as it came, so the number of arguments always matches argc.
    if (wargv == nullptr || n != argc) {
        if (wargv != nullptr) LocalFree(wargv);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) {
        const std::wstring w = wargv[i];
        const int k = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                          0, nullptr, nullptr);
        // An empty argument gives k = 0 and stays in the list as an empty string, so later
        // arguments keep their positions.
        std::string a(static_cast<size_t>(k > 0 ? k : 0), '\0');
        if (k > 0)
            WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), a.data(), k,
                                nullptr, nullptr);
        args.push_back(std::move(a));
    }
    // The pointers and their strings are one block, so a single call frees them all.
    LocalFree(wargv);
    return args;
}

}  // namespace pbcli::host
