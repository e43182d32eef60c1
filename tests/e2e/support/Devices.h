// Another client on the same display that goes after the input devices
// through XInput2, and types on a device of its choosing through XTEST: it
// lists the hierarchy, grabs a slave or a master for itself, listens on the
// root window for the keys of every device, and counts the keys it
// receives.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/XConnection.h"

namespace e2e {

class Devices {
  public:
    struct Device {
        std::uint16_t id = 0;
        std::string name;
        // XCB_INPUT_DEVICE_TYPE_*: master, slave or floating slave.
        std::uint16_t use = 0;
        // A slave's master, a master's paired master; 0 for a floating slave.
        std::uint16_t attachment = 0;
        bool operator==(const Device&) const = default;
    };

    // Connects to `display` as a client of its own and asks for XInput 2.2.
    // Throws std::runtime_error when it cannot.
    explicit Devices(const std::string& display);

    // Every device, as the server lists them now, by id.
    std::vector<Device> hierarchy() const;
    std::optional<Device> find(const std::string& name) const;
    // The slave keyboard of the server itself (not an XTEST one).
    Device keyboard() const;

    // Grabs `device` for itself, listening for its keys, and keeps it when
    // that works. The grab's status (XCB_GRAB_STATUS_*).
    int grab(std::uint16_t device);
    void ungrab(std::uint16_t device);
    // Whether another client holds `device`: a grab of this client's is
    // refused as AlreadyGrabbed. One that works is let go at once.
    bool heldByAnother(std::uint16_t device);
    // Listens on the root window for the keys of every device.
    void listenToEveryDevice();
    // How many key presses of any device it received so far.
    int keysReceived();

    // Presses and releases each of `keycodes` on `device` (an XInput device
    // event through XTEST), a person's typing apart.
    void typeOn(std::uint16_t device, const std::vector<std::uint8_t>& keycodes) const;
    // The same on the core keyboard, as xdotool types.
    void type(const std::vector<std::uint8_t>& keycodes) const;
    // Sends a press and a release of each of `keycodes` to `window`
    // (SendEvent), as keys typed in it, with the focus as it is.
    void sendTo(xcb_window_t window, const std::vector<std::uint8_t>& keycodes) const;
    // The keycodes that type `text` (small letters, digits, "\n" for Return,
    // "\b" for BackSpace) with the server's keymap as it is now. Throws
    // std::runtime_error for a character no key types.
    std::vector<std::uint8_t> keycodesFor(const std::string& text) const;

  private:
    void fake(std::uint8_t type, std::uint8_t keycode, std::uint16_t device) const;

    XConnection x_;
    std::uint8_t opcode_ = 0;
    std::uint8_t firstEvent_ = 0;
    int keys_ = 0;
};

}  // namespace e2e
