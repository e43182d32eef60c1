// What the owner types and does with the mouse at a locked screen, read
// from the lock's own grabs.
//
// While every device is held (InputGrabs.h), the owner's input reaches the
// lock only as XInput2 events on its grab window, from whichever slave it
// came and whatever master that slave is attached to now. Keys, of XInput2
// or core, are read with the keymap of the moment the lock began
// (LockKeymap.h) and handed to the widget that has Qt's focus, as Qt's own
// keyboard would hand them. A grabbed slave's pointer is its own and shows
// nowhere: the core pointer, which the owner sees, is put where it goes, and
// its moves and buttons become the core events Qt takes from the core grab. Keys another client
// sends (SendEvent) are no one's typing and go nowhere.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "InputGrabs.h"
#include "LockKeymap.h"

class QWidget;

namespace platform {

class LockInput {
  public:
    explicit LockInput(xcb_connection_t* c) : c_(c), grabs_(c) {}

    // The first time, takes the keymap as it is now and every device onto
    // `window` (a root window); after, asks again for the devices another
    // client held. True when every one is held.
    bool grab(xcb_window_t window);
    bool held() const { return grabs_.held(); }
    // Lets every device go, the hierarchy as it is.
    void end();

    // Answers an input event of the lock's: a key is sent to the widget
    // with Qt's focus, or to `keyTarget` while none has it; a pointer event
    // of a device held is rewritten in place into the core event Qt takes,
    // on the grab window; a change to the hierarchy has what
    // appeared grabbed. True when Qt is not to see the event.
    bool answer(xcb_generic_event_t* event, QWidget* keyTarget);

  private:
    bool answerDeviceEvent(xcb_generic_event_t* event, std::uint16_t kind, QWidget* keyTarget);
    static QWidget* receiverOfKeys(QWidget* keyTarget);
    void sendKey(std::uint8_t keycode, bool pressed, bool repeat, xcb_timestamp_t time,
                 QWidget* keyTarget);
    void followPointer(const xcb_generic_event_t* event);
    // A key's, a button's or a move's event, as the core event Qt takes,
    // where the core pointer is.
    void rewriteAsCore(xcb_generic_event_t* event, std::uint16_t kind) const;

    xcb_connection_t* c_;
    InputGrabs grabs_;
    LockKeymap keymap_;
    bool begun_ = false;
    struct Place {
        std::int16_t x = 0;
        std::int16_t y = 0;
    };
    // Where the core pointer is, as the core grab was last told.
    xcb_window_t pointerRoot_ = XCB_WINDOW_NONE;
    Place pointerAt_;
};

}  // namespace platform
