// The saver's screens on a Wayland compositor, on a connection of its own
// (raw libwayland-client), driven from Qt's event loop.
//
// Locked (lock()), the compositor itself holds the session through
// ext-session-lock-v1: it gives every output a surface of the lock's and
// shows nothing else, sends every key and pointer event to those surfaces
// alone, and keeps the session locked, whatever happens to this process,
// until the lock says the password was right (release()). Without a password
// (cover()) each output gets a full-screen xdg-shell window instead, on any
// compositor, and the outputs are kept on while it runs where the compositor
// offers idle inhibition.
//
// Every output gets a surface, black at once and answered at every
// configure with a buffer of the size it asks for; an output added later
// gets one as it comes, one removed loses its own. The output the
// compositor lists first is the primary: it shows the picture at the place
// the form gives (showPicture, in its device pixels), the others the same
// picture fitted to them and centred, scaled by the compositor. Above the
// primary's picture, where the form puts them, the form's controls (the
// prompt, a caption), and above those a message box held: each a Qt widget
// drawn into a buffer of its own whenever Qt paints it.
//
// A picture goes to the compositor from the memfd it was decoded into,
// copied by the kernel into one of the lock's own, which the compositor
// maps: this process maps no picture page of its own to show it (the
// decoder's memfd is sealed against writing, and some compositors map every
// buffer's memory writable).
//
// Keys come with the compositor's keymap (libxkbcommon) and go to the
// focused widget as Qt's own key events; the pointer's moves and clicks go
// to the widget under it, at its place on the primary (on another output,
// to the form). The compositor is trusted: what the lock guards is its own
// surfaces' state and its connection. A connection lost ends the saver at
// once, non-zero (a compositor that locked keeps the session locked).
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScreenLock.h"

class QSocketNotifier;
class QWidget;

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

// Whether WAYLAND_DISPLAY names a compositor: a Wayland session, also when
// DISPLAY names its XWayland server.
bool waylandDisplayNamed();

// The desktops whose compositors lock a session (ext-session-lock-v1), for
// messages that say where the lock works.
extern const char* const WaylandLockingDesktops;

