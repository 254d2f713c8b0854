// POSIX side of the file roles: plain descriptors, with the
// sharing table in platform/file.h emulated by open-file-description locks.
//
// Sharing. Each open that has write access holds a shared lock on the
// "writer" marker byte; each open that denies other writers holds a shared
// lock on the "deny-writers" marker byte. An open first announces itself by
// taking its own locks, then tests for a conflicting lock of another open on
// the other marker (F_OFD_GETLK for an exclusive lock reports any shared lock
// held by another open description). Of two opens that race, at least one
// sees the other, so two forbidden opens never both succeed. The markers lie
// far beyond the 4 GiB that a phonebook may reach, so they never cover data.
// Open-file-description locks belong to the one open, in this process or
// another, and closing its descriptor releases them: the host's close is all
// it takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_os.h"
#include "platform/posix/call_buffer.h"
#include "platform/posix/retry.h"
#include "platform/posix/utf8_path.h"

namespace pb::platform::os {
namespace {

constexpr off_t kWriterMarker = off_t(1) << 40;
constexpr off_t kDenyWritersMarker = kWriterMarker + 1;

int toFd(FileRef file) { return static_cast<int>(file); }

// Sets a lock of `type` on one marker byte; false when another open holds a
// conflicting one. A file system without these locks gives no sharing.
bool lockMarker(int fd, off_t marker, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = marker;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return !(errno == EAGAIN || errno == EACCES);
}

// True when another open description holds a lock on the marker byte.
bool markerHeldByOther(int fd, off_t marker) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = marker;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// What an open announces: whether it writes, and whether it denies other
// writers.
struct Sharing {
    bool writes;
    bool deniesWriters;
};
constexpr Sharing kReadsSharing = {false, false};
constexpr Sharing kReadsDenyingWriters = {false, true};
constexpr Sharing kWritesSharing = {true, false};
constexpr Sharing kWritesDenyingWriters = {true, true};

// Announces this open's access and sharing, then checks the others'.
bool claimSharing(int fd, Sharing sharing) {
    if (sharing.writes && !lockMarker(fd, kWriterMarker, F_RDLCK)) return false;
    if (sharing.deniesWriters && !lockMarker(fd, kDenyWritersMarker, F_RDLCK)) return false;
    if (sharing.writes && markerHeldByOther(fd, kDenyWritersMarker)) return false;
    if (sharing.deniesWriters && markerHeldByOther(fd, kWriterMarker)) return false;
    return true;
}

// Opens (or with O_CREAT creates) the file and claims its sharing. A file
// this open created is removed again when its sharing cannot be claimed.
FileRef openShared(const char *path, int flags, Sharing sharing) {
    const int fd = retryInterrupted([&] { return ::open(path, flags | O_CLOEXEC, 0666); });
    if (fd < 0) return kNoFile;
    if (!claimSharing(fd, sharing)) {
        ::close(fd);
        if ((flags & O_CREAT) != 0) ::unlink(path);
        return kNoFile;
    }
    return fd;
}

// Exclusive: a file that appeared since the existence test is never
// truncated. The creator has write access and denies other writers.
FileRef createExclusive(const char *path) {
    return openShared(path, O_RDWR | O_CREAT | O_EXCL, kWritesDenyingWriters);
}

}  // namespace

bool pathExists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool pathExists(const PB_WCHAR *path) {
    char utf8[kUtf8PathBytes];
    return utf8FromUtf16(path, utf8) && pathExists(utf8);
}

FileRef createFile(const char *path) { return createExclusive(path); }

FileRef createFile(const PB_WCHAR *path) {
    char utf8[kUtf8PathBytes];
    if (!utf8FromUtf16(path, utf8)) return kNoFile;
    return createExclusive(utf8);
}

FileRef openFile(const char *path, bool readOnly) {
    if (readOnly) return openShared(path, O_RDONLY, kReadsSharing);
    return openShared(path, O_RDWR, kWritesDenyingWriters);
}

FileRef openFile(const PB_WCHAR *path, bool readOnly) {
    char utf8[kUtf8PathBytes];
    if (!utf8FromUtf16(path, utf8)) return kNoFile;
    if (readOnly) return openShared(utf8, O_RDONLY, kReadsDenyingWriters);
    return openShared(utf8, O_RDWR, kWritesSharing);
}

void removeFile(const char *path) { ::unlink(path); }

void removeFile(const PB_WCHAR *path) {
    char utf8[kUtf8PathBytes];
    if (utf8FromUtf16(path, utf8)) ::unlink(utf8);
}

bool seekTo(Family family, FileRef file, uint32_t offset) {
    if (CallBuffer *call = CallBuffer::current()) {
        const int fd = toFd(file);
        return call->seekTo(family, fd, offset);
    }
    if (offset >= offsetLimit(family)) return false;
    return ::lseek(toFd(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool seekToEnd(Family family, FileRef file, uint32_t *offset) {
    if (CallBuffer *call = CallBuffer::current())
        return call->seekToEnd(family, toFd(file), offset);
    off_t end = ::lseek(toFd(file), 0, SEEK_END);
    if (end < 0 || static_cast<uint64_t>(end) >= offsetLimit(family)) return false;
    *offset = static_cast<uint32_t>(end);
    return true;
}

int64_t readBytes(Family, FileRef file, void *data, uint32_t n) {
    if (CallBuffer *call = CallBuffer::current()) {
        int64_t moved;
        if (call->quickRead(toFd(file), data, n, &moved)) return moved;
        if (call->adopt(toFd(file))) return call->read(data, n);
    }
    // A regular file delivers everything up to its end in one call unless a
    // signal interrupts; keep reading so a count short of n means the end.
    auto *out = static_cast<unsigned char *>(data);
    const Moved moved =
        moveRetrying(n, [&](uint32_t done) { return ::read(toFd(file), out + done, n - done); });
    return moved.failed ? int64_t{-1} : int64_t{moved.count};
}

int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n) {
    CallBuffer *call = CallBuffer::current();
    if (call != nullptr && call->adopt(toFd(file))) return call->write(family, data, n);
    int fd = toFd(file);
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || static_cast<uint64_t>(at) + n > offsetLimit(family)) return -1;
    auto *in = static_cast<const unsigned char *>(data);
    const Moved moved =
        moveRetrying(n, [&](uint32_t done) { return ::write(fd, in + done, n - done); });
    // -1, not the unsigned count's type: a failure is -1 as documented.
    return moved.failed && moved.count == 0 ? int64_t{-1} : int64_t{moved.count};
}

void closeFile(Family, FileRef file) {
    if (CallBuffer *call = CallBuffer::current()) call->forget(toFd(file));
    ::close(toFd(file));
}

}  // namespace pb::platform::os
