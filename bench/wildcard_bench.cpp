// The wildcard matcher on patterns that make a leftmost-retry matcher redo
// its work for every way of splitting the text among the stars: many star
// runs and repeated characters against a full 32-character name. Each case
// reports the time of one match.
#include <benchmark/benchmark.h>

#include <string>

#include "search/wildcard.h"

namespace {

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct Hostile {
    const char *label;
    std::string pattern;
    std::string text;
};

const Hostile &hostile(int which) {
    static const Hostile cases[] = {
        // 16 star runs before a character that never comes.
        {"stars_then_missing", repeat("*a", 16) + "*b", std::string(32, 'a')},
        // Stars and question marks alternating, failing only at the end.
        {"star_any_runs", repeat("*?", 16) + "b", std::string(32, 'a')},
        // Every star run is followed by the text's only character.
        {"all_stars", repeat("a*", 31) + "b", std::string(32, 'a')},
        // The same with a text that ends in the wanted character: a match.
        {"match_at_the_end", repeat("*a", 16) + "*b", std::string(31, 'a') + "b"},
        // Two alternating letters, runs of both.
        {"alternating", repeat("*ab", 10) + "*c", repeat("ab", 16)},
        // One star before a long segment that fails at its last character:
        // every start position is retried (the matcher's own worst case).
        {"long_segment", "*" + std::string(16, 'a') + "b", std::string(32, 'a')},
    };
    return cases[which];
}

template <class L>
void BM_Hostile(benchmark::State &state) {
    using Char = typename L::Char;
    const Hostile &h = hostile(static_cast<int>(state.range(0)));
    std::basic_string<Char> pattern(h.pattern.begin(), h.pattern.end());
    std::basic_string<Char> text(h.text.begin(), h.text.end());
    int32_t result = 0;
    for (auto _ : state) {
        result = pb::WildcardMatch<L>(pattern.c_str(), text.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::string(h.label) + (result != 0 ? " (match)" : " (no match)"));
}

BENCHMARK_TEMPLATE(BM_Hostile, pb::Narrow)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Hostile, pb::Wide)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
