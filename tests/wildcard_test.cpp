// The wildcard matcher: the table of results, agreement with a literal
// reading of its steps on every small pattern and text, and patterns built
// to make a naive matcher retry without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/wildcard.h"
#include "support/api.h"

namespace pb::test {
namespace {

template <class L>
class WildcardTest : public ::testing::Test {
protected:
    using A = Api<L>;
    static int32_t match(const std::string &pattern, const std::string &text) {
        const typename A::Str p = A::text(pattern);
        const typename A::Str t = A::text(text);
        return WildcardMatch<L>(p.c_str(), t.c_str());
    }
};
TYPED_TEST_SUITE(WildcardTest, Widths, WidthNames);

struct MatchCase {
    const char *pattern;
    const char *text;
    int32_t result;
};

TYPED_TEST(WildcardTest, TableOfResults) {
    const MatchCase cases[] = {
        {"", "", 1},
        {"", "office", 0},
        {"*", "", 1},
        {"*", "office", 1},
        {"?", "", 0},
        {"?", "a", 1},
        {"?", "ab", 0},
        {"office", "office", 1},
        {"office", "offices", 0},
        {"office*", "office", 1},
        {"office*", "offices", 1},
        {"*ice", "office", 1},
        {"*ice", "ice", 1},
        {"*ice", "iceberg", 0},
        {"of?ice", "office", 1},
        {"of?ice", "ofice", 0},
        {"o*e", "office", 1},
        {"*f*ce", "office", 1},
        {"?ff*", "office", 1},
        {"*ff", "office", 0},
        {"*a*", "banana", 1},
        {"*a*", "post", 0},
        {"a*b*c", "axbyc", 1},
        {"a*b*c", "acb", 0},
        {"*ab", "aab", 1},
        {"*?", "x", 1},
        {"*??", "x", 0},
        {"?*", "", 0},
        {"**", "", 1},
        {"**x", "x", 1},
        {"*?*x", "ax", 1},
        {"Office", "office", 0},
        // A star or question mark in the text is matched by a wildcard only.
        {"a*", "a*", 1},
        {"a?", "a?", 1},
        {"*", "*?", 1},
        {"x", "*", 0},
        {"x", "?", 0},
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(this->match(c.pattern, c.text), c.result)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

// The matcher's steps read literally: the walk to the first star, the star
// run, then every position holding the next character tried leftmost first
// by a recursive call. Exponential on hostile patterns, so only for small
// ones.
int32_t literalMatch(const char *p, const char *t) {
    for (;;) {
        if (*p == 0) return *t == 0 ? 1 : 0;
        if (*p == '*') break;
        if (*p == '?') {
            if (*t == 0) return 0;
        } else if (*t == 0 || *p != *t) {
            return 0;
        }
        ++p;
        ++t;
    }
    ++p;
    for (; *p == '*' || *p == '?'; ++p) {
        if (*p == '?') {
            if (*t == 0) return 0;
            ++t;
        }
    }
    if (*p == 0) return 1;
    for (; *t != 0; ++t) {
        if (*t == *p && literalMatch(p, t) == 1) return 1;
    }
    return 0;
}

// Every string over `alphabet` of length 0 to `longest`.
std::vector<std::string> allStrings(const std::string &alphabet, size_t longest) {
    std::vector<std::string> out{""};
    for (size_t from = 0; from < out.size(); ++from) {
        if (out[from].size() == longest) continue;
        for (char c : alphabet) out.push_back(out[from] + c);
    }
    return out;
}

TYPED_TEST(WildcardTest, AgreesWithTheStepsOnEverySmallPattern) {
    const std::vector<std::string> patterns = allStrings("ab*?", 5);
    const std::vector<std::string> texts = allStrings("ab*", 4);
    size_t mismatches = 0;
    for (const std::string &p : patterns) {
        for (const std::string &t : texts) {
            const int32_t expected = literalMatch(p.c_str(), t.c_str());
            if (this->match(p, t) != expected && ++mismatches <= 10) {
                ADD_FAILURE() << "pattern \"" << p << "\" text \"" << t << "\" expected "
                              << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TYPED_TEST(WildcardTest, HostilePatternsOnAFullName) {
    const std::string name(32, 'a');
    std::string stars;
    for (int i = 0; i < 15; ++i) stars += "*a";
    EXPECT_EQ(this->match(stars + "*b", name), 0);
    EXPECT_EQ(this->match(stars + "*", name), 1);
    EXPECT_EQ(this->match(stars, name), 1);
    EXPECT_EQ(this->match(stars + stars + "*a*a", name), 1);    // 32 a's: one each
    EXPECT_EQ(this->match(stars + stars + "*a*a*a", name), 0);  // 33 a's cannot fit
    EXPECT_EQ(this->match("*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?b", name), 0);
    EXPECT_EQ(this->match("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", name), 1);
    EXPECT_EQ(this->match(std::string(33, '?'), name), 0);
    EXPECT_EQ(this->match(std::string(32, '?'), name), 1);
}

TEST(WildcardUnits, CharactersCompareAsWholeUnits) {
    // Bytes above 0x7F are plain characters of the narrow form.
    EXPECT_EQ(WildcardMatch<Narrow>("caf\xE9", "caf\xE9"), 1);
    EXPECT_EQ(WildcardMatch<Narrow>("caf?", "caf\xE9"), 1);
    EXPECT_EQ(WildcardMatch<Narrow>("*\xE9", "caf\xE9"), 1);
    EXPECT_EQ(WildcardMatch<Narrow>("caf\xC9", "caf\xE9"), 0);
    // A wide unit is compared whole: U+012A is not '*', U+013F is not '?',
    // U+0141 does not match 'A' (0x41).
    const PB_WCHAR notStar[] = {0x012A, 0};
    const PB_WCHAR notAny[] = {0x013F, 0};
    const PB_WCHAR bigL[] = {0x0141, 0};
    const PB_WCHAR letterA[] = {0x41, 0};
    const PB_WCHAR star[] = {u'*', 0};
    EXPECT_EQ(WildcardMatch<Wide>(notStar, letterA), 0);
    EXPECT_EQ(WildcardMatch<Wide>(notAny, letterA), 0);
    EXPECT_EQ(WildcardMatch<Wide>(bigL, letterA), 0);
    EXPECT_EQ(WildcardMatch<Wide>(bigL, bigL), 1);
    EXPECT_EQ(WildcardMatch<Wide>(star, bigL), 1);
}

}  // namespace
}  // namespace pb::test
