/*
 * Works as one X client that lists, grabs, listens to and types on input devices through XInput 2
 * and XTEST. The constructor refuses a server lacking either extension and keeps XInput's major
 * opcode and first event code, which keysReceived and typeOn need to recognise and build events.
 * Presses reach this client only after grab or listenToEveryDevice, and keysReceived drains them
 * into a running total. Typing goes either through the server's devices (typeOn, type) or straight
 * to one window (sendTo).
 */
#include "support/Devices.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// As a person types: each press and release seen on its own.
constexpr auto BetweenKeys = 30ms;

// XInput's device events, in the order the extension numbers them.
constexpr std::uint8_t DeviceKeyPress = 1;
// Both are offsets, not event codes: typeOn adds the extension's first event to them, so with a
// first event of 66 a release goes out as 68.
constexpr std::uint8_t DeviceKeyRelease = 2;

}  // namespace

Devices::Devices(const std::string& display) : x_(display) {
    xcb_connection_t* c = x_.get();
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    if (input == nullptr || !input->present)
        throw std::runtime_error(display + " has no XInput extension");
    // The server assigns these numbers when it starts, so they are asked for rather than fixed
    // here.
    opcode_ = input->major_opcode;
    firstEvent_ = input->first_event;
    // A client has to announce its XInput 2 version before its other XInput 2 requests. A failed
    // request gives a null reply, which throws below like a version that is too old.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2)
        throw std::runtime_error(display + " has no XInput 2");
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (test == nullptr || !test->present)
        throw std::runtime_error(display + " has no XTEST extension");
}

std::vector<Devices::Device> Devices::hierarchy() const {
    xcb_connection_t* c = x_.get();
    Reply<xcb_input_xi_query_device_reply_t> list(xcb_input_xi_query_device_reply(
        c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    std::vector<Device> all;
    if (!list) throw std::runtime_error("the server does not list its devices");
    // The records differ in length, with the name and classes trailing each, so only the iterator
    // can step from one to the next.
    for (auto it = xcb_input_xi_query_device_infos_iterator(list.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        // The name is not null-terminated; name_len bounds it.
        const char* name = xcb_input_xi_device_info_name(it.data);
        all.push_back({it.data->deviceid, std::string(name, it.data->name_len), it.data->type,
                       it.data->attachment});
    }
    // With a fixed order, two listings compare equal when no device changed between them.
    std::sort(all.begin(), all.end(), [](const Device& a, const Device& b) { return a.id < b.id; });
    return all;
}

// Asks the server afresh on each call. The name must match exactly, and of two devices with the
// same name the lower id wins.
std::optional<Devices::Device> Devices::find(const std::string& name) const {
    for (const Device& device : hierarchy()) {
        if (device.name == name) return device;
    }
    return std::nullopt;
}

Devices::Device Devices::keyboard() const {
    for (const Device& device : hierarchy()) {
        // A floating slave's type no longer tells a keyboard from a pointer, so its name has to: a
        // floating "Xvfb keyboard" is still found, a floating "Xvfb mouse" is not.
        const bool keyboard = device.use == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD ||
                              (device.use == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE &&
                               device.name.find("keyboard") != std::string::npos);
        if (keyboard && device.name.find("XTEST") == std::string::npos) return device;
    }
    throw std::runtime_error("the server has no keyboard of its own");
}

// A refusal is an ordinary reply with a nonzero status and is returned; a null reply means the
// request itself failed, as for an id that does not exist, and throws. Both modes are
// asynchronous, so the grab freezes no device.
int Devices::grab(std::uint16_t device) {
    xcb_connection_t* c = x_.get();
    std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS;
    Reply<xcb_input_xi_grab_device_reply_t> grabbed(xcb_input_xi_grab_device_reply(
        c,
        xcb_input_xi_grab_device(c, x_.root(), XCB_CURRENT_TIME, XCB_NONE, device,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1,
                                 &mask),
        nullptr));
    if (!grabbed) throw std::runtime_error("no device " + std::to_string(device) + " to grab");
    return grabbed->status;
}

void Devices::ungrab(std::uint16_t device) {
    xcb_input_xi_ungrab_device(x_.get(), XCB_CURRENT_TIME, device);
    x_.sync();
}

// X lets a client grab again what it already holds, so a grab of this object's own also succeeds
// here and is then released.
bool Devices::heldByAnother(std::uint16_t device) {
    const int status = grab(device);
    if (status == XCB_GRAB_STATUS_SUCCESS) ungrab(device);
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

void Devices::listenToEveryDevice() {
    // The request wants the mask words directly behind their header. The header is 4 bytes and
    // announces one 32-bit word, so the struct has no padding between the two.
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_KEY_PRESS};
    xcb_input_xi_select_events(x_.get(), x_.root(), 1, &select.header);
    x_.sync();
}

int Devices::keysReceived() {
    // Comes before the loop because the poll does not wait: it gives null as soon as nothing is
    // queued.
    x_.sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // XInput 2 events share the GenericEvent code and are told apart by the extension's opcode
        // and their own event type. The mask drops the bit that marks events sent by SendEvent.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_ &&
            generic->event_type == XCB_INPUT_KEY_PRESS)
            ++keys_;
        std::free(event);
    }
    return keys_;
}

// The checked request waits for the server's verdict, so a refused device throws here and not at
// some later call. XTEST carries the device id in one byte.
void Devices::fake(std::uint8_t type, std::uint8_t keycode, std::uint16_t device) const {
    xcb_connection_t* c = x_.get();
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_test_fake_input_checked(c, type, keycode, XCB_CURRENT_TIME, x_.root(), 0, 0,
                                       static_cast<std::uint8_t>(device))));
    if (error) throw std::runtime_error("cannot type on device " + std::to_string(device));
}

