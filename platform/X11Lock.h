// Holds an X display for a screen lock.
//
// While engaged, the keyboard and the pointer stay grabbed on the root
// window, every X screen is covered by a black window of the lock's own, and
// the windows handed to hold() stay above the covers: mapped, in place, in
// their order, and made again when another client destroys them. Where the
// server has the Composite extension, all of them live in its overlay
// window, which stands above every other client's window, override-redirect
// ones included; elsewhere they are children of the root window and are
// raised again whenever another window comes above them.
//
// It answers X events (unmaps, moves, restacking, destruction, reparenting,
// shape changes, lost grabs, a root window that changes size); nothing is
// polled. The one timer runs only while a grab is not held, to ask for it
// again.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

class QWindow;

namespace platform {

class X11Lock : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    X11Lock();
    ~X11Lock() override;

    // Takes the keyboard and pointer grabs, asking again every 100 ms for up
    // to `patience`, then covers the screens. Gives true when both grabs are
    // held, and also away from X, where there is nothing to hold. On false
    // the lock stays engaged and keeps asking; the caller may release it.
    bool engage(std::chrono::milliseconds patience);
    // As engage, but covers the screens at once whether or not the grabs can
    // be had yet, and keeps asking for them until they are.
    void engageRegardless();
    // Gives the grabs back and takes the covers away; held windows become
    // ordinary top-level windows again.
    void release();
    bool engaged() const { return engaged_; }
    // Both grabs are held now (true away from X).
    bool grabsHeld() const;

    // Keeps `window`, a top-level widget, at `geometry` (logical pixels in
    // root coordinates) above the covers and above every window held before
    // it. Its owner shows and hides it; while it is shown it stays mapped.
    // Holding a window held already moves it to `geometry`.
    void hold(QWidget* window, const QRect& geometry);
    void letGo(QWidget* window);

    // Unmaps, moves and destroys answered so far (for tests and logs).
    int repairs() const { return repairs_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Held {
        QPointer<QWidget> window;
        QRect geometry;
    };
    struct Cover {
        int screen;
        xcb_window_t root;
        xcb_window_t overlay = XCB_WINDOW_NONE;
        xcb_window_t window = XCB_WINDOW_NONE;
    };

    bool tryGrabs();
    void askForGrabs();
    void scheduleRepair();
    void repair();
    void repairOverlay(Cover& cover);
    void repairCover(Cover& cover);
    void repairHeld(Held& held, bool rebuilt);
    bool alive(QWidget* window) const;
    void unshape();
    void refocus();
    void restack(const Cover& cover);
    void makeCover(Cover& cover);
    void watchRoot(xcb_window_t root, bool children);
    QWindow* parentFor() const;
    bool isOurs(xcb_window_t window) const;
    void redirectInput(xcb_generic_event_t* event) const;
    QWidget* keyTarget() const;
    QWidget* pointerTarget() const;

    xcb_connection_t* c_ = nullptr;
    bool engaged_ = false;
    bool repairPending_ = false;
    bool reshape_ = false;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    bool composite_ = false;
    uint8_t shapeEvent_ = 0;
    xcb_cursor_t blank_ = XCB_NONE;
    int repairs_ = 0;
    std::vector<Cover> covers_;
    std::vector<Held> held_;
    std::unique_ptr<QWindow> overlayWindow_;
    xcb_window_t overlayWrapped_ = XCB_WINDOW_NONE;
    xcb_window_t focused_ = XCB_WINDOW_NONE;
    QTimer regrab_;
};

}  // namespace platform
