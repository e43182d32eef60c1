/*
 * Puts black surfaces, a picture and the controls of a Qt form on the outputs of a Wayland
 * compositor, under a session lock or as full-screen windows, and turns the seat's input into Qt
 * events. connect binds the globals, engage or cover gives the outputs surfaces, the compositor's
 * configure events lead to paint, and release takes the surfaces down. The first entry of outputs_
 * is the primary, the one that carries the controls. The listeners hand events to the object's
 * methods, and startNotifier ties the connection to Qt's event loop. Protocol objects are raw
 * pointers destroyed by hand, except buffers, which are shared.
 */
#include "WaylandLock.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WaylandKeys.h"
#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "Secrets.h"
#include "SharedPixels.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

// An empty variable counts as unset. This tells only that a display is named; whether a compositor
// answers there is found out by connect.
bool waylandDisplayNamed() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0';
}

const char* const WaylandLockingDesktops = "sway, Hyprland, labwc, river, Wayfire, niri or COSMIC";

// Owns one wl_buffer and destroys it with the last shared pointer to it. That must happen before
// the display is disconnected, since destroying the proxy needs the connection.
struct WaylandLock::Buffer {
    wl_buffer* buffer = nullptr;
    QSize size;
    ~Buffer() {
        if (buffer != nullptr) wl_buffer_destroy(buffer);
    }
};

// A control of the form's (the prompt, a caption) on a surface of its own.
struct WaylandLock::Control {
    // Turns null by itself when Qt deletes the widget; paintControls then takes the surface down.
    QPointer<QWidget> widget;
    wl_surface* surface = nullptr;
    wl_subsurface* sub = nullptr;
    wp_viewport* viewport = nullptr;
    std::shared_ptr<Buffer> buffer;
};

// The address of an Output is the user data of its listeners, so it must stay put while its
// proxies live. outputs_ therefore holds pointers, and uncover resets the struct in place instead
// of making another.
struct WaylandLock::Output {
    WaylandLock* owner = nullptr;
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    // The version bound, at most 3; it decides how the wl_output is given back in globalRemoved.
    std::uint32_t version = 0;
    // As the output tells: its mode in device pixels and its whole scale.
    QSize mode;
    // Kept at 1 or more, since it is used as a divisor.
    std::int32_t scale = 1;
    // Its surface of the lock's: a lock surface, or a full-screen window.
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwp_idle_inhibitor_v1* inhibitor = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    // The fractional scale in 120ths, so 180 means 1.5; 0 means that none was told.
    std::uint32_t scale120 = 0;
    // Its size in logical pixels, as the compositor configured it.
    QSize size;
    // Waits here from the toplevel's configure until the xdg_surface configure that puts it to
    // use.
    QSize toplevelSize;
    // Until the first configure no buffer may be attached, so paint does nothing while this is
    // false.
    bool configured = false;
    std::shared_ptr<Buffer> black;
    // The picture, and on the primary the form's controls above it.
    wl_surface* picture = nullptr;
    wl_subsurface* pictureSub = nullptr;
    wp_viewport* pictureViewport = nullptr;
    std::vector<Control> controls;
    // With a picture for each monitor, its own (null: black), in place of
    // the primary's.
    bool ownPictures = false;
    std::unique_ptr<Shown> own;
};

namespace {

// Gives a sealed memory file of `size` zero bytes, which the caller must close, or -1. The size is
// set before the seals, as F_SEAL_GROW would refuse the ftruncate.
int memfdOf(std::size_t size) {
    // Without MFD_ALLOW_SEALING the file starts out closed to new seals, and those added below
    // would be refused.
    const int fd = memfd_create("kova-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return -1;
    }
    // Neither end can cut it short under the other's mapping.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

// The `length` bytes of `from` at `offset` copied by the kernel into a new
// memfd, which is never mapped here.
int copyOf(int from, std::uint64_t offset, std::size_t length) {
    const int fd = kernelCopyOf(from, offset, length, "kova-shown");
    // Neither end can cut it short under the other's mapping.
    if (fd >= 0) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

// Pixels of this process's own (not the decoder's) into a new memfd.
int writtenCopyOf(const uchar* bytes, std::size_t length) {
    // The file comes back already sealed. The seals hold only its size, so writing inside it still
    // works.
    const int fd = memfdOf(length);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < length) {
        // pwrite may stop short, so each turn goes on at `done`. A result of 0 counts as a
        // failure, which keeps the loop from spinning.
        const ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// A key's text overwritten where it lies, shared with the event that
// carried it: it may be a character of a password.
void wipeText(const QString& text) {
    // A string over static or foreign data has no buffer of its own and must not be written to.
    if (text.isEmpty() || !text.data_ptr().isMutable()) return;
    // constData with a cast, because data() would detach a shared string: the new copy would be
    // wiped and the old one left as it was.
    platform::wipe(const_cast<QChar*>(text.constData()),
                   static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

// At scale 1.5, 1920 device pixels give 1280. The result is at least 1, since a viewport refuses a
// size of 0: one pixel at scale 3 would round to that.
int logical(int devicePixels, double scale) {
    return std::max(1, static_cast<int>(std::lround(devicePixels / scale)));
}

// The listeners: each hands its event to the lock.
void registryGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    static_cast<WaylandLock*>(data)->globalAdded(name, interface, version);
}
void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandLock*>(data)->globalRemoved(name);
}
const wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

// Events without a use here still need a function, because libwayland aborts when an event meets a
// null listener entry.
void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t) {}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
    // An output may also list modes that it is not using.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    static_cast<WaylandLock::Output*>(data)->mode = QSize(width, height);
}
// Mode and scale come as separate events and are only stored; done closes the batch, so the output
// is painted once with both.
void outputDone(void* data, wl_output*) {
    auto* output = static_cast<WaylandLock::Output*>(data);
    output->owner->outputChanged(*output);
}
void outputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<WaylandLock::Output*>(data)->scale = std::max(1, factor);
}
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener{outputGeometry, outputMode,        outputDone,
                                        outputScale,    outputName,        outputDescription};

void lockLocked(void* data, ext_session_lock_v1*) {
    static_cast<WaylandLock*>(data)->lockedByCompositor();
}
void lockFinished(void* data, ext_session_lock_v1*) {
    static_cast<WaylandLock*>(data)->finishedByCompositor();
}
const ext_session_lock_v1_listener lockListener{lockLocked, lockFinished};

void lockSurfaceConfigure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height) {
    auto* output = static_cast<WaylandLock::Output*>(data);
    output->owner->lockSurfaceConfigured(*output, serial, width, height);
}
const ext_session_lock_surface_v1_listener lockSurfaceListener{lockSurfaceConfigure};

// The compositor may take a client that leaves a ping unanswered for one that hangs.
void wmPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener{wmPing};

void xdgSurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    auto* output = static_cast<WaylandLock::Output*>(data);
    output->owner->xdgSurfaceConfigured(*output, serial);
}
const xdg_surface_listener xdgSurfaceListener{xdgSurfaceConfigure};

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                       wl_array*) {
    auto* output = static_cast<WaylandLock::Output*>(data);
    output->owner->toplevelConfigured(*output, width, height);
}
// A request to close the show's window does not end it: only input does.
void toplevelClose(void*, xdg_toplevel*) {}
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener{toplevelConfigure, toplevelClose, toplevelBounds,
                                             toplevelCapabilities};

void preferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    auto* output = static_cast<WaylandLock::Output*>(data);
    output->owner->fractionalScale(*output, scale);
}
const wp_fractional_scale_v1_listener fractionalListener{preferredScale};

void bufferRelease(void* data, wl_buffer* buffer) {
    static_cast<WaylandLock*>(data)->bufferReleased(buffer);
}
const wl_buffer_listener bufferListener{bufferRelease};

