#include "platform/X11Lock.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {
namespace {
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// How often the grabs and the stacking are checked besides the events that
// tell of a change.
constexpr int checkEveryMs = 200;
}  // namespace

X11Lock::X11Lock(QWidget* window) : window_(window) {
    timer_.setInterval(checkEveryMs);
    connect(&timer_, &QTimer::timeout, this, &X11Lock::check);
}

X11Lock::~X11Lock() { release(); }

void X11Lock::engage() {
    xcb_connection_t* c = connection();
    if (c == nullptr) return;
    if (engaged_) {
        check();
        return;
    }
    engaged_ = true;
    // Hear of every window that is mapped, raised or moved on the screen.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, rootOf(c), XCB_CW_EVENT_MASK, &mask);
    qApp->installNativeEventFilter(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        connect(screen, &QScreen::virtualGeometryChanged, this, &X11Lock::fitToRoot);
    }
    check();
    timer_.start();
}

void X11Lock::release() {
    timer_.stop();
    if (!engaged_) return;
    engaged_ = false;
    if (qApp) qApp->removeNativeEventFilter(this);
    if (xcb_connection_t* c = connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void X11Lock::check() {
    if (!engaged_ || !window_->isVisible()) return;
    grab();
    raise();
}

void X11Lock::grab() {
    xcb_connection_t* c = connection();
    const auto w = static_cast<xcb_window_t>(window_->winId());
    // Grabbing again what this client holds already succeeds and keeps it;
    // a grab lost to another client is won back as soon as that one lets go.
    auto kc =
        xcb_grab_keyboard(c, 1, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
    auto pc = xcb_grab_pointer(c, 1, w, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                               XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    // A refused grab is simply asked for again at the next check.
    std::free(xcb_grab_keyboard_reply(c, kc, nullptr));
    std::free(xcb_grab_pointer_reply(c, pc, nullptr));
}

void X11Lock::raise() {
    xcb_connection_t* c = connection();
    const auto w = static_cast<xcb_window_t>(window_->winId());
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, rootOf(c)), nullptr), &std::free);
    if (!tree) return;

    // Our own windows (message boxes) may stand above the saver; any other
    // client's mapped window above it is pushed back under.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_window_t> ours;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        if (top->isVisible() && top->handle())
            ours.push_back(static_cast<xcb_window_t>(top->winId()));
    }
    bool above = false;
    for (int i = count - 1; i >= 0 && children[i] != w; --i) {
        if (std::find(ours.begin(), ours.end(), children[i]) != ours.end()) continue;
        auto attrs = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
            &std::free);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
            above = true;
            break;
        }
    }
    if (!above) return;
    const uint32_t stackAbove = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &stackAbove);
    for (xcb_window_t own : ours) {
        if (own != w) xcb_configure_window(c, own, XCB_CONFIG_WINDOW_STACK_MODE, &stackAbove);
    }
    xcb_flush(c);
}

void X11Lock::fitToRoot() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->setGeometry(screen->virtualGeometry());
    }
}

bool X11Lock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !engaged_) return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    // Another window mapped or restacked: answer at once rather than at the
    // next check. Never filter the event out; Qt needs it too.
    if (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
        if (!raising_) {
            raising_ = true;
            QTimer::singleShot(0, this, [this] {
                raising_ = false;
                if (engaged_ && window_->isVisible()) raise();
            });
        }
    }
    return false;
}

}  // namespace platform
