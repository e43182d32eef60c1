// A person at the keyboard and mouse: fake input through xdotool (XTEST), so
// programs see it as they would see real input.
#pragma once

#include <xcb/xcb.h>

#include <QPoint>
#include <string>
#include <vector>

#include "support/XConnection.h"

namespace e2e {

class Input {
  public:
    explicit Input(const XConnection& connection) : x_(connection) {}

    // Each call runs xdotool to its end, by which time the X server has
    // taken the input in; whether a program has reacted yet is for the test
    // to wait for. Each throws std::runtime_error, with xdotool's complaint,
    // when xdotool fails.

    // Puts the pointer at (x, y) in root coordinates.
    void mouseMove(int x, int y) const;
    // Puts the pointer at (x, y) inside `window`.
    void mouseMove(xcb_window_t window, int x, int y) const;
    // Presses and releases mouse button `button` where the pointer is.
    void click(int button = 1) const;
    // Moves to (x, y) inside `window` and clicks there.
    void click(xcb_window_t window, int x, int y, int button = 1) const;
    // Presses and releases a key or a combination, in xdotool's names:
    // "Return", "Escape", "a", "ctrl+alt+Delete".
    void key(const std::string& keys) const;
    // Types `text` key by key, with Shift where a character needs it.
    void type(const std::string& text) const;
    // Gives `window` the keyboard focus and waits until it has it.
    void focus(xcb_window_t window) const;

    // Where the pointer is, in root coordinates.
    QPoint pointer() const;

  private:
    void xdotool(const std::vector<std::string>& args) const;

    const XConnection& x_;
};

}  // namespace e2e
