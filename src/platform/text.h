// Text operations of the platform: case-insensitive equality, lower-casing
// in the current C locale, and the user's default locale.
//
// Narrow text is 8-bit in the host's code page; wide text is UTF-16 code
// units taken one by one (no surrogate pair is interpreted).
#ifndef PHONEBK_PLATFORM_TEXT_H
#define PHONEBK_PLATFORM_TEXT_H

#include <cstddef>

#include "phonebk/phonebk.h"

namespace pb::platform {

// Equality without regard to case of two texts of the given lengths.
bool equalNoCase(const char *a, size_t aLength, const char *b, size_t bLength);
bool equalNoCase(const PB_WCHAR *a, size_t aLength, const PB_WCHAR *b, size_t bLength);

// Lower-cases a NUL-terminated text in place.
void lowerInPlace(char *text);
void lowerInPlace(PB_WCHAR *text);

// Sets every category of the C runtime's locale to the user's default.
void useUserLocale();

}  // namespace pb::platform

#endif
