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
#include <QPoint>
#include <QRect>
#include <cstdint>

class QWidget;

namespace platform {

class ServerCanvas : private QAbstractNativeEventFilter {
  public:
    // For the top-level Qt window `window`, which must outlive it.
    explicit ServerCanvas(QWidget* window);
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
    // Follows the window after it was resized or its X window was made
    // again: the canvas fills it and shows what it showed.
    void follow();

    // How many pictures went to the server through shared memory, and how
    // many were sent over the connection (for tests).
    int sharedUploads() const { return sharedUploads_; }
    int sentUploads() const { return sentUploads_; }

  private:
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
    // Shows `pixmap` at `where` in the canvas.
    void present(xcb_pixmap_t pixmap, QRect where);
    bool shareRows(const QImage& image, QRect part, xcb_pixmap_t pixmap);
    void sendRows(const QImage& image, QRect part, xcb_pixmap_t pixmap);

    QWidget* window_;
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
    // The X window the canvas lives in, and the canvas's own windows.
    xcb_window_t parent_ = XCB_WINDOW_NONE;
    xcb_window_t canvas_ = XCB_WINDOW_NONE;
    // Two, by turns: the next picture comes over the last before it goes.
    xcb_window_t pictures_[2] = {XCB_WINDOW_NONE, XCB_WINDOW_NONE};
    int front_ = 0;
    xcb_gcontext_t gc_ = 0;
    // The picture shown: kept so a canvas made again shows it at once.
    xcb_pixmap_t pixmap_ = XCB_PIXMAP_NONE;
    QRect shown_;
    int sharedUploads_ = 0;
    int sentUploads_ = 0;
};

}  // namespace platform
