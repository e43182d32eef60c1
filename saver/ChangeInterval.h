// The time between pictures, however long: the change timer runs at most
// 65,535 ms at a time, and a longer interval is counted down in such pieces.
#pragma once

#include <cstdint>

#include "toolkit/Timer.h"

namespace saver {

class ChangeInterval {
  public:
    explicit ChangeInterval(toolkit::Timer& timer) : timer_(timer) {}

    // From now on `ms` between pictures, the timer set to its first piece.
    void set(std::uint32_t ms);
    std::uint32_t ms() const { return ms_; }
    // At a tick of the timer: true when the whole interval has passed,
    // the timer set to count the next one; else it counts the next piece.
    bool tick();

  private:
    toolkit::Timer& timer_;
    std::uint32_t ms_ = 0;
    std::uint32_t remaining_ = 0;
};

}  // namespace saver
