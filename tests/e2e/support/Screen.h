// What the X server shows: screenshots read straight from the server.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

#include "support/XConnection.h"

namespace e2e {

class Screen {
  public:
    explicit Screen(const XConnection& connection) : x_(connection) {}

    // The whole root window as a QImage of Format_RGB32.
    QImage grab() const;
    // The part of the screen inside `area` (root coordinates), clipped to
    // the screen. An area wholly off the screen gives a null image.
    QImage grab(const QRect& area) const;
    // What a person sees where `window` is: the screen inside the window's
    // rectangle, including whatever covers the window. Throws
    // std::runtime_error when there is no such window.
    QImage grab(xcb_window_t window) const;

    // `window`'s rectangle in root coordinates, border excluded.
    QRect windowRect(xcb_window_t window) const;

    QRect rect() const;

  private:
    const XConnection& x_;
};

}  // namespace e2e
