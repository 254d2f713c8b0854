// Cutting a text into words at blanks, for the word search.
#ifndef PHONEBK_SEARCH_WORD_SPLIT_H
#define PHONEBK_SEARCH_WORD_SPLIT_H

#include <cstddef>

#include "store/layout.h"

namespace pb {

// Words kept per name; a name of 32 characters has at most 16.
inline constexpr size_t kMaxWords = 32;

// Cuts `text` in place into words: maximal runs of characters other than the
// blank (code 32; a tab or any other character belongs to the word). Each
// word is ended by a NUL written over the blank after it, and words[k] gets
// the start of word k, in order. Words past `maxWords` are ignored. Returns
// the number of words kept.
//
// The position lives in this call only, so splits running on different
// threads at once never disturb each other.
template <class L>
size_t SplitWords(typename L::Char *text, const typename L::Char **words, size_t maxWords) {
    using Char = typename L::Char;
    constexpr Char kBlank = Char(' ');
    size_t count = 0;
    Char *p = text;
    while (count < maxWords) {
        while (*p == kBlank) ++p;
        if (*p == 0) break;
        words[count++] = p;
        while (*p != 0 && *p != kBlank) ++p;
        if (*p == 0) break;
        *p++ = 0;
    }
    return count;
}

}  // namespace pb

#endif
