// Fault sweeps: run a scenario once to count its calls, then once more for
// every call of every chosen kind, failing just that call, each time on a
// freshly prepared file.
#ifndef PHONEBK_TESTS_SUPPORT_SWEEP_H
#define PHONEBK_TESTS_SUPPORT_SWEEP_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"
#include "support/fault.h"

namespace pb::test {

// Which call a run fails; `kind` is meaningless in the counting run.
struct FaultRun {
    bool counting = true;  // the first run, with no failure
    fault::Kind kind = fault::Kind::Seek;
    uint64_t n = 0;                     // 1-based among the calls of its kind
    std::vector<fault::Call> baseline;  // the counting run's trace
    std::string describe() const;

    // The call of the counting run that this run fails, and its place in
    // that run's trace.
    const fault::Call &failedCall() const;
    size_t failedIndex() const;
    bool failsASeek() const { return failedCall().kind == fault::Kind::Seek; }
};

// `prepare` lays the fresh file (it runs before the plan is set, and its own
// calls are not counted); `scenario` runs the operation and checks its
// outcome with gtest assertions, knowing from FaultRun which call failed.
// Every planned failure must fire: a run whose failure did not happen means
// the scenario is not deterministic, and the sweep reports it.
void sweep(const std::vector<fault::Kind> &kinds, const std::function<void()> &prepare,
           const std::function<void(const FaultRun &)> &scenario);

// The status of create or open when the failing call of `run` is theirs:
// PB_E_NOMEM for the handle's memory, PB_E_OPEN for the file's creation or
// opening, and `ioStatus` (PB_E_WRITE for create's writes, PB_E_READ for
// open's reads) for the rest.
uint32_t handleCallStatus(const FaultRun &run, uint32_t ioStatus);

// All kinds.
void sweepAll(const std::function<void()> &prepare,
              const std::function<void(const FaultRun &)> &scenario);

// Finding where an operation changes step in a counting run's trace.
inline constexpr uint64_t kSeekToEnd = UINT64_MAX;  // the `arg` of a positioning at the end
using CallMatch = std::function<bool(const fault::Call &)>;
CallMatch seekTo(uint64_t offset);
CallMatch callOf(fault::Kind kind);
// The first call at or after `from` that matches, and the last call that
// matches; either gives the trace's size when none does.
size_t firstCall(const std::vector<fault::Call> &trace, const CallMatch &match, size_t from = 0);
size_t lastCall(const std::vector<fault::Call> &trace, const CallMatch &match);

// What a failing run returns and reports, checked by an Expect.
using Expect = std::function<void(const FaultRun &, int32_t result, PB_STATUS status)>;
Expect succeeds();             // 1 and PB_OK
Expect fails(PB_STATUS code);  // 0 and `code`
// 0, and PB_E_SEEK for a failed positioning, `transferCode` for a failed read or write.
Expect failsSeekOr(PB_STATUS transferCode);
Expect failsWithACode();  // 0 and anything but PB_OK

// The code of an operation that fails in reading an entry through get:
// PB_E_NOMEM for an allocation, PB_E_READ for a record's body (a read of
// neither a slot's 4 bytes nor a head of `headBytes`), PB_E_NOENTRY for a
// lookup or head that cannot be read.
PB_STATUS getFailureCode(const FaultRun &run, size_t headBytes);

// One step of an operation in a sweep's table: where it begins in the
// counting run's trace, what a failure in it returns and reports, and what
// it leaves in the file and the handle. A step with `when` is taken only
// for the runs it accepts; `expect` or `leaves` may be empty when the other
// decides both.
struct Step {
    const char *name;
    size_t start;
    std::function<bool(const FaultRun &)> when;
    Expect expect;
    std::function<void()> leaves;
};

// The step of the failed call (the last one begun at or before it that
// takes the run), named in every failure message of its checks.
const Step &stepOf(const FaultRun &run, const std::vector<Step> &steps);
void expectStep(const FaultRun &run, const std::vector<Step> &steps, int32_t result,
                PB_STATUS status);

// `when` filters.
bool failsAnAllocation(const FaultRun &run);
bool failsNoAllocation(const FaultRun &run);

}  // namespace pb::test

#endif
