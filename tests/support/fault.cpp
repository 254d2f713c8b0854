// The fault-injecting file roles and heap for the tests.
#include "support/fault.h"

#include <mutex>
#include <unordered_map>

#include "platform/file.h"
#include "platform/file_os.h"
#include "platform/heap.h"
#include "platform/heap_os.h"

namespace pb::fault {
namespace {

// What the file and heap wrappers share. The functions below take `lock` for each access, and none
// calls another of them while holding it, since the mutex is not recursive.
struct State {
    std::mutex lock;
    bool planned = false;
    Kind kind = Kind::Seek;
    // Compared with the running counter of the planned kind, which reset() sets back to zero.
    uint64_t failAt = 0;
    bool crashPlanned = false;
    uint64_t crashAfter = 0;
    bool crashed = false;
    // Set by either plan. It also makes a planned failure happen once: later calls pass again
    // unless a crash is in force.
    bool fired = false;
    // Governs both `trace` and `landed`. It survives reset(), while counters and positions are
    // kept up whether it is on or off.
    bool tracing = true;
    Counts counts;
    std::vector<Call> trace;
    std::vector<Landed> landed;
    // Each open file's position as the roles' results move it.
    std::unordered_map<platform::FileRef, uint64_t> position;
    std::unordered_map<void *, size_t> live;
};

State &state() {
    static State *s = new State;  // outlives every static destructor that frees
    return *s;
}

// Short comes only from a call that names a short variant, so the other wrappers need only test
// for Pass.
enum class Outcome { Pass, Fail, Short };

// Counts a call of `kind` and decides whether it fails. `shortKind` is the
// short variant of a read or write, which a plan of that kind makes short.
Outcome decide(Kind kind, uint64_t arg, Kind shortKind = Kind::Open) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    uint64_t *counter = nullptr;
    switch (kind) {
        case Kind::Seek: counter = &s.counts.seeks; break;
        case Kind::Read: counter = &s.counts.reads; break;
        case Kind::Write: counter = &s.counts.writes; break;
        case Kind::Alloc: counter = &s.counts.allocs; break;
        default: counter = &s.counts.opens; break;
    }
    // Counting and tracing come before any verdict, so a call made to fail is still seen in the
    // counters and the trace.
    ++*counter;
    if (s.tracing) s.trace.push_back({kind, arg});
    if (s.crashed) return Outcome::Fail;
    // The counter already includes this call. After reset() and failNth(Kind::Read, 3), two reads
    // pass, the third fails and the fourth passes.
    if (s.planned && !s.fired && *counter == s.failAt) {
        if (s.kind == kind) {
            s.fired = true;
            return Outcome::Fail;
        }
        // Open as `shortKind` means that the call has no short variant. Without the second test, a
        // plan to fail an Open would match a seek or an allocation whose counter reached failAt.
        if (s.kind == shortKind && shortKind != Kind::Open) {
            s.fired = true;
            return Outcome::Short;
        }
    }
    if (s.crashPlanned && kind == Kind::Write) {
        // With crashAfter = 2, writes 1 and 2 pass and the third brings the crash. Reads and seeks
        // between the second and third still pass; from then on the `crashed` test above fails
        // each call that comes here.
        if (s.counts.writes > s.crashAfter) {
            s.crashed = true;
            s.fired = true;
            return Outcome::Fail;
        }
    }
    return Outcome::Pass;
}

// A null block is a failed allocation and leaves the figures alone. The peak can only rise here,
// because this is the one place where liveBytes grows.
void noteBlock(void *block, size_t bytes) {
    if (block == nullptr) return;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.live[block] = bytes;
    ++s.counts.liveBlocks;
    s.counts.liveBytes += bytes;
    if (s.counts.liveBytes > s.counts.peakLiveBytes) s.counts.peakLiveBytes = s.counts.liveBytes;
}

// The block's size, or 0 when it is not ours (a handle the host frees
// with free()).
uint64_t forgetBlock(void *block) {
    if (block == nullptr) return 0;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.live.find(block);
    if (it == s.live.end()) return 0;
    const uint64_t bytes = it->second;
    --s.counts.liveBlocks;
    s.counts.liveBytes -= bytes;
    s.live.erase(it);
    return bytes;
}

// The member pointer selects the counter to raise. Results of 0 or less are dropped, as -1 cast to
// unsigned would become a huge count.
void addBytes(uint64_t Counts::*field, int64_t moved) {
    if (moved <= 0) return;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.counts.*field += static_cast<uint64_t>(moved);
}

void positionAt(platform::FileRef file, uint64_t offset) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.position[file] = offset;
}

