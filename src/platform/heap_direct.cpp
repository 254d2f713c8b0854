// The shipped library's heap: the C runtime's, unchanged.
#include "platform/heap.h"
#include "platform/heap_os.h"

namespace pb::heap {

void *allocate(size_t bytes) { return os::allocate(bytes); }
void *allocateZeroed(size_t count, size_t size) { return os::allocateZeroed(count, size); }
void *reallocate(void *block, size_t bytes) { return os::reallocate(block, bytes); }
void release(void *block) { os::release(block); }

}  // namespace pb::heap
