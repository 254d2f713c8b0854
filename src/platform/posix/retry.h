// System calls that a signal may interrupt (EINTR) are made again, here and
// nowhere else.
#ifndef PHONEBK_PLATFORM_POSIX_RETRY_H
#define PHONEBK_PLATFORM_POSIX_RETRY_H

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

namespace pb::platform::os {

// The result of `call()`, made again for as long as it fails with EINTR.
template <class Call>
auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Bytes a read or write loop moved, and whether its last call failed.
struct Moved {
    uint32_t count;
    bool failed;
};

// Calls `move(done)`, one read or write of the bytes from `done` on, until
// at least `need` bytes have moved, a call moves none (the end of the file)
// or a call fails.
template <class Move>
Moved moveRetrying(uint32_t need, Move move) {
    Moved moved = {0, false};
    while (moved.count < need) {
        const ssize_t got = retryInterrupted([&] { return move(moved.count); });
        if (got < 0) {
            moved.failed = true;
            break;
        }
        if (got == 0) break;
        moved.count += static_cast<uint32_t>(got);
    }
    return moved;
}

}  // namespace pb::platform::os

#endif
