/*
 * Draws a one-line bar on the error stream and erases it when the work is over. progressBar wraps
 * a Progress in a copyable function: the first call creates the bar with its total, and later
 * calls pass step the work done so far.
 */
#include "progress.h"

#include <memory>
#include <string>

namespace pbcli {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(const Context &ctx, std::string label, uint64_t total, uint64_t threshold,
                   std::chrono::milliseconds quiet)
    : ctx_(ctx),
      label_(std::move(label)),
      total_(total),
      on_(ctx.progress && total >= threshold),
      quiet_(quiet),
      start_(Clock::now()),
      drawn_(start_) {}

Progress::~Progress() {
    if (on_ && shown_ >= 0) ctx_.err << "\r\033[K" << std::flush;
}

void Progress::step(uint64_t done) {
    if (!on_ || total_ == 0) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    const auto now = Clock::now();
    // The first drawing waits for `quiet_`, later ones for kRedraw; shown_ changes only on a
    // drawing, so a skipped percentage is still due at the next step.
    if (now - start_ < quiet_ || (shown_ >= 0 && now - drawn_ < kRedraw)) return;
    shown_ = percent;
    drawn_ = now;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    ctx_.err << '\r' << label_ << " [" << std::string(filled, '#')
             << std::string(kWidth - filled, '.') << "] " << percent << "%" << std::flush;
}

std::function<void(uint64_t, uint64_t)> progressBar(const Context &ctx, std::string label) {
    auto bar = std::make_shared<std::unique_ptr<Progress>>();
    return [&ctx, label = std::move(label), bar](uint64_t done, uint64_t total) {
        if (!*bar) *bar = std::make_unique<Progress>(ctx, label, total);
        (*bar)->step(done);
    };
}

}  // namespace pbcli
