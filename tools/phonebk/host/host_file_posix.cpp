// host_file.h on POSIX systems: open-file-description locks, rename over
// the book, fsync of the file and its folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

std::string systemWords(int code) { return std::strerror(code); }

// Uses pwrite with its own offset, so the descriptor's file position plays no part. One call may
// write less than asked: of 10 bytes at offset 0, a first write of 4 leaves 6, which go out at
// offset 4. Empty `bytes` succeeds without a call.
bool writeAll(int fd, const std::vector<uint8_t> &bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        // A signal came before anything was written; `done` is unchanged, so the same range is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new or renamed entry survives a crash only once its folder is synced too. Failure is not
// reported, as the file itself is already in place. A bare file name has an empty parent path,
// hence ".".
void syncFolder(const fs::path &folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
              mode_t mode) {
    // O_EXCL refuses a name that exists, even a dangling link. So the unlink after a failed write
    // can only hit the file made here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        detail = "cannot create " + path + ": " + systemWords(errno);
        return false;
    }
    const bool ok = writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    // Composed before close and unlink, which may change errno.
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
    // Zeroed because open-file-description locks demand that l_pid is 0.
    struct flock l = {};
    // A write lock needs a descriptor open for writing, which is why take() opens with O_RDWR for
    // an exclusive one.
    l.l_type = exclusive ? F_WRLCK : F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(kLockByte);
    l.l_len = 1;
    // The lock belongs to this open file, not to the process: closing another descriptor of the
    // same book does not drop it, as it would with ordinary record locks.
    if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return 1;
    if (errno == EAGAIN || errno == EACCES) return 0;
    if (errno != EINVAL) return -1;
    // A file system without open-file-description locks: a whole-file lock
    // of the other kind, which those locks never meet.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

}  // namespace

void BookLock::release() {
    // Makes a second call harmless, so the destructor may follow an explicit release.
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

BookLock::Outcome BookLock::take(const std::string &path, bool exclusive, double waitSeconds,
                                 BookLock &lock, std::string &detail) {
    // Must come first: a lock still held here on the same book would conflict with the new one,
    // even within one process.
    lock.release();
    // Set once, outside the loop, so that starting over on a replaced file does not lengthen the
    // wait.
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
            // EROFS belongs here because an exclusive lock opens for writing, which a read-only
            // file system refuses.
            return e == EACCES || e == EPERM || e == EROFS ? Outcome::NoAccess : Outcome::Failed;
        }
        struct stat opened = {};
        // Asks the descriptor, not the path, so the answer is about what was really opened. A
        // folder opens fine for a shared lock and is turned away here; for an exclusive one the
        // open itself fails and gives Failed.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            detail = kindOf(opened.st_mode);
            ::close(fd);
            return Outcome::NotAFile;
        }
        int got;
        // The attempt comes before the clock, so a wait of 0 still gets one try. A wait of 50 ms
        // tries at about 0, 20, 40 and 60 ms.
        while ((got = tryLock(fd, exclusive)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(kRetry);
        if (got <= 0) {
            detail = got < 0 ? systemWords(errno) : std::string();
            ::close(fd);
            return got < 0 ? Outcome::Failed : Outcome::Busy;
        }
        // The path may name a new file by now (a replacing command ran while
        // this one waited): lock that one instead.
        struct stat mine = {}, named = {};
        // Device and inode together identify a file. This has to follow the locking: compared
        // earlier, the path could change hands before the lock was got. If the path is gone, the
        // next round's open reports Missing.
        if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            lock.handle_ = fd;
            return Outcome::Held;
        }
        ::close(fd);
        if (Clock::now() >= deadline) return Outcome::Busy;
    }
}

bool BookLock::sync(const std::string &) const {
    // fsync works on the file, not on one descriptor's writes, so the lock's descriptor also
    // covers data written through others. Without a lock the result is false.
    return handle_ != kNone && ::fsync(static_cast<int>(handle_)) == 0;
}

bool overwrite(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        detail = systemWords(errno);
        return false;
    }
    // Written in place, so links and open descriptors stay valid, but a failure midway leaves the
    // part already written. The cut comes last: putting 60 bytes over 100 replaces bytes 0 to 59,
    // then drops the other 40.
    const bool ok = writeAll(fd, bytes, 0) &&
                    ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!ok) detail = systemWords(errno);
    ::close(fd);
    return ok;
}

bool replace(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
             const std::function<void(const std::string &)> &check, BookLock *) {
    // rename works on the name it is given, so an unresolved link would itself be replaced by the
    // new file.
    const fs::path target = resolved(path);
    struct stat st = {};
    if (::stat(target.c_str(), &st) != 0) {
        detail = "cannot read " + target.string() + ": " + systemWords(errno);
        return false;
    }
    // In the same folder because rename cannot cross file systems. For a.pbk the name is
    // .a.pbk.phonebk-tmp, the same on each run, so a leftover can be found and removed.
    const fs::path temp = tempBeside(target, "phonebk");
    ::unlink(temp.c_str());  // a leftover of an interrupted run
    // Private to the user until the owner and mode of the original are set below.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        detail = "cannot create " + temp.string() + ": " + systemWords(errno);
        return false;
    }
    // For failures while `fd` is open, as it closes it. After the close further down, each failure
    // path removes the temporary file itself.
    auto fail = [&](const std::string &what) {
        detail = what + ": " + systemWords(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!writeAll(fd, bytes, 0)) return fail("cannot write " + temp.string());
    // Owner and group first: changing them may clear the set-id bits that
    // the mode then gives back.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        return fail("cannot give the new file the owner and group of " + target.string());
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type. Unlike the
    // mode given to open, this one is not cut by the umask.
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return fail("cannot give the new file the mode of " + target.string());
    // Before the rename, so the book's name never leads to data that has not reached the disk.
    if (::fsync(fd) != 0) return fail("cannot sync " + temp.string());
    ::close(fd);
    try {
        if (check) check(temp.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The name changes over in one step. Programs with the old file open keep it, and a take()
    // waiting on it sees another inode at the path and starts over.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        detail = "cannot replace " + target.string() + ": " + systemWords(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

bool createNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
               unsigned mode) {
    if (!writeNew(path, bytes, detail, static_cast<mode_t>(mode))) return false;
    // Reached only after a complete, synced write; writeNew has already filled `detail` and
    // cleaned up otherwise.
    syncFolder(fs::path(path).parent_path());
    return true;
}

std::string notRegularFile(const std::string &path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    return kindOf(st.st_mode);
}

bool ansiPath(const std::string &utf8, std::string &ansi) {
    ansi = utf8;
    return true;
}

std::vector<std::string> utf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace pbcli::host
