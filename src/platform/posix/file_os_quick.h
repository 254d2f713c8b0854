// The answers of the POSIX side that need no call into it: a positioning or
// a read that the running call's buffer serves from memory
// (platform/call_scope.h). The shipped roles (file_direct.cpp) try them
// before they forward, which saves a scan a call per slot; the platform's
// side tries them as well, for the tests' layer that forwards to it.
#ifndef PHONEBK_PLATFORM_POSIX_FILE_OS_QUICK_H
#define PHONEBK_PLATFORM_POSIX_FILE_OS_QUICK_H

#include <cstdint>

#include "platform/file.h"
#include "platform/posix/call_buffer.h"

namespace pb::platform::os {

// True when the positioning was done in memory; false when the role must
// go to the platform's side.
inline bool quickSeekTo(Family family, FileRef file, uint32_t offset) {
    CallBuffer *call = CallBuffer::current();
    return call != nullptr && call->quickSeek(family, static_cast<int>(file), offset);
}

// True with the count in *moved when the read was served from memory.
inline bool quickReadBytes(FileRef file, void *data, uint32_t n, int64_t *moved) {
    CallBuffer *call = CallBuffer::current();
    return call != nullptr && call->quickRead(static_cast<int>(file), data, n, moved);
}

}  // namespace pb::platform::os

#endif
