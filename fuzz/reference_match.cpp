/*
 * Decides whether a wildcard pattern matches a whole text by filling a table of suffix pairs, with
 * one template for both character widths.
 */
#include "reference_match.h"

#include <cstddef>
#include <vector>

namespace pb::fuzz {
namespace {

template <class Char>
size_t unitsOf(const Char *text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

template <class Char>
bool matchOf(const Char *pattern, const Char *text) {
    const size_t p = unitsOf(pattern);
    const size_t t = unitsOf(text);
    // done[i][j]: the pattern from i matches the text from j.
    std::vector<std::vector<char>> done(p + 1, std::vector<char>(t + 1, 0));
    // Two empty suffixes match; the rest of this row stays 0, so text left over after the pattern
    // fails.
    done[p][t] = 1;
    // Runs backwards because a cell reads row i + 1 and, for '*', the cell at j + 1.
    for (size_t i = p; i-- > 0;) {
        for (size_t j = t + 1; j-- > 0;) {
            const bool more = j < t;
            if (pattern[i] == Char('*')) {
                // '*' takes nothing more, or one unit and stays.
                done[i][j] = done[i + 1][j] || (more && done[i][j + 1]);
            } else if (pattern[i] == Char('?')) {
                done[i][j] = more && done[i + 1][j + 1];
            } else {
                done[i][j] = more && text[j] == pattern[i] && done[i + 1][j + 1];
            }
        }
    }
    return done[0][0] != 0;
}

}  // namespace

bool referenceMatch(const char *pattern, const char *text) { return matchOf(pattern, text); }
bool referenceMatch(const char16_t *pattern, const char16_t *text) {
    return matchOf(pattern, text);
}

}  // namespace pb::fuzz
