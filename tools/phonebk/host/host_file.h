// The tool's own calls on the operating system's files, in one place: the
// lock that a command holds on a book for its whole run, syncing a book to
// disk, putting a book's bytes back, and replacing a book with a new file
// that stays the same file for its users (its link, mode, owner and group).
#ifndef PHONEBK_CLI_HOST_FILE_H
#define PHONEBK_CLI_HOST_FILE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pbcli::host {

// Paths are UTF-8 text throughout the tool. This is a path as the standard
// file calls take it (UTF-16 on Windows), and back.
std::filesystem::path fsPath(const std::string &utf8);
std::string utf8Of(const std::filesystem::path &path);

// A path as an 8-bit open of the system takes it: on Windows in the ANSI
// code page, false when that code page cannot hold one of its characters;
// elsewhere the UTF-8 itself.
bool ansiPath(const std::string &utf8, std::string &ansi);

// The command line as UTF-8 (on Windows read as UTF-16 from the system,
// whatever code page the arguments came in); elsewhere argv itself.
std::vector<std::string> utf8Arguments(int argc, char **argv);

// A lock on a book. Shared for commands that only read, exclusive for those
// that write. It lies on a byte far past any data and past the bytes the
// library locks for its own sharing, on a descriptor of its own, so it never
// blocks a read or write and never meets the library's locks. It is held
// until the object goes.
class BookLock {
public:
    enum class Outcome {
        Held,
        Busy,      // another holder kept it for the whole wait
        NoAccess,  // the user may not read (shared) or write (exclusive) the file
        Missing,   // no file at the path
        NotAFile,  // a FIFO, a device or a socket (`detail` says which); never read from
        Failed,    // the file could not be opened or locked for another reason
    };

    BookLock() = default;
    ~BookLock();
    BookLock(BookLock &&other) noexcept;
    BookLock &operator=(BookLock &&other) noexcept;
    BookLock(const BookLock &) = delete;
    BookLock &operator=(const BookLock &) = delete;

    // Waits up to `waitSeconds` for the lock. A file replaced at the path
    // while waiting (compact, repair) is locked anew, so the lock always
    // covers the file the path names when the call returns. `detail` gets
    // the system's words for NoAccess and Failed.
    static Outcome take(const std::string &path, bool exclusive, double waitSeconds, BookLock &lock,
                        std::string &detail);

    bool held() const { return handle_ != kNone; }
    // Flushes the book's data to the disk; false when that fails.
    bool sync(const std::string &path) const;
    void release();

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
};

// Writes `bytes` over the whole file at `path` (shortening or lengthening it)
// and syncs it; false with the system's words in `detail` on failure.
bool overwrite(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail);

// Replaces the file that `path` names (through any symbolic links) by a new
// one holding `bytes`: written beside it under a temporary name, given its
// mode, owner and group, synced, renamed over it, and its folder synced.
// `check` sees the temporary file's path before the rename and may throw to
// stop it; then, as on every failure, the temporary file is removed and the
// original is left as it was. False with the reason in `detail`.
// Windows renames nothing over a file that is open, so `held`, the lock of
// the command on the book, is let go just before the rename and taken again
// on the new file after it (elsewhere it stays as it is).
bool replace(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
             const std::function<void(const std::string &temp)> &check = {},
             BookLock *held = nullptr);

// Creates a new file holding `bytes`, never replacing one, and syncs it and
// its folder (repair --output, the backup beside a book). `mode` is the
// permission bits asked for (POSIX; the umask applies).
bool createNew(const std::string &path, const std::vector<uint8_t> &bytes, std::string &detail,
               unsigned mode = 0666);

// The path with every symbolic link resolved; the path itself when it names none.
std::string resolved(const std::string &path);

// True when the path names a folder.
bool isFolder(const std::string &path);

// What the path names when that is not a regular file: "a folder", "a
// FIFO", "a socket", "a character device", "a block device"; empty for a
// regular file and for a path that names nothing. Follows symbolic links
// and reads nothing, so a FIFO does not block it.
std::string notRegularFile(const std::string &path);

}  // namespace pbcli::host

#endif
