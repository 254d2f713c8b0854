// A progress bar on standard error, drawn only when it is a terminal and the
// work lasts long enough to wait for.
#ifndef PHONEBK_CLI_PROGRESS_H
#define PHONEBK_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "context.h"

namespace pbcli {

class Progress {
public:
    // `total` steps; nothing is drawn below `threshold` steps, nor before the
    // work has lasted `quiet`, nor more than ten times a second.
    Progress(const Context &ctx, std::string label, uint64_t total, uint64_t threshold = 500,
             std::chrono::milliseconds quiet = std::chrono::milliseconds(500));
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void step(uint64_t done);

private:
    using Clock = std::chrono::steady_clock;
    const Context &ctx_;
    std::string label_;
    uint64_t total_;
    bool on_;
    int shown_ = -1;
    std::chrono::milliseconds quiet_;
    Clock::time_point start_, drawn_;
};

// A bar labelled `label` for work that tells its steps as it goes (done of
// total); it is drawn from the first step told and cleared when the last
// copy of the function is gone.
std::function<void(uint64_t done, uint64_t total)> progressBar(const Context &ctx,
                                                               std::string label);

}  // namespace pbcli

#endif