void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<WaylandLock*>(data)->seatCapabilities(capabilities);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{seatCapabilities, seatName};

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    static_cast<WaylandLock*>(data)->keymap(format, fd, size);
}
// Keys held as the focus comes were pressed for another surface.
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    static_cast<WaylandLock*>(data)->keyboardLeft();
}
void keyboardKey(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t time,
                 std::uint32_t key, std::uint32_t state) {
    static_cast<WaylandLock*>(data)->key(serial, time, key, state);
}
void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    static_cast<WaylandLock*>(data)->modifiers(depressed, latched, locked, group);
}
void keyboardRepeat(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    static_cast<WaylandLock*>(data)->repeatInfo(rate, delay);
}
const wl_keyboard_listener keyboardListener{keyboardKeymap, keyboardEnter,     keyboardLeave,
                                            keyboardKey,    keyboardModifiers, keyboardRepeat};

void pointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                  wl_fixed_t x, wl_fixed_t y) {
    static_cast<WaylandLock*>(data)->pointerEntered(serial, surface, wl_fixed_to_double(x),
                                                    wl_fixed_to_double(y));
}
void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
    static_cast<WaylandLock*>(data)->pointerLeft(surface);
}
void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    static_cast<WaylandLock*>(data)->pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
    static_cast<WaylandLock*>(data)->pointerButton(button, state);
}
// Scrolling has no effect; this and the empty functions after it fill the listener's entries.
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener pointerListener{
    pointerEnter,      pointerLeave,    pointerMotion,       pointerButton,      pointerAxis,
    pointerFrame,      pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120};

}  // namespace

// key starts the timer with the repeat delay, and the first timeout changes the interval to that
// of the repeat rate.
WaylandLock::WaylandLock() {
    repeat_.setSingleShot(false);
    QObject::connect(&repeat_, &QTimer::timeout, this, [this] {
        if (xkbState_ == nullptr || repeatKey_ == 0) return;
        // A rate of 25 keys a second gives 1000 / 25 = 40 ms. The inner max prevents a division by
        // zero, the outer one an interval of 0 at rates above 1000.
        repeat_.setInterval(std::max(1, 1000 / std::max(1, repeatRate_)));
        char text[16] = {};
        // The text and keysym are looked up anew each time, so a Shift pressed while the key
        // repeats changes what is typed.
        xkb_state_key_get_utf8(xkbState_, repeatKey_, text, sizeof text);
        const QString typed = QString::fromUtf8(text);
        platform::wipe(text, sizeof text);
        deliverKey(true, xkb_state_key_get_one_sym(xkbState_, repeatKey_), typed, true);
        wipeText(typed);
    });
}

// Event sources go first, then surfaces and buffers, then the keyboard state, and the connection
// last, because destroying a proxy needs it. The session lock is not given up here; that is for
// release.
WaylandLock::~WaylandLock() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
    // The notifier watches the connection's descriptor, which the disconnect below closes.
    notifier_.reset();
    if (display_ == nullptr) return;
    for (auto& output : outputs_) uncover(*output);
    picture_.reset();
    cursorBuffer_.reset();
    if (cursor_ != nullptr) wl_surface_destroy(cursor_);
    if (xkbState_ != nullptr) xkb_state_unref(xkbState_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (xkb_ != nullptr) xkb_context_unref(xkb_);
    // The destroy requests above are only queued until they are flushed.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

// On failure `why` holds the message. When a later step fails, display_ stays set and the
// destructor closes it.
bool WaylandLock::connect(std::string& why) {
    // A null name makes libwayland take the display from the environment.
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        why = std::string("cannot reach the Wayland compositor ") + (name ? name : "") + ": " +
              std::strerror(errno);
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    // The listener must be in place before the first roundtrip, since globalAdded does the binding
    // while that roundtrip dispatches.
    wl_registry_add_listener(registry_, &registryListener, this);
    // The globals, then what each bound one tells of itself.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        why = "the Wayland compositor closed the connection";
        return false;
    }
    // Only these two are required. The other globals are optional, and the code that uses them
    // tests for null first.
    if (compositor_ == nullptr || shm_ == nullptr) {
        why = "the Wayland compositor offers no surfaces to draw on";
        return false;
    }
    return true;
}

