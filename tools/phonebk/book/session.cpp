/*
 * Runs one command's access to a book from lock to close. The constructor takes the lock, loads
 * the bytes, checks them and, for reading and writing, opens the library's handle, in that order,
 * so the checked bytes are the ones locked. Those loaded bytes stay in the session: they tell
 * which slots are in use, and they are what a writing session restores when it is destroyed
 * uncommitted. The faults found at the start decide whether the book may be opened, which slots
 * are withheld, and the exit code that a reading command ends with.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "host_file.h"
#include "progress.h"
#include "status.h"

namespace pbcli {

namespace {

using Clock = std::chrono::steady_clock;

// A stream drops trailing zeros, so 2.0 reads "2" and 0.5 reads "0.5", where std::to_string would
// give "2.000000".
std::string seconds(double s) {
    std::ostringstream o;
    o << s;
    return o.str();
}

// Returns only with the lock held in `lock`; every other outcome throws. Busy has its own exit
// code, so a caller can tell a book worth trying again from one that cannot be opened.
void takeLock(const std::string &path, bool exclusive, double waitSeconds, host::BookLock &lock) {
    std::string detail;
    switch (host::BookLock::take(path, exclusive, waitSeconds, lock, detail)) {
        case host::BookLock::Outcome::Held: return;
        case host::BookLock::Outcome::Busy:
            throw ToolError(kExitBusy,
                            path + " is in use: another command holds it (waited " +
                                seconds(waitSeconds) + " s)",
                            Part::None, "book-busy");
        case host::BookLock::Outcome::NoAccess:
            if (exclusive) {
                throw ToolError(kExitRefused, "you may not write " + path + " (" + detail +
                                                  "); commands that only read it still work");
            }
            throw ToolError(kExitIo, "you may not read " + path + " (" + detail + ")");
        case host::BookLock::Outcome::Missing:
            throw ToolError(kExitIo, path + ": " + describeStatus(PB_E_NOFILE));
        case host::BookLock::Outcome::NotAFile:
            throw ToolError(kExitIo, path + " is " + detail + ", not a phonebook file");
        // Leaves the switch for the general message at the end, which carries the detail that
        // take() filled in.
        case host::BookLock::Outcome::Failed: break;
    }
    throw ToolError(kExitIo, "cannot open " + path + ": " + detail);
}

// Goes through the context's memo where there is one, so a book whose bytes have not changed since
// the last check there is not checked again.
std::vector<Violation> checked(const Context &ctx, const Image &image) {
    const auto bar = progressBar(ctx, "check");
    return ctx.checks ? ctx.checks->check(image, bar) : checkImage(image, bar);
}

}  // namespace

std::string damageSummary(const std::string &path, const std::vector<Violation> &faults) {
    std::string s = path + " is damaged: " + std::to_string(faults.size()) +
                    (faults.size() == 1 ? " fault" : " faults");
    // front() on an empty vector is undefined, so the first fault is named only when there is one.
    if (!faults.empty()) s += ", the first at " + describe(faults.front());
    return s;
}

host::BookLock lockNewBook(const std::string &path) {
    host::BookLock lock;
    takeLock(path, true, 0, lock);
    return lock;
}

// An exception thrown in here means the destructor does not run, so putBack() belongs only to
// sessions that were fully opened; the members built so far, the lock among them, are still
// destroyed.
Session::Session(const Context &ctx, const std::string &path, Access access)
    : ctx_(ctx), path_(path), access_(access) {
    // Never opened for reading: a FIFO would block the command, a device
    // stream without end.
    const std::string kind = host::notRegularFile(path);
    if (!kind.empty()) throw ToolError(kExitIo, path + " is " + kind + ", not a phonebook file");
    // Set before the lock is waited for, so both waits share one allowance: with 5 seconds given
    // and 3 spent up to the first open, about 2 remain for the library's handle.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(ctx.waitSeconds));
    takeLock(path, access == Access::Write || access == Access::Replace, ctx.waitSeconds, lock_);
    // Read under the lock. These bytes are never refreshed later, since putBack() needs them as
    // they were at the start.
    image_ = loadImage(path);
    faults_ = checked(ctx, image_);
    // These two modes have no library handle: book_ stays null, so book() and readAll() must not
    // be called on them.
    if (access == Access::Inspect || access == Access::Replace) return;
    if (headerDamaged()) {
        throw ToolError(kExitDamaged,
                        damageSummary(path, faults_) +
                            "; with its header or slot index damaged no entry can be read",
                        Part::None, "book-damaged-header");
    }
    // Tested ahead of the --force condition below, which would otherwise let a forced write
    // through.
    if (access == Access::Write && linksOverflow()) {
        throw ToolError(
            kExitDamaged,
            damageSummary(path, faults_) +
                "; a record lists more links than the book can hold, so nothing writes it",
            Part::None, "book-damaged-links");
    }
    if (access == Access::Write && damaged() && !ctx.force) {
        throw ToolError(kExitDamaged,
                        damageSummary(path, faults_) + "; a damaged book is not written",
                        Part::None, "book-damaged");
    }
    // Another program may hold the book through the library with sharing
    // that refuses this open; it is waited for as the lock is.
    for (;;) {
        try {
            book_ = openBook(ctx, path, access == Access::Read);
            // Done before the handle is given to anyone, so no read can reach a record with an
            // impossible linkCount. A reading session gets here with such faults; a writing one
            // was turned away above.
            for (const Violation &v : faults_) {
                if (v.kind == ViolationKind::LinkCount && v.slot) book_->withhold(*v.slot);
            }
            return;
        } catch (const LibraryError &e) {
            // PB_E_OPEN is the one status that waiting may cure; the others go straight to the
            // caller.
            if (e.status() != PB_E_OPEN) throw;
            // Tested after an attempt, so a wait of zero seconds still tries once.
            if (Clock::now() >= deadline) {
                throw ToolError(kExitBusy,
                                path + " is in use: another program has it open (waited " +
                                    seconds(ctx.waitSeconds) + " s)",
                                Part::None, "book-busy");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Session::~Session() {
    // A Replace session is left out: its command puts a new file in place rather than writing
    // through this handle.
    if (access_ == Access::Write && !committed_) putBack();
}

bool Session::linksOverflow() const {
    return std::any_of(faults_.begin(), faults_.end(),
                       [](const Violation &v) { return v.kind == ViolationKind::LinkCount; });
}

bool Session::headerDamaged() const {
    for (const Violation &v : faults_) {
        if (inHeader(v.kind)) return true;
    }
    return false;
}

// Sets the library's results against the index in the loaded bytes, so that a used slot which the
// library neither returned nor reported still gets a reason.
std::vector<Entry> Session::readAll(std::vector<Unread> &unreadable) {
    std::vector<std::pair<uint16_t, PB_STATUS>> failed;
    std::vector<Entry> entries = book_->all(&failed);
    std::set<uint16_t> read;
    for (const Entry &e : entries) read.insert(e.slot);
    std::map<uint16_t, PB_STATUS> statuses(failed.begin(), failed.end());
    withLayout(image_.family, [&](auto l) {
        const Layout<decltype(l)> layout(image_.bytes);
        for (uint16_t slot = 0; slot < layout.capacity(); ++slot) {
            // A slot is passed over when its entry was read, or when it is free and the library
            // reported nothing for it. A zero slot with a status is still listed.
            if (read.count(slot) || (layout.slotValue(slot) == 0 && !statuses.count(slot)))
                continue;
            // The check's finding comes before the library's status, as it says where in the file
            // the record is wrong.
            const Violation *fault = faultOf(faults_, slot);
            std::string why = fault ? describe(*fault) : "";
            if (why.empty()) {
                readFailed_ = true;  // the check found it sound: the read itself failed
                const auto st = statuses.find(slot);
                why =
                    st != statuses.end() ? describeStatus(st->second) : "its record cannot be read";
            }
            unreadable.push_back({slot, why});
        }
    });
    return entries;
}

// Answers from the bytes loaded at the start, so changes made through the handle since then do not
// show.
bool Session::slotInUse(uint16_t slot) const {
    return withLayout(image_.family, [&](auto l) {
        return Layout<decltype(l)>(image_.bytes).slotValue(slot) != 0;
    });
}

void Session::report(const std::vector<Unread> &unreadable) const {
    for (const Unread &u : unreadable)
        ctx_.err << "phonebk: slot " << u.slot << " cannot be read: " << u.why << "\n";
}

void Session::commit() {
    const std::string putBackNote =
        "; " + path_ + " is put back byte for byte as it was before this command";
    // The message lives in the handle, so it is read before the handle is closed. Throwing with
    // committed_ still false is what makes the destructor put the bytes back, as the note
    // promises.
    if (book_ && !book_->failedWrite().empty())
        throw ToolError(kExitIo, book_->failedWrite() + putBackNote);
    // Closed first, so that the check and the sync below see the file as the closed handle leaves
    // it.
    book_.reset();
    // A book that was sound is left sound: a failure that a call reported as
    // something else (or not at all) shows here, and the work is undone.
    if (faults_.empty()) {
        const auto after = checked(ctx_, loadImage(path_));
        if (!after.empty()) {
            throw ToolError(kExitIo, "the book would be left damaged (" + describe(after.front()) +
                                         ")" + putBackNote);
        }
    }
    // Set before the sync, so a failed sync is reported but the finished work stays in the file.
    committed_ = true;
    if (!lock_.sync(path_)) throw ToolError(kExitIo, "cannot sync " + path_ + " to disk");
}

// Damage outranks a failed read, and both replace `code`, so a command that did its work on a
// damaged book still ends with the damaged exit code.
int Session::finish(int code) const {
    if (damaged()) {
        ctx_.err << "phonebk: " << damageSummary(path_, faults_) << "\n";
        return kExitDamaged;
    }
    if (!readFailed_) return code;
    ctx_.err << "phonebk: reading " << path_
             << " failed; what was printed lacks the entries it could not read\n";
    return kExitIo;
}

// Called from the destructor, so a failure is written to stderr and not thrown. The handle is
// closed before the file is compared and overwritten.
void Session::putBack() {
    book_.reset();
    std::ifstream in(host::fsPath(path_), std::ios::binary);
    const std::vector<uint8_t> now = readStream(in, image_.bytes.size());
    // Comparing first leaves a file that was never changed unwritten; a failed read counts as a
    // difference, so the bytes are then written again.
    if (in.bad() || now != image_.bytes) {
        std::string detail;
        if (!host::overwrite(path_, image_.bytes, detail)) {
            ctx_.err << "phonebk: " << path_ << " could not be put back as it was: " << detail
                     << "\n";
        }
    }
}

}  // namespace pbcli
