// The timing program: every case under Google Benchmark against the shipped
// file layer, then one table that sets phonebk beside SQLite and beside the
// floor, with the counts that the counting program measured.
//
//   phonebk_bench [--counts=FILE] [--benchmark_... flags]
//
// FILE holds the counting program's output; without it the count columns
// stay empty. Benchmarks that are not cases of the table (the wildcard
// matcher's) are listed after it with their own times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"

namespace {

using pb::bench::Case;
using pb::bench::Side;

// These strings form the first part of each benchmark name, so a filter such as phonebk/ picks one
// side. The return after the switch serves values outside the enumeration.
const char *sideName(Side s) {
    switch (s) {
        case Side::Phonebk: return "phonebk";
        case Side::Sqlite: return "sqlite";
        case Side::Floor: return "floor";
    }
    return "?";
}

// Builds side/config/workload, the key shared by registration, the table's lookups and the final
// list of other benchmarks. Two cases with the same three parts would be merged into one time.
std::string caseName(const Case &c) {
    return std::string(sideName(c.side)) + "/" + c.config + "/" + c.workload;
}

// Seconds per iteration of every benchmark run, by name; the fastest of
// repeated runs.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the runs go ahead; printing nothing here keeps standard output for the
    // table.
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            // Aggregates of repetitions, such as mean and median, are not iteration runs and are
            // skipped. The zero check protects the division below.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            // The accumulated time is in seconds over all iterations, whatever display unit the
            // benchmark chose.
            const double seconds = r.real_accumulated_time / double(r.iterations);
            // The name as registered with its arguments, without the suffixes
            // of the run's settings (repetitions, time type).
            std::string name =
                r.run_name.function_name.empty() ? r.benchmark_name() : r.run_name.function_name;
            // A function registered over a range gets one entry per argument:
            // BM_Hostile<pb::Narrow> with argument 0 is stored with /0 at its end.
            if (!r.run_name.function_name.empty() && !r.run_name.args.empty())
                name += "/" + r.run_name.args;
            auto it = seconds_.find(name);
            if (it == seconds_.end()) {
                // Entered only at the first sighting, so repetitions don't list a name twice.
                order_.push_back(name);
                seconds_[name] = seconds;
            } else {
                // Repetitions of 120, 100 and 110 ns leave 100 ns.
                it->second = std::min(it->second, seconds);
            }
            std::fprintf(stderr, ".");
        }
    }
    bool has(const std::string &name) const { return seconds_.count(name) != 0; }
    // Throws for an unknown name, so callers ask has() first or take the name from order().
    double at(const std::string &name) const { return seconds_.at(name); }
    const std::vector<std::string> &order() const { return order_; }

private:
    std::map<std::string, double> seconds_;
    std::vector<std::string> order_;
};

// -1 means not counted; the formatters below turn any negative value into a dash.
struct Counted {
    double roleCalls = -1, systemCalls = -1, allocs = -1, peak = -1;
};

// Expects six tab-separated fields a line: config, workload, then four numbers in the order of
// Counted's members. Shorter lines are skipped, a repeated key keeps its last line, and a file
// that can't be opened gives an empty map. The last four must be numeric, since std::stod throws
// otherwise.
std::map<std::string, Counted> readCounts(const std::string &path) {
    std::map<std::string, Counted> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string config, workload, a, b, c, d;
        if (!std::getline(fields, config, '\t') || !std::getline(fields, workload, '\t') ||
            !std::getline(fields, a, '\t') || !std::getline(fields, b, '\t') ||
            !std::getline(fields, c, '\t') || !std::getline(fields, d, '\t'))
            continue;
        out[config + "/" + workload] = {std::stod(a), std::stod(b), std::stod(c), std::stod(d)};
    }
    return out;
}

