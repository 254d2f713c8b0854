// Text operations on the C runtime: tolower per byte, towlower per unit.
#include <cctype>
#include <clocale>
#include <cwctype>

#include "platform/text.h"

namespace pb::platform {
namespace {

char lowerOf(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

PB_WCHAR lowerOf(PB_WCHAR c) {
    auto unit = static_cast<uint16_t>(c);
    // Surrogates are not characters on their own; leave them as they are.
    if (unit >= 0xD800 && unit <= 0xDFFF) return c;
    auto lower = std::towlower(static_cast<wint_t>(unit));
    return lower <= 0xFFFF ? static_cast<PB_WCHAR>(lower) : c;
}

template <class Char>
bool equalNoCaseOf(const Char *a, size_t aLength, const Char *b, size_t bLength) {
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i] && lowerOf(a[i]) != lowerOf(b[i])) return false;
    }
    return true;
}

template <class Char>
void lowerInPlaceOf(Char *text) {
    for (; *text != 0; ++text) *text = lowerOf(*text);
}

}  // namespace

bool equalNoCase(const char *a, size_t aLength, const char *b, size_t bLength) {
    return equalNoCaseOf(a, aLength, b, bLength);
}
bool equalNoCase(const PB_WCHAR *a, size_t aLength, const PB_WCHAR *b, size_t bLength) {
    return equalNoCaseOf(a, aLength, b, bLength);
}
void lowerInPlace(char *text) { lowerInPlaceOf(text); }
void lowerInPlace(PB_WCHAR *text) { lowerInPlaceOf(text); }
void useUserLocale() { std::setlocale(LC_ALL, ""); }

}  // namespace pb::platform
