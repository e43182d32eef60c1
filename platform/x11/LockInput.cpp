#include "LockInput.h"

#include <xcb/xinput.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "QtXcb.h"
#include "Secrets.h"

namespace platform {
namespace {

bool isDeviceInput(std::uint16_t kind) {
    switch (kind) {
        case XCB_INPUT_KEY_PRESS:
        case XCB_INPUT_KEY_RELEASE:
        case XCB_INPUT_BUTTON_PRESS:
        case XCB_INPUT_BUTTON_RELEASE:
        case XCB_INPUT_MOTION:
            return true;
        default:
            return false;
    }
}

// XInput2 gives places in 16.16 fixed point.
std::int16_t whole(xcb_input_fp1616_t value) { return static_cast<std::int16_t>(value >> 16); }

void overwrite(const QString& text) {
    if (text.isEmpty() || !text.data_ptr().isMutable()) return;
    wipe(const_cast<QChar*>(text.constData()),
         static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

}  // namespace

bool LockInput::grab(xcb_window_t window) {
    if (begun_) return grabs_.held() || grabs_.grabAll();
    // The map first: a key read before it would be read with none.
    keymap_.take(c_);
    auto pointer = owned(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, window), nullptr));
    pointerRoot_ = pointer ? pointer->root : window;
    pointerAt_ = pointer ? Place{pointer->root_x, pointer->root_y} : Place{};
    grabs_.start(window);
    begun_ = true;
    return grabs_.held();
}

void LockInput::end() {
    if (!begun_) return;
    begun_ = false;
    grabs_.stop();
    keymap_.forget();
}

bool LockInput::answer(xcb_generic_event_t* event, QWidget* keyTarget) {
    if (!begun_) return false;
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // Sent by another client, a key is no one's typing.
        if ((event->response_type & 0x80) != 0) return true;
        // Without a keymap of its own (a server without XKB), Qt reads it.
        if (!keymap_.taken()) return false;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        sendKey(key->detail, type == XCB_KEY_PRESS, false, key->time, keyTarget);
        return true;
    }
    if (type == XCB_MOTION_NOTIFY || type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        // The core pointer's own moves reach the core grab: a warp of it
        // while no held slave moved it last.
        const auto* core = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        pointerRoot_ = core->root;
        pointerAt_ = {core->root_x, core->root_y};
        return false;
    }
    const std::uint16_t kind = grabs_.kindOf(event);
    if (kind == XCB_INPUT_HIERARCHY) {
        // Whatever appeared, or was attached or floated, is held at once.
        grabs_.grabAll();
        return false;
    }
    if (!isDeviceInput(kind)) return false;
    return answerDeviceEvent(event, kind, keyTarget);
}

