// The tests' side of the file and heap seam.
//
// Test programs link the library's code over this variant of the file roles
// (platform/file.h) and of the heap (platform/heap.h) instead of the direct
// one. It counts every call, keeps a trace of them, and can fail the n-th
// call of one kind, or "crash": fail every call after the k-th write. With no
// plan it only counts, so it also measures the calls an operation makes.
#ifndef PHONEBK_TESTS_SUPPORT_FAULT_H
#define PHONEBK_TESTS_SUPPORT_FAULT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pb::fault {

enum class Kind : uint8_t {
    Seek,        // a positioning (absolute or at the end) fails
    Read,        // a read fails (-1)
    ShortRead,   // a read moves one byte fewer than asked
    Write,       // a write fails (-1)
    ShortWrite,  // a write moves one byte fewer than asked (the bytes written stay)
    Alloc,       // an allocation gives null
    Open,        // creating or opening a file fails
};

inline constexpr Kind kAllKinds[] = {Kind::Seek,       Kind::Read,  Kind::ShortRead, Kind::Write,
                                     Kind::ShortWrite, Kind::Alloc, Kind::Open};

const char *kindName(Kind kind);

// One call through the seam, as the trace keeps it. `arg` is the offset of
// an absolute positioning (UINT64_MAX for the end), the byte count of a read,
// write or allocation.
struct Call {
    Kind kind;  // Seek, Read, Write, Alloc or Open (the short kinds count as Read/Write)
    uint64_t arg;
};

struct Counts {
    uint64_t seeks = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t allocs = 0;
    uint64_t opens = 0;
    uint64_t liveBlocks = 0;     // heap blocks handed out and not yet released
    uint64_t liveBytes = 0;      // their size
    uint64_t peakLiveBytes = 0;  // largest liveBytes since reset()
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;

    // Calls of the kind that a failure plan of `kind` counts.
    uint64_t of(Kind kind) const;
};

// Forgets the plan, the counters and the trace. Live heap blocks are kept:
// they are still live.
void reset();

// Fails the n-th call (1-based, counted from now) of `kind`.
void failNth(Kind kind, uint64_t n);

// After the k-th write from now, every later call of any kind fails, as if
// the process had died there (k = 0: the first write fails already).
void crashAfterWrites(uint64_t k);

// Whether the planned failure has happened.
bool fired();

Counts counts();
std::vector<Call> trace();

// Starts or stops keeping the trace (kept by default).
void keepTrace(bool on);

// Where one write landed: the file offset of its first byte (the position
// that the positionings, reads and writes before it on that file left) and
// the bytes it moved. A write that moved nothing is not kept.
struct Landed {
    uint64_t offset;
    uint64_t bytes;
};

// The writes since reset(), in order, while the trace is kept.
std::vector<Landed> landed();

// Keeps no trace while it lives, for runs of millions of calls; the trace is
// kept again when it ends, also when a failed assertion leaves the test.
class NoTrace {
public:
    NoTrace() { keepTrace(false); }
    ~NoTrace() { keepTrace(true); }
    NoTrace(const NoTrace &) = delete;
    NoTrace &operator=(const NoTrace &) = delete;
};

}  // namespace pb::fault

#endif
