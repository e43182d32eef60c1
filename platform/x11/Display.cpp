/*
 * Tests by environment and one trial connection whether X can be used; that connection ends up
 * either owned by the caller's HeldDisplay or closed before returning.
 */
#include "Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace platform {

void HeldDisplay::release() {
    if (c_ != nullptr) xcb_disconnect(c_);
    // Cleared so that the destructor, running after an explicit release, does not disconnect
    // twice.
    c_ = nullptr;
}

bool displayReachable(std::string& why, HeldDisplay* hold) {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // Only the first three characters count, so "xcb:x" still goes on to the test; "offscreen"
    // returns here, leaving `hold` untouched.
    if (qpa != nullptr && *qpa != '\0' && std::string_view(qpa).substr(0, 3) != "xcb") return true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        why = "no X display: DISPLAY is not set";
        return false;
    }
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display, &screen);
    const bool ok = xcb_connection_has_error(c) == 0;
    if (ok && hold != nullptr) {
        hold->release();
        hold->c_ = c;
        hold->screen_ = screen;
    } else {
        // xcb_connect returns an object even on failure, which must be freed too.
        xcb_disconnect(c);
    }
    if (!ok) why = std::string("cannot open X display ") + display;
    return ok;
}

}  // namespace platform

namespace platform {

bool waylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland != nullptr && *wayland != '\0') ||
           (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace platform
