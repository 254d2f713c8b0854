/*
 * Converts text between UTF-8 and a book's encoding by way of iconv, and finds the first malformed
 * byte of UTF-8 without it. A Codec opens one iconv descriptor per direction and keeps both until
 * it is destroyed. Its strict and lossy calls and the one-off toUtf8 go through convert, which
 * reports how far it came, so that the lossy decoder can escape one unit and resume. Even const
 * calls change a descriptor's state, so two threads must not share one Codec. On Windows just the
 * UTF-8 check is compiled from here.
 */
#include "codepage.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <cctype>
#include <cerrno>
#include <cwctype>
#include <cstdio>
#include <vector>

#include "status.h"

namespace pbcli {

#if !defined(_WIN32)  // Windows: codepage_windows.cpp

namespace {

iconv_t handleOf(void *p) { return static_cast<iconv_t>(p); }

// Converts as far as it can; `consumed` tells how many input bytes went
// through. False when it stopped before the end.
bool convert(void *cd, const char *in, size_t inBytes, std::string &out, size_t &consumed) {
    // Descriptors are reused between calls, and one that stopped halfway may still hold shift
    // state. This call puts it back to its initial state.
    iconv(handleOf(cd), nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in);
    size_t left = inBytes;
    // The extra 16 bytes keep the buffer non-empty for empty input, where the final flush still
    // needs room to write.
    std::vector<char> buffer(4 * inBytes + 16);
    while (left > 0) {
        char *dst = buffer.data();
        size_t room = buffer.size();
        const size_t done = iconv(handleOf(cd), &src, &left, &dst, &room);
        out.append(buffer.data(), buffer.size() - room);
        // E2BIG means just that the buffer is full: its contents are already in `out`, and the
        // loop goes on with an empty one. Other errors are an invalid or a cut-off sequence, with
        // `src` left at its start, so `consumed` counts what was converted before it.
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            consumed = inBytes - left;
            return false;
        }
    }
    char *dst = buffer.data();
    size_t room = buffer.size();
    // With no input, iconv writes what a stateful encoding needs to return to its initial state.
    iconv(handleOf(cd), nullptr, nullptr, &dst, &room);
    out.append(buffer.data(), buffer.size() - room);
    consumed = inBytes;
    return true;
}

// UTF-16LE whose every unit is below 0x80 as the ASCII it is (a book's
// usual text, which then needs no conversion); nothing for any other text.
std::optional<std::string> asciiOfUtf16(const unsigned char *p, size_t bytes) {
    if (bytes % 2 != 0) return std::nullopt;
    std::string out(bytes / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        // In little-endian order the second byte is the high one, so 41 00 is "A", while 41 01
        // (U+0141) ends the shortcut.
        if (p[2 * i] >= 0x80 || p[2 * i + 1] != 0) return std::nullopt;
        out[i] = static_cast<char>(p[2 * i]);
    }
    return out;
}

}  // namespace

Codec::Codec(const std::string &bookEncoding, size_t unitBytes)
    : name_(bookEncoding), unitBytes_(unitBytes) {
    iconv_t to = iconv_open("UTF-8", bookEncoding.c_str());
    iconv_t from = iconv_open(bookEncoding.c_str(), "UTF-8");
    // A throwing constructor never runs the destructor, so whichever descriptor did open has to be
    // closed here.
    if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
        if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
        if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
        throw ToolError(kExitRefused,
                        "unknown code page \"" + bookEncoding + "\" (iconv cannot convert it)");
    }
    toUtf8_ = to;
    fromUtf8_ = from;
}

Codec::~Codec() {
    iconv_close(handleOf(toUtf8_));
    iconv_close(handleOf(fromUtf8_));
}

std::optional<std::string> Codec::decode(const void *data, size_t bytes) const {
    // The shortcut merely saves time: text it declines, odd byte counts included, goes on to
    // iconv, which decides whether it is valid.
    if (unitBytes_ == 2 && name_ == "UTF-16LE") {
        if (auto ascii = asciiOfUtf16(static_cast<const unsigned char *>(data), bytes))
            return ascii;
    }
    std::string out;
    size_t consumed = 0;
    if (!convert(toUtf8_, static_cast<const char *>(data), bytes, out, consumed))
        return std::nullopt;
    return out;
}

std::string Codec::decodeLossy(const void *data, size_t bytes) const {
    const char *p = static_cast<const char *>(data);
    std::string out;
    while (bytes > 0) {
        size_t consumed = 0;
        // What was converted before the stop is already in `out`, so each round adds only new
        // text. The loop ends because a failed round still moves on by at least one byte.
        if (convert(toUtf8_, p, bytes, out, consumed)) break;
        // Stopped at a unit without a UTF-8 form: show it escaped, go on after it.
        consumed -= consumed % unitBytes_;
        p += consumed;
        bytes -= consumed;
        const size_t unit = bytes < unitBytes_ ? bytes : unitBytes_;
        char escape[16];
        if (unit == 2) {
            const unsigned v = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1])
                                                                      << 8;
            std::snprintf(escape, sizeof escape, "\\u%04X", v);
        } else {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(p[0]));
        }
        out += escape;
        p += unit;
        bytes -= unit;
    }
    return out;
}

std::optional<std::string> Codec::encode(const std::string &utf8) const {
    std::string out;
    size_t consumed = 0;
    if (!convert(fromUtf8_, utf8.data(), utf8.size(), out, consumed)) return std::nullopt;
    return out;
}

std::optional<std::string> toUtf8(const std::string &bytes, const std::string &encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw ToolError(kExitRefused,
                        "unknown encoding \"" + encoding + "\" (iconv cannot convert it)");
    }
    std::string out;
    size_t consumed = 0;
    const bool ok = convert(cd, bytes.data(), bytes.size(), out, consumed);
    // Closed before the result is looked at, so that success and failure both release the
    // descriptor.
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

#endif

std::optional<size_t> firstNonUtf8(const std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        size_t len = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte, as is one with a
        // bad byte further in.
        if (i + len > n) return i;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E2 82 AC gives 2, then 0x82, then 0x20AC.
        unsigned v = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            v = v << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return i;
        i += len;
    }
    return std::nullopt;
}

#if !defined(_WIN32)  // Windows: codepage_windows.cpp, through the C runtime's own calls
void lowerInPlace(std::string &text) {
    // The cast matters: std::tolower is undefined for negative values, which bytes from 0x80 up
    // would be where char is signed.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void lowerInPlace(std::u16string &text) {
    for (char16_t &c : text) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const auto lower = std::towlower(static_cast<wint_t>(c));
        // A result that does not fit one unit is dropped, so the text keeps its length.
        if (lower <= 0xFFFF) c = static_cast<char16_t>(lower);
    }
}
#endif

}  // namespace pbcli
