/*
 * Talks to a compositor over its socket as an ordinary Wayland client, either to list its globals
 * or to hold a virtual keyboard and pointer on its seat. Both jobs connect, register the same
 * listener with a Registry as its data, and make a round trip, during which onGlobal fills that
 * Registry in. The device path then sends its requests by number, against the hand-written tables
 * at the top. The globals must be known before the devices are made, and the proxies must go
 * before the connection does.
 */
#include "support/Client.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <stdexcept>

namespace e2e::wayland {
namespace {

// The two protocols' requests as the wire has them, for the few this client
// sends; it receives no events of theirs. Written out here, since Debian 12
// ships neither protocol's description.
extern const wl_interface virtualKeyboardInterface;
extern const wl_interface virtualPointerInterface;

const wl_interface* keyboardCreateTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
// A request's number on the wire is its place in its array, so the order of these tables is part
// of the protocol. In a signature "o" is an object and "n" a new id, and each argument has its
// entry in the type array: here the seat, then the keyboard.
const wl_message keyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", keyboardCreateTypes}};
const wl_interface virtualKeyboardManagerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, keyboardManagerRequests, 0, nullptr};

// libwayland looks up one type entry per argument. The longest signature that uses this array is
// motion_absolute's "uuuuu", hence five entries; a longer request would need more.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message keyboardRequests[] = {{"keymap", "uhu", noTypes},
                                       {"key", "uuu", noTypes},
                                       {"modifiers", "uuuu", noTypes},
                                       {"destroy", "", noTypes}};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4,
                                               keyboardRequests,          0, nullptr};

const wl_interface* pointerCreateTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_message pointerManagerRequests[] = {{"create_virtual_pointer", "?on", pointerCreateTypes},
                                             {"destroy", "", noTypes}};
const wl_interface virtualPointerManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, pointerManagerRequests, 0, nullptr};

const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes}};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                              pointerRequests,           0, nullptr};

constexpr uint32_t kKeymapFormatXkbV1 = 1;

wl_display* connectTo(const std::filesystem::path& socket) {
    // An absolute path is taken as it is, whatever XDG_RUNTIME_DIR says.
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display) {
        throw std::runtime_error("cannot connect to the compositor at " + socket.string() + ": " +
                                 std::strerror(errno));
    }
    return display;
}

struct Registry {
    std::vector<std::string> names;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_proxy* keyboardManager = nullptr;
    wl_proxy* pointerManager = nullptr;
    bool bindDevices = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto& seen = *static_cast<Registry*>(data);
    // Copies the name, since the string belongs to the event being dispatched.
    seen.names.emplace_back(interface);
    if (!seen.bindDevices) return;
    const std::string which = interface;
    // The first seat wins; a second one is listed but not bound. All three are bound at version 1,
    // the version the tables above describe.
    if (which == "wl_seat" && !seen.seat) {
        seen.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == virtualKeyboardManagerInterface.name) {
        seen.keyboardManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &virtualKeyboardManagerInterface, 1));
    } else if (which == virtualPointerManagerInterface.name) {
        seen.pointerManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &virtualPointerManagerInterface, 1));
    }
    (void)version;
}

// Does nothing, but has to exist: libwayland aborts when an event arrives for an empty listener
// slot.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// A US keymap as text, in a sealed memory file, for the keyboard's keymap
// request.
struct Keymap {
    // Whoever calls usKeymap() owns the descriptor and closes it.
    int fd = -1;
    uint32_t size = 0;
};

Keymap usKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) throw std::runtime_error("cannot make an xkb context");
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) throw std::runtime_error("cannot compile a US keymap");
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    xkb_keymap_unref(keymap);
    if (!text) throw std::runtime_error("cannot write the US keymap out");
    Keymap result;
    result.size = static_cast<uint32_t>(std::strlen(text) + 1);
    result.fd = memfd_create("kova-test-keymap", MFD_CLOEXEC);
    // The size counts the terminating null byte. A short write is a failure too, so a Keymap that
    // is returned holds the whole text.
    bool written = result.fd >= 0 && write(result.fd, text, result.size) == result.size;
    std::free(text);
    if (!written) {
        if (result.fd >= 0) close(result.fd);
        throw std::runtime_error("cannot hand the keymap over");
    }
    return result;
}

}  // namespace

