// The C runtime's heap behind heap.h, for heap_direct.cpp and the tests'
// counting variant.
#ifndef PHONEBK_PLATFORM_HEAP_OS_H
#define PHONEBK_PLATFORM_HEAP_OS_H

#include <cstddef>
#include <cstdlib>

namespace pb::heap::os {

inline void *allocate(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
inline void *allocateZeroed(size_t count, size_t size) {
    return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}
inline void *reallocate(void *block, size_t bytes) {
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}
inline void release(void *block) { std::free(block); }

}  // namespace pb::heap::os

#endif
