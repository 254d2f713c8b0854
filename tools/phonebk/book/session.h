// A book opened for one command, the one way every subcommand opens one:
// locked for the whole run (shared to read, exclusive to write), its bytes
// checked, and only then opened through the library.
//
// A reading session on a damaged book still reads what it can, and
// finish() says the book is damaged and gives the damaged exit code. A
// writing session refuses a damaged book unless --force, and a book whose
// header is damaged always: its entries cannot be taken at their word. A
// writing session that ends without commit() puts the book's bytes back as
// they were when it began, so a refused command leaves the book unchanged.
#ifndef PHONEBK_CLI_SESSION_H
#define PHONEBK_CLI_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "book.h"
#include "check.h"
#include "context.h"
#include "host_file.h"
#include "image.h"

namespace pbcli {

enum class Access {
    Inspect,  // shared lock and the bytes only (check, dump)
    Read,     // shared lock, bytes checked, a read-only library handle
    Write,    // exclusive lock, bytes checked, a read-write library handle
    Replace,  // exclusive lock and the bytes checked; the command replaces the file (compact,
              // repair)
};

class Session {
public:
    Session(const Context &ctx, const std::string &path, Access access);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Phonebook &book() { return *book_; }
    const Image &image() const { return image_; }
    const std::vector<Violation> &faults() const { return faults_; }
    bool damaged() const { return !faults_.empty(); }
    bool headerDamaged() const;
    // A record lists more links than the book can hold: the library is
    // never given it, and no command writes the book, even with --force.
    bool linksOverflow() const;

    // Every entry the library can read, in slot order; each slot in use
    // whose entry it cannot read goes to `unreadable` with the reason (the
    // fault the check found there, or the library's status).
    struct Unread {
        uint16_t slot;
        std::string why;
    };
    std::vector<Entry> readAll(std::vector<Unread> &unreadable);
    // "slot 2 cannot be read: ..." on stderr for each.
    void report(const std::vector<Unread> &unreadable) const;

    // The slot holds a record offset in the file's index.
    bool slotInUse(uint16_t slot) const;

    // A writing session's work is done: the library's handle is closed and
    // the book synced to disk. Throws an I/O error when the sync fails, and
    // when a writing call failed with an I/O status (then the book is put
    // back as it was, as for every session that ends without commit).
    void commit();
    // The lock on the book, for a replacing command to hand to host::replace.
    host::BookLock &lock() { return lock_; }
    // A replacing command put a new file in place: nothing is put back.
    void replaced() { committed_ = true; }
    // For reading commands: `code`, or the damaged exit code with a note on
    // stderr when the book is damaged, or else the I/O exit code when the
    // library could not read a slot that the check found sound.
    int finish(int code) const;
    // A read of the library failed where the check found the book sound.
    void readFailed() { readFailed_ = true; }

private:
    void putBack();

    const Context &ctx_;
    std::string path_;
    Access access_;
    host::BookLock lock_;
    Image image_;
    std::vector<Violation> faults_;
    std::unique_ptr<Phonebook> book_;
    bool committed_ = false;
    bool readFailed_ = false;
};

// A sentence on what is wrong with a damaged book, for messages.
std::string damageSummary(const std::string &path, const std::vector<Violation> &faults);

// Takes the lock for a command that does not read the book yet (create's
// new file): exclusive, without waiting. Throws as a session does.
host::BookLock lockNewBook(const std::string &path);

}  // namespace pbcli

#endif
