/*
 * Finds control characters in UTF-8 text, or rewrites them as printable escapes. Both functions
 * walk the text through codePointAt, which always advances by at least one byte, so malformed
 * input cannot stall them.
 */
#include "visible.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace pbcli {

namespace {

bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The code point at s[i] and its length in bytes; a byte that begins no
// sequence stands for itself.
std::pair<uint32_t, size_t> codePointAt(const std::string &s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A malformed or cut-off sequence yields its first byte alone. A stray 0x9B therefore counts
    // as the control U+009B, just as the proper form C2 9B does.
    if (n == 1 || i + n > s.size()) return {b, 1};
    uint32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return {b, 1};
        c = (c << 6) | (t & 0x3F);
    }
    return {c, n};
}

}  // namespace

std::optional<std::string> controlCharacter(const std::string &utf8, bool lines) {
    // Counts code points from 1, not bytes, so the position in the message suits text with
    // multi-byte characters.
    size_t character = 1;
    for (size_t i = 0; i < utf8.size(); ++character) {
        const auto [c, n] = codePointAt(utf8, i);
        if (isControl(c) && !(lines && (c == '\t' || c == '\n' || c == '\r'))) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return std::string(code) + " at character " + std::to_string(character);
        }
        i += n;
    }
    return std::nullopt;
}

std::string visible(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto [c, n] = codePointAt(utf8, i);
        char code[16];
        if (isControl(c)) {
            std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(c));
            out += code;
        } else {
            // The original bytes are copied, so malformed ones that are not controls pass
            // unchanged.
            out.append(utf8, i, n);
        }
        i += n;
    }
    return out;
}

}  // namespace pbcli
