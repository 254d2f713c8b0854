#include "support/sweep.h"

#include <gtest/gtest.h>

#include "phonebk/phonebk.h"

namespace pb::test {

std::string FaultRun::describe() const {
    if (counting) return "counting run";
    return std::string("failing ") + fault::kindName(kind) + " #" + std::to_string(n);
}

namespace {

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
    for (const fault::Call &call : baseline) {
        if (call.kind == traced && ++seen == n) return call;
    }
    static const fault::Call none{fault::Kind::Open, 0};
    return none;
}

void sweep(const std::vector<fault::Kind> &kinds, const std::function<void()> &prepare,
           const std::function<void(const FaultRun &)> &scenario) {
    FaultRun run;
    prepare();
    fault::reset();
    {
        SCOPED_TRACE(run.describe());
        scenario(run);
    }
    const fault::Counts counted = fault::counts();
    run.baseline = fault::trace();
    run.counting = false;
    for (fault::Kind kind : kinds) {
        const uint64_t calls = counted.of(kind);
        for (uint64_t n = 1; n <= calls; ++n) {
            run.kind = kind;
            run.n = n;
            prepare();
            fault::reset();
            fault::failNth(kind, n);
            SCOPED_TRACE(run.describe());
            scenario(run);
            EXPECT_TRUE(fault::fired()) << "the planned failure did not happen";
            fault::reset();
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
