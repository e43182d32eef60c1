// Plain windows that a test makes itself, filled with a known colour by the
// X server, so what should be on the screen is known without any drawing.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QRgb>
#include <cstdint>
#include <string>

#include "support/XConnection.h"

namespace e2e {

enum class TitleProperty { NetWmName, WmName };

struct TestWindow {
    std::string title;
    QRect rect;
    QRgb colour = 0xff000000;
    TitleProperty titleIn = TitleProperty::NetWmName;
    bool overrideRedirect = false;
    bool map = true;
    uint32_t events = 0;
};

// Creates the window on `x`'s screen, maps it unless told not to, and waits
// for the server to have done so.
xcb_window_t makeWindow(const XConnection& x, const TestWindow& window);

}  // namespace e2e
