/*
 * Finds out who holds a device by trying to grab it on the root window and reading the status that
 * comes back. A grab that succeeds is undone before the answer is returned, so the probe leaves
 * the device as it was.
 */
#include "support/Grabs.h"

#include <stdexcept>
#include <string>

namespace e2e {
namespace {

bool heldElsewhere(const XConnection& x, uint8_t status, const char* device) {
    switch (status) {
        case XCB_GRAB_STATUS_SUCCESS:
            return false;
        // Frozen means that another client's grab has stopped the device, so it counts as held
        // too.
        case XCB_GRAB_STATUS_ALREADY_GRABBED:
        case XCB_GRAB_STATUS_FROZEN:
            return true;
        default:
            throw std::runtime_error(std::string("grabbing the ") + device + " on " + x.display() +
                                     " gave status " + std::to_string(status));
    }
}

}  // namespace

bool keyboardGrabbedByOther(const XConnection& x) {
    auto cookie = xcb_grab_keyboard(x.get(), 0, x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
    Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(x.get(), cookie, nullptr));
    if (!reply) throw std::runtime_error("lost the connection to " + x.display());
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(x.get(), XCB_CURRENT_TIME);
        // The ungrab has no reply and xcb may leave it queued; without the sync the probe could
        // still hold the keyboard after returning.
        x.sync();
    }
    return heldElsewhere(x, reply->status, "keyboard");
}

bool pointerGrabbedByOther(const XConnection& x) {
    auto cookie = xcb_grab_pointer(x.get(), 0, x.root(), 0, XCB_GRAB_MODE_ASYNC,
                                   XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(x.get(), cookie, nullptr));
    if (!reply) throw std::runtime_error("lost the connection to " + x.display());
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(x.get(), XCB_CURRENT_TIME);
        x.sync();
    }
    return heldElsewhere(x, reply->status, "pointer");
}

}  // namespace e2e
