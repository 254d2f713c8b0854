// The benchmark cases: each workload once for phonebk, once for the SQLite
// peer and, for the scanning workloads, once for the floor. Both benchmark
// programs run the same cases: the timing program against the shipped file
// layer, the counting program against the counting one.
#ifndef PHONEBK_BENCH_CASES_H
#define PHONEBK_BENCH_CASES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pb::bench {

enum class Side { Phonebk, Sqlite, Floor };

// The call budget of one operation: calls of the file roles (positionings, reads and writes
// together) and allocations.
struct Cost {
    double roleCalls = -1;  // -1: not given
    double allocs = -1;
    std::string note;
};

struct Case {
    std::string config;    // "wide 2500 +window"; the peer's config has no window
    std::string workload;  // "get by slot"
    Side side = Side::Phonebk;
    uint32_t ops = 1;               // operations that one run makes
    bool single = false;            // one run is enough to time (long runs)
    std::function<void()> setup;    // once, untimed
    std::function<void()> prepare;  // before every run, untimed; may be empty
    std::function<void()> run;      // the timed operations
    Cost cost;
    std::string target;  // the target this row is held to, if any
};

// A case of one side, with nothing to run yet.
inline Case newCase(const std::string &config, const std::string &workload, Side side,
                    uint32_t ops) {
    Case c;
    c.config = config;
    c.workload = workload;
    c.side = side;
    c.ops = ops;
    return c;
}

void addCase(Case c);
const std::vector<Case> &allCases();

// Key that pairs a phonebk row with its peer and its floor.
std::string peerConfig(const std::string &config);  // without " +window"

}  // namespace pb::bench

#endif