void WaylandLock::globalAdded(std::uint32_t name, const char* interface, std::uint32_t version) {
    // A string_view compares the characters; comparing the two char pointers would compare
    // addresses.
    const std::string_view is(interface);
    // Binds the lower of the offered version and `most`: a seat offered at 9 is bound at 5. The
    // listener tables have entries for the events up to `most`, so raising it may need new ones.
    const auto bound = [&](const wl_interface* type, std::uint32_t most) {
        return wl_registry_bind(registry_, name, type, std::min(version, most));
    };
    if (is == wl_compositor_interface.name) {
        // Version 4 brings wl_surface_damage_buffer, which the painting uses.
        compositor_ = static_cast<wl_compositor*>(bound(&wl_compositor_interface, 4));
    } else if (is == wl_subcompositor_interface.name) {
        subcompositor_ = static_cast<wl_subcompositor*>(bound(&wl_subcompositor_interface, 1));
    } else if (is == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(bound(&wl_shm_interface, 1));
    } else if (is == wl_seat_interface.name && seat_ == nullptr) {
        // The first seat is the one used; others announced while it is there are passed over.
        seat_ = static_cast<wl_seat*>(bound(&wl_seat_interface, 5));
        // A removal names only this number, so it is kept to recognise the seat in globalRemoved.
        seatName_ = name;
        wl_seat_add_listener(seat_, &seatListener, this);
    } else if (is == wl_output_interface.name) {
        addOutput(name, version);
    } else if (is == ext_session_lock_manager_v1_interface.name) {
        lockManager_ = static_cast<ext_session_lock_manager_v1*>(
            bound(&ext_session_lock_manager_v1_interface, 1));
    } else if (is == xdg_wm_base_interface.name) {
        wmBase_ = static_cast<xdg_wm_base*>(bound(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wmBase_, &wmBaseListener, this);
    } else if (is == wp_viewporter_interface.name) {
        viewporter_ = static_cast<wp_viewporter*>(bound(&wp_viewporter_interface, 1));
    } else if (is == wp_fractional_scale_manager_v1_interface.name) {
        fractionalManager_ = static_cast<wp_fractional_scale_manager_v1*>(
            bound(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (is == zwp_idle_inhibit_manager_v1_interface.name) {
        idleManager_ = static_cast<zwp_idle_inhibit_manager_v1*>(
            bound(&zwp_idle_inhibit_manager_v1_interface, 1));
    }
}

void WaylandLock::addOutput(std::uint32_t name, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->owner = this;
    output->name = name;
    // Version 3 is the first with wl_output_release.
    output->version = std::min(version, 3u);
    output->output =
        static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface,
                                                 output->version));
    // The listener gets the bare pointer. It stays good after the push_back below, which moves the
    // unique_ptr but not the Output it points to.
    wl_output_add_listener(output->output, &outputListener, output.get());
    // Taken before the move, which leaves `output` null.
    Output& added = *output;
    outputs_.push_back(std::move(output));
    // Covered at once: black before the compositor shows anything of it.
    if (mode_ != Mode::None) {
        cover(added);
        flush();
    }
}

// Takes down the seat or the output with this registry number. A number that fits neither is
// ignored.
void WaylandLock::globalRemoved(std::uint32_t name) {
    if (name == seatName_ && seat_ != nullptr) {
        if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
        if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
        // Set to null so that a seat announced later is bound by globalAdded and gets its devices
        // from seatCapabilities.
        keyboard_ = nullptr;
        pointer_ = nullptr;
        wl_seat_destroy(seat_);
        seat_ = nullptr;
        pointerSurface_ = nullptr;
        // No release will come for a key that was held, so its repeat is stopped here.
        keyboardLeft();
        return;
    }
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                   [&](const auto& output) { return output->name == name; });
    if (gone == outputs_.end()) return;
    // Must be asked before the erase, after which begin() is another output.
    const bool wasPrimary = gone == outputs_.begin();
    uncover(**gone);
    // wl_output_release tells the compositor that the object is done with. Below version 3 there
    // is no such request, and only the proxy on this side is destroyed.
    if ((*gone)->version >= 3) {
        wl_output_release((*gone)->output);
    } else {
        wl_output_destroy((*gone)->output);
    }
    // erase keeps the order of the rest, so the output that was second becomes the primary.
    outputs_.erase(gone);
    if (wasPrimary && !outputs_.empty()) {
        // The next one is the primary now: the picture and the controls move.
        for (auto& output : outputs_) paint(*output);
        if (onPrimaryChanged) onPrimaryChanged();
    }
    flush();
}

// Does nothing before the first configure; the configure handlers paint the output once its size
// is known.
void WaylandLock::outputChanged(Output& output) {
    if (!output.configured) return;
    paint(output);
    if (&output == primary() && onPrimaryChanged) onPrimaryChanged();
}

// The output that has been there longest, or null when there is none. The pointer holds until that
// output is removed.
WaylandLock::Output* WaylandLock::primary() {
    return outputs_.empty() ? nullptr : outputs_.front().get();
}
const WaylandLock::Output* WaylandLock::primary() const {
    return outputs_.empty() ? nullptr : outputs_.front().get();
}

// Before the configure this is an estimate from the mode: 3840x2160 at scale 2 gives 1920x1080. It
// is empty when there is no output or its mode is not known yet.
QSize WaylandLock::primarySize() const {
    const Output* output = primary();
    if (output == nullptr) return {};
    if (output->configured) return output->size;
    if (output->mode.isEmpty()) return {};
    return output->mode / output->scale;
}

double WaylandLock::primaryScale() const {
    const Output* output = primary();
    return output ? scaleOf(*output) : 1.0;
}

double WaylandLock::scaleOf(const Output& output) const {
    // 180 / 120.0 = 1.5. Without a viewporter a surface can only be given a whole buffer scale, so
    // the output's own scale is used.
    if (output.scale120 != 0 && viewporter_ != nullptr) return output.scale120 / 120.0;
    return output.scale;
}

// Counts the outputs that are configured and have their black buffer; one still waiting for its
// configure is left out.
int WaylandLock::coveredCount() const {
    return static_cast<int>(std::count_if(outputs_.begin(), outputs_.end(), [](const auto& o) {
        return o->configured && o->black != nullptr;
    }));
}

// Makes the surface and gives it its role, but paints nothing: that waits for the compositor's
// configure. A second call for a covered output does nothing.
void WaylandLock::cover(Output& output) {
    if (output.surface != nullptr) return;
    output.surface = wl_compositor_create_surface(compositor_);
    if (viewporter_ != nullptr) output.viewport = wp_viewporter_get_viewport(viewporter_, output.surface);
    // The fractional scale is asked for only with a viewporter, as the viewport is what brings a
    // buffer of such a scale to its logical size.
    if (fractionalManager_ != nullptr && viewporter_ != nullptr) {
        output.fractional =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager_, output.surface);
        wp_fractional_scale_v1_add_listener(output.fractional, &fractionalListener, &output);
    }
    if (mode_ == Mode::Lock && lock_ != nullptr) {
        output.lockSurface =
            ext_session_lock_v1_get_lock_surface(lock_, output.surface, output.output);
        ext_session_lock_surface_v1_add_listener(output.lockSurface, &lockSurfaceListener, &output);
        // No commit here: the compositor sends a lock surface its configure unasked, and a commit
        // before the first ack is a protocol error.
        return;
    }
    if (mode_ == Mode::Show && wmBase_ != nullptr) {
        output.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, output.surface);
        xdg_surface_add_listener(output.xdgSurface, &xdgSurfaceListener, &output);
        output.toplevel = xdg_surface_get_toplevel(output.xdgSurface);
        xdg_toplevel_add_listener(output.toplevel, &toplevelListener, &output);
        xdg_toplevel_set_title(output.toplevel, "Kova");
        xdg_toplevel_set_app_id(output.toplevel, "kova");
        // Each output's window is made full-screen on that very output, not where the compositor
        // would choose.
        xdg_toplevel_set_fullscreen(output.toplevel, output.output);
        if (idleManager_ != nullptr)
            output.inhibitor =
                zwp_idle_inhibit_manager_v1_create_inhibitor(idleManager_, output.surface);
        // The first commit has no buffer: the compositor answers with the
        // size it wants.
        wl_surface_commit(output.surface);
    }
}

// Takes down the output's surfaces: subsurfaces first, then the role objects, then the surface
// they belong to. The wl_output itself stays, so cover can be called for it again.
void WaylandLock::uncover(Output& output) {
    dropControls(output);
    if (output.pictureViewport != nullptr) wp_viewport_destroy(output.pictureViewport);
    if (output.pictureSub != nullptr) wl_subsurface_destroy(output.pictureSub);
    if (output.picture != nullptr) wl_surface_destroy(output.picture);
    if (output.inhibitor != nullptr) zwp_idle_inhibitor_v1_destroy(output.inhibitor);
    if (output.toplevel != nullptr) xdg_toplevel_destroy(output.toplevel);
    if (output.xdgSurface != nullptr) xdg_surface_destroy(output.xdgSurface);
    if (output.lockSurface != nullptr) ext_session_lock_surface_v1_destroy(output.lockSurface);
    if (output.fractional != nullptr) wp_fractional_scale_v1_destroy(output.fractional);
    if (output.viewport != nullptr) wp_viewport_destroy(output.viewport);
    if (output.surface != nullptr) wl_surface_destroy(output.surface);
    // The pointer must not outlive the surface, because outputOf compares addresses and a new
    // surface could get the same one.
    if (pointerSurface_ != nullptr && pointerSurface_ == output.surface) pointerSurface_ = nullptr;
    const std::uint32_t name = output.name;
    wl_output* wl = output.output;
    const std::uint32_t version = output.version;
    const std::int32_t scale = output.scale;
    const QSize mode = output.mode;
    // Resets every field, which also drops the black buffer and the output's own picture. Only
    // what describes the wl_output rather than its surface is carried over. A field that must
    // survive has to be saved above and put back below.
    output = Output{};
    output.owner = this;
    output.name = name;
    output.output = wl;
    output.version = version;
    output.scale = scale;
    output.mode = mode;
}

void WaylandLock::lockSurfaceConfigured(Output& output, std::uint32_t serial, std::uint32_t width,
                                        std::uint32_t height) {
    // The ack has to come before the commit that paint makes, which answers this configure.
    ext_session_lock_surface_v1_ack_configure(output.lockSurface, serial);
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    const bool changed = size != output.size;
    // Stored before the callback below, so that primarySize gives the new size to whoever asks
    // from there.
    output.size = size;
    output.configured = true;
    // Every configure is answered with a buffer of its size.
    paint(output);
    if (changed && &output == primary() && onPrimaryChanged) onPrimaryChanged();
}

// Only remembers the size. xdg-shell ends a group of configure events with that of the
// xdg_surface, and xdgSurfaceConfigured applies it there.
void WaylandLock::toplevelConfigured(Output& output, std::int32_t width, std::int32_t height) {
    output.toplevelSize = QSize(width, height);
}

void WaylandLock::xdgSurfaceConfigured(Output& output, std::uint32_t serial) {
    xdg_surface_ack_configure(output.xdgSurface, serial);
    QSize size = output.toplevelSize;
    // No size asked for: the output's own.
    if (size.width() <= 0 || size.height() <= 0) {
        // A mode of 2560x1440 at scale 2 gives 1280x720; 640x480 serves while the mode is unknown.
        size = output.mode.isEmpty() ? QSize(640, 480) : output.mode / output.scale;
    }
    const bool changed = size != output.size;
    output.size = size;
    output.configured = true;
    paint(output);
    if (changed && &output == primary() && onPrimaryChanged) onPrimaryChanged();
}

