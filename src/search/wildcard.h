// The wildcard matcher of the searches: `*` matches any run of characters,
// the empty run included; `?` exactly one character (one 16-bit unit in the
// wide form); every other character only itself, as an exact byte or unit.
// The match is anchored at both ends, folds no case and knows no escape.
#ifndef PHONEBK_SEARCH_WILDCARD_H
#define PHONEBK_SEARCH_WILDCARD_H

#include <cstdint>

#include "store/layout.h"

namespace pb {

// 1 when the whole text matches the pattern, else 0. Both are NUL-terminated
// and only read; nothing is allocated and nothing recurses.
//
// After a star run the positions of the text that hold the run's next
// character are tried leftmost first. Only the latest star run is ever
// retried: a failure past it cannot be mended by letting an earlier run take
// more text, since that would reach the latest run again with the text
// further on, and from there the latest run's own retries already cover every
// continuation. So a failure moves the latest run's start to the next
// position holding its character, and the work stays within pattern length
// times text length however many stars and repeated characters there are.
template <class L>
int32_t WildcardMatch(const typename L::Char *pattern, const typename L::Char *text) {
    using Char = typename L::Char;
    constexpr Char kStar = Char('*');
    constexpr Char kAny = Char('?');

    // First position at or after `from` that holds c, or null at the end.
    auto nextHolding = [](const Char *from, Char c) -> const Char * {
        for (; *from != 0; ++from) {
            if (*from == c) return from;
        }
        return nullptr;
    };

    const Char *p = pattern;
    const Char *t = text;
    const Char *resumePattern = nullptr;  // the character after the latest star run
    const Char *resumeText = nullptr;     // the text position now tried for it
    for (;;) {
        if (*p == kStar) {
            // The star run: further stars act as one, each ? takes one character.
            for (; *p == kStar || *p == kAny; ++p) {
                if (*p == kAny) {
                    if (*t == 0) return 0;
                    ++t;
                }
            }
            if (*p == 0) return 1;  // a trailing star run absorbs the rest
            resumePattern = p;
            resumeText = nextHolding(t, *p);
            if (resumeText == nullptr) return 0;
            t = resumeText;
            continue;
        }
        if (*p == 0 && *t == 0) return 1;
        if (*p != 0 && *t != 0 && (*p == kAny || *p == *t)) {
            ++p;
            ++t;
            continue;
        }
        if (resumePattern == nullptr) return 0;  // no star before the mismatch
        resumeText = nextHolding(resumeText + 1, *resumePattern);
        if (resumeText == nullptr) return 0;
        p = resumePattern;
        t = resumeText;
    }
}

}  // namespace pb

#endif
