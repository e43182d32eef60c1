// After the show's seconds without input, black and the monitors asleep;
// input wakes them, and the countdown starts again.
#pragma once

#include <cstdint>
#include <functional>

#include "saver/Countdown.h"
#include "toolkit/Timer.h"

namespace saver {

class Blanking {
  public:
    // The show's change timer stops while blanked.
    explicit Blanking(toolkit::Timer& changeTimer);

    // The seconds without input before the show blanks; 0 never.
    std::function<std::uint32_t()> seconds;
    // Whether it may blank now: never while the password is being typed.
    std::function<bool()> mayBlank;
    // Black in the show's own windows, the pictures kept to show again at
    // once on waking; or shown again.
    std::function<void(bool hidden)> hidePictures;
    // The change timer set to a whole interval again.
    std::function<void()> restartInterval;
    // Whether the monitors are the saver's to put to sleep: inside another
    // program's window, its screen is its own.
    std::function<bool()> ownsMonitors;

    // Counts the seconds afresh, as input does.
    void restart();
    void blank();
    // Input: the countdown starts again, and a blanked show comes back.
    void wake();
    bool blanked() const { return blanked_; }

  private:
    toolkit::Timer& changeTimer_;
    Countdown countdown_;
    bool blanked_ = false;
    // Whether the change timer ran when the show was blanked.
    bool tickingBefore_ = false;
};

}  // namespace saver
