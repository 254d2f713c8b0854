// Text operations on the C runtime of Windows: its own case-insensitive
// comparisons and lower-casing, all in the runtime's current locale, byte by
// byte for narrow text and unit by unit for wide text.
//
// The narrow comparison is the runtime's, not the user-locale linguistic
// lstrcmpiA: that one takes texts that differ in more than case as equal
// (expansions such as "ss" and a sharp s, characters it ignores), which would
// refuse entries that are not duplicates, and it follows the user's locale
// rather than the runtime's, unlike every other text step of the library.
#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace pb::platform {

bool equalNoCase(const char *a, size_t aLength, const char *b, size_t bLength) {
    return aLength == bLength && _strnicmp(a, b, aLength) == 0;
}

bool equalNoCase(const PB_WCHAR *a, size_t aLength, const PB_WCHAR *b, size_t bLength) {
    return aLength == bLength && _wcsnicmp(a, b, aLength) == 0;
}

void lowerInPlace(char *text) { _strlwr(text); }

void lowerInPlace(PB_WCHAR *text) { _wcslwr(text); }

void useUserLocale() { std::setlocale(LC_ALL, ""); }

}  // namespace pb::platform
