// The next picture fading in over the one before, drawn by the X server
// with RENDER: a window of its own over both places, with no background of
// its own, so that it shows at first what was there, the picture before on
// black. Each frame blends the next picture into what the window shows, in
// place, by the share it gains since the frame before (and black, where
// the next does not cover, likewise), so that the frame shows each picture
// in its share; the last frame is the next picture alone. The picture
// before is needed nowhere but on the screen: the next may take its pixmap
// at once, and a fade holds no picture more than a cut. No pixmap of the
// frame's is made, and each frame is one pass over the pixels it changes;
// what another window uncovers of it meanwhile shows the fade's end there
// at once (repair). This process sends a few requests a frame, waits for
// no reply and reads no pixel; the frames come from a timer of the event
// loop, so input, the password prompt and the show's own timers are
// handled between them.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QObject>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class ServerFade : public QObject {
  public:
    // A picture as a window shows it: the pixmap's top left `at.size()` at
    // `at`, in the parent window's pixels.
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

    // Fades from the picture the screen shows at `from` (none where it is
    // empty) to `to` over `duration`, in a window made in `parent` over
    // what `from` and `to` cover (above the parent's other children), of
    // `visual` and `colormap`. `done` runs from the event
    // loop once the last frame is due, which is `to` alone: the window,
    // which shows the frame before it, is for the caller to stop() then,
    // uncovering `to` where the caller shows it. A fade under way is
    // stopped first.
    void start(xcb_window_t parent, xcb_visualid_t visual, xcb_colormap_t colormap, QRect from,
               Shown to, std::chrono::milliseconds duration, std::function<void()> done);
    // Takes the fade's window and pixmap away; `done` is not run when it was
    // not yet. Does nothing when no fade is there.
    void stop();
    // Whether a fade's window is there (under way, or done and not stopped).
    bool active() const { return window_ != XCB_WINDOW_NONE; }
    // The fade's window, to be told of what is uncovered of it.
    xcb_window_t window() const { return window_; }
    // Draws the part `exposed` (in the window's pixels) as the fade ends:
    // another window uncovered it, and the picture before is gone.
    void repair(QRect exposed);

    // The time between two frames: 25 a second at most, what the eye takes
    // for smooth in a quick change, and no more than MaxFrames in a fade:
    // each frame is a pass over every pixel of the picture, and a fade of
    // a second at 7 frames costs the show about what a cut and its
    // picture's decode (bench/fade_cost).
    static constexpr std::chrono::milliseconds FrameTime{40};
    static constexpr int MaxFrames = 7;

  private:
    // Blends the frame for the share `t` (0 to 1) of the next picture into
    // the one shown, whose share was `shown_`.
    void draw(double t);
    void frame();
    // Draws the part `part` of the picture `source` shown at `at` (in the
    // parent's pixels) into the window with `op`, in the share `share`.
    void blend(xcb_render_picture_t source, QRect at, QRect part, std::uint8_t op, double share);
    // Black over `parts` (in the parent's pixels) with `op`, in the share
    // `share`.
    void darken(const std::vector<QRect>& parts, std::uint8_t op, double share);

    xcb_connection_t* c_;
    std::uint8_t depth_;
    xcb_render_pictformat_t format_ = 0;
    // The fade's window and the pictures over it and the next picture's
    // pixmap.
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_render_picture_t target_ = 0, to_ = 0;
    // The next picture's share in what the window shows.
    double shown_ = 0;
    QRect area_;
    // Where the screen showed the picture before (empty for none), and the
    // next picture.
    QRect from_;
    Shown toShown_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds duration_{0};
    std::function<void()> done_;
    QTimer frames_;
};

}  // namespace platform
