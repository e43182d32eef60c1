/*
 * Keeps timers in a map with their next due times and fires them from advance(), which jumps from
 * one due time to the next.
 */
#include "ManualClock.h"

#include <utility>

namespace toolkit {

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

Scheduler::Id ManualClock::start(std::uint32_t intervalMs, std::function<void()> fire) {
    const Id id = next_++;
    timers_[id] = Entry{intervalMs, now_ + intervalMs,
                        std::make_shared<std::function<void()>>(std::move(fire))};
    return id;
}

void ManualClock::stop(Id id) { timers_.erase(id); }

void ManualClock::advance(std::uint64_t ms) {
    const std::uint64_t target = now_ + ms;
    for (;;) {
        auto earliest = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The strict comparison lets the lower id go first when two are due together.
            if (it->second.due <= target &&
                (earliest == timers_.end() || it->second.due < earliest->second.due)) {
                earliest = it;
            }
        }
        if (earliest == timers_.end()) break;
        now_ = earliest->second.due;
        // Moved on before the callback runs, so a timer repeats within one advance: an interval of
        // 30 over 100 ms fires at 30, 60 and 90.
        earliest->second.due += earliest->second.interval;
        // The tick may stop or restart this very timer, so hold its callback.
        auto fire = earliest->second.fire;
        (*fire)();
    }
    now_ = target;
}

}  // namespace toolkit
