// Little-endian integers at any byte position of a file image or a record,
// read and written a byte at a time so that neither alignment nor the host's
// byte order matters.
#ifndef PHONEBK_STORE_CODING_H
#define PHONEBK_STORE_CODING_H

#include <cstdint>

namespace pb {

inline uint16_t loadU16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t loadU32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeU16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void storeU32(unsigned char *p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace pb

#endif
