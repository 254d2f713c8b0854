// The wildcard matcher of both widths against the reference matcher.
//
// Input: one byte n, then the pattern's bytes (n of them, or fewer at the
// end of the input), then the text's. Each is taken three ways:
//   narrow  the bytes as 8-bit characters;
//   widened each byte as one 16-bit unit, which must give the narrow result;
//   paired  two bytes (low first) as one 16-bit unit, so units such as 0x012A
//           that share their low byte with '*' reach the wide matcher.
// A NUL ends a string, as it does for the matcher's callers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "fuzz_check.h"
#include "reference_match.h"
#include "search/wildcard.h"

namespace {

// Strings longer than any name keep the worst cases of the retry scan in.
constexpr size_t kMaxUnits = 200;

template <class Char>
std::basic_string<Char> cut(std::basic_string<Char> s) {
    const size_t nul = s.find(Char(0));
    if (nul != std::basic_string<Char>::npos) s.resize(nul);
    if (s.size() > kMaxUnits) s.resize(kMaxUnits);
    return s;
}

template <class Char>
std::string show(const std::basic_string<Char> &s) {
    std::string out;
    for (Char c : s) {
        auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
        if (u >= 0x20 && u < 0x7F) {
            out.push_back(static_cast<char>(u));
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\x{%X}", u);
            out += hex;
        }
    }
    return out;
}

template <class L>
bool matchOf(const std::basic_string<typename L::Char> &pattern,
             const std::basic_string<typename L::Char> &text) {
    const int32_t got = pb::WildcardMatch<L>(pattern.c_str(), text.c_str());
    FUZZ_CHECK(got == 0 || got == 1, "result %d", got);
    const bool want = pb::fuzz::referenceMatch(pattern.c_str(), text.c_str());
    FUZZ_CHECK((got == 1) == want, "pattern \"%s\" text \"%s\": matcher %d, reference %d",
               show(pattern).c_str(), show(text).c_str(), got, want ? 1 : 0);
    return got == 1;
}

std::u16string widened(const std::string &s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::u16string paired(const uint8_t *data, size_t size) {
    std::u16string out;
    for (size_t i = 0; i + 1 < size; i += 2) {
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    const uint8_t *patternBytes = data + 1;
    const uint8_t *textBytes = data + 1 + split;
    const size_t textSize = size - 1 - split;

    const std::string pattern = cut(std::string(patternBytes, patternBytes + split));
    const std::string text = cut(std::string(textBytes, textBytes + textSize));
    const bool narrow = matchOf<pb::Narrow>(pattern, text);
    const bool wide = matchOf<pb::Wide>(widened(pattern), widened(text));
    FUZZ_CHECK(narrow == wide, "narrow %d and wide %d differ for \"%s\" / \"%s\"", narrow, wide,
               show(pattern).c_str(), show(text).c_str());

    matchOf<pb::Wide>(cut(paired(patternBytes, split)), cut(paired(textBytes, textSize)));
    return 0;
}
