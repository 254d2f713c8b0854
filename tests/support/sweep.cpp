/*
 * Runs a scenario once without failure to record its calls, then repeats it with one planned
 * failure at a time. The recorded trace travels in FaultRun, so a check can look up which call was
 * failed and choose the result it expects. Step tables build on this: firstCall and lastCall find
 * where steps begin, stepOf maps the failed call to its step, and expectStep runs that step's
 * checks.
 */
#include "support/sweep.h"

#include <gtest/gtest.h>

#include "phonebk/phonebk.h"

namespace pb::test {

std::string FaultRun::describe() const {
    if (counting) return "counting run";
    return std::string("failing ") + fault::kindName(kind) + " #" + std::to_string(n);
}

namespace {

// Short transfers are planned as kinds of their own but looked up in the trace as plain reads and
// writes.
fault::Kind traceKindOf(fault::Kind kind) {
    switch (kind) {
        case fault::Kind::ShortRead: return fault::Kind::Read;
        case fault::Kind::ShortWrite: return fault::Kind::Write;
        default: return kind;
    }
}

}  // namespace

const fault::Call &FaultRun::failedCall() const {
    const fault::Kind traced = traceKindOf(kind);
    uint64_t seen = 0;
    // Only calls of the traced kind are counted: in the trace Seek, Read, Seek, Read, a failing
    // Read with n = 2 is the call at index 3. In the counting run baseline is still empty, so the
    // fallback is returned.
    for (const fault::Call &call : baseline) {
        if (call.kind == traced && ++seen == n) return call;
    }
    static const fault::Call none{fault::Kind::Open, 0};
    return none;
}

// Gives an index only in a failing run, where failedCall refers to an element of baseline itself.
size_t FaultRun::failedIndex() const { return &failedCall() - baseline.data(); }

CallMatch seekTo(uint64_t offset) {
    return
        [offset](const fault::Call &c) { return c.kind == fault::Kind::Seek && c.arg == offset; };
}

CallMatch callOf(fault::Kind kind) {
    return [kind](const fault::Call &c) { return c.kind == kind; };
}

size_t firstCall(const std::vector<fault::Call> &trace, const CallMatch &match, size_t from) {
    for (size_t i = from; i < trace.size(); ++i) {
        if (match(trace[i])) return i;
    }
    return trace.size();
}

size_t lastCall(const std::vector<fault::Call> &trace, const CallMatch &match) {
    // Testing before the decrement lets the unsigned index reach 0 and ends at once on an empty
    // trace.
    for (size_t i = trace.size(); i-- > 0;) {
        if (match(trace[i])) return i;
    }
    return trace.size();
}

Expect succeeds() {
    return [](const FaultRun &, int32_t result, PB_STATUS status) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(status, PB_OK);
    };
}

Expect fails(PB_STATUS code) {
    return [code](const FaultRun &, int32_t result, PB_STATUS status) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status, code);
    };
}

Expect failsSeekOr(PB_STATUS transferCode) {
    return [transferCode](const FaultRun &run, int32_t result, PB_STATUS status) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status, run.failsASeek() ? PB_STATUS{PB_E_SEEK} : transferCode);
    };
}

Expect failsWithACode() {
    return [](const FaultRun &, int32_t result, PB_STATUS status) {
        EXPECT_EQ(result, 0);
        EXPECT_NE(status, PB_OK);
    };
}

PB_STATUS getFailureCode(const FaultRun &run, size_t headBytes) {
    if (run.kind == fault::Kind::Alloc) return PB_E_NOMEM;
    const fault::Call &call = run.failedCall();
    // With headBytes 87, a failed read of 4 or 87 bytes gives PB_E_NOENTRY and one of 120 bytes
    // gives PB_E_READ.
    if (call.kind == fault::Kind::Read && call.arg != 4 && call.arg != headBytes) return PB_E_READ;
    return PB_E_NOENTRY;
}

const Step &stepOf(const FaultRun &run, const std::vector<Step> &steps) {
    const size_t at = run.failedIndex();
    const Step *found = nullptr;
    size_t begun = 0;
    for (const Step &step : steps) {
        EXPECT_GE(step.start, begun) << "the steps are out of order at " << step.name;
        EXPECT_LE(step.start, run.baseline.size()) << "no call begins " << step.name;
        begun = step.start;
        // The last match wins: with unfiltered steps starting at 0, 4 and 9, a failure at call 6
        // belongs to the second. Steps may share a start and be told apart by their filters.
        if (step.start <= at && (!step.when || step.when(run))) found = &step;
    }
    if (found == nullptr) {
        ADD_FAILURE() << "no step holds call " << at;
        return steps.front();
    }
    return *found;
}

void expectStep(const FaultRun &run, const std::vector<Step> &steps, int32_t result,
                PB_STATUS status) {
    const Step &step = stepOf(run, steps);
    SCOPED_TRACE(std::string("step: ") + step.name);
    if (step.expect) step.expect(run, result, status);
    if (step.leaves) step.leaves();
}

bool failsAnAllocation(const FaultRun &run) { return run.kind == fault::Kind::Alloc; }
bool failsNoAllocation(const FaultRun &run) { return run.kind != fault::Kind::Alloc; }

void sweep(const std::vector<fault::Kind> &kinds, const std::function<void()> &prepare,
           const std::function<void(const FaultRun &)> &scenario) {
    FaultRun run;
    prepare();
    fault::reset();
    {
        SCOPED_TRACE(run.describe());
        scenario(run);
    }
    // Counts and trace are taken here because the loop below resets them before each failing run.
    const fault::Counts counted = fault::counts();
    run.baseline = fault::trace();
    run.counting = false;
    for (fault::Kind kind : kinds) {
        const uint64_t calls = counted.of(kind);
        for (uint64_t n = 1; n <= calls; ++n) {
            run.kind = kind;
            run.n = n;
            prepare();
            // Resetting after prepare makes n count the scenario's calls alone, as it did in the
            // counting run.
            fault::reset();
            fault::failNth(kind, n);
            SCOPED_TRACE(run.describe());
            scenario(run);
            EXPECT_TRUE(fault::fired()) << "the planned failure did not happen";
            fault::reset();
            // A fatal failure ends the sweep, while after nonfatal ones the remaining calls are
            // still tried.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

uint32_t handleCallStatus(const FaultRun &run, uint32_t ioStatus) {
    switch (run.kind) {
        case fault::Kind::Alloc: return PB_E_NOMEM;
        case fault::Kind::Open: return PB_E_OPEN;
        default: return ioStatus;
    }
}

void sweepAll(const std::function<void()> &prepare,
              const std::function<void(const FaultRun &)> &scenario) {
    std::vector<fault::Kind> kinds(std::begin(fault::kAllKinds), std::end(fault::kAllKinds));
    sweep(kinds, prepare, scenario);
}

}  // namespace pb::test
