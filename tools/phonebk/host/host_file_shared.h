// What the posix and the windows half of host_file.cpp share: the byte a
// book's lock lies on, the wait for it, and the name of a file written
// beside a book before it replaces it.
#ifndef PHONEBK_CLI_HOST_FILE_SHARED_H
#define PHONEBK_CLI_HOST_FILE_SHARED_H

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "host_file.h"

namespace pbcli::host::detail {

using Clock = std::chrono::steady_clock;

// The lock byte: 2^40 + 16, beyond the 4 GiB a book may reach and apart
// from the library's own marker bytes at 2^40 and 2^40 + 1.
inline constexpr uint64_t kLockByte = (uint64_t(1) << 40) + 16;
inline constexpr auto kRetry = std::chrono::milliseconds(20);

inline Clock::time_point deadlineAfter(double seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > 86400.0 * 365) seconds = 86400.0 * 365;
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline std::filesystem::path tempBeside(const std::filesystem::path &target, const char *what) {
    return target.parent_path() / fsPath("." + utf8Of(target.filename()) + "." + what + "-tmp");
}

}  // namespace pbcli::host::detail

#endif
