// Whether the programs can reach an X display before Qt tries and aborts.
#pragma once

#include <string>

struct xcb_connection_t;

namespace platform {

// A connection to the X display opened before Qt opens its own, kept until
// Qt has: on an X server that has no other client, the last client leaving
// resets the server, which then answers the next connection only once it
// has set itself up again (some 30 ms). Closed when released or destroyed.
class HeldDisplay {
  public:
    HeldDisplay() = default;
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;
    ~HeldDisplay() { release(); }

    // Null when none is held.
    xcb_connection_t* connection() const { return c_; }
    // The screen the display's name names.
    int screenNumber() const { return screen_; }
    void release();

  private:
    friend bool displayReachable(std::string& why, HeldDisplay* hold);
    xcb_connection_t* c_ = nullptr;
    int screen_ = 0;
};

// True when the program will run on X and its display can be opened, or when
// Qt is told to use another platform (QT_QPA_PLATFORM). Otherwise false, with
// a one-line reason in `why`. With `hold`, the connection opened to find out
// stays open in it.
bool displayReachable(std::string& why, HeldDisplay* hold = nullptr);

}  // namespace platform

namespace platform {

// Whether the program runs in a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE "wayland"), where X grabs do not hold the compositor's
// input even for X programs.
bool waylandSession();

}  // namespace platform
