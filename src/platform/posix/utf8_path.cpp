/*
 * Makes one pass over the UTF-16 units, joining surrogate pairs into one code point and appending
 * its one to four UTF-8 bytes to the caller's buffer.
 */
#include "platform/posix/utf8_path.h"

#include <cstdint>

namespace pb::platform::os {

bool utf8FromUtf16(const PB_WCHAR *path, char (&out)[kUtf8PathBytes]) {
    size_t used = 0;
    auto put = [&](uint32_t byte) {
        // Keeps one byte free for the NUL, so at most 4095 bytes of path fit.
        if (used + 1 >= kUtf8PathBytes) return false;
        out[used++] = static_cast<char>(byte);
        return true;
    };
    for (const PB_WCHAR *p = path; *p != 0; ++p) {
        uint32_t c = static_cast<uint16_t>(*p);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // At worst p[1] is the terminating NUL, which fails the range test below.
            uint32_t low = static_cast<uint16_t>(p[1]);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            if (!put(c)) return false;
        } else if (c < 0x800) {
            if (!put(0xC0 | (c >> 6))) return false;
            if (!put(0x80 | (c & 0x3F))) return false;
        } else if (c < 0x10000) {
            if (!put(0xE0 | (c >> 12))) return false;
            if (!put(0x80 | ((c >> 6) & 0x3F))) return false;
            if (!put(0x80 | (c & 0x3F))) return false;
        } else {
            if (!put(0xF0 | (c >> 18))) return false;
            if (!put(0x80 | ((c >> 12) & 0x3F))) return false;
            if (!put(0x80 | ((c >> 6) & 0x3F))) return false;
            if (!put(0x80 | (c & 0x3F))) return false;
        }
    }
    // The early false returns skip this, so after a failure `out` may be unterminated.
    out[used] = '\0';
    return true;
}

}  // namespace pb::platform::os