// May come before the first configure. The scale is then only stored, and the first paint uses it,
// but for the primary the callback runs all the same.
void WaylandLock::fractionalScale(Output& output, std::uint32_t scale120) {
    if (output.scale120 == scale120) return;
    output.scale120 = scale120;
    if (output.configured) paint(output);
    if (&output == primary() && onPrimaryChanged) onPrimaryChanged();
}

// Takes over `fd` and closes it; the caller must not use it afterwards. `offset` is the byte where
// the first pixel lies in the pool, and `stride` the bytes from one row to the next.
std::shared_ptr<WaylandLock::Buffer> WaylandLock::makeBuffer(int fd, std::int32_t poolSize,
                                                             std::int32_t offset, QSize size,
                                                             std::int32_t stride,
                                                             std::uint32_t format) {
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, poolSize);
    auto buffer = std::make_shared<Buffer>();
    buffer->buffer =
        wl_shm_pool_create_buffer(pool, offset, size.width(), size.height(), stride, format);
    buffer->size = size;
    wl_buffer_add_listener(buffer->buffer, &bufferListener, this);
    // The buffer keeps the pool's memory; the compositor has its own mapping.
    wl_shm_pool_destroy(pool);
    // libwayland holds a duplicate of the descriptor until the request is sent, so it can be
    // closed before the flush.
    close(fd);
    return buffer;
}

std::shared_ptr<WaylandLock::Buffer> WaylandLock::blackBuffer(QSize size) {
    // A memfd of zeros is black XRGB8888, never mapped here.
    const auto bytes = static_cast<std::size_t>(size.width()) * size.height() * 4;
    // Pool sizes are signed 32-bit numbers. 1x1 takes 4 bytes, 3840x2160 takes 33,177,600.
    if (bytes > INT32_MAX) return nullptr;
    const int fd = memfdOf(bytes);
    if (fd < 0) return nullptr;
    return makeBuffer(fd, static_cast<std::int32_t>(bytes), 0, size, size.width() * 4,
                      WL_SHM_FORMAT_XRGB8888);
}

// Makes a buffer with pixels painted by `draw`, or null when the memory cannot be had. The image
// lies over the shared memory itself and is gone when `draw` returns, so `draw` must not keep it.
std::shared_ptr<WaylandLock::Buffer> WaylandLock::drawnBuffer(
    QSize size, std::uint32_t format, const std::function<void(QImage&)>& draw) {
    const std::int32_t stride = size.width() * 4;
    const auto bytes = static_cast<std::size_t>(stride) * size.height();
    const int fd = memfdOf(bytes);
    if (fd < 0) return nullptr;
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    {
        // The inner block ends the QImage before munmap takes its memory away. The premultiplied
        // format serves XRGB8888 too, where the compositor ignores the alpha byte.
        QImage image(static_cast<uchar*>(data), size.width(), size.height(), stride,
                     QImage::Format_ARGB32_Premultiplied);
        draw(image);
    }
    munmap(data, bytes);
    return makeBuffer(fd, static_cast<std::int32_t>(bytes), 0, size, stride, format);
}

// Brings the whole output up to date and commits its surface last. Subsurfaces are synchronised
// with their parent by default, so what the picture and the controls committed shows only with
// that last commit, all at once. Nothing is flushed here: the callers or the event handling do
// that.
void WaylandLock::paint(Output& output) {
    if (!output.configured || output.surface == nullptr) return;
    const double scale = scaleOf(output);
    // Black under everything: one pixel scaled by the compositor where it
    // can, else a buffer of the output's device pixels.
    if (output.viewport != nullptr) {
        // The single pixel is made once and kept; a change of size only alters the destination it
        // is stretched to.
        if (!output.black) output.black = blackBuffer(QSize(1, 1));
        wp_viewport_set_destination(output.viewport, output.size.width(), output.size.height());
    } else {
        // 1920x1080 logical at scale 2 needs a buffer of 3840x2160. It is made again only when
        // that size changes.
        const QSize device = output.size * output.scale;
        if (!output.black || output.black->size != device) output.black = blackBuffer(device);
        wl_surface_set_buffer_scale(output.surface, output.scale);
    }
    (void)scale;
    if (output.black) wl_surface_attach(output.surface, output.black->buffer, 0, 0);
    // Marks everything as changed; the compositor cuts the rectangle to the buffer.
    wl_surface_damage_buffer(output.surface, 0, 0, INT32_MAX, INT32_MAX);
    // The picture comes before the controls, since paintControls stacks them from output.picture
    // up.
    paintPicture(output);
    if (&output == primary()) {
        paintControls(output);
    } else {
        dropControls(output);
    }
    wl_surface_commit(output.surface);
}

