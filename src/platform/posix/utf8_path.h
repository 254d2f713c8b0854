// Wide paths are UTF-16; the POSIX file system takes UTF-8.
#ifndef PHONEBK_PLATFORM_POSIX_UTF8_PATH_H
#define PHONEBK_PLATFORM_POSIX_UTF8_PATH_H

#include <cstddef>

#include "phonebk/phonebk.h"

namespace pb::platform::os {

// Room for the longest path that the file system takes, and its NUL.
inline constexpr size_t kUtf8PathBytes = 4096;

// Converts a NUL-terminated UTF-16 path into `out`, without allocating.
// False for an unpaired surrogate, which names no file that the file system
// can hold, and for a path too long for any file system call.
bool utf8FromUtf16(const PB_WCHAR *path, char (&out)[kUtf8PathBytes]);

}  // namespace pb::platform::os

#endif
