// The POSIX side's memory of one export call (see platform/call_scope.h).
//
// Scans read a 4-byte slot and an 87- or 166-byte head per slot, each after
// a positioning: two system calls for a handful of bytes. Inside a call the
// buffer instead keeps the file's position itself, reads with pread in lines
// of up to 32 KiB (the first small, each further one larger, so a call that
// reads one record does not pay for a scan), serves every read that lies in
// a line from memory, writes with pwrite at the position and copies what it
// wrote into the lines that hold those bytes. At the end of the call it moves
// the descriptor's position to where the call's own position stands, so the
// host finds the file where unbuffered reads and writes would have left it.
//
// The call's first positioning proves the descriptor as an lseek would: it
// reads the first line there with pread, which succeeds only on an open,
// readable descriptor of a file that can be positioned; when it fails, the
// lseek itself decides, as without the buffer. A positioning at the end
// always reaches the system, which must learn the file's length.
#ifndef PHONEBK_PLATFORM_POSIX_CALL_BUFFER_H
#define PHONEBK_PLATFORM_POSIX_CALL_BUFFER_H

#include <cstdint>
#include <cstring>

#include "platform/file.h"

namespace pb::platform::os {

class CallBuffer;

// The buffer of the call that runs on this thread: set by the outermost
// scope, cleared when it ends. Its memory is the thread's, kept from one
// call to the next (call_buffer.cpp), never the export's stack.
// Every positioning and read asks for it, so it takes the initial-exec
// model: a load relative to the thread pointer, where the default model of
// position-independent code calls __tls_get_addr each time. The library is
// loaded with its host or through dlopen, whose reserve of static TLS holds
// this pointer and the one to the thread's memory (call_buffer.cpp).
inline thread_local CallBuffer *tCallBuffer __attribute__((tls_model("initial-exec"))) = nullptr;

class CallBuffer {
public:
    static constexpr uint32_t kLines = 4;
    static constexpr uint32_t kLineBytes = 32768;
    static constexpr uint32_t kFirstFill = 1024;
    static constexpr uint32_t kLineAlign = 512;
    static_assert(kLines >= 3, "a fill never takes the two lines that served the last reads");

    // The buffer of the call running on this thread, or null outside one.
    static CallBuffer *current() { return tCallBuffer; }
    // Whether the buffer works on this descriptor.
    bool owns(int fd) const { return fd_ >= 0 && fd == fd_; }

    // The common case of a scan, answered here without a call: a positioning
    // on the call's descriptor, a read that one of the lines holds.
    bool quickSeek(Family family, int fd, uint32_t offset) {
        if (!owns(fd) || offset >= offsetLimit(family)) return false;
        position_ = offset;
        return true;
    }
    // A scan alternates between the index and the records: the two lines
    // used last are tried.
    bool quickRead(int fd, void *data, uint32_t n, int64_t *moved) {
        if (!owns(fd) || n == 0) return false;
        uint32_t k = recent_;
        if (!holds(lines_[k], n)) {
            k = previous_;
            if (!holds(lines_[k], n)) return false;
            previous_ = recent_;
            recent_ = k;
        }
        copyOut(static_cast<unsigned char *>(data), data_[k] + (position_ - lines_[k].start), n);
        position_ += n;
        *moved = n;
        return true;
    }

    // The roles, for a descriptor; false from adopt() when the buffer cannot
    // take the descriptor and the caller must go to the system directly.
    bool adopt(int fd);
    bool seekTo(Family family, int fd, uint32_t offset);
    bool seekToEnd(Family family, int fd, uint32_t *offset);
    // A read or write at the call's position on the adopted descriptor.
    int64_t read(void *data, uint32_t n);
    int64_t write(Family family, const void *data, uint32_t n);
    // The descriptor is being closed: forget it without touching it.
    void forget(int fd);
    // End of the call: the descriptor's position follows the call's.
    void finish();

private:
    struct Line {
        uint64_t start = 0;
        uint32_t length = 0;  // 0: empty
        uint32_t lastUse = 0;
    };

    bool holds(const Line &line, uint32_t n) const {
        return position_ >= line.start && position_ + n <= line.start + line.length;
    }
    // The reads of a scan are a slot (4 bytes) or a head (87 or 166): copied
    // in place rather than through a call of the C library.
    static void copyOut(unsigned char *to, const unsigned char *from, uint32_t n) {
        if (n == 4) {
            std::memcpy(to, from, 4);
        } else if (n >= 16 && n <= 256) {
            uint32_t i = 0;
            for (; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);  // the tail, overlapping
        } else {
            std::memcpy(to, from, n);
        }
    }
    void use(uint32_t k) {
        lines_[k].lastUse = ++clock_;
        if (k != recent_) {
            previous_ = recent_;
            recent_ = k;
        }
    }
    // How far before `at` a line that must hold n bytes there starts: lines
    // begin on a multiple of kLineAlign, so the slots and records just before
    // the one asked for come along (a group and its member, neighbouring
    // slots of the index) where the line has room for them.
    static uint32_t leadBefore(uint64_t at, uint32_t n) {
        const auto lead = static_cast<uint32_t>(at % kLineAlign);
        return n + lead <= kLineBytes ? lead : 0;
    }
    void attach(int fd, uint64_t osPosition);
    bool probe(int fd, uint32_t offset);
    Line *lineHolding(uint32_t n);
    Line *fill(uint64_t at, uint32_t n);
    // Reads up to `want` bytes at `at` into `out`, asking again after a short
    // count only while fewer than `need` have arrived; the count, or -1.
    int64_t readAt(int fd, unsigned char *out, uint64_t at, uint32_t need, uint32_t want);

    int fd_ = -1;            // the descriptor the call works on; -1 before its first call
    uint64_t position_ = 0;  // the call's position in the file
    static constexpr uint64_t kUnknown = ~uint64_t(0);
    uint64_t osPosition_ = kUnknown;  // the descriptor's, or kUnknown
    uint32_t clock_ = 0;
    uint32_t nextFill_ = kFirstFill;
    uint32_t recent_ = 0;    // the line that served or took the latest read
    uint32_t previous_ = 0;  // the one before it
    Line lines_[kLines];
    unsigned char data_[kLines][kLineBytes];
};

}  // namespace pb::platform::os

#endif
