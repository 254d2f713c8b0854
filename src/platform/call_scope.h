// The scope of one export call, below the file roles.
//
// Every export that works on an open phonebook opens a CallScope first. While
// the scope lives, the platform's side of the roles may serve the call's
// reads from memory that the calling thread keeps for its calls, kept exact
// by the call's own writes; when the scope ends it puts the file position
// where the reads and writes left it and forgets what it read, so nothing the
// file holds outlives the call. The roles of file.h, and with them the tests'
// seam, see the same calls with the same results whether a scope is open or
// not, and whether the thread could have that memory or not.
//
// The scope itself is a flag on the export's stack; the memory is never on
// it. A platform side that reads straight from the file does nothing here.
#ifndef PHONEBK_PLATFORM_CALL_SCOPE_H
#define PHONEBK_PLATFORM_CALL_SCOPE_H

namespace pb::platform {

class CallScope {
public:
    CallScope() noexcept;
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    bool active_ = false;  // false for a scope opened inside another one, or without memory
};

}  // namespace pb::platform

#endif