// Shows, moves or hides the output's picture. The changes wait for the parent's commit, so this
// must be followed by one, as in paint.
void WaylandLock::paintPicture(Output& output) {
    // Its own picture, with a picture for each monitor; else the primary's.
    const bool own = output.ownPictures && &output != primary();
    const Shown* picture = own ? output.own.get() : picture_.get();
    const bool shows = picture != nullptr && picture->buffer && !hidden_ && subcompositor_ != nullptr;
    if (!shows) {
        if (output.picture != nullptr) {
            // Attaching no buffer unmaps the surface. The objects are kept, so the picture can
            // come back without being built again.
            wl_surface_attach(output.picture, nullptr, 0, 0);
            wl_surface_commit(output.picture);
        }
        return;
    }
    if (output.picture == nullptr) {
        output.picture = wl_compositor_create_surface(compositor_);
        output.pictureSub =
            wl_subcompositor_get_subsurface(subcompositor_, output.picture, output.surface);
        if (viewporter_ != nullptr)
            output.pictureViewport = wp_viewporter_get_viewport(viewporter_, output.picture);
        // Nothing of it takes input: the pointer is the lock surface's.
        wl_region* none = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(output.picture, none);
        wl_region_destroy(none);
        // The controls stay above it.
        for (const auto& control : output.controls)
            wl_subsurface_place_above(control.sub, output.picture);
    }
    const QRect at = placeOn(output, *picture, own);
    if (output.pictureViewport != nullptr) {
        wp_viewport_set_destination(output.pictureViewport, at.width(), at.height());
    }
    wl_subsurface_set_position(output.pictureSub, at.x(), at.y());
    // The output keeps no reference to this buffer: it lives in picture_ or output.own, and
    // showPicture and showPictureOn hold the old one until the new one is attached.
    wl_surface_attach(output.picture, picture->buffer->buffer, 0, 0);
    wl_surface_damage_buffer(output.picture, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(output.picture);
}

// Gives the place and size of the picture on the output in logical pixels. `own` says that
// shown.at is in this output's device pixels; for the primary it is in the form's.
QRect WaylandLock::placeOn(const Output& output, const Shown& shown, bool own) const {
    const QSize pixels = shown.part.size();
    QRect at;
    if (&output == primary() || own) {
        // Where the form, or the output's own monitor, put it, in its device
        // pixels.
        const double ratio = own ? scaleOf(output) : formRatio();
        // At ratio 2, a part of 800x600 pixels placed at (100, 50) comes to 400x300 at (50, 25).
        at = QRect(QPoint(static_cast<int>(std::lround(shown.at.x() / ratio)),
                          static_cast<int>(std::lround(shown.at.y() / ratio))),
                   QSize(logical(pixels.width(), ratio), logical(pixels.height(), ratio)));
    } else {
        // The size it has on the primary, in logical pixels, fitted to this
        // output (never enlarged) and centred; without a viewport, at its
        // own pixels.
        QSizeF size = QSizeF(pixels) / (output.pictureViewport != nullptr ? formRatio() : 1.0);
        if (output.pictureViewport != nullptr) {
            // A picture of 1600x900 on an output of 1280x1024: the least of 1, 0.8 and about 1.14
            // is 0.8, which gives 1280x720.
            const double fit = std::min({1.0, output.size.width() / size.width(),
                                         output.size.height() / size.height()});
            size *= fit;
        }
        const QSize fitted(std::max(1, static_cast<int>(std::lround(size.width()))),
                           std::max(1, static_cast<int>(std::lround(size.height()))));
        // In the same example the place is (0, (1024 - 720) / 2) = (0, 152).
        at = QRect(QPoint((output.size.width() - fitted.width()) / 2,
                          (output.size.height() - fitted.height()) / 2),
                   fitted);
    }
    return at;
}

// The ratio that Qt gives the form, as the controls are drawn and the picture is placed in the
// form's device pixels. It need not equal scaleOf for the primary, which stands in only while
// there is no form.
double WaylandLock::formRatio() const {
    if (form_) return form_->devicePixelRatioF();
    return primaryScale();
}

// The viewport and subsurface of each control go before the surface they belong to; the buffers go
// with the clear.
void WaylandLock::dropControls(Output& output) {
    for (auto& control : output.controls) {
        if (control.viewport != nullptr) wp_viewport_destroy(control.viewport);
        if (control.sub != nullptr) wl_subsurface_destroy(control.sub);
        if (control.surface != nullptr) wl_surface_destroy(control.surface);
    }
    output.controls.clear();
}

// Makes the control surfaces match the visible children of the form: it lists them, drops surfaces
// no longer wanted, adds missing ones, restacks and draws them all. The stacking and positions
// need a commit of the output's surface, which both callers make afterwards.
void WaylandLock::paintControls(Output& output) {
    std::vector<QWidget*> shown;
    if (form_ && subcompositor_ != nullptr) {
        for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Child windows are left out because they are not part of the form's own area, and
            // empty widgets because a buffer cannot have a size of 0.
            if (!child->isWindow() && child->isVisible() && !child->size().isEmpty())
                shown.push_back(child);
        }
    }
    // A box held goes above them all.
    if (QWidget* box = heldBox(); box != nullptr && subcompositor_ != nullptr) shown.push_back(box);
    // What Qt no longer shows goes; what it shows now comes, in its order,
    // above the picture.
    std::erase_if(output.controls, [&](Control& control) {
        // A null pointer means that Qt has deleted the widget, so its surface has to go.
        if (control.widget && std::find(shown.begin(), shown.end(), control.widget) != shown.end())
            return false;
        if (control.viewport != nullptr) wp_viewport_destroy(control.viewport);
        wl_subsurface_destroy(control.sub);
        wl_surface_destroy(control.surface);
        return true;
    });
    // Starts at the picture, or at null when there is none. Each control then goes above the one
    // before it, so the last in the list is on top.
    wl_surface* below = output.picture;
    for (QWidget* widget : shown) {
        auto control = std::find_if(output.controls.begin(), output.controls.end(),
                                    [&](const auto& c) { return c.widget == widget; });
        if (control == output.controls.end()) {
            Control made;
            made.widget = widget;
            made.surface = wl_compositor_create_surface(compositor_);
            made.sub = wl_subcompositor_get_subsurface(subcompositor_, made.surface, output.surface);
            if (viewporter_ != nullptr)
                made.viewport = wp_viewporter_get_viewport(viewporter_, made.surface);
            // The controls take no input of their own: a compositor may send
            // a lock's input to its lock surfaces alone (sway does), and the
            // lock surface is the form's, under them.
            wl_region* none = wl_compositor_create_region(compositor_);
            wl_surface_set_input_region(made.surface, none);
            wl_region_destroy(none);
            output.controls.push_back(std::move(made));
            // The push_back may have moved the vector's memory, so the iterator is taken anew.
            control = std::prev(output.controls.end());
        }
        if (below != nullptr) wl_subsurface_place_above(control->sub, below);
        below = control->surface;
        paintControl(*control);
    }
}

// Renders one widget into a new buffer and commits it to the control's surface. The widget must be
// alive, and unless it is a window of its own the form too, since its place is mapped to the form.
void WaylandLock::paintControl(Control& control) {
    // Drawn by Qt as it paints it on the form, at the form's device pixels.
    QWidget* widget = control.widget;
    const double ratio = formRatio();
    // A box held is a window of its own, placed on the form's screen.
    const QRect place = widget->isWindow()
                            ? widget->geometry()
                            : QRect(widget->mapTo(form_, QPoint(0, 0)), widget->size());
    // Rounded up so that the edge is not cut: 101 logical pixels at ratio 1.25 are 126.25, which
    // gives 127.
    const QSize device(std::max(1, static_cast<int>(std::ceil(place.width() * ratio))),
                       std::max(1, static_cast<int>(std::ceil(place.height() * ratio))));
    auto buffer = drawnBuffer(device, WL_SHM_FORMAT_XRGB8888, [&](QImage& image) {
        // With the ratio set, the widget paints in logical coordinates and Qt scales them to the
        // device pixels.
        image.setDevicePixelRatio(ratio);
        // Over the form's black, as on the form.
        image.fill(Qt::black);
        widget->render(&image, QPoint(), QRegion(),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    });
    // Without memory for a new buffer the control keeps showing what it showed before.
    if (!buffer) return;
    control.buffer = std::move(buffer);
    if (control.viewport != nullptr) {
        wp_viewport_set_destination(control.viewport, place.width(), place.height());
    } else {
        wl_surface_set_buffer_scale(control.surface, std::max(1, static_cast<int>(ratio)));
    }
    wl_subsurface_set_position(control.sub, place.x(), place.y());
    wl_surface_attach(control.surface, control.buffer->buffer, 0, 0);
    wl_surface_damage_buffer(control.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(control.surface);
}

// Nothing to do on a release: pixels are not changed once their buffer is sent, and a new drawing
// gets a new buffer, so there is no need to know when one is free.
void WaylandLock::bufferReleased(wl_buffer*) {}

// Asks for the lock and waits up to `patience` for the answer. No failure does not yet mean
// locked: when the time runs out unanswered, the request stands, nullopt is returned, and the
// answer comes later through the event loop.
std::optional<LockFailure> WaylandLock::engage(std::chrono::milliseconds patience) {
    if (lockManager_ == nullptr) return LockFailure::NotOffered;
    mode_ = Mode::Lock;
    lock_ = ext_session_lock_manager_v1_lock(lockManager_);
    ext_session_lock_v1_add_listener(lock_, &lockListener, this);
    // The surfaces are asked for without waiting for the answer, so the compositor can have them
    // ready when it locks.
    for (auto& output : outputs_) cover(*output);
    flush();
    // Its answer: locked, or finished for a lock it will not give.
    waiting_ = true;
    // The steady clock is not moved when the system's time is set.
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!locked_ && !finished_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // prepare_read succeeds only when no events are queued, so those are dispatched first.
        // After it succeeds, either read_events or cancel_read must follow.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) lost();
        }
        // The request must leave before the poll, or the compositor has nothing to answer.
        flush();
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // The rest of the time is worked out each turn: with 1200 ms of 3000 gone, it waits 1800
        // at most.
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0) lost();
        } else {
            // Reached on a timeout or an interrupted poll. The reading that was announced is
            // called off, and the loop's own tests decide whether to wait again.
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) lost();
    }
    waiting_ = false;
    if (finished_) {
        ext_session_lock_v1_destroy(lock_);
        lock_ = nullptr;
        for (auto& output : outputs_) uncover(*output);
        // Back to None, so that an output plugged in later is not covered.
        mode_ = Mode::None;
        flush();
        return LockFailure::Refused;
    }
    startNotifier();
    return std::nullopt;
}

// Gives the message for a failure of engage, which returns only the first two kinds; others get
// the general text from describe.
std::string WaylandLock::explain(LockFailure failure) const {
    switch (failure) {
        case LockFailure::NotOffered:
            return std::string("this Wayland compositor cannot lock the session (it offers no "
                               "ext-session-lock-v1); the lock works on ") +
                   WaylandLockingDesktops;
        case LockFailure::Refused:
            return "the Wayland compositor will not lock the session: another program may hold "
                   "the lock";
        case LockFailure::InputTaken:
            break;
    }
    return describe(failure);
}

