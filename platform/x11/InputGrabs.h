// Every input device held for a screen lock, through XInput2.
//
// The core grabs hold the core keyboard and pointer only. Through XInput2
// any client can grab a slave device (the keyboard itself) and receive
// every key typed on it, make a master of its own and attach the keyboard
// to it, or float the keyboard so that its keys reach no master, and so not
// the lock. While engaged, every slave and every master other than the core
// pair is grabbed onto one window of the lock's; a grabbed slave sends its
// events to that grab alone and none through any master. Changes to the
// hierarchy (devices added or enabled, masters made, slaves attached or
// floated) are followed: whatever appears is grabbed at once. When the lock
// ends every device is let go, and the hierarchy is left as the server has
// it. Xephyr crashes when a slave is apart from its master: there only the
// core grabs hold.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

class InputGrabs {
  public:
    explicit InputGrabs(xcb_connection_t* c) : c_(c) {}
    ~InputGrabs() { stop(); }
    InputGrabs(const InputGrabs&) = delete;
    InputGrabs& operator=(const InputGrabs&) = delete;

    // Hears of the hierarchy's changes on `window`, which must stay
    // viewable (a root window), and grabs every device onto it. False when
    // the server has no XInput 2, or is one that crashes when a device is
    // held apart (Xephyr): nothing is held then, and held() says true.
    bool start(xcb_window_t window);
    // Grabs again every device there is now; true when all are held. A
    // device another client holds is asked for again at the next call.
    bool grabAll();
    // Every device is held (true when not started, or without XInput2).
    bool held() const { return !started_ || refused_.empty(); }
    // Lets every device go and stops hearing of the hierarchy.
    void stop();

    // An event of the XInput extension, and of which kind (XI_KeyPress...);
    // 0 for any other event.
    std::uint16_t kindOf(const xcb_generic_event_t* event) const;
    // Whether `device` is held, and as what: the lock reads the input of
    // the slaves; what a master held brings is a copy of a slave's.
    enum class Held { No, Slave, Master };
    Held holds(std::uint16_t device) const;
    xcb_window_t window() const { return window_; }
    // The core pointer: the master the core grabs hold.
    std::uint16_t corePointer() const { return corePointer_; }

  private:
    struct Device {
        std::uint16_t id;
        bool slave;
    };
    // The server is one that crashes when a slave is held apart from its
    // master (Xephyr).
    bool crashesWithDevicesApart() const;
    void listenForHierarchy();
    std::vector<Device> devices() const;
    std::uint16_t askCorePointer() const;

    xcb_connection_t* c_;
    bool started_ = false;
    std::uint8_t opcode_ = 0;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::uint16_t corePointer_ = 2;
    std::vector<Device> held_;
    std::vector<std::uint16_t> refused_;
    // What this client selected of XInput on the window for every device
    // before: given back at the end. Empty when it had nothing selected.
    std::vector<std::uint32_t> selectedBefore_;
    bool addedHierarchy_ = false;
};

}  // namespace platform
