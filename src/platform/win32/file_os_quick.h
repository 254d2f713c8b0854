// The Win32 side reads straight from the file: no role is answered without
// a call into it.
#ifndef PHONEBK_PLATFORM_WIN32_FILE_OS_QUICK_H
#define PHONEBK_PLATFORM_WIN32_FILE_OS_QUICK_H

#include <cstdint>

#include "platform/file.h"

namespace pb::platform::os {

inline bool quickSeekTo(Family, FileRef, uint32_t) { return false; }
inline bool quickReadBytes(FileRef, void *, uint32_t, int64_t *) { return false; }

}  // namespace pb::platform::os

#endif