// The unit follows from the unrounded value: 2.5e-7 gives "250 ns", 0.0015 gives "1.50 ms".
std::string duration(double seconds) {
    char s[32];
    if (seconds < 0) return "-";
    if (seconds < 1e-6)
        std::snprintf(s, sizeof s, "%.0f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        std::snprintf(s, sizeof s, "%.2f us", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(s, sizeof s, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(s, sizeof s, "%.2f s", seconds);
    return s;
}

// A dash also stands for a zero divisor. 3 us against 2 us gives "1.50x".
std::string ratio(double a, double b) {
    if (a < 0 || b <= 0) return "-";
    char s[32];
    std::snprintf(s, sizeof s, "%.2fx", a / b);
    return s;
}

// Whole values lose their decimals: 3 prints as "3", an average of 2.5 as "2.5".
std::string number(double v) {
    if (v < 0) return "-";
    char s[32];
    if (v == double(int64_t(v)))
        std::snprintf(s, sizeof s, "%lld", static_cast<long long>(v));
    else
        std::snprintf(s, sizeof s, "%.1f", v);
    return s;
}

std::string bytes(double v) {
    if (v < 0) return "-";
    char s[32];
    if (v < 1024)
        std::snprintf(s, sizeof s, "%.0f B", v);
    else
        std::snprintf(s, sizeof s, "%.1f KiB", v / 1024);
    return s;
}

// Needs at least as many widths as cells. The first and last columns hold text and align left, the
// numbers between them align right.
void printRow(const std::vector<std::string> &cells, const std::vector<size_t> &widths) {
    std::string line = "|";
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        const bool left = i == 0 || i + 1 == cells.size();
        // Sizes are unsigned, so a cell wider than its column must give 0 rather than wrap round.
        const size_t pad = widths[i] > cell.size() ? widths[i] - cell.size() : 0;
        line += " " + (left ? cell + std::string(pad, ' ') : std::string(pad, ' ') + cell) + " |";
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::string countsPath;
    std::vector<char *> rest;
    // Starts at 0 because the library expects the program name in front of its flags.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--counts=", 9) == 0)
            countsPath = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    const auto &cases = pb::bench::allCases();
    for (const auto &c : cases) {
        // The closure keeps this pointer until the benchmarks run, so the cases must stay in place
        // until then.
        const Case *cp = &c;
        // The library may call the function several times while it looks for an iteration count,
        // and again for repetitions. Copies of the closure share this flag, so setup runs once,
        // and not at all for a case that is filtered out.
        auto done = std::make_shared<bool>(false);
        auto *b =
            benchmark::RegisterBenchmark(caseName(c).c_str(), [cp, done](benchmark::State &st) {
                if (!*done) {
                    if (cp->setup) cp->setup();
                    *done = true;
                }
                for (auto _ : st) {
                    if (cp->prepare) {
                        // Preparation precedes every iteration but stays out of the measured time.
                        st.PauseTiming();
                        cp->prepare();
                        st.ResumeTiming();
                    }
                    cp->run();
                }
            });
        // Makes the library choose iteration counts by wall time, the same clock the collector
        // reads.
        b->UseRealTime();
        if (c.single) b->Iterations(1);
    }

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fprintf(stderr, "\n");
    const auto counts =
        countsPath.empty() ? std::map<std::string, Counted>{} : readCounts(countsPath);

    // One iteration performs ops operations: 2 ms with ops at 1000 gives 2 us. A case that doesn't
    // exist or didn't run gives -1, which prints as a dash.
    auto perOp = [&](Side side, const std::string &config, const std::string &workload) {
        for (const auto &c : cases) {
            if (c.side == side && c.config == config && c.workload == workload &&
                collector.has(caseName(c)))
                return collector.at(caseName(c)) / c.ops;
        }
        return -1.0;
    };

    const std::vector<std::string> head = {
        "workload",          "phonebk",  "SQLite",        "pb/SQL",    "floor", "pb/floor",
        "role calls (cost)", "OS calls", "allocs (cost)", "peak heap", "target"};
    std::vector<std::vector<std::string>> rows;
    bool allocsWithin = true, peakWithin = true;
    double largestPeak = 0;
    for (const auto &c : cases) {
        if (c.side != Side::Phonebk || !collector.has(caseName(c))) continue;
        const double pb = collector.at(caseName(c)) / c.ops;
        // SQLite's config goes through a mapping, while the floor is looked up under phonebk's
        // own.
        const double sql = perOp(Side::Sqlite, pb::bench::peerConfig(c.config), c.workload);
        const double floor = perOp(Side::Floor, c.config, c.workload);
        Counted n;
        if (auto it = counts.find(c.config + "/" + c.workload); it != counts.end()) n = it->second;
        std::string target = c.target;
        // The target texts must match exactly to get a verdict; others are printed unchanged.
        // Comparisons need the other side's time, so a filtered run shows the bare target. The 0.5
        // s limit applies to the whole iteration, hence the multiplication back by ops.
        if (c.target == "<= 2x floor" && floor > 0)
            target += pb <= 2 * floor ? ": met" : ": MISSED";
        else if (c.target == "< SQLite" && sql > 0)
            target += pb < sql ? ": met" : ": MISSED";
        else if (c.target == "< 0.5 s")
            target =
                duration(pb * c.ops) + (pb * c.ops < 0.5 ? " < 0.5 s: met" : " >= 0.5 s: MISSED");
        // Judged only if both count and budget are known; the small tolerance absorbs rounding in
        // averages.
        if (n.allocs >= 0 && c.cost.allocs >= 0 && n.allocs > c.cost.allocs + 1e-9)
            allocsWithin = false;
        // An uncounted peak of -1 neither breaks the limit nor raises the maximum.
        if (n.peak > 256 * 1024) peakWithin = false;
        largestPeak = std::max(largestPeak, n.peak);
        // The cells must follow the order of head, as widths are matched by position.
        rows.push_back(
            {c.config + ": " + c.workload, duration(pb), duration(sql), ratio(pb, sql),
             duration(floor), ratio(pb, floor),
             number(n.roleCalls) + " (" + number(c.cost.roleCalls) + ")", number(n.systemCalls),
             number(n.allocs) + " (" + number(c.cost.allocs) + ")", bytes(n.peak), target});
    }
    std::vector<size_t> widths(head.size(), 0);
    for (size_t i = 0; i < head.size(); ++i) widths[i] = head[i].size();
    for (const auto &r : rows)
        for (size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], r[i].size());

    std::printf(
        "\nTimes are per operation (walks: per whole walk of all matches; fill: per add).\n"
        "Counts are per operation from one run over the counting seam: role calls are\n"
        "positionings, reads and writes through the file roles, with the operation's\n"
        "call budget in brackets; OS calls are the read, write, lseek,\n"
        "pread and pwrite calls that reached the system; peak heap is the largest live\n"
        "heap of the call, returned entries included.\n\n");
    printRow(head, widths);
    // Dashes as wide as each column make the output a valid Markdown table.
    std::vector<std::string> rule;
    for (size_t w : widths) rule.push_back(std::string(w, '-'));
    printRow(rule, widths);
    for (const auto &r : rows) printRow(r, widths);
    // Without counts both flags would still be true, so no verdict is printed.
    if (!counts.empty()) {
        std::printf("\nAllocations within each operation's budget (none per slot): %s\n",
                    allocsWithin ? "yes" : "NO");
        std::printf("Largest peak heap of one call: %s (limit 256 KiB): %s\n",
                    bytes(largestPeak).c_str(), peakWithin ? "within" : "OVER");
    }

    // Other benchmarks of bench/ (the bounds, the wildcard matcher's) by
    // their own names, sorted: the rounds run them in a random order.
    std::vector<std::string> others = collector.order();
    std::sort(others.begin(), others.end());
    bool first = true;
    for (const auto &name : others) {
        bool ours = false;
        for (const auto &c : cases) ours = ours || caseName(c) == name;
        if (ours) continue;
        // The heading waits for the first name that belongs to no case, so it never stands alone.
        if (first) std::printf("\nOther benchmarks (time per iteration):\n");
        first = false;
        std::printf("  %-60s %s\n", name.c_str(), duration(collector.at(name)).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