void WaylandLock::cover() {
    // Without xdg-shell there is no window to show: nothing would show the
    // show, and no input would end it.
    if (wmBase_ == nullptr) {
        end("the Wayland compositor offers no windows (xdg-shell) to show the show in");
        return;
    }
    // Set before the outputs are covered, because cover(Output&) picks the surface's role by it,
    // and addOutput covers later outputs while it is not None.
    mode_ = Mode::Show;
    for (auto& output : outputs_) cover(*output);
    flush();
    startNotifier();
}

// Only a flag: it ends the wait in engage and tells release which request to use.
void WaylandLock::lockedByCompositor() { locked_ = true; }

// The compositor takes the lock back or refuses it. During engage the refusal goes to its caller;
// afterwards it ends through end, with a message that depends on whether the lock had been given.
void WaylandLock::finishedByCompositor() {
    finished_ = true;
    if (waiting_) return;
    end(locked_ ? "the Wayland compositor ended the lock"
                : "the Wayland compositor will not lock the session: another program may hold "
                  "the lock");
}

// Ends the lock or the show and takes the surfaces off the outputs. Without either it does
// nothing, so a second call does no harm.
void WaylandLock::release() {
    if (display_ == nullptr || mode_ == Mode::None) return;
    if (mode_ == Mode::Lock && lock_ != nullptr) {
        // The lock surfaces go with the session's lock.
        if (locked_) {
            // The protocol allows the unlock only after the locked event. Before it, the request
            // is dropped with a plain destroy.
            ext_session_lock_v1_unlock_and_destroy(lock_);
        } else {
            ext_session_lock_v1_destroy(lock_);
        }
        lock_ = nullptr;
    }
    for (auto& output : outputs_) uncover(*output);
    mode_ = Mode::None;
    locked_ = false;
    // A roundtrip rather than a flush: it returns once the compositor has handled the unlock, so a
    // program that exits right after this does not leave the session locked.
    wl_display_roundtrip(display_);
}

// Shows `part` of `image`, with `at` giving its place in the form's device pixels. `key` stands
// for the pixels: the same key and part only move the picture, so changed pixels need a new key.
// On false the picture shown before stays.
bool WaylandLock::showPicture(const QImage& image, qint64 key, QRect part, QPoint at) {
    if (display_ == nullptr || part.isEmpty()) return false;
    if (picture_ && picture_->key == key && picture_->part == part) {
        picture_->at = at;
    } else {
        auto shown = makeShown(image, key, part, at);
        if (!shown) return false;
        // The one before goes once every output shows this one.
        std::unique_ptr<Shown> before = std::move(picture_);
        picture_ = std::move(shown);
    }
    // Every output is painted, as those without pictures of their own show this one too.
    for (auto& output : outputs_) paint(*output);
    flush();
    return true;
}

// Copies the image into a buffer for the compositor, or gives null for a null image, a part that
// reaches outside it, another pixel format, too many bytes or no memory.
std::unique_ptr<WaylandLock::Shown> WaylandLock::makeShown(const QImage& image, qint64 key,
                                                           QRect part, QPoint at) {
    {
        if (image.isNull() || !QRect(QPoint(), image.size()).contains(part)) return nullptr;
        const std::uint32_t format = image.format() == QImage::Format_RGB32
                                         ? WL_SHM_FORMAT_XRGB8888
                                         : WL_SHM_FORMAT_ARGB8888;
        // Only these two formats are passed on as they are; others are refused, not converted.
        if (image.format() != QImage::Format_RGB32 &&
            image.format() != QImage::Format_ARGB32_Premultiplied)
            return nullptr;
        const auto stride = static_cast<std::size_t>(image.bytesPerLine());
        // All rows are copied, not just the part. The buffer's offset and stride then pick the
        // part out of them.
        const std::size_t length = stride * static_cast<std::size_t>(image.height());
        if (length > INT32_MAX) return nullptr;
        // The rows the compositor reads, from the decoder's memfd where
        // they lie in one, never read here.
        int fd = -1;
        if (const auto shared = sharedPixelsAt(image.constBits())) {
            fd = copyOf(shared->fd, shared->offset, length);
        } else {
            fd = writtenCopyOf(image.constBits(), length);
        }
        if (fd < 0) return nullptr;
        // With rows of 7680 bytes, a part at (100, 50) starts at 50 * 7680 + 100 * 4 = 384,400.
        const auto offset = static_cast<std::int32_t>(
            static_cast<std::size_t>(part.y()) * stride + static_cast<std::size_t>(part.x()) * 4);
        auto shown = std::make_unique<Shown>();
        shown->buffer = makeBuffer(fd, static_cast<std::int32_t>(length), offset, part.size(),
                                   static_cast<std::int32_t>(stride), format);
        shown->key = key;
        shown->part = part;
        shown->at = at;
        return shown;
    }
}

// `name` is the number the registry gave the output, the same that outputList hands out. Null when
// no such output is there, for instance after it was unplugged.
WaylandLock::Output* WaylandLock::outputNamed(std::uint32_t name) {
    for (auto& output : outputs_) {
        if (output->name == name) return output.get();
    }
    return nullptr;
}
const WaylandLock::Output* WaylandLock::outputNamed(std::uint32_t name) const {
    for (const auto& output : outputs_) {
        if (output->name == name) return output.get();
    }
    return nullptr;
}

// Lists the outputs with the primary first. The size of one not yet configured is worked out from
// its mode and scale, and is empty while the mode is unknown.
std::vector<WaylandLock::OutputInfo> WaylandLock::outputList() const {
    std::vector<OutputInfo> list;
    for (const auto& output : outputs_) {
        QSize size = output->size;
        if (!output->configured) size = output->mode.isEmpty() ? QSize() : output->mode / output->scale;
        list.push_back({output->name, size, scaleOf(*output)});
    }
    return list;
}

// Like showPicture, but for one output other than the primary, whose picture is set by
// showPicture. `at` is in this output's device pixels.
bool WaylandLock::showPictureOn(std::uint32_t name, const QImage& image, qint64 key, QRect part,
                                QPoint at) {
    Output* output = outputNamed(name);
    if (display_ == nullptr || output == nullptr || output == primary() || part.isEmpty())
        return false;
    // Set even if the picture cannot be made below, so from its next painting on this output no
    // longer shows the primary's.
    output->ownPictures = true;
    if (output->own && output->own->key == key && output->own->part == part) {
        output->own->at = at;
    } else {
        auto shown = makeShown(image, key, part, at);
        if (!shown) return false;
        // Kept to the end of the function, so the old buffer goes only after paint has attached
        // the new one.
        std::unique_ptr<Shown> before = std::move(output->own);
        output->own = std::move(shown);
    }
    paint(*output);
    flush();
    return true;
}

// Compares the key alone: the same picture with another part still counts as held.
bool WaylandLock::holdsOn(std::uint32_t name, qint64 key) const {
    const Output* output = outputNamed(name);
    return output != nullptr && output->own && output->own->key == key;
}

// Leaves the output black, not with the primary's picture, as ownPictures stays set until uncover
// resets it.
void WaylandLock::clearPictureOn(std::uint32_t name) {
    Output* output = outputNamed(name);
    if (output == nullptr || output == primary()) return;
    output->ownPictures = true;
    output->own.reset();
    paint(*output);
    flush();
}

// Takes away the shared picture only; those that outputs hold of their own stay.
void WaylandLock::clearPicture() {
    if (!picture_) return;
    picture_.reset();
    for (auto& output : outputs_) paint(*output);
    flush();
}

// Hides or shows the pictures on all outputs without letting go of them, so showing them again
// needs no new copy. The black and the controls are not affected.
void WaylandLock::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    for (auto& output : outputs_) paint(*output);
    flush();
}

// Takes `window` as the form. There is one at a time: another window is ignored until letGo gives
// up the first.
void WaylandLock::showOnMonitor(QWidget* window, const QRect& geometry) {
    if (form_ && form_ != window) return;
    window->setGeometry(geometry);
    // The same form again only gets its new geometry; its filters are already in place and see the
    // move or resize.
    if (form_ == window) return;
    form_ = window;
    watchControls();
    startNotifier();
}

