// Where timers get their time from: the Qt event loop in the programs;
// tests install a clock of their own, so a test can let a minute pass
// without waiting.
#pragma once

#include <cstdint>
#include <functional>

namespace toolkit {

class Scheduler {
  public:
    using Id = std::uint64_t;
    virtual ~Scheduler() = default;
    // Calls `fire` every `intervalMs` milliseconds (> 0) until stopped.
    virtual Id start(std::uint32_t intervalMs, std::function<void()> fire) = 0;
    // Stops a timer; an unknown or stopped id is ignored.
    virtual void stop(Id id) = 0;
};

// The scheduler timers use: the one installed, else the Qt event loop's.
Scheduler& scheduler();
// Installs a scheduler (nullptr goes back to Qt's). Not owned.
void setScheduler(Scheduler* s);

}  // namespace toolkit
