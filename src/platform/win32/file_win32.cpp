// Win32 side of the file roles.
//
// The narrow family works through the 16-bit-era file interface (_lopen,
// _llseek, _lread, _lwrite, _lclose) on HFILE numbers and tests paths with the
// C runtime's _stat; the wide family works through CreateFileW and friends on
// HANDLEs and tests paths with PathFileExistsW. The sharing table in
// platform/file.h is the platform's own share modes here, so two opens refuse
// each other in this process or in another as that table says.
//
// An HFILE is a handle narrowed to 32 bits (handles fit in 32 bits on 64-bit
// Windows); HFILE_ERROR and INVALID_HANDLE_VALUE both widen to kNoFile.
#include <windows.h>
#include <shlwapi.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_os.h"

namespace pb::platform::os {
namespace {

HFILE toHfile(FileRef file) { return static_cast<HFILE>(file); }
HANDLE toHandle(FileRef file) { return reinterpret_cast<HANDLE>(file); }
FileRef fromHandle(HANDLE handle) { return reinterpret_cast<FileRef>(handle); }

// The handle behind a file of either family.
HANDLE handleOf(Family family, FileRef file) {
    return family == Family::Narrow ? LongToHandle(toHfile(file)) : toHandle(file);
}

// The current position in 64 bits, for the limit check of a write. (The
// narrow _llseek reports 32 bits, which some implementations wrap instead of
// failing past 4 GiB.)
bool currentOffset(Family family, FileRef file, uint64_t *offset) {
    LARGE_INTEGER zero = {}, at = {};
    if (!SetFilePointerEx(handleOf(family, file), zero, &at, FILE_CURRENT) || at.QuadPart < 0) {
        return false;
    }
    *offset = static_cast<uint64_t>(at.QuadPart);
    return true;
}

// The length of a file in 64 bits. The narrow _llseek reports the end in 32
// bits; where the platform wraps a longer file's end into those bits instead
// of failing, this tells the two apart.
bool fileLength(Family family, FileRef file, uint64_t *length) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(handleOf(family, file), &size) || size.QuadPart < 0) return false;
    *length = static_cast<uint64_t>(size.QuadPart);
    return true;
}

}  // namespace

bool pathExists(const char *path) {
    struct _stat st;
    return _stat(path, &st) == 0;
}

bool pathExists(const PB_WCHAR *path) { return PathFileExistsW(path) != FALSE; }

FileRef createFile(const char *path) {
    // _lcreat replaces a file that exists. The same narrow (ANSI) path call
    // that _lcreat is made of, with CREATE_NEW, never truncates a file that
    // appeared since the existence test; its handle is an HFILE like the one
    // _lcreat returns. The creator has write access and denies other writers.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoFile;
    return HandleToLong(handle);
}

FileRef createFile(const PB_WCHAR *path) {
    // Exclusive (CREATE_NEW, not CREATE_ALWAYS): a file that appeared since
    // the existence test is refused, never truncated.
    HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoFile;
    return fromHandle(handle);
}

FileRef openFile(const char *path, bool readOnly) {
    const int mode =
        readOnly ? (OF_READ | OF_SHARE_DENY_NONE) : (OF_READWRITE | OF_SHARE_DENY_WRITE);
    HFILE file = _lopen(path, mode);
    if (file == HFILE_ERROR) return kNoFile;
    return file;
}

FileRef openFile(const PB_WCHAR *path, bool readOnly) {
    const DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    const DWORD share = readOnly ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE handle = CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoFile;
    return fromHandle(handle);
}

void removeFile(const char *path) { DeleteFileA(path); }

void removeFile(const PB_WCHAR *path) { DeleteFileW(path); }

bool seekTo(Family family, FileRef file, uint32_t offset) {
    if (offset >= offsetLimit(family)) return false;
    if (family == Family::Narrow) {
        // Below 2 GiB, so the signed offset and result hold it.
        return _llseek(toHfile(file), static_cast<LONG>(offset), FILE_BEGIN) ==
               static_cast<LONG>(offset);
    }
    // With a high word the low 32 bits are taken unsigned, so offsets from
    // 2 GiB up reach the file as they are.
    LONG high = 0;
    DWORD low = SetFilePointer(toHandle(file), static_cast<LONG>(offset), &high, FILE_BEGIN);
    return low == offset && high == 0;
}

bool seekToEnd(Family family, FileRef file, uint32_t *offset) {
    uint64_t end = 0;
    if (family == Family::Narrow) {
        LONG at = _llseek(toHfile(file), 0, FILE_END);
        if (at < 0) return false;
        uint64_t length = 0;
        if (!fileLength(family, file, &length) || length != static_cast<uint64_t>(at)) {
            return false;
        }
        end = static_cast<uint64_t>(at);
    } else {
        LONG high = 0;
        DWORD low = SetFilePointer(toHandle(file), 0, &high, FILE_END);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
        end = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    }
    if (end >= offsetLimit(family)) return false;
    *offset = static_cast<uint32_t>(end);
    return true;
}

int64_t readBytes(Family family, FileRef file, void *data, uint32_t n) {
    if (family == Family::Narrow) {
        UINT got = _lread(toHfile(file), data, n);
        if (got == static_cast<UINT>(HFILE_ERROR)) return -1;
        return got;
    }
    DWORD got = 0;
    if (!ReadFile(toHandle(file), data, n, &got, nullptr)) return -1;
    return got;
}

int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n) {
    // _lwrite of zero bytes cuts the file at the current position; writing
    // nothing must change nothing.
    if (n == 0) return 0;
    uint64_t at = 0;
    if (!currentOffset(family, file, &at) || at + n > offsetLimit(family)) return -1;
    if (family == Family::Narrow) {
        UINT put = _lwrite(toHfile(file), static_cast<LPCCH>(data), n);
        if (put == static_cast<UINT>(HFILE_ERROR)) return -1;
        return put;
    }
    DWORD put = 0;
    if (!WriteFile(toHandle(file), data, n, &put, nullptr)) return -1;
    return put;
}

void closeFile(Family family, FileRef file) {
    if (family == Family::Narrow) {
        _lclose(toHfile(file));
    } else {
        CloseHandle(toHandle(file));
    }
}

}  // namespace pb::platform::os
