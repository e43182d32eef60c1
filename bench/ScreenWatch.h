// What the X server shows, watched from outside the programs that draw it:
// DAMAGE events on the root window say when anything on the screen was
// drawn, and a read of the screen's middle row and middle column says what
// it now shows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "ScreenSample.h"

namespace bench {

class ScreenWatch {
  public:
    // Connects to $DISPLAY and asks to hear of every drawing on its first
    // screen, its windows' included. Throws std::runtime_error without a
    // display or without the DAMAGE extension.
    ScreenWatch();
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // The connection's socket, to wait on for damage.
    int fd() const;
    // Takes every event that has arrived, without waiting; true when any
    // was damage. Throws std::runtime_error when the connection broke.
    bool takeDamage();
    // Reads the middle row and column back from the server: a round trip,
    // so the sample shows at least everything drawn before the damage taken
    // last. Throws std::runtime_error when the server does not answer.
    ScreenSample sample();

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint16_t width_ = 0, height_ = 0;
    std::uint8_t damageEvent_ = 0;
};

}  // namespace bench
