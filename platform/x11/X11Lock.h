// Holds an X display for a screen lock.
//
// While engaged, the keyboard and the pointer stay grabbed on the root
// window, every X screen is covered by black windows of the lock's own, and
// the windows handed to hold() stay above the covers: mapped, in place, in
// their order, and made again when another client destroys them. Where the
// server has the Composite extension, the held windows and a cover live in
// its overlay window, which stands above every other client's window,
// override-redirect ones included, and which the lock keeps mapped, in
// place, whole and on top; a second cover under it, among the root window's
// children and above all of them, hides the desktop whenever another client
// takes the overlay away for a moment. Without the extension the held
// windows are children of the root window too, above that cover, raised
// again as soon as another window comes above them; that window is put out
// of sight until the lock ends.
//
// Nothing another client makes inside, or reparents into, a window of the
// lock or an overlay after the lock began stays: it is destroyed as soon as
// the server tells of it. The controls of a held window that have windows
// of their own (the prompt) are kept as Qt has them too. What another
// client draws into the lock's windows is painted again as the DAMAGE
// extension tells of it: by the X server where it paints them by itself (a
// background, such as a picture's), by Qt where Qt does; this client's own
// drawing is told apart (OwnDrawing.h).
//
// Every input device is held through XInput2 as well, and the owner's keys
// are read with the keymap of the moment the lock began (LockInput.h).
//
// It answers X events (unmaps, moves, restacking, destruction, reparenting,
// shape changes, windows made, drawing, lost grabs, a root window that
// changes size); nothing is polled. The one timer runs only while a grab is
// not held, to ask for it again.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LockInput.h"
#include "ScreenLock.h"

class QWindow;

namespace platform {

class X11Lock : public QObject, public QAbstractNativeEventFilter, public ScreenLock {
    Q_OBJECT
  public:
    X11Lock();
    ~X11Lock() override;

    // Takes the keyboard and pointer grabs, asking again every 100 ms for up
    // to `patience`, then covers the screens. Gives nullopt when both grabs
    // are held, and also away from X, where there is nothing to hold; else
    // InputTaken, with nothing covered or grabbed.
    std::optional<LockFailure> engage(std::chrono::milliseconds patience) override;
    // As engage, but covers the screens at once whether or not the grabs can
    // be had yet, and keeps asking for them until they are.
    void engageRegardless();
    void cover() override { engageRegardless(); }
    // Gives the grabs back and takes the covers away; held windows become
    // ordinary top-level windows again.
    void release() override;
    bool engaged() const override { return engaged_; }
    // Both grabs are held now (true away from X).
    bool grabsHeld() const;

    // Keeps `window`, a top-level widget, at `geometry` (logical pixels in
    // root coordinates) above the covers and above every window held before
    // it. Its owner shows and hides it; while it is shown it stays mapped.
    // Holding a window held already moves it to `geometry`.
    void hold(QWidget* window, const QRect& geometry);
    void letGo(QWidget* window) override;
    // A monitor's window and a message box alike are held, each above
    // those held before it.
    void showOnMonitor(QWidget* window, const QRect& geometry) override { hold(window, geometry); }
    void holdAbove(QWidget* window, const QRect& geometry) override { hold(window, geometry); }

