#include "platform/posix/call_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/call_scope.h"
#include "platform/posix/retry.h"

namespace pb::platform {
namespace {

// The memory of this thread's buffer: mapped by the thread's first call,
// kept for its later calls and unmapped when the thread ends. It is the
// platform's own, never the heap that handles and entries come from, so the
// tests' heap seam never sees it and a call makes no allocation of its own.
// Every call reads the pointer, so it takes the initial-exec model like
// tCallBuffer; the thread-exit release is reached only by the call that maps.
constexpr size_t kMemoryBytes = sizeof(os::CallBuffer);
thread_local void *tMemory __attribute__((tls_model("initial-exec"))) = nullptr;

struct MemoryRelease {
    bool ended = false;
    ~MemoryRelease() {
        if (tMemory != nullptr) ::munmap(tMemory, kMemoryBytes);
        tMemory = nullptr;
        ended = true;
    }
};
thread_local MemoryRelease tRelease;

// The memory for a thread that has none, or null when it cannot have it:
// the system refused it (the next call asks again), or the thread is ending
// and already returned it (a host's own thread-exit code calling in).
void *mapMemory() {
    if (tRelease.ended) return nullptr;  // its first use registers the release
    void *mapped =
        ::mmap(nullptr, kMemoryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    tMemory = mapped;
    return mapped;
}

}  // namespace

using os::tCallBuffer;

CallScope::CallScope() noexcept {
    if (tCallBuffer != nullptr) return;  // an inner scope leaves the call's buffer alone
    // Without the memory the call reads and writes straight through to the
    // file, as outside a scope, with the same results.
    void *memory = tMemory;
    if (memory == nullptr && (memory = mapMemory()) == nullptr) return;
    tCallBuffer = new (memory) os::CallBuffer;
    active_ = true;
}

CallScope::~CallScope() {
    if (!active_) return;
    tCallBuffer->finish();
    tCallBuffer->~CallBuffer();
    tCallBuffer = nullptr;
}

namespace os {

void CallBuffer::attach(int fd, uint64_t osPosition) {
    if (fd_ >= 0) finish();  // lines are empty whenever fd_ < 0
    fd_ = fd;
    position_ = osPosition;
    osPosition_ = osPosition;
    nextFill_ = kFirstFill;
}

bool CallBuffer::adopt(int fd) {
    if (owns(fd)) return true;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    attach(fd, static_cast<uint64_t>(at));
    return true;
}

int64_t CallBuffer::readAt(int fd, unsigned char *out, uint64_t at, uint32_t need, uint32_t want) {
    // A pread of a regular file stops short only at its end (or when a signal
    // interrupts it): once the `need` bytes that the role's read asks for are
    // in, a short count is taken as it is, where asking again for the rest
    // of the line would cost a call that almost always answers 0.
    const Moved moved = moveRetrying(need, [&](uint32_t done) {
        return ::pread(fd, out + done, want - done, static_cast<off_t>(at + done));
    });
    return moved.failed && moved.count == 0 ? int64_t{-1} : int64_t{moved.count};
}

bool CallBuffer::probe(int fd, uint32_t offset) {
    // Only for the call's first descriptor: a failed probe leaves nothing
    // behind, and another descriptor's lines are never overwritten by one.
    if (fd_ >= 0) return false;
    fd_ = fd;
    nextFill_ = kFirstFill;
    if (fill(offset, 1) == nullptr) {
        fd_ = -1;
        return false;
    }
    position_ = offset;
    osPosition_ = kUnknown;
    return true;
}

bool CallBuffer::seekTo(Family family, int fd, uint32_t offset) {
    if (quickSeek(family, fd, offset)) return true;
    if (offset >= offsetLimit(family)) return false;
    if (probe(fd, offset)) return true;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
        return false;
    attach(fd, offset);
    return true;
}

bool CallBuffer::seekToEnd(Family family, int fd, uint32_t *offset) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    if (owns(fd)) {
        osPosition_ = static_cast<uint64_t>(end);
        position_ = osPosition_;
    } else {
        attach(fd, static_cast<uint64_t>(end));
    }
    if (static_cast<uint64_t>(end) >= offsetLimit(family)) return false;
    *offset = static_cast<uint32_t>(end);
    return true;
}

CallBuffer::Line *CallBuffer::lineHolding(uint32_t n) {
    for (Line &line : lines_) {
        if (line.length != 0 && holds(line, n)) {
            use(static_cast<uint32_t>(&line - lines_));
            return &line;
        }
    }
    return nullptr;
}

CallBuffer::Line *CallBuffer::fill(uint64_t at, uint32_t n) {
    // An empty line, else the least recently filled or found of those that
    // did not serve the last two reads: a scan keeps its index line while
    // its record lines take turns.
    Line *victim = nullptr;
    for (uint32_t k = 0; k < kLines; ++k) {
        Line &line = lines_[k];
        if (line.length == 0) {
            victim = &line;
            break;
        }
        if (k == recent_ || k == previous_) continue;
        if (victim == nullptr || line.lastUse < victim->lastUse) victim = &line;
    }
    const uint32_t want = n > nextFill_ ? n : nextFill_;
    nextFill_ = nextFill_ * 2 < kLineBytes ? nextFill_ * 2 : kLineBytes;
    const uint32_t lead = leadBefore(at, n);
    const uint32_t ask = want + lead < kLineBytes ? want + lead : kLineBytes;
    const int64_t done = readAt(fd_, data_[victim - lines_], at - lead, n + lead, ask);
    if (done < 0) {
        victim->length = 0;
        return nullptr;
    }
    *victim = Line{at - lead, static_cast<uint32_t>(done), 0};
    use(static_cast<uint32_t>(victim - lines_));
    return victim;
}

int64_t CallBuffer::read(void *data, uint32_t n) {
    if (n == 0) return 0;
    auto *out = static_cast<unsigned char *>(data);
    if (const Line *line = lineHolding(n)) {
        std::memcpy(out, data_[line - lines_] + (position_ - line->start), n);
        position_ += n;
        return n;
    }
    if (n > kLineBytes) {
        // Larger than a line (a window's refill): straight into the caller's memory.
        const int64_t done = readAt(fd_, out, position_, n, n);
        if (done < 0) return -1;
        position_ += static_cast<uint64_t>(done);
        return done;
    }
    const Line *line = fill(position_, n);
    if (line == nullptr) return -1;
    // A line that ends before n bytes past the position ends at the end of
    // the file: the read is short.
    const uint64_t lead = position_ - line->start;
    const uint64_t held = line->length > lead ? line->length - lead : 0;
    const uint32_t moved = held < n ? static_cast<uint32_t>(held) : n;
    std::memcpy(out, data_[line - lines_] + lead, moved);
    position_ += moved;
    return moved;
}

int64_t CallBuffer::write(Family family, const void *data, uint32_t n) {
    if (position_ + n > offsetLimit(family)) return -1;
    const auto *in = static_cast<const unsigned char *>(data);
    const Moved moved = moveRetrying(n, [&](uint32_t done) {
        return ::pwrite(fd_, in + done, n - done, static_cast<off_t>(position_ + done));
    });
    if (moved.failed && moved.count == 0) return -1;
    const uint32_t done = moved.count;
    // Lines that hold the bytes just written take them, so later reads of
    // the call see the file as it now is.
    const uint64_t from = position_, to = position_ + done;
    for (Line &line : lines_) {
        if (line.length == 0) continue;
        const uint64_t lineEnd = line.start + line.length;
        const uint64_t a = from > line.start ? from : line.start;
        const uint64_t b = to < lineEnd ? to : lineEnd;
        if (a < b) std::memcpy(data_[&line - lines_] + (a - line.start), in + (a - from), b - a);
    }
    position_ = to;
    return done;
}

void CallBuffer::forget(int fd) {
    if (fd != fd_) return;
    fd_ = -1;
    for (Line &line : lines_) line = Line{};
}

void CallBuffer::finish() {
    if (fd_ >= 0 && position_ != osPosition_) {
        ::lseek(fd_, static_cast<off_t>(position_), SEEK_SET);
    }
    forget(fd_);
}

}  // namespace os
}  // namespace pb::platform
