// A clock for the toolkit's timers that moves only when told to, so a test
// (or a benchmark) can let a minute pass without waiting for it. Installed
// with toolkit::setScheduler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "toolkit/Scheduler.h"

namespace toolkit {

// Timers due within an advance fire in the order of their due times, each at
// its own time.
class ManualClock : public Scheduler {
  public:
    ManualClock();
    ~ManualClock() override;
    Id start(std::uint32_t intervalMs, std::function<void()> fire) override;
    void stop(Id id) override;

    // Lets `ms` milliseconds pass.
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }

  private:
    struct Entry {
        std::uint32_t interval;
        std::uint64_t due;
        std::shared_ptr<std::function<void()>> fire;
    };
    std::uint64_t now_ = 0;
    Id next_ = 1;
    std::map<Id, Entry> timers_;
};

}  // namespace toolkit