bool LockInput::answerDeviceEvent(xcb_generic_event_t* event, std::uint16_t kind,
                                  QWidget* keyTarget) {
    // Keys, buttons and moves share this layout.
    const auto* input = reinterpret_cast<const xcb_input_key_press_event_t*>(event);
    const InputGrabs::Held held =
        input->event == grabs_.window() ? grabs_.holds(input->deviceid) : InputGrabs::Held::No;
    switch (held) {
        case InputGrabs::Held::No:
            // Qt's own, of the core pointer on its windows: where it is.
            if (kind != XCB_INPUT_KEY_PRESS && kind != XCB_INPUT_KEY_RELEASE) {
                pointerRoot_ = input->root;
                pointerAt_ = {whole(input->root_x), whole(input->root_y)};
            }
            return false;
        case InputGrabs::Held::Master:
            return true;
        case InputGrabs::Held::Slave:
            break;
    }
    const bool key = kind == XCB_INPUT_KEY_PRESS || kind == XCB_INPUT_KEY_RELEASE;
    if (key && keymap_.taken()) {
        const bool repeat = (input->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
        sendKey(static_cast<std::uint8_t>(input->detail), kind == XCB_INPUT_KEY_PRESS, repeat,
                input->time, keyTarget);
        return true;
    }
    if (kind == XCB_INPUT_MOTION) followPointer(event);
    rewriteAsCore(event, kind);
    return false;
}

QWidget* LockInput::receiverOfKeys(QWidget* keyTarget) {
    // Where Qt's own keyboard sends a key: a widget that grabbed the
    // keyboard, else the open popup, else the window with the X focus (the
    // window the key came to while none has it), and there its focus widget
    // or the window itself.
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    QWidget* window = QApplication::activePopupWidget();
    if (window == nullptr && QGuiApplication::focusWindow() != nullptr)
        window = QWidget::find(QGuiApplication::focusWindow()->winId());
    if (window == nullptr) window = keyTarget;
    if (window == nullptr) return nullptr;
    return window->focusWidget() != nullptr ? window->focusWidget() : window;
}

void LockInput::sendKey(std::uint8_t keycode, bool pressed, bool repeat, xcb_timestamp_t time,
                        QWidget* keyTarget) {
    const LockKeymap::Key key = pressed ? keymap_.press(keycode, repeat) : keymap_.release(keycode);
    QWidget* to = receiverOfKeys(keyTarget);
    if (to != nullptr) {
        QKeyEvent sent(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, key.modifiers,
                       keycode, key.keysym, 0, key.text, repeat);
        sent.setTimestamp(time);
        QCoreApplication::sendEvent(to, &sent);
    }
    overwrite(key.text);
}

void LockInput::followPointer(const xcb_generic_event_t* event) {
    // A grabbed slave moves a pointer of its own, which shows nowhere; a
    // warp of the core pointer moves the slave that moved it last. The core
    // pointer, the one the owner sees, goes where the slave is, without an
    // event of its own: the slave's move is the move Qt takes.
    const auto* moved = reinterpret_cast<const xcb_input_motion_event_t*>(event);
    pointerRoot_ = moved->root;
    pointerAt_ = {whole(moved->root_x), whole(moved->root_y)};
    xcb_input_xi_warp_pointer(c_, XCB_WINDOW_NONE, moved->root, 0, 0, 0, 0, moved->root_x,
                              moved->root_y, grabs_.corePointer());
}

void LockInput::rewriteAsCore(xcb_generic_event_t* event, std::uint16_t kind) const {
    // Keys, buttons and moves share this layout.
    const auto* device = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
    // The core state: modifiers, group and the first five buttons held.
    std::uint16_t state = static_cast<std::uint16_t>((device->mods.effective & 0xff) |
                                                     ((device->group.effective & 3) << 13));
    const std::uint32_t* buttons = xcb_input_button_press_button_mask(device);
    for (int button = 1; button <= 5; ++button) {
        if (device->buttons_len > 0 && (buttons[0] & (1u << button)) != 0)
            state |= static_cast<std::uint16_t>(0x80 << button);
    }
    xcb_button_press_event_t core{};
    core.response_type = kind == XCB_INPUT_KEY_PRESS        ? XCB_KEY_PRESS
                         : kind == XCB_INPUT_KEY_RELEASE    ? XCB_KEY_RELEASE
                         : kind == XCB_INPUT_BUTTON_PRESS   ? XCB_BUTTON_PRESS
                         : kind == XCB_INPUT_BUTTON_RELEASE ? XCB_BUTTON_RELEASE
                                                            : XCB_MOTION_NOTIFY;
    core.detail = kind == XCB_INPUT_MOTION ? std::uint8_t{XCB_MOTION_NORMAL}
                                           : static_cast<std::uint8_t>(device->detail);
    core.sequence = device->sequence;
    core.time = device->time;
    // Where the core pointer is: the one the owner sees and the core grab's
    // moves told of, wherever the slave's own pointer may be.
    core.root = pointerRoot_ != XCB_WINDOW_NONE ? pointerRoot_ : device->root;
    core.event = core.root;
    core.child = XCB_WINDOW_NONE;
    core.root_x = core.event_x = pointerAt_.x;
    core.root_y = core.event_y = pointerAt_.y;
    core.state = state;
    core.same_screen = 1;
    // The first 32 bytes, as the server sends a core event; what xcb keeps
    // after them (the full sequence number) stays.
    static_assert(sizeof core == 32);
    std::memcpy(event, &core, sizeof core);
}

}  // namespace platform
