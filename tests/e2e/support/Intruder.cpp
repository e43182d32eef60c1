/*
 * Plays a foreign X client that disturbs windows it knows by id: it moves, hides, reparents,
 * covers, draws over or destroys them, and can take the keyboard and pointer. The single actions
 * send their requests on the caller's thread. The keep... methods repeat an action on worker_,
 * which shares x_ with the caller, until stop or the destructor clears running_ and joins it. Each
 * of them calls stop first, so at most one loop runs at a time.
 */
#include "support/Intruder.h"

#include <xcb/composite.h>
#include <xcb/shape.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "support/TestWindow.h"

namespace e2e {

Intruder::Intruder(const std::string& display) : x_(display) {}

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so the join comes first. Unlike stop, this throws nothing for a loop that failed.
Intruder::~Intruder() {
    running_ = false;
    if (worker_.joinable()) worker_.join();
}

// Only a request: the window stays until its owner acts on the message, whereas destroy does not
// ask.
void Intruder::askToClose(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x_.atom("WM_PROTOCOLS");
    message.data.data32[0] = x_.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(x_.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    x_.sync();
}

void Intruder::unmap(xcb_window_t window) {
    xcb_unmap_window(x_.get(), window);
    x_.sync();
}

void Intruder::move(xcb_window_t window, int x, int y) {
    // The values follow the order of the mask bits, x before y. A negative position survives the
    // cast: -10 becomes 0xfffffff6, which the server reads as -10 again.
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    x_.sync();
}

// The server refuses a width or height of 0.
void Intruder::resize(xcb_window_t window, int width, int height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    x_.sync();
}

void Intruder::destroy(xcb_window_t window) {
    xcb_destroy_window(x_.get(), window);
    x_.sync();
}

// The server unmaps a mapped window for the move and maps it again afterwards. At (5000, 5000) it
// lies outside any screen smaller than that.
void Intruder::reparentToRoot(xcb_window_t window) {
    xcb_reparent_window(x_.get(), window, x_.root(), 5000, 5000);
    x_.sync();
}

void Intruder::reparentAway(xcb_window_t window) {
    // Made on first use and kept for later calls. A child shows only within its parent, so at most
    // 10 by 10 pixels of the window could be seen there.
    if (hideout_ == XCB_WINDOW_NONE) {
        hideout_ = makeWindow(
            x_, {"hideout", QRect(0, 0, 10, 10), 0, TitleProperty::NetWmName, true, false, 0});
    }
    xcb_reparent_window(x_.get(), window, hideout_, 0, 0);
    x_.sync();
}

// The server refuses a parent that is the window itself or one of its descendants.
void Intruder::reparentInto(xcb_window_t window, xcb_window_t parent) {
    xcb_reparent_window(x_.get(), window, parent, 0, 0);
    x_.sync();
}

void Intruder::shapeAway(xcb_window_t window) {
    // Setting the bounding shape to no rectangles leaves it empty: the window stays mapped with
    // its size and position, but shows nothing and lets the pointer through.
    xcb_shape_rectangles(x_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    x_.sync();
}

void Intruder::lower(xcb_window_t window) {
    // With no sibling named, the window goes below all its siblings.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    x_.sync();
}

// Flushes without waiting for the server, so the window may not be up yet on return.
void Intruder::mapAndRaise(xcb_window_t window) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_map_window(x_.get(), window);
    xcb_configure_window(x_.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(x_.get());
}

xcb_window_t Intruder::overlay() {
    xcb_connection_t* c = x_.get();
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite == nullptr || !composite->present) return XCB_WINDOW_NONE;
    // The request goes out at once and its answer is read here, before the release. The id stays
    // good only while another client holds the overlay.
    Reply<xcb_composite_get_overlay_window_reply_t> overlay(xcb_composite_get_overlay_window_reply(
        c, xcb_composite_get_overlay_window(c, x_.root()), nullptr));
    // Let go at once: the lock holds it all the same.
    xcb_composite_release_overlay_window(c, x_.root());
    return overlay ? overlay->overlay_win : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t Intruder::openInside(xcb_window_t parent, QRect rect, QRgb colour) {
    xcb_connection_t* c = x_.get();
    const xcb_window_t w = xcb_generate_id(c);
    // Drops QRgb's alpha byte: opaque red, 0xffff0000, becomes the pixel 0xff0000.
    const uint32_t values[] = {colour & 0xffffffU};
    // Checked, so that a parent that has gone throws instead of yielding the id of a window that
    // was never made. The depth comes from the parent but the visual from the root, so a parent of
    // another depth than the root's is refused too.
    const xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, w, parent, static_cast<int16_t>(rect.x()),
        static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
        static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        x_.screen().root_visual, XCB_CW_BACK_PIXEL, values);
    if (Reply<xcb_generic_error_t> error{xcb_request_check(c, made)})
        throw std::runtime_error("cannot make a window inside " + std::to_string(parent));
    xcb_map_window(c, w);
    x_.sync();
    return w;
}

void Intruder::drawInto(xcb_window_t window, QRect rect, QRgb colour, bool overChildren) {
    xcb_connection_t* c = x_.get();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // Including inferiors paints across the child windows; clipping by children leaves their areas
    // untouched.
    const uint32_t values[] = {colour & 0xffffffU,
                               overChildren ? uint32_t{XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS}
                                            : uint32_t{XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN}};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    const xcb_rectangle_t area = {static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                                  static_cast<uint16_t>(rect.width()),
                                  static_cast<uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(c, window, gc, 1, &area);
    xcb_free_gc(c, gc);
    x_.sync();
}

void Intruder::openInOverlay(QRect rect, QRgb colour) {
    xcb_connection_t* c = x_.get();
    Reply<xcb_composite_get_overlay_window_reply_t> overlay(xcb_composite_get_overlay_window_reply(
        c, xcb_composite_get_overlay_window(c, x_.root()), nullptr));
    // Without an overlay nothing is opened and the caller is not told. Unlike overlay(), this
    // keeps its hold, so the overlay lasts at least as long as this connection.
    if (!overlay) return;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {colour & 0xffffffU};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, overlay->overlay_win,
                      static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                      static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x_.screen().root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(c, w);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x_.sync();
}

xcb_window_t Intruder::keepRaising(QRect rect, QRgb colour, std::chrono::milliseconds every) {
    // Assigning to a thread that is still joinable would end the program, so the old loop is
    // joined first. If that loop had failed, its error is thrown here, before a new window is
    // made.
    stop();
    const xcb_window_t w =
        makeWindow(x_, {"raised", rect, colour, TitleProperty::NetWmName, true, true, 0});
    running_ = true;
    // Captures copies, since the loop outlives this call.
    worker_ = std::thread([this, w, every] {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        while (running_) {
            xcb_configure_window(x_.get(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_flush(x_.get());
            std::this_thread::sleep_for(every);
        }
    });
    return w;
}

xcb_window_t Intruder::keepRaisingInside(xcb_window_t parent, QRect rect, QRgb colour,
                                         std::chrono::milliseconds every) {
    stop();
    // Opened before running_ is set, so when the parent is refused the exception leaves no loop
    // behind.
    const xcb_window_t w = openInside(parent, rect, colour);
    running_ = true;
    worker_ = std::thread([this, w, every] {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // Maps as well as raises, so the window also comes back after being unmapped, which
        // keepRaising does not do.
        while (running_) {
            // Once the window is gone these fail, unheard.
            xcb_map_window(x_.get(), w);
            xcb_configure_window(x_.get(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_flush(x_.get());
            std::this_thread::sleep_for(every);
        }
    });
    return w;
}

void Intruder::keepOpening(QRect rect, QRgb colour, std::chrono::milliseconds every) {
    stop();
    running_ = true;
    worker_ = std::thread([this, rect, colour, every] {
        // Each pass leaves another window open; nothing here closes the earlier ones.
        while (running_) {
            makeWindow(x_, {"opened", rect, colour, TitleProperty::NetWmName, true, true, 0});
            std::this_thread::sleep_for(every);
        }
    });
}

// `step` runs on the worker thread. It must not call stop or a keep... method, which would have
// the thread join itself.
void Intruder::keepDoing(std::function<void(Intruder&)> step, std::chrono::milliseconds every) {
    stop();
    running_ = true;
    worker_ = std::thread([this, step = std::move(step), every] {
        // An exception leaving a thread's function ends the whole program, so its text is kept for
        // stop to throw on the caller's thread. The loop is over by then, though running_ stays
        // true.
        try {
            while (running_) {
                step(*this);
                std::this_thread::sleep_for(every);
            }
        } catch (const std::exception& e) {
            failed_ = e.what();
        }
    });
}

// May take a full `every` to return, as the loop's sleep is not interrupted. failed_ is read only
// after the join, when the worker can no longer write it, and is emptied so that a failure is
// reported once.
void Intruder::stop() {
    running_ = false;
    if (worker_.joinable()) worker_.join();
    if (!failed_.empty()) {
        const std::string why = std::exchange(failed_, {});
        throw std::runtime_error("the intruder's loop failed: " + why);
    }
}

bool Intruder::grabInput() {
    // A grab needs a viewable window, so one is made for it. Both grabs are tried whatever the
    // first one's result, so false can still mean that one of them is held.
    const xcb_window_t w =
        makeWindow(x_, {"holder", QRect(0, 0, 10, 10), qRgb(0, 0, 255), TitleProperty::NetWmName,
                        true, true, XCB_EVENT_MASK_KEY_PRESS});
    xcb_connection_t* c = x_.get();
    Reply<xcb_grab_keyboard_reply_t> keyboard(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    Reply<xcb_grab_pointer_reply_t> pointer(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, w, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    return keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer &&
           pointer->status == XCB_GRAB_STATUS_SUCCESS;
}

// Counts what has arrived so far without waiting, adds to the total of earlier calls and discards
// other events. A press sent by SendEvent counts too: it arrives as 130, and 130 & 0x7f is 2, the
// code of a key press.
int Intruder::keysReceived() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) ++keys_;
        std::free(event);
    }
    return keys_;
}

}  // namespace e2e