void WaylandLock::holdAbove(QWidget* window, const QRect& geometry) {
    window->setGeometry(geometry);
    if (held_ != window) {
        // The box held before no longer causes redraws once its filter is gone.
        if (held_) held_->removeEventFilter(this);
        held_ = window;
        // Qt paints it as a window of its own: each time, it is drawn again.
        held_->installEventFilter(this);
    }
    scheduleControls();
    startNotifier();
}

// Null also when the box is hidden or empty; keys and clicks then go to the form again, though
// held_ still points to the box.
QWidget* WaylandLock::heldBox() const {
    return held_ && held_->isVisible() && !held_->size().isEmpty() ? held_.data() : nullptr;
}

// Gives up the held box or the form. Any other window is ignored.
void WaylandLock::letGo(QWidget* window) {
    if (window != nullptr && window == held_) {
        held_->removeEventFilter(this);
        held_ = nullptr;
        // The form has the keys again, as Qt gives them back on X11.
        if (form_) form_->activateWindow();
        scheduleControls();
        return;
    }
    if (window == nullptr || window != form_) return;
    form_->removeEventFilter(this);
    for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->removeEventFilter(this);
    form_ = nullptr;
    // The drawing then finds no form, and paintControls drops the surfaces of its controls.
    scheduleControls();
}

void WaylandLock::watchControls() {
    // Qt paints the controls on the form: each time it has, they are drawn
    // again for the compositor; and as one shows, hides, moves or changes.
    form_->installEventFilter(this);
    // Direct children are enough, since what lies inside them is rendered with them. Children
    // added later get their filter in eventFilter.
    for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    scheduleControls();
}

// Only listens: it returns false throughout, so Qt handles the event as usual.
bool WaylandLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == form_.data()) {
                auto* child = static_cast<QChildEvent*>(event)->child();
                // A layout or another plain object can be a child too, and has nothing to draw.
                if (child->isWidgetType()) child->installEventFilter(this);
            }
            scheduleControls();
            break;
        // Qt sends this to a window when parts of it need painting, so the filter on the form also
        // learns of changes inside its children.
        case QEvent::UpdateRequest:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::EnabledChange:
        case QEvent::ChildRemoved:
            scheduleControls();
            break;
        default:
            break;
    }
    return false;
}

// Gathers a burst of events into one drawing: ten events before Qt gets back to its loop set one
// timer. The drawing runs after Qt has handled those events, so it sees their result.
void WaylandLock::scheduleControls() {
    if (controlsPending_) return;
    controlsPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the painting, so that an event raised by the rendering can schedule
        // another run.
        controlsPending_ = false;
        Output* output = primary();
        if (output == nullptr || !output->configured || output->surface == nullptr) return;
        paintControls(*output);
        // The controls are synchronised subsurfaces, and their new contents show with this commit.
        wl_surface_commit(output->surface);
        flush();
    });
}

// Can be called any number of times: it does nothing once the notifier exists. Before there is a
// QCoreApplication it does nothing either, and a later call sets it up.
void WaylandLock::startNotifier() {
    if (notifier_ || display_ == nullptr || QCoreApplication::instance() == nullptr) return;
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                     [this] { readEvents(); });
    // What was asked for while Qt ran goes out before Qt waits.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // Events may have been read into the queue by a roundtrip. The socket is then not
            // readable again on their account, so they are dispatched before Qt sleeps.
            if (wl_display_dispatch_pending(display_) < 0) lost();
            flush();
        });
    }
}

// Runs when the socket has something to read, so unlike engage it needs no poll between preparing
// and reading.
void WaylandLock::readEvents() {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) lost();
    }
    if (wl_display_read_events(display_) < 0) lost();
    if (wl_display_dispatch_pending(display_) < 0) lost();
    flush();
}

void WaylandLock::flush() {
    if (display_ == nullptr) return;
    // EAGAIN means that the socket is full for now; what is left stays queued for a later flush,
    // at the latest the one before Qt waits.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost();
}

// Does not return, so the callers need no error path of their own after it.
void WaylandLock::lost() {
    // The compositor keeps a session it locked locked by itself.
    std::fprintf(stderr, "kova: the connection to the Wayland compositor is lost\n");
    // _Exit runs no destructors, which would otherwise use the broken connection.
    std::_Exit(3);
}

// Acts only the first time. With onEnd set, the owner decides what follows and this returns;
// without it, the process ends with status 1.
void WaylandLock::end(const std::string& why) {
    if (ending_) return;
    ending_ = true;
    if (onEnd) {
        onEnd(why);
        return;
    }
    std::fprintf(stderr, "kova: %s\n", why.c_str());
    std::_Exit(1);
}

// Input.

void WaylandLock::seatCapabilities(std::uint32_t capabilities) {
    // Each event gives the full set of devices, so it is compared with what is bound: new ones are
    // added, missing ones dropped, and the rest left alone.
    const bool keys = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keys && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    } else if (!keys && keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
        keyboardLeft();
    }
    if (pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &pointerListener, this);
    } else if (!pointer && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        // Without a pointer no leave event will come to clear this.
        pointerSurface_ = nullptr;
    }
}

// Compiles the compositor's keymap and makes a fresh state from it. The descriptor belongs to this
// function and is closed on each path.
void WaylandLock::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    if (xkb_ == nullptr) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // strnlen stops at the text's final NUL, or at the end of the mapping when there is none.
    xkb_keymap* map =
        xkb_ == nullptr ? nullptr
                        : xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text),
                                                     strnlen(static_cast<const char*>(text), size),
                                                     XKB_KEYMAP_FORMAT_TEXT_V1,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that does not compile leaves the former one in use.
    if (map == nullptr) return;
    if (xkbState_ != nullptr) xkb_state_unref(xkbState_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    keymap_ = map;
    // The new state has no modifiers held until the compositor sends the next modifiers event.
    xkbState_ = xkb_state_new(keymap_);
}

void WaylandLock::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                            std::uint32_t group) {
    // The compositor keeps track of the modifiers, so key does not update the state itself. The
    // two zeros are the depressed and latched layouts; `group` goes in as the locked one.
    if (xkbState_ != nullptr) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
}

// A rate of 0 turns repeating off, as key starts the timer only for a rate above 0.
void WaylandLock::repeatInfo(std::int32_t rate, std::int32_t delay) {
    repeatRate_ = rate;
    repeatDelay_ = delay;
}

// The release of a held key goes elsewhere once the focus is gone, and without this the key would
// repeat on.
void WaylandLock::keyboardLeft() {
    repeat_.stop();
    repeatKey_ = 0;
}

void WaylandLock::key(std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    if (xkbState_ == nullptr) return;
    // Wayland sends the kernel's key codes, and XKB counts 8 higher: KEY_A, 30, becomes 38.
    const std::uint32_t code = key + 8;
    const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    char text[16] = {};
    xkb_state_key_get_utf8(xkbState_, code, text, sizeof text);
    const QString typed = QString::fromUtf8(text);
    platform::wipe(text, sizeof text);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState_, code);
    if (press) {
        // The keymap says which keys repeat; Shift and the like normally do not. A newly pressed
        // key takes over from the one repeating before.
        if (repeatRate_ > 0 && xkb_keymap_key_repeats(keymap_, code)) {
            repeatKey_ = code;
            repeat_.start(std::max(1, repeatDelay_));
        }
    } else if (repeatKey_ == code) {
        // Only the release of the repeating key stops it; letting go of another key changes
        // nothing.
        repeat_.stop();
        repeatKey_ = 0;
    }
    deliverKey(press, sym, typed, false);
    // Must come after the delivery, since the event shares this text and the widget reads it
    // there.
    wipeText(typed);
}

