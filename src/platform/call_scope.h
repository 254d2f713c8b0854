// The scope of one export call, below the file roles.
//
// Every export that works on an open phonebook opens a CallScope first. While
// the scope lives, the platform's side of the roles may serve the call's
// reads from memory that it holds inside the scope, on the export's stack,
// kept exact by the call's own writes; when the scope ends it puts the file
// position where the reads and writes left it and forgets everything, so
// nothing outlives the call and nothing is allocated. The roles of file.h, and
// with them the tests' seam, see the same calls with the same results whether
// a scope is open or not.
//
// A platform side that reads straight from the file needs nothing here: the
// scope is then empty and does nothing.
#ifndef PHONEBK_PLATFORM_CALL_SCOPE_H
#define PHONEBK_PLATFORM_CALL_SCOPE_H

#if !defined(_WIN32)
#include "platform/posix/call_buffer.h"
#endif

namespace pb::platform {

#if !defined(_WIN32)
// The buffer's four lines of 32 KiB and their bookkeeping live on the
// export's stack, within the 256 KiB that one call may hold.
static_assert(sizeof(os::CallBuffer) <= 256 * 1024, "one call holds at most 256 KiB");
#endif

class CallScope {
public:
    CallScope() noexcept;
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

#if !defined(_WIN32)
private:
    bool active_ = false;  // false for a scope opened inside another one
    alignas(os::CallBuffer) unsigned char storage_[sizeof(os::CallBuffer)];
#endif
};

#if defined(_WIN32)
inline CallScope::CallScope() noexcept {}
inline CallScope::~CallScope() {}
#endif

}  // namespace pb::platform

#endif
