// A Qt window's pictures drawn by the X server instead of by Qt: a black
// window inside it, under its native children, holds the picture as the
// background of a window of its own. The picture goes to the server
// straight from the memfd it was decoded into where it lies in one
// (SharedPixels), so this process neither reads the pixels nor paints them
// into a backing store of the window's size. The server repaints it
// whenever it is uncovered, without waking this process.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace platform {

class ServerFade;

class ServerCanvas : public QObject, private QAbstractNativeEventFilter {
  public:
    // For the top-level Qt window `window`, which must outlive it. `draw`
    // hands the server what the window shows (through show or clear): once
    // the event loop runs again after update(), and whenever the window is
    // resized or gets a new X window.
    ServerCanvas(QWidget* window, std::function<void()> draw);
    ~ServerCanvas() override;
    ServerCanvas(const ServerCanvas&) = delete;
    ServerCanvas& operator=(const ServerCanvas&) = delete;

    // Whether the X server can do the drawing: Qt's X11 platform, and a
    // root visual of 24-bit colour at 32 bits a pixel in this machine's
    // byte order, which a QImage's RGB32 pixels are.
    bool available() const { return depth_ != 0; }
    // Whether the canvas is in the window's X window as it is now.
    bool attached() const;

    // Shows the `part` of `image` (its own pixels; RGB32, or ARGB32
    // premultiplied, which over black is its colour channels) with the
    // part's top left at `at`, in the window's device pixels, in place of
    // what was shown. The rest of the window is black. Needs the window's X
    // window; does nothing before it is made.
    void show(const QImage& image, QRect part, QPoint at);
    // Only black.
    void clear();
    // From now on each picture shown fades in over the one before (over
    // black for the first) for `time`, drawn by the server frame by frame
    // (ServerFade); 0, and a server without RENDER, cut. The same picture
    // shown again, and a picture shown while one fades in, cut.
    void setFade(std::chrono::milliseconds time);
    // Asks for `draw`, once for however many asks come before the event
    // loop runs: what changes twice in one go (black, then the picture)
    // changes the screen once.
    void update();

  private:
    // Follows the window: it was resized, or its X window was made (again),
    // and the canvas moves into it before anything is painted there.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The canvas fills the window as it is now.
    void follow();
    // Puts back what another client unmapped, moved or took away of the
    // canvas's windows, as soon as the server says so.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    // Makes the canvas in the window's X window, when it has one and the
    // canvas is not there yet; false when it cannot be.
    bool attach();
    void place();
    // Where the canvas goes: all of the window.
    QRect canvasRect() const;
    // The canvas and its pictures anew, after another client took them.
    void remake();
    // Makes windows for the screen whose root is `root` from now on.
    bool useScreenOf(xcb_window_t root);
    // A window that shows a pixmap of its own as its background, and how
    // large the pixmap is.
    struct Slot {
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
        QSize size;
    };
    // Makes the slot's window in the canvas, its pixmap its background.
    void makeWindow(Slot& slot);
    // A pixmap of at least `size` for the slot, the one it has when that
    // is large enough: pictures of a screen's size take no new server
    // memory each.
    void makeRoom(Slot& slot, QSize size);
    // Shows the front slot's pixmap at `shown_`, over the other, which then
    // goes.
    void present();
    // The fade under way ends on the picture it fades in.
    void finishFade();
    bool shareRows(const QImage& image, QRect part, xcb_pixmap_t pixmap);
    void sendRows(const QImage& image, QRect part, xcb_pixmap_t pixmap);

    QWidget* window_;
    std::function<void()> draw_;
    bool drawPending_ = false;
    xcb_connection_t* c_ = nullptr;
    std::uint8_t depth_ = 0;
    // Pixmaps and the GC are made for this root: a window of the form's
    // may go, they stay.
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_visualid_t visual_ = 0;
    xcb_colormap_t colormap_ = 0;
    std::uint32_t black_ = 0;
    bool shmFd_ = false;
    bool shmFdChecked_ = false;
    // The X window the canvas lives in, and the canvas's own window.
    xcb_window_t parent_ = XCB_WINDOW_NONE;
    xcb_window_t canvas_ = XCB_WINDOW_NONE;
    xcb_gcontext_t gc_ = 0;
    // Two, by turns: the next picture is put into the one behind, which
    // then comes over the other; no moment shows half of each.
    Slot slots_[2];
    int front_ = 0;
    // Whether the front slot shows a picture, and where in the canvas; which
    // picture (its pixels' cache key) and which part of it.
    bool showing_ = false;
    QRect shown_;
    qint64 shownKey_ = 0;
    QRect shownPart_;
    std::chrono::milliseconds fadeTime_{0};
    std::unique_ptr<ServerFade> fade_;
};

}  // namespace platform