void Devices::typeOn(std::uint16_t device, const std::vector<std::uint8_t>& keycodes) const {
    for (std::uint8_t keycode : keycodes) {
        fake(static_cast<std::uint8_t>(firstEvent_ + DeviceKeyPress), keycode, device);
        std::this_thread::sleep_for(BetweenKeys);
        fake(static_cast<std::uint8_t>(firstEvent_ + DeviceKeyRelease), keycode, device);
        std::this_thread::sleep_for(BetweenKeys);
    }
}

void Devices::type(const std::vector<std::uint8_t>& keycodes) const {
    for (std::uint8_t keycode : keycodes) {
        // Core event codes name no device, hence the 0.
        fake(XCB_KEY_PRESS, keycode, 0);
        std::this_thread::sleep_for(BetweenKeys);
        fake(XCB_KEY_RELEASE, keycode, 0);
        std::this_thread::sleep_for(BetweenKeys);
    }
}

void Devices::sendTo(xcb_window_t window, const std::vector<std::uint8_t>& keycodes) const {
    for (std::uint8_t keycode : keycodes) {
        // A sent event bypasses the devices, so an active grab does not divert it. It goes to the
        // clients that selected presses or releases on this very window, since propagation is off.
        for (std::uint8_t type : {std::uint8_t{XCB_KEY_PRESS}, std::uint8_t{XCB_KEY_RELEASE}}) {
            xcb_key_press_event_t key{};
            key.response_type = type;
            key.detail = keycode;
            key.time = XCB_CURRENT_TIME;
            key.root = x_.root();
            key.event = window;
            key.same_screen = 1;
            xcb_send_event(
                x_.get(), 0, window,
                type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                reinterpret_cast<const char*>(&key));
            x_.sync();
            std::this_thread::sleep_for(BetweenKeys);
        }
    }
}

std::vector<std::uint8_t> Devices::keycodesFor(const std::string& text) const {
    xcb_connection_t* c = x_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends count: keycodes 8 to 255 make 248, which still fits the request's one-byte count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!map) throw std::runtime_error("the server gives no keymap");
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    std::vector<std::uint8_t> keycodes;
    for (char ch : text) {
        // Return and BackSpace have keysyms of their own; for printable ASCII the keysym equals
        // the character code.
        const xcb_keysym_t wanted = ch == '\n' ? 0xff0d : ch == '\b' ? 0xff08 : ch;
        int found = -1;
        for (int k = 0; k < count && found < 0; ++k) {
            // The keysyms lie in rows, one row per keycode, and only the first column, the key
            // without Shift, is searched. With 7 per row and a lowest keycode of 8, a match at k =
            // 30 is read from syms[210] and gives keycode 38. A capital found only in the Shift
            // column throws.
            if (syms[k * map->keysyms_per_keycode] == wanted) found = k;
        }
        if (found < 0) throw std::runtime_error(std::string("no key types '") + ch + "'");
        keycodes.push_back(static_cast<std::uint8_t>(setup->min_keycode + found));
    }
    return keycodes;
}

}  // namespace e2e
