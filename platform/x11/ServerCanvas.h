// A Qt window's pictures drawn by the X server instead of by Qt: a black
// window inside it, under its native children, holds the picture as the
// background of a window of its own, the picture's size, whose pixmap is
// the only copy of the picture the server keeps. The picture goes to the
// server straight from the memfd it was decoded into where it lies in one
// (SharedPixels), so this process neither reads the pixels nor paints them
// into a backing store of the window's size; once the server has its copy,
// the caller may let go of the memfd. The server repaints the picture
// whenever it is uncovered, without waking this process.
//
// The next picture goes onto the screen straight from its memfd, into the
// window, in one request (the server does each request of a client whole,
// so no moment shows half of each), and a few milliseconds later into the
// same pixmap, which the server paints it from again; the server holds the
// memfd until then, so the caller may let go of it at once. A new pixmap is
// made only for a picture larger than the one there either way. What is
// cleared lets go of the pixmap.
//
// A picture that fades in over the one before (setFade) goes into a second
// pixmap of its own size at once, and the memfd may go as well; the server
// blends the frames from the two (ServerFade) in a window over the picture's,
// and once the last is drawn the new pixmap becomes the picture's window's
// background and the one before goes. Only while a fade runs are there two;
// without fades (the default) there is never a second, nor a fade at all.
#pragma once

#include <xcb/shm.h>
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
#include <optional>

class QTimer;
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
    // premultiplied, which over black is its colour channels), whose QImage
    // cache key is `key`, with the part's top left at `at`, in the window's
    // device pixels, in place of what was shown. The rest of the window is
    // black. When that part of that picture is shown already, it is only
    // moved to `at`, and `image` may be null (its pixels let go of). Needs
    // the window's X window; does nothing before it is made. True when the
    // canvas shows the picture afterwards.
    bool show(const QImage& image, qint64 key, QRect part, QPoint at);
    bool show(const QImage& image, QRect part, QPoint at) {
        return show(image, image.cacheKey(), part, at);
    }
    // Whether the picture whose cache key is `key` is what it shows: the
    // server holds its own copy of it.
    bool holds(qint64 key) const { return showing_ && key == shownKey_; }
    // Only black; the picture's pixmap goes.
    void clear();
    // While `hidden`, the canvas is black, and keeps what it shows (the
    // server keeps its copy) to show again once it is not: what is shown
    // meanwhile shows then, without a fade.
    void setHidden(bool hidden);
    // From now on each picture shown fades in over the one before (over
    // black for the first) for `time`, drawn by the server frame by frame
    // (ServerFade); 0, and a server without RENDER, cut. The same picture
    // shown again, only moved, cuts; a picture shown while one fades in
    // ends that fade on its last frame first.
    void setFade(std::chrono::milliseconds time);
    // Asks for `draw`, once for however many asks come before the event
    // loop runs (or drawNow): what changes twice in one go (black, then the
    // picture) changes the screen once.
    void update();
    // Runs the `draw` asked for now, if one was asked for.
    void drawNow();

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
    // Makes the picture's window in the canvas, its pixmap its background.
    void makeWindow();
    // A pixmap of at least `size` for the picture, the one there is when
    // it is large enough.
    void makeRoom(QSize size);
    // A pixmap of `size` for a picture, in shared memory that only the
    // server maps where it can (MIT-SHM's shared pixmaps), else its own.
    xcb_pixmap_t newPixmap(QSize size);
    // Lets go of the pixmap; the picture's window shows black.
    void freePixmap();
    // The picture's window at `shown_`, mapped.
    void placePicture();
    // Shows the pixmap's picture at `shown_`.
    void present();
    // A picture the server has on the screen, and still to copy into the
    // pixmap, from the memfd it holds as `segment`.
    struct Copying {
        xcb_shm_seg_t segment;
        int width, height;  // the image's, in the memfd
        std::uint32_t offset;
        QRect part;
    };
    // Puts the part of `image` at the top left of `drawable`, straight from
    // its memfd, which the server holds as a segment until it is detached;
    // nothing where the server cannot read it there.
    std::optional<Copying> shareRows(const QImage& image, QRect part, xcb_drawable_t drawable);
    // A picture decoded for a tick to come, in the `length` bytes of the
    // memfd `fd` from `offset`: the server maps it now, a pixel of each
    // page read into a scratch pixmap, so that its put at the tick finds
    // every page there. The last one so mapped is held until it is shown or
    // another comes.
    void mapAhead(std::size_t length, int fd, std::uint64_t offset);
    void dropMappedAhead();
    void putShared(const Copying& copy, xcb_drawable_t drawable);
    // The picture into the pixmap, the memfd let go of by the server, and
    // the window painted from the pixmap from then on.
    void finishCopy();
    void useThePixmap();
    void sendRows(const QImage& image, QRect part, xcb_pixmap_t pixmap);
    // Starts a fade from what is shown to the part of `image` at `to`.
    // False where it cannot be drawn so, and nothing is changed.
    bool fadeIn(const QImage& image, QRect part, QRect to);
    // The fade under way, if any, ends on the picture it fades in, shown
    // by the picture's window where it goes.
    void finishFade();
    // The fade under way, if any, goes, nothing more shown of it.
    void dropFade();
    // The picture a fade fades in is the one shown, where it goes, without
    // a request to its windows.
    void takeIncoming();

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
    bool sharedPixmaps_ = false;
    struct MappedAhead {
        xcb_shm_seg_t segment;
        unsigned long device, inode;
        std::uint64_t offset;
        std::size_t length;
    };
    std::optional<MappedAhead> mappedAhead_;
    xcb_pixmap_t scratch_ = XCB_PIXMAP_NONE;
    std::uint16_t scratchRows_ = 0;
    bool sharedPixmapsChecked_ = false;
    // The X window the canvas lives in, and the canvas's own window.
    xcb_window_t parent_ = XCB_WINDOW_NONE;
    xcb_window_t canvas_ = XCB_WINDOW_NONE;
    xcb_gcontext_t gc_ = 0;
    // The window that shows the picture, and the pixmap that holds it at its
    // top left, its background.
    xcb_window_t picture_ = XCB_WINDOW_NONE;
    xcb_pixmap_t pixmap_ = XCB_PIXMAP_NONE;
    QSize pixmapSize_;
    // Whether a picture is shown, which (its cache key and part), and where
    // in the canvas.
    bool showing_ = false;
    qint64 shownKey_ = 0;
    QRect shownPart_;
    QRect shown_;
    // A few milliseconds after the picture is on the screen, it goes into
    // the pixmap.
    static constexpr int CopyDelay = 5;
    std::optional<Copying> copying_;
    // Whether something of the picture's window was uncovered while it was
    // being copied.
    bool exposedWhileCopying_ = false;
    // The request after which the picture's window has its pixmap for a
    // background (the low bits of its number, as events carry them).
    std::uint16_t backgroundSince_ = 0;
    std::unique_ptr<QTimer> copyLater_;
    bool hidden_ = false;
    std::chrono::milliseconds fadeTime_{0};
    // Made only once fades are asked for.
    std::unique_ptr<ServerFade> fade_;
    // While a fade runs: where the picture it fades in goes (the pixmap
    // holds it already).
    std::optional<QRect> fadingTo_;
};

}  // namespace platform
