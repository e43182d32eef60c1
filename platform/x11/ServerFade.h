// The next picture fading in over the one before, drawn by the X server
// with RENDER: a window of its own over both, whose background pixmap the
// server blends anew each frame from the two pictures' pixmaps (each over
// black, the one before ever fainter, the next ever stronger), until the
// last frame is the next picture alone. This process sends a few requests a
// frame, waits for no reply and reads no pixel; the frames come from a
// timer of the event loop, so input, the password prompt and the show's own
// timers are handled between them.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QObject>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

class ServerFade : public QObject {
  public:
    // A picture as a window shows it: the pixmap's top left `at.size()` at
    // `at`, in the parent window's pixels. A null pixmap is black.
    struct Shown {
        xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
        QRect at;
    };

    // On the X connection `c`, for windows and pixmaps of `depth` bits.
    ServerFade(xcb_connection_t* c, std::uint8_t depth);
    // Ends a fade under way, as stop().
    ~ServerFade() override;
    ServerFade(const ServerFade&) = delete;
    ServerFade& operator=(const ServerFade&) = delete;

    // Whether the server can: RENDER with solid fills (0.10 or later) and a
    // picture format of `depth` bits of RGB.
    bool available() const { return format_ != 0; }

    // Fades from `from` to `to` over `duration`, in a window made in
    // `parent` over what `from` and `to` cover (above the parent's other
    // children), of `visual` and `colormap`. `done` runs from the event
    // loop once the last frame is drawn; the window stays, showing `to`,
    // until stop(). A fade under way is stopped first.
    void start(xcb_window_t parent, xcb_visualid_t visual, xcb_colormap_t colormap, Shown from,
               Shown to, std::chrono::milliseconds duration, std::function<void()> done);
    // Takes the fade's window and pixmap away; `done` is not run when it was
    // not yet. Does nothing when no fade is there.
    void stop();
    // Whether a fade's window is there (under way, or done and not stopped).
    bool active() const { return window_ != XCB_WINDOW_NONE; }

    // The time between two frames: 25 a second, what the eye takes for
    // smooth in a slow change, at half the server's work of 40 (bench/fade_cost).
    static constexpr std::chrono::milliseconds FrameTime{40};

  private:
    // Blends the frame for the share `t` (0 to 1) of the next picture.
    void draw(double t);
    void frame();

    xcb_connection_t* c_;
    std::uint8_t depth_;
    xcb_render_pictformat_t format_ = 0;
    // The fade's window, its background pixmap and the pictures over them.
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_pixmap_t buffer_ = XCB_PIXMAP_NONE;
    xcb_render_picture_t target_ = 0, from_ = 0, to_ = 0;
    QRect area_;
    Shown fromShown_, toShown_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds duration_{0};
    std::function<void()> done_;
    QTimer frames_;
};

}  // namespace platform
