// A plain reference for the wildcard grammar, written the obvious way:
// dynamic programming over every position of pattern and text. It shares no
// code with the library's matcher, which the fuzz targets check against it.
// It lives in its own file, which is not instrumented for coverage, so the
// fuzzer is guided by the library's matcher alone.
//
//   *  any run of characters, the empty run included
//   ?  exactly one character
//   c  only c itself; the match covers the whole text
#ifndef PHONEBK_FUZZ_REFERENCE_MATCH_H
#define PHONEBK_FUZZ_REFERENCE_MATCH_H

namespace pb::fuzz {

bool referenceMatch(const char *pattern, const char *text);
bool referenceMatch(const char16_t *pattern, const char16_t *text);

}  // namespace pb::fuzz

#endif
