/*
 * Keeps at most one countdown on a scheduler, replacing it whenever the interval is set or the
 * enabled flag changes.
 */
#include "toolkit/Timer.h"

#include "Error.h"
#include "toolkit/Step.h"

namespace toolkit {

Timer::Timer(bool enabled, std::uint32_t intervalMs) {
    setInterval(intervalMs);
    setEnabled(enabled);
}

Timer::~Timer() { stopCountdown(); }

void Timer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void Timer::setInterval(std::uint32_t ms) {
    // Thrown before anything changes, so the old interval and countdown go on.
    if (ms > MaxInterval) {
        throw platform::Error(platform::err::InvalidPropertyValue, "Invalid property value");
    }
    interval_ = ms;
    restart();
}

void Timer::restart() {
    stopCountdown();
    if (!enabled_ || interval_ == 0) return;
    // Kept for the stop: another scheduler may be installed by then, and the id belongs to this
    // one.
    runningOn_ = &scheduler();
    running_ = runningOn_->start(interval_, [this] {
        if (onTimer) Dispatch(onTimer);
    });
}

void Timer::stopCountdown() {
    if (running_ != 0 && runningOn_) runningOn_->stop(running_);
    running_ = 0;
    runningOn_ = nullptr;
}

}  // namespace toolkit
