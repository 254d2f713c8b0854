// Find by several word patterns: the entries whose name, cut into words at
// blanks, has a word of its own for every pattern of a list, one per call,
// in slot order.
#ifndef PHONEBK_SEARCH_FIND_BY_WORDS_H
#define PHONEBK_SEARCH_FIND_BY_WORDS_H

#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "search/find_scan.h"
#include "search/wildcard.h"
#include "search/word_split.h"
#include "store/layout.h"

namespace pb {

// The list: element k points at a location holding pattern k; it ends at the
// first location holding null (or at a null element, which a list never
// holds but which must not be followed).
template <class L>
using PatternList = const typename L::Char *const *const *;

// Whether every pattern of the list takes a word of the lower-cased name (the
// stored field's 32 units), no word serving two patterns. Each pattern keeps
// the first free word that it matches; nothing backtracks. The patterns are
// used as given (not lower-cased). Everything lives in buffers of this call.
template <class L>
bool NameWordsMatch(const typename L::Char *field, PatternList<L> patterns) {
    using Char = typename L::Char;
    NameText<L> name(field);
    const Char *words[kMaxWords];
    bool taken[kMaxWords] = {};
    const size_t count = SplitWords<L>(name.text, words, kMaxWords);
    for (size_t k = 0; patterns[k] != nullptr && *patterns[k] != nullptr; ++k) {
        const Char *pattern = *patterns[k];
        size_t w = 0;
        while (w < count && (taken[w] || WildcardMatch<L>(pattern, words[w]) == 0)) ++w;
        if (w == count) return false;  // the remaining patterns are not tried
        taken[w] = true;
    }
    return true;
}

template <class L>
typename L::Entry *FindFirstOrNext2(typename L::Book *pb, typename L::Entry *entry,
                                    PatternList<L> patterns, int16_t *cursor, PB_STATUS *status) {
    auto wordsMatch = [&](const typename L::Entry &head, uint16_t slot) {
        // The wide form passes over a record that names slot 0 as its own
        // while standing in another slot.
        if (L::kSkipsStrayIndexZero && head.index == 0 && slot != 0) return false;
        return NameWordsMatch<L>(head.name, patterns);
    };
    return FindScan<L>(pb, entry, patterns != nullptr, cursor, wordsMatch, status);
}

}  // namespace pb

#endif
