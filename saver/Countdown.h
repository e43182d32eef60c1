// Fires once, a given time after it is started, however long that is: a
// toolkit timer counts it down in pieces of at most 65,535 ms, so tests'
// clocks drive it as they drive the show's timers.
#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/Timer.h"

namespace saver {

class Countdown {
  public:
    Countdown();

    // Starts counting `ms` (more than 0) from now, afresh when it runs.
    void start(std::uint64_t ms);
    void stop();

    std::function<void()> onDone;

  private:
    void tick();

    toolkit::Timer timer_;
    std::uint64_t remaining_ = 0;
};

}  // namespace saver
