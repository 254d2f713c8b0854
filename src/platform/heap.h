// The library's one way to the C runtime heap.
//
// Handles and entries that the library hands to a host come from here and
// are released by the host with free() or the release call, so this is the C
// heap itself. The tests link a variant that counts and fails allocations.
#ifndef PHONEBK_PLATFORM_HEAP_H
#define PHONEBK_PLATFORM_HEAP_H

#include <cstddef>

namespace pb::heap {

// malloc; a request for 0 bytes still gives a block (an empty links array
// is not a failure).
void *allocate(size_t bytes);

// calloc: count elements of size bytes, zero-filled.
void *allocateZeroed(size_t count, size_t size);

// realloc; on failure the old block stays valid and null is returned.
void *reallocate(void *block, size_t bytes);

// free; null is accepted.
void release(void *block);

}  // namespace pb::heap

#endif
