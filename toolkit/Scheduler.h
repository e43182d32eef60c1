// Where timers get their time from: the Qt event loop in the programs, a
// manual clock in tests, so a test can let a minute pass without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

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

// A clock that moves only when told to. Timers due within an advance fire in
// the order of their due times, each at its own time.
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
