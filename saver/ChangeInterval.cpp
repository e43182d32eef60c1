/*
 * Counts an interval longer than the timer can run as a series of shorter timer runs.
 */
#include "saver/ChangeInterval.h"

#include <algorithm>

#include "toolkit/Step.h"

namespace saver {

using toolkit::Step;

void ChangeInterval::set(std::uint32_t ms) {
    ms_ = ms;
    remaining_ = ms;
    timer_.setInterval(std::min(ms, toolkit::Timer::MaxInterval));
}

bool ChangeInterval::tick() {
    if (ms_ <= toolkit::Timer::MaxInterval) return true;
    // With 150000 ms the timer runs 65535, 65535, then 18930 ms; the third tick leaves 0 and
    // returns true.
    remaining_ -= std::min(remaining_, timer_.Interval());
    if (remaining_ > 0) {
        Step([&] { timer_.setInterval(std::min(remaining_, toolkit::Timer::MaxInterval)); });
        return false;
    }
    remaining_ = ms_;
    Step([&] { timer_.setInterval(std::min(ms_, toolkit::Timer::MaxInterval)); });
    return true;
}

}  // namespace saver