// A read or write moved `moved` bytes from the file's position.
void moveOn(platform::FileRef file, int64_t moved, bool wrote) {
    if (moved <= 0) return;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    uint64_t &at = s.position[file];
    // The landing is recorded before the position advances. After a seek to 160, writes of 10 and
    // 5 bytes give {160, 10} and {170, 5}.
    if (wrote && s.tracing) s.landed.push_back({at, static_cast<uint64_t>(moved)});
    at += static_cast<uint64_t>(moved);
}

void forgetFile(platform::FileRef file) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.position.erase(file);
}

}  // namespace

const char *kindName(Kind kind) {
    switch (kind) {
        case Kind::Seek: return "seek";
        case Kind::Read: return "read";
        case Kind::ShortRead: return "short read";
        case Kind::Write: return "write";
        case Kind::ShortWrite: return "short write";
        case Kind::Alloc: return "alloc";
        case Kind::Open: return "open";
    }
    return "?";
}

// A short kind shares the counter of its full kind, just as decide() counts them, so a test can
// take this number as the upper bound for failNth.
uint64_t Counts::of(Kind kind) const {
    switch (kind) {
        case Kind::Seek: return seeks;
        case Kind::Read:
        case Kind::ShortRead: return reads;
        case Kind::Write:
        case Kind::ShortWrite: return writes;
        case Kind::Alloc: return allocs;
        case Kind::Open: return opens;
    }
    return 0;
}

void reset() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.planned = false;
    s.crashPlanned = false;
    s.crashed = false;
    s.fired = false;
    // The peak restarts from what is live now, not from zero. File positions are kept too, so a
    // file left open across a reset still gives correct landing offsets.
    Counts fresh;
    fresh.liveBlocks = s.counts.liveBlocks;
    fresh.liveBytes = s.counts.liveBytes;
    fresh.peakLiveBytes = s.counts.liveBytes;
    s.counts = fresh;
    s.trace.clear();
    s.landed.clear();
}

void failNth(Kind kind, uint64_t n) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.planned = true;
    s.kind = kind;
    s.failAt = n;
    s.fired = false;
}

void crashAfterWrites(uint64_t k) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.crashPlanned = true;
    s.crashAfter = k;
    s.crashed = false;
}

bool fired() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.fired;
}

Counts counts() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.counts;
}

std::vector<Call> trace() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.trace;
}

std::vector<Landed> landed() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.landed;
}

void keepTrace(bool on) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.tracing = on;
}

}  // namespace pb::fault