// Sends one key event to the first target found: the held box or its focus widget, the
// application's focus widget, the form's, then the form itself. Without any of these the key is
// dropped.
void WaylandLock::deliverKey(bool press, std::uint32_t sym, const QString& text, bool repeat) {
    // A box held takes every key while it shows, as a modal box does.
    QWidget* target = heldBox();
    if (target != nullptr && target->focusWidget() != nullptr) target = target->focusWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    // The form remembers its focus widget even while Qt does not count its window as active.
    if (target == nullptr && form_) target = form_->focusWidget();
    if (target == nullptr) target = form_;
    if (target == nullptr) return;
    HeldModifiers held;
    if (xkbState_ != nullptr) {
        const auto active = [&](const char* name) {
            // The result is -1 for a modifier that the keymap lacks, which counts as not held.
            return xkb_state_mod_name_is_active(xkbState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
        };
        held = {active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_CTRL), active(XKB_MOD_NAME_ALT),
                active(XKB_MOD_NAME_LOGO)};
    }
    // The first character, read where it lies: no copy of it is made.
    char32_t code = 0;
    if (!text.isEmpty()) {
        code = text.at(0).unicode();
        // A character beyond U+FFFF takes two QChars, which are joined here into one code point.
        if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
            code = QChar::surrogateToUcs4(text.at(0), text.at(1));
    }
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKeyOf(sym, code),
                    qtModifiersOf(held), 0, sym, 0, text, repeat);
    // sendEvent returns after the widget has handled the event. A posted one would be read only
    // after the text had been wiped.
    QCoreApplication::sendEvent(target, &event);
}

// Only the outputs' main surfaces are looked up: the picture and the controls have empty input
// regions, so the pointer does not enter them.
WaylandLock::Output* WaylandLock::outputOf(wl_surface* surface) {
    for (auto& output : outputs_) {
        if (surface == output->surface) return output.get();
    }
    return nullptr;
}

void WaylandLock::pointerEntered(std::uint32_t serial, wl_surface* surface, double x, double y) {
    pointerSurface_ = surface;
    // Setting the cursor needs the serial of the latest enter event.
    pointerSerial_ = serial;
    // The cursor is undefined after each enter until the client sets it, so it is set every time.
    updateCursor();
    // The enter event brings a position but no motion event, so it is treated as a move.
    pointerMoved(x, y);
}

void WaylandLock::pointerLeft(wl_surface* surface) {
    // A leave for another surface than the current one changes nothing.
    if (surface == pointerSurface_) pointerSurface_ = nullptr;
}

void WaylandLock::pointerMoved(double x, double y) {
    Output* output = outputOf(pointerSurface_);
    if (output == nullptr) return;
    // Over another output the pointer is over the form, away from the
    // prompt.
    pointerAt_ = output == primary() ? QPointF(x, y) : QPointF();
    deliverPointer(QEvent::MouseMove, 0);
}

void WaylandLock::pointerButton(std::uint32_t button, std::uint32_t state) {
    Qt::MouseButton qt = Qt::NoButton;
    switch (button) {
        case BTN_LEFT: qt = Qt::LeftButton; break;
        case BTN_RIGHT: qt = Qt::RightButton; break;
        case BTN_MIDDLE: qt = Qt::MiddleButton; break;
        // All further buttons count as the same one.
        default: qt = Qt::ExtraButton1; break;
    }
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (press) {
        // buttons_ is updated before the delivery, because Qt's events list the buttons after the
        // change: a press includes its own button, a release does not.
        buttons_ |= qt;
    } else {
        buttons_ &= ~Qt::MouseButtons(qt);
    }
    deliverPointer(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, qt);
}

// The widget under the point, which is in form coordinates, or null for a point outside the held
// box. Without a box held, form_ must be set, which deliverPointer checks.
QWidget* WaylandLock::pointerTarget(QPointF at) const {
    // While a box is held, what is outside it takes no click, as under a
    // modal box.
    if (QWidget* box = heldBox()) {
        if (!box->geometry().contains(at.toPoint())) return nullptr;
        // childAt wants the box's own coordinates: (500, 400) with the box at (450, 380) becomes
        // (50, 20).
        QWidget* under = box->childAt((at - box->pos()).toPoint());
        return under != nullptr ? under : box;
    }
    QWidget* under = form_->childAt(at.toPoint());
    return under != nullptr ? under : form_.data();
}

// Sends a move, press or release to a widget, and does nothing without a form or while the pointer
// is on none of the surfaces.
void WaylandLock::deliverPointer(int type, std::uint32_t button) {
    if (!form_ || pointerSurface_ == nullptr) return;
    const auto kind = static_cast<QEvent::Type>(type);
    // From the first press until the last button is up, the events go to the widget pressed, even
    // when the pointer has left it, so a drag or a release reaches the widget where it began.
    QWidget* target = pressed_ ? pressed_.data() : pointerTarget(pointerAt_);
    if (target == nullptr) return;
    if (kind == QEvent::MouseButtonPress && !pressed_) {
        pressed_ = target;
        // A click gives the focus as Qt gives it for a click of its own
        // platform's: to the first widget up from the one clicked that
        // takes it so.
        for (QWidget* w = target; w != nullptr; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
            // The search for a focus widget stops at the window, so a click in the held box cannot
            // give the focus to the form.
            if (w->isWindow()) break;
        }
    }
    // The place in the window it is in: the form, at the screen's origin,
    // or a box held, at its own.
    QWidget* window = target->window();
    const QPointF local =
        target->mapFrom(window, pointerAt_ - (window == form_ ? QPointF() : QPointF(window->pos())));
    Qt::KeyboardModifiers modifiers;
    QMouseEvent event(kind, local, pointerAt_, pointerAt_, static_cast<Qt::MouseButton>(button),
                      buttons_, modifiers);
    // What the release of the last button goes to is the pressed widget.
    if (kind == QEvent::MouseButtonRelease && buttons_ == Qt::NoButton) pressed_ = nullptr;
    // pressed_ is already cleared when the last release is sent, so a handler that runs an event
    // loop of its own does not find the old grab.
    QCoreApplication::sendEvent(target, &event);
}

void WaylandLock::setPointerVisible(bool visible) {
    if (pointerVisible_ == visible) return;
    pointerVisible_ = visible;
    updateCursor();
    flush();
}

// Applies pointerVisible_ to the pointer. It needs the serial of an enter event, so a change made
// earlier takes effect when the pointer enters a surface.
void WaylandLock::updateCursor() {
    if (pointer_ == nullptr || pointerSerial_ == 0) return;
    if (!pointerVisible_) {
        // A null surface hides the cursor over this client's surfaces.
        wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
        return;
    }
    // The arrow is drawn once, at its first use, and kept for later calls.
    if (cursor_ == nullptr) {
        // An arrow of its own: black, outlined in white.
        auto buffer = drawnBuffer(QSize(12, 19), WL_SHM_FORMAT_ARGB8888, [](QImage& image) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QPainterPath arrow;
            // The half-pixel coordinates put the outline along pixel centres.
            arrow.moveTo(0.5, 0.5);
            arrow.lineTo(0.5, 16.5);
            arrow.lineTo(4.5, 12.5);
            arrow.lineTo(7.5, 18.5);
            arrow.lineTo(9.5, 17.5);
            arrow.lineTo(6.5, 11.5);
            arrow.lineTo(11.5, 11.5);
            arrow.closeSubpath();
            painter.setPen(QPen(Qt::white, 1));
            painter.setBrush(Qt::black);
            painter.drawPath(arrow);
        });
        // Without memory the cursor is left as it is, and the next call tries again.
        if (!buffer) return;
        // The buffer is kept in a member because the cursor surface goes on showing it.
        cursorBuffer_ = std::move(buffer);
        cursor_ = wl_compositor_create_surface(compositor_);
        wl_surface_attach(cursor_, cursorBuffer_->buffer, 0, 0);
        wl_surface_damage_buffer(cursor_, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(cursor_);
    }
    // The hotspot (0, 0) is the pixel at the arrow's tip.
    wl_pointer_set_cursor(pointer_, pointerSerial_, cursor_, 0, 0);
}

}  // namespace platform
