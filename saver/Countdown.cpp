/*
 * Splits a long wait into timer intervals of at most MaxInterval, with `remaining_` holding what
 * is left: 70000 ms runs as 65535, then 4465.
 */
#include "saver/Countdown.h"

#include <algorithm>

namespace saver {

Countdown::Countdown() {
    timer_.onTimer = [this] { tick(); };
}

void Countdown::start(std::uint64_t ms) {
    stop();
    if (ms == 0) return;
    remaining_ = ms;
    timer_.setInterval(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(remaining_, toolkit::Timer::MaxInterval)));
    timer_.setEnabled(true);
}

void Countdown::stop() {
    timer_.setEnabled(false);
    remaining_ = 0;
}

void Countdown::tick() {
    remaining_ -= std::min<std::uint64_t>(remaining_, timer_.Interval());
    if (remaining_ > 0) {
        timer_.setInterval(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(remaining_, toolkit::Timer::MaxInterval)));
        return;
    }
    // Switched off before the call, so that onDone may start the countdown again.
    timer_.setEnabled(false);
    if (onDone) onDone();
}

}  // namespace saver