// The file roles, counted and failed by plan.
namespace pb::platform {

using fault::Kind;
using fault::Outcome;

// Path checks, removals and closing do not go through decide(), so they are neither counted nor
// failed, even after a crash.
bool pathExists(const char *path) { return os::pathExists(path); }
bool pathExists(const PB_WCHAR *path) { return os::pathExists(path); }

namespace {
// A file just opened stands at its start.
FileRef opened(FileRef file) {
    if (file != kNoFile) fault::positionAt(file, 0);
    return file;
}
}  // namespace

FileRef createFile(const char *path) {
    // The plan is asked before the system is touched, so a planned failure creates no file on
    // disk.
    return fault::decide(Kind::Open, 0) == Outcome::Pass ? opened(os::createFile(path)) : kNoFile;
}
FileRef createFile(const PB_WCHAR *path) {
    return fault::decide(Kind::Open, 0) == Outcome::Pass ? opened(os::createFile(path)) : kNoFile;
}
FileRef openFile(const char *path, bool readOnly) {
    return fault::decide(Kind::Open, 0) == Outcome::Pass ? opened(os::openFile(path, readOnly))
                                                         : kNoFile;
}
FileRef openFile(const PB_WCHAR *path, bool readOnly) {
    return fault::decide(Kind::Open, 0) == Outcome::Pass ? opened(os::openFile(path, readOnly))
                                                         : kNoFile;
}
void removeFile(const char *path) { os::removeFile(path); }
void removeFile(const PB_WCHAR *path) { os::removeFile(path); }

bool seekTo(Family family, FileRef file, uint32_t offset) {
    if (fault::decide(Kind::Seek, offset) != Outcome::Pass) return false;
    if (!os::seekTo(family, file, offset)) return false;
    // The position is noted only once the real seek has succeeded; a failed one leaves the tracked
    // offset as it was.
    fault::positionAt(file, offset);
    return true;
}

bool seekToEnd(Family family, FileRef file, uint32_t *offset) {
    // UINT64_MAX marks a seek to the end in the trace; it cannot clash with an absolute seek,
    // whose offset has 32 bits.
    if (fault::decide(Kind::Seek, UINT64_MAX) != Outcome::Pass) return false;
    if (!os::seekToEnd(family, file, offset)) return false;
    fault::positionAt(file, *offset);
    return true;
}

int64_t readBytes(Family family, FileRef file, void *data, uint32_t n) {
    int64_t moved;
    switch (fault::decide(Kind::Read, n, Kind::ShortRead)) {
        case Outcome::Fail: return -1;
        // One byte fewer is really read, so 100 asked gives 99. A request for 0 is kept apart
        // because n - 1 would wrap to 4294967295.
        case Outcome::Short: moved = n == 0 ? 0 : os::readBytes(family, file, data, n - 1); break;
        default: moved = os::readBytes(family, file, data, n); break;
    }
    fault::addBytes(&fault::Counts::bytesRead, moved);
    fault::moveOn(file, moved, false);
    return moved;
}

int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n) {
    int64_t moved;
    switch (fault::decide(Kind::Write, n, Kind::ShortWrite)) {
        case Outcome::Fail: return -1;
        // The n - 1 bytes do reach the file, and they are counted and recorded below like those of
        // a full write.
        case Outcome::Short: moved = n == 0 ? 0 : os::writeBytes(family, file, data, n - 1); break;
        default: moved = os::writeBytes(family, file, data, n); break;
    }
    fault::addBytes(&fault::Counts::bytesWritten, moved);
    fault::moveOn(file, moved, true);
    return moved;
}

void closeFile(Family family, FileRef file) {
    // Forgotten before the close, because the system may give the same handle to another file as
    // soon as it is free.
    fault::forgetFile(file);
    os::closeFile(family, file);
}

}  // namespace pb::platform

// The heap, counted and failed by plan, with its live blocks tracked.
namespace pb::heap {

using fault::Kind;
using fault::Outcome;

void *allocate(size_t bytes) {
    if (fault::decide(Kind::Alloc, bytes) != Outcome::Pass) return nullptr;
    void *block = os::allocate(bytes);
    fault::noteBlock(block, bytes);
    return block;
}

void *allocateZeroed(size_t count, size_t size) {
    if (fault::decide(Kind::Alloc, uint64_t(count) * size) != Outcome::Pass) return nullptr;
    void *block = os::allocateZeroed(count, size);
    fault::noteBlock(block, count * size);
    return block;
}

void *reallocate(void *block, size_t bytes) {
    if (fault::decide(Kind::Alloc, bytes) != Outcome::Pass) return nullptr;
    // Forget the old block first: after a successful realloc its address
    // may be handed out again. A failed realloc keeps it, so note it again.
    const uint64_t oldBytes = fault::forgetBlock(block);
    void *moved = os::reallocate(block, bytes);
    if (moved != nullptr) {
        fault::noteBlock(moved, bytes);
    } else {
        fault::noteBlock(block, oldBytes);
    }
    return moved;
}

void release(void *block) {
    // The record goes before the memory does; once released, the address could be handed to
    // another thread and its new entry erased here.
    fault::forgetBlock(block);
    os::release(block);
}

}  // namespace pb::heap