std::vector<std::string> globals(const std::filesystem::path& socket) {
    wl_display* display = connectTo(socket);
    Registry seen;
    seen.registry = wl_display_get_registry(display);
    wl_registry_add_listener(seen.registry, &registryListener, &seen);
    const int rc = wl_display_roundtrip(display);
    // The listener points at the local `seen`, so the registry goes before this returns. The
    // result is checked only after the disconnect, so that a failure leaves no connection open.
    wl_registry_destroy(seen.registry);
    wl_display_disconnect(display);
    if (rc < 0) throw std::runtime_error("the compositor at " + socket.string() + " hung up");
    return seen.names;
}

struct SeatDevices::State {
    wl_display* display = nullptr;
    Registry seen;
    wl_proxy* keyboard = nullptr;
    wl_proxy* pointer = nullptr;
};

namespace {

// Frees what the client holds of the objects, then the connection, which
// takes them away on the compositor's side.
void release(wl_display* display, Registry& seen, wl_proxy* keyboard, wl_proxy* pointer) {
    // Null entries are skipped, because the constructor also comes here when it fails before the
    // devices exist.
    for (wl_proxy* proxy : {keyboard, pointer, seen.keyboardManager, seen.pointerManager}) {
        if (proxy) wl_proxy_destroy(proxy);
    }
    if (seen.seat) wl_seat_destroy(seen.seat);
    if (seen.registry) wl_registry_destroy(seen.registry);
    wl_display_disconnect(display);
}

}  // namespace

SeatDevices::SeatDevices(const std::filesystem::path& socket) : state_(std::make_unique<State>()) {
    state_->display = connectTo(socket);
    auto& seen = state_->seen;
    // Set before the round trip, since onGlobal reads it for each global. `seen` lives in the
    // heap-held State, so the listener's pointer to it holds as long as the connection.
    seen.bindDevices = true;
    seen.registry = wl_display_get_registry(state_->display);
    wl_registry_add_listener(seen.registry, &registryListener, &seen);
    // A constructor that throws gets no destructor call, so the failures reported through this
    // release the connection by hand.
    auto fail = [&](const std::string& why) {
        release(state_->display, seen, state_->keyboard, state_->pointer);
        throw std::runtime_error(why);
    };
    if (wl_display_roundtrip(state_->display) < 0) fail("the compositor hung up");
    if (!seen.seat || !seen.keyboardManager || !seen.pointerManager) {
        fail("the compositor offers no seat, virtual keyboard or virtual pointer");
    }

    // Request 0 of the manager, "on": the seat fills the "o", and the null pointer holds the place
    // of the new id, which libwayland assigns.
    state_->keyboard = wl_proxy_marshal_flags(seen.keyboardManager, 0, &virtualKeyboardInterface, 1,
                                              0, seen.seat, nullptr);
    Keymap keymap = usKeymap();
    // Request 0 of the new keyboard, "uhu": format, descriptor, size. It creates no object, so no
    // interface is passed.
    wl_proxy_marshal_flags(state_->keyboard, 0, nullptr, 1, 0, kKeymapFormatXkbV1, keymap.fd,
                           keymap.size);
    state_->pointer = wl_proxy_marshal_flags(seen.pointerManager, 0, &virtualPointerInterface, 1, 0,
                                             seen.seat, nullptr);
    // The keymap is the compositor's to read once the request has gone.
    const int rc = wl_display_roundtrip(state_->display);
    // Closed before the result is looked at, so that both outcomes release it.
    close(keymap.fd);
    if (rc < 0) fail("the compositor refused the keyboard or the mouse");
}

void SeatDevices::drain() {
    if (wl_display_roundtrip(state_->display) < 0) {
        throw std::runtime_error("the compositor hung up on the test's keyboard and mouse");
    }
}

// The devices go with the connection.
SeatDevices::~SeatDevices() {
    release(state_->display, state_->seen, state_->keyboard, state_->pointer);
}

}  // namespace e2e::wayland
