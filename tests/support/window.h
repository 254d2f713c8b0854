// A host's window of the slot index in a test: installed empty, so that the
// first lookup fills it.
#ifndef PHONEBK_TESTS_SUPPORT_WINDOW_H
#define PHONEBK_TESTS_SUPPORT_WINDOW_H

#include <cstdint>
#include <vector>

namespace pb::test {

// A window of `slots` slots over `array`; its first slot lies above every
// capacity, so it covers none until a lookup fills it.
template <class Book>
void installWindow(Book *pb, uint32_t *array, uint32_t slots) {
    pb->cache = array;
    pb->cacheBytes = static_cast<uint16_t>(4 * slots);
    pb->cacheFirst = 0xFFFF;
}

// The same over `window`, made `slots` zeros long.
template <class Book>
void installWindow(Book *pb, std::vector<uint32_t> &window, uint32_t slots) {
    window.assign(slots, 0);
    installWindow(pb, window.data(), slots);
}

}  // namespace pb::test

#endif
