#include "display_width.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <clocale>
#include <cwchar>
#include <locale.h>
#endif

namespace pbcli {

namespace {

// The C library's character widths in its built-in UTF-8 locale, whatever
// the locale of the process; on Windows the system's character types, which
// know wide and combining characters but not the emoji planes.
int columnsOf(char32_t c) {
#if defined(_WIN32)
    if (c < 0x80) return 1;
    if ((c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;  // emoji; CJK extensions
    if (c > 0xFFFF) return 1;
    if (c >= 0xAC00 && c <= 0xD7A3) return 2;  // Hangul syllables
    const wchar_t w = static_cast<wchar_t>(c);
    WORD type = 0;
    if (!GetStringTypeW(CT_CTYPE3, &w, 1, &type)) return 1;
    if ((type & C3_NONSPACING) && !(type & C3_ALPHA))
        return 0;  // combining marks, not letters with one
    if (type & (C3_FULLWIDTH | C3_IDEOGRAPH)) return 2;
    if ((type & (C3_HIRAGANA | C3_KATAKANA)) && !(type & C3_HALFWIDTH)) return 2;
    return 1;
#else
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0) || c < 0x80) return 1;
    const locale_t before = uselocale(utf8);
    const int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(before);
    return w < 0 ? 1 : w;
#endif
}

}  // namespace

size_t displayWidth(const std::string &utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t len = b < 0x80             ? 1
                           : (b & 0xE0) == 0xC0 ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 1;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k) c = c << 6 | (utf8[i + k] & 0x3F);
        width += static_cast<size_t>(columnsOf(c));
        i += len;
    }
    return width;
}

}  // namespace pbcli