    // Unmaps, moves, destroys and windows made inside answered so far (for
    // tests and logs).
    int repairs() const { return repairs_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Held {
        QPointer<QWidget> window;
        QRect geometry;
    };
    struct Cover {
        int screen;
        xcb_window_t root;
        xcb_window_t overlay = XCB_WINDOW_NONE;
        // The cover in the overlay, under the held windows (none without
        // Composite).
        xcb_window_t window = XCB_WINDOW_NONE;
        // The cover among the root window's children, above every other.
        xcb_window_t base = XCB_WINDOW_NONE;
        // Without an overlay: where another client's windows that came
        // above the lock wait, out of sight, for the lock's end. Never
        // mapped.
        xcb_window_t aside = XCB_WINDOW_NONE;
        // Another client's windows that were in the overlay when it was
        // had: aside until the lock's end, then back in the overlay.
        std::vector<xcb_window_t> outOfOverlay{};
        // What this client listened for on the root window before.
        std::uint32_t rootMask = 0;
    };
    // A window of the lock's own (a cover, a held window, or a window of
    // this client inside one) that tells of the windows made in it.
    struct Watched {
        // Qt paints it, and is told to again when another client draws
        // into it; else the server paints its background by itself, and
        // is told to.
        bool qt = false;
        // The lock, not its owner, listens for its children.
        bool addedChildren = false;
        std::uint32_t damage = 0;
        // The last request that painted it again.
        std::uint32_t painted = 0;
    };

    bool tryGrabs();
    void askForGrabs();
    void scheduleRepair();
    // Watches the windows of this client's made in the lock's since, once
    // the events of the moment are in.
    void scheduleWatch();
    void repair();
    void repairOverlay(Cover& cover);
    void repairCover(const Cover& cover, xcb_window_t& window, xcb_window_t parent);
    void repairHeld(Held& held, bool rebuilt);
    // The native windows of a held window's controls, as Qt has them.
    void repairInside(const Held& held);
    // Puts `id` back into `parent`, at `wanted` (or within a pixel of it,
    // with `nearEnough`), mapped.
    void putBack(xcb_window_t id, xcb_window_t parent, const QRect& wanted, bool nearEnough);
    bool alive(QWidget* window) const;
    void unshape();
    void refocus();
    // Puts `order`, windows of `parent`, at the top of its stack, in that
    // order, when another client's mapped window is above any of them.
    void restack(xcb_window_t parent, const std::vector<xcb_window_t>& order);
    // The lock's windows among the root window's children, bottom first.
    std::vector<xcb_window_t> atRoot(const Cover& cover) const;
    // Raises them at once, without asking the server anything first.
    void raiseAtRoot(const Cover& cover);
    // Another client's windows that came above the lock's at the root are
    // put aside; given back when the lock ends.
    void putAside();
    void giveBack(const Cover& cover);
    // Puts `window` inside the cover's window that is never mapped, at
    // (x, y).
    void setAside(Cover& cover, xcb_window_t window, int16_t x, int16_t y);
    // Another client's windows in the overlay are put aside.
    void clearOverlay(Cover& cover);
    void makeCover(const Cover& cover, xcb_window_t& window, xcb_window_t parent);
    void watchRoot(Cover& cover, bool grabWindow);
    QWindow* parentFor() const;
    bool isOurs(xcb_window_t window) const;
    // The control of a held window (a child widget of its) whose native
    // window `window` is; null for any other.
    QWidget* controlOf(xcb_window_t window) const;
    // Made by this client: the server hands each client ids of its own.
    bool madeHere(xcb_window_t window) const;
    const Cover* coverOfRoot(xcb_window_t root) const;
    const Cover* coverOfOverlay(xcb_window_t overlay) const;
    // Tells of what is made inside `window`, and of what is drawn into it,
    // and of the same inside each window of this client's in it; destroys
    // another client's windows in it.
    void watch(xcb_window_t window);
    void watchNew();
    void stopWatching();
    bool isQtWindow(xcb_window_t window) const;
    void removeIntruder(xcb_window_t window);
    void paintAgain(xcb_window_t window, Watched& watched);
    void paintAgainByQt(xcb_window_t window);
    // Answers what the server tells of a child (made, mapped, moved...) of
    // a window of the lock's, of a root window or of an overlay; true when
    // Qt is not to see it.
    bool answerChildEvent(uint8_t type, xcb_generic_event_t* event);
    // Answers drawing into a window of the lock's (DAMAGE): another client's
    // is painted over. True when Qt is not to see it.
    bool answerDamage(xcb_generic_event_t* event);
    void redirectInput(xcb_generic_event_t* event) const;
    QWidget* keyTarget() const;
    QWidget* pointerTarget() const;

    xcb_connection_t* c_ = nullptr;
    // Every input device held, and the keys read with the keymap of the
    // lock's start.
    LockInput input_;
    bool engaged_ = false;
    bool repairPending_ = false;
    bool watchPending_ = false;
    // An event of Qt's painting is being delivered inside a stretch of
    // this client's own drawing.
    bool redelivering_ = false;
    bool reshape_ = false;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    bool composite_ = false;
    uint8_t shapeEvent_ = 0;
    uint8_t damageEvent_ = 0;
    // Qt listened for the root window's children itself.
    bool qtWatchesRootChildren_ = false;
    std::uint32_t idBase_ = 0;
    std::uint32_t idMask_ = 0;
    xcb_cursor_t blank_ = XCB_NONE;
    int repairs_ = 0;
    std::vector<Cover> covers_;
    std::vector<Held> held_;
    std::unordered_map<xcb_window_t, Watched> watched_;
    std::vector<xcb_window_t> toWatch_;
    // Another client's windows that came above the lock's at the root
    // window of a screen without an overlay.
    std::vector<std::pair<int, xcb_window_t>> toPutAside_;
    std::unique_ptr<QWindow> overlayWindow_;
    xcb_window_t overlayWrapped_ = XCB_WINDOW_NONE;
    xcb_window_t focused_ = XCB_WINDOW_NONE;
    QTimer regrab_;
};

}  // namespace platform
