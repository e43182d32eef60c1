// A timer control: fires its handler every Interval milliseconds while
// enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/Scheduler.h"

namespace toolkit {

class Timer {
  public:
    static constexpr std::uint32_t MaxInterval = 65535;

    Timer(bool enabled = false, std::uint32_t intervalMs = 0);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Enabling an enabled timer keeps its countdown running.
    void setEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // 0 to 65535; 0 never fires. Setting it restarts the countdown. Throws
    // platform::Error(InvalidPropertyValue) for anything larger.
    void setInterval(std::uint32_t ms);
    std::uint32_t Interval() const { return interval_; }

    std::string Tag;
    // The Timer event.
    std::function<void()> onTimer;

  private:
    void restart();
    void stopCountdown();

    bool enabled_ = false;
    std::uint32_t interval_ = 0;
    Scheduler::Id running_ = 0;
    Scheduler* runningOn_ = nullptr;
};

}  // namespace toolkit
