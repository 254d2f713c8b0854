// Fault sweeps: run a scenario once to count its calls, then once more for
// every call of every chosen kind, failing just that call, each time on a
// freshly prepared file.
#ifndef PHONEBK_TESTS_SUPPORT_SWEEP_H
#define PHONEBK_TESTS_SUPPORT_SWEEP_H

#include <functional>
#include <string>
#include <vector>

#include "support/fault.h"

namespace pb::test {

// Which call a run fails; `kind` is meaningless in the counting run.
struct FaultRun {
    bool counting = true;  // the first run, with no failure
    fault::Kind kind = fault::Kind::Seek;
    uint64_t n = 0;        // 1-based among the calls of its kind
    std::vector<fault::Call> baseline;  // the counting run's trace
    std::string describe() const;

    // The call of the counting run that this run fails.
    const fault::Call &failedCall() const;
};

// `prepare` lays the fresh file (it runs before the plan is set, and its own
// calls are not counted); `scenario` runs the operation and checks its
// outcome with gtest assertions, knowing from FaultRun which call failed.
// Every planned failure must fire: a run whose failure did not happen means
// the scenario is not deterministic, and the sweep reports it.
void sweep(const std::vector<fault::Kind> &kinds, const std::function<void()> &prepare,
           const std::function<void(const FaultRun &)> &scenario);

// The status of create or open when the failing call of `run` is theirs:
// 2 for the handle's memory, 3 for the file's creation or opening, and
// `ioStatus` (4 for create's writes, 5 for open's reads) for the rest.
uint32_t handleCallStatus(const FaultRun &run, uint32_t ioStatus);

// All kinds.
void sweepAll(const std::function<void()> &prepare,
              const std::function<void(const FaultRun &)> &scenario);

}  // namespace pb::test

#endif
