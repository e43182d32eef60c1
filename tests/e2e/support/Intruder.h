// Another client on the same display that goes after a screen lock: it asks
// its windows to close, unmaps, moves, resizes, reparents and destroys them,
// keeps windows of its own above everything, and holds the keyboard.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QRgb>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/XConnection.h"

namespace e2e {

using namespace std::chrono_literals;

class Intruder {
  public:
    // Connects to `display` as a client of its own. Throws
    // std::runtime_error when it cannot.
    explicit Intruder(const std::string& display);
    // Stops whatever keeps running in the background.
    ~Intruder();
    Intruder(const Intruder&) = delete;
    Intruder& operator=(const Intruder&) = delete;

    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void askToClose(xcb_window_t window);
    void unmap(xcb_window_t window);
    void move(xcb_window_t window, int x, int y);
    void resize(xcb_window_t window, int width, int height);
    void destroy(xcb_window_t window);
    // Makes `window` a child of the root window, out of whatever held it.
    void reparentToRoot(xcb_window_t window);
    // Cuts `window` down to an empty shape, so it shows nothing.
    void shapeAway(xcb_window_t window);

    // A window of `colour` over `rect` inside the Composite overlay, where a
    // screen lock keeps its windows, mapped on top of them.
    void openInOverlay(QRect rect, QRgb colour);

    // An override-redirect window of `colour` over `rect`, raised every
    // `every` until stop().
    void keepRaising(QRect rect, QRgb colour, std::chrono::milliseconds every);
    // A new override-redirect window of `colour` over `rect` every `every`,
    // until stop().
    void keepOpening(QRect rect, QRgb colour, std::chrono::milliseconds every);
    void stop();

    // Grabs the keyboard and the pointer for a window of its own, listening
    // for keys. True when both were had.
    bool grabInput();
    // How many key presses its windows received so far.
    int keysReceived();

    const XConnection& connection() const { return x_; }

  private:
    XConnection x_;
    std::atomic<bool> running_{false};
    std::thread worker_;
    int keys_ = 0;
};

}  // namespace e2e