class WaylandLock : public QObject, public ScreenLock {
    Q_OBJECT
  public:
    WaylandLock();
    ~WaylandLock() override;
    WaylandLock(const WaylandLock&) = delete;
    WaylandLock& operator=(const WaylandLock&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names and learns what it
    // offers and its outputs. False, with why in `why`, when it cannot.
    bool connect(std::string& why);
    // Whether the compositor locks sessions (ext-session-lock-v1).
    bool offersLock() const { return lockManager_ != nullptr; }
    // The primary output (the first listed): its size in logical pixels
    // and its device pixels per logical pixel, as the compositor gives
    // them; empty before connect or with no output.
    QSize primarySize() const;
    double primaryScale() const;
    // How many outputs there are, and how many have a surface of the
    // lock's showing (configured and answered).
    int outputCount() const { return static_cast<int>(outputs_.size()); }
    int coveredCount() const;

    // Asks the compositor to lock the session, with a surface for every
    // output, and waits up to `patience` for it to say it has (or that it
    // will not). NotOffered where the compositor cannot lock, Refused when
    // it will not; nullopt once it locked, and also when it has said
    // nothing yet: its refusal later ends the saver all the same (onEnd).
    std::optional<LockFailure> engage(std::chrono::milliseconds patience) override;
    // The show without a lock: a full-screen window on every output.
    void cover() override;
    // The password was right: the compositor unlocks, and has once this
    // returns. The show's windows go.
    void release() override;
    bool engaged() const override { return mode_ != Mode::None; }
    bool locked() const { return locked_; }
    // The first window given is the primary's, the form: its size is set to
    // `geometry`, and what Qt paints of its controls (the prompt, a
    // caption) shows above the picture where it puts them. The compositor
    // sends its keys and pointer to it. The others are not needed: each
    // output shows the primary's picture fitted to it.
    void showOnMonitor(QWidget* window, const QRect& geometry) override;
    // A message box, above everything on the primary where `geometry` puts
    // it (in the form's logical pixels), drawn by Qt into a surface of its
    // own whenever Qt paints it. While it shows, the keys go to it, and the
    // pointer's clicks to it alone, as to a modal box on X11.
    void holdAbove(QWidget* window, const QRect& geometry) override;
    // The form, or a box held, no longer shown by the lock.
    void letGo(QWidget* window) override;
    std::string explain(LockFailure failure) const override;
    void setPointerVisible(bool visible) override;

    // What the primary shows: the `part` of `image` (RGB32, or ARGB32
    // premultiplied) with its top left at `at`, in the primary's device
    // pixels; black around it. When that part of that picture (by its
    // cache key `key`) is shown already, it is only moved, and `image` may
    // be null. True when it shows afterwards: the compositor holds its own
    // copy, and the caller may let go of the pixels.
    bool showPicture(const QImage& image, qint64 key, QRect part, QPoint at);
    bool holds(qint64 key) const { return picture_ && picture_->key == key; }
    // Black only.
    void clearPicture();

    // The outputs as they are now, the primary first: each one's name (its
    // global's), its size in logical pixels and its scale.
    struct OutputInfo {
        std::uint32_t name = 0;
        QSize size;
        double scale = 1;
    };
    std::vector<OutputInfo> outputList() const;
    // A picture of the output's own (a show with a picture for each
    // monitor), in place of the primary's fitted to it, as showPicture
    // shows the primary's: the part of `image` at `at` in the output's
    // device pixels. From the first call on, the output named `output`
    // shows its own only, black while it has none (clearPictureOn). False
    // for an output there is not (any more), or a primary.
    bool showPictureOn(std::uint32_t output, const QImage& image, qint64 key, QRect part,
                       QPoint at);
    bool holdsOn(std::uint32_t output, qint64 key) const;
    void clearPictureOn(std::uint32_t output);
    // While hidden the outputs show black, and keep the picture to show
    // again once they are not.
    void setHidden(bool hidden);

    // The lock ended without the password: the compositor refused it or
    // ended it, or the connection is lost. Called with why; the saver ends
    // non-zero. Without it, the message goes to standard error and the
    // process ends with status 1.
    std::function<void(const std::string& why)> onEnd;
    // The primary output's size or scale changed, or another output is the
    // primary now.
    std::function<void()> onPrimaryChanged;

    // Protocol handlers (the listeners' trampolines call these).
    struct Output;
    struct Buffer;
    struct Control;
    void globalAdded(std::uint32_t name, const char* interface, std::uint32_t version);
    void globalRemoved(std::uint32_t name);
    void outputChanged(Output& output);
    void lockSurfaceConfigured(Output& output, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height);
    void toplevelConfigured(Output& output, std::int32_t width, std::int32_t height);
    void xdgSurfaceConfigured(Output& output, std::uint32_t serial);
    void fractionalScale(Output& output, std::uint32_t scale120);
    void lockedByCompositor();
    void finishedByCompositor();
    void seatCapabilities(std::uint32_t capabilities);
    void keymap(std::uint32_t format, int fd, std::uint32_t size);
    void key(std::uint32_t serial, std::uint32_t time, std::uint32_t key, std::uint32_t state);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
    void repeatInfo(std::int32_t rate, std::int32_t delay);
    void keyboardLeft();
    void pointerEntered(std::uint32_t serial, wl_surface* surface, double x, double y);
    void pointerLeft(wl_surface* surface);
    void pointerMoved(double x, double y);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void bufferReleased(wl_buffer* buffer);
    wl_display* display() const { return display_; }

  private:
    enum class Mode { None, Lock, Show };
    void addOutput(std::uint32_t name, std::uint32_t version);
    // Gives `output` its surface for the mode (a lock surface or a
    // full-screen window), black until its first picture.
    void cover(Output& output);
    void uncover(Output& output);
    // Its scale: the fractional one where the compositor gives one, else
    // the output's own.
    double scaleOf(const Output& output) const;
    // What `output` shows, for its size and scale as they are now.
    void paint(Output& output);
    void paintPicture(Output& output);
    // The form's visible controls, each drawn into a surface of its own
    // above the primary's picture.
    void paintControls(Output& output);
    void dropControls(Output& output);
    void paintControl(Control& control);
    // The form's device pixels per logical pixel, which the picture's and
    // the controls' places are in.
    double formRatio() const;
    Output* primary();
    const Output* primary() const;
    Output* outputOf(wl_surface* surface);
    // Reads what the compositor sent, answers it, and sends what waits.
    void readEvents();
    void flush();
    [[noreturn]] void lost();
    void end(const std::string& why);
    void startNotifier();
    // The controls drawn again, or taken away, once Qt has painted.
    void scheduleControls();
    void watchControls();
    void deliverKey(bool press, std::uint32_t sym, const QString& text, bool repeat);
    void deliverPointer(int type, std::uint32_t button);
    QWidget* pointerTarget(QPointF at) const;
    // The box held and showing, if any.
    QWidget* heldBox() const;
    void updateCursor();
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::shared_ptr<Buffer> makeBuffer(int fd, std::int32_t poolSize, std::int32_t offset,
                                       QSize size, std::int32_t stride, std::uint32_t format);
    std::shared_ptr<Buffer> blackBuffer(QSize size);
    struct Shown;
    // The part of `image` as a buffer the compositor maps, at `at`; null
    // when it cannot be made.
    std::unique_ptr<Shown> makeShown(const QImage& image, qint64 key, QRect part, QPoint at);
    Output* outputNamed(std::uint32_t name);
    const Output* outputNamed(std::uint32_t name) const;
    // Where `shown` goes on `output`: its own picture at its place, or the
    // primary's fitted to it.
    QRect placeOn(const Output& output, const Shown& shown, bool own) const;
    // A buffer of `size` device pixels that `draw` paints (premultiplied
    // ARGB32 in memory, shown as `format`); none where no memfd was made.
    std::shared_ptr<Buffer> drawnBuffer(QSize size, std::uint32_t format,
                                        const std::function<void(QImage&)>& draw);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    ext_session_lock_manager_v1* lockManager_ = nullptr;
    ext_session_lock_v1* lock_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager_ = nullptr;
    zwp_idle_inhibit_manager_v1* idleManager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    Mode mode_ = Mode::None;
    bool locked_ = false;
    bool finished_ = false;
    bool hidden_ = false;
    bool ending_ = false;
    // lock() waits for the compositor's answer.
    bool waiting_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;

    // The picture on the primary: its buffer (shared by every output's
    // picture surface), its key and size, and where it goes.
    struct Shown {
        std::shared_ptr<Buffer> buffer;
        qint64 key = 0;
        QRect part;
        QPoint at;
    };
    std::unique_ptr<Shown> picture_;

    QPointer<QWidget> form_;
    QPointer<QWidget> held_;
    bool controlsPending_ = false;
    std::string why_;

    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    QTimer repeat_;
    std::uint32_t repeatKey_ = 0;
    std::int32_t repeatRate_ = 25;
    std::int32_t repeatDelay_ = 600;

    wl_surface* pointerSurface_ = nullptr;
    std::uint32_t pointerSerial_ = 0;
    QPointF pointerAt_;
    Qt::MouseButtons buttons_;
    QPointer<QWidget> pressed_;
    bool pointerVisible_ = false;
    wl_surface* cursor_ = nullptr;
    std::shared_ptr<Buffer> cursorBuffer_;
};

}  // namespace platform
