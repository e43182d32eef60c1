// Another client on the same display that goes after a screen lock: it asks
// its windows to close, unmaps, moves, resizes, restacks, reparents and
// destroys them, makes windows inside them and draws into them, keeps
// windows of its own above everything, and holds the keyboard.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QRgb>
#include <atomic>
#include <chrono>
#include <functional>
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
    // Makes `window` a child of a window of its own, never mapped.
    void reparentAway(xcb_window_t window);
    // Makes `window` a child of `parent`, at its top left corner.
    void reparentInto(xcb_window_t window, xcb_window_t parent);
    // Cuts `window` down to an empty shape, so it shows nothing.
    void shapeAway(xcb_window_t window);
    // Puts `window` under its siblings.
    void lower(xcb_window_t window);
    // Maps `window` and puts it above its siblings.
    void mapAndRaise(xcb_window_t window);

    // The Composite overlay window of its screen, as any client can have
    // it; XCB_WINDOW_NONE without the extension.
    xcb_window_t overlay();

    // A window of `colour` over `rect` inside `parent`, mapped on top of
    // its siblings. Throws std::runtime_error when it cannot be made.
    xcb_window_t openInside(xcb_window_t parent, QRect rect, QRgb colour);
    // Fills `rect` of `window` with `colour`, as any client may draw into
    // any window; with `overChildren` over the windows inside it too.
    void drawInto(xcb_window_t window, QRect rect, QRgb colour, bool overChildren = false);

    // A window of `colour` over `rect` inside the Composite overlay, where a
    // screen lock keeps its windows, mapped on top of them.
    void openInOverlay(QRect rect, QRgb colour);

    // A window of `colour` over `rect` inside `parent`, mapped and raised
    // every `every` until stop(), as long as it exists; its id.
    xcb_window_t keepRaisingInside(xcb_window_t parent, QRect rect, QRgb colour,
                                   std::chrono::milliseconds every);
    // An override-redirect window of `colour` over `rect`, raised every
    // `every` until stop(); its id.
    xcb_window_t keepRaising(QRect rect, QRgb colour, std::chrono::milliseconds every);
    // A new override-redirect window of `colour` over `rect` every `every`,
    // until stop().
    void keepOpening(QRect rect, QRgb colour, std::chrono::milliseconds every);
    // Does `step` every `every`, until stop().
    void keepDoing(std::function<void(Intruder&)> step, std::chrono::milliseconds every);
    // Throws std::runtime_error when a step of keepDoing did.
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
    std::string failed_;
    xcb_window_t hideout_ = XCB_WINDOW_NONE;
    int keys_ = 0;
};

}  // namespace e2e
