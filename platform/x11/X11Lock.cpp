#include "X11Lock.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "OwnDrawing.h"
#include "QtXcb.h"

namespace platform {
namespace {

// Every pointer event there is: none may slip past the grab to another
// client.
constexpr uint16_t PointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;

constexpr auto AskAgainEvery = std::chrono::milliseconds(100);

// QWidget::destroy and create are protected; a widget whose X window
// another client destroyed needs both to get a new one.
struct Rebuild : QWidget {
    static void now(QWidget* widget) {
        auto destroyWindow = &Rebuild::destroy;
        auto createWindow = &Rebuild::create;
        (widget->*destroyWindow)(true, true);
        (widget->*createWindow)(0, true, true);
    }
};

QRect nativeRect(const QRect& logical, qreal ratio) {
    return {QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
            QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio))};
}

// Where Qt puts a control and where the server has it may differ by a
// pixel of rounding at a fractional scale; anything more is another's move.
bool nearly(const QRect& a, const QRect& b) {
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 &&
           std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

// A request on a window that another client may have destroyed already,
// whose error nobody is to hear of.
void quietly(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_discard_reply(c, cookie.sequence);
}

// The events that tell where a window is. Each starts with the window told
// (its parent when told of a child) and the window it is about, as a map
// notification does.
bool placeEvent(uint8_t type) {
    switch (type) {
        case XCB_CREATE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
            return true;
        default:
            return false;
    }
}
}  // namespace

X11Lock::X11Lock() : c_(qtConnection()), input_(c_) {
    regrab_.setInterval(AskAgainEvery);
    connect(&regrab_, &QTimer::timeout, this, &X11Lock::askForGrabs);
}

X11Lock::~X11Lock() { release(); }

bool X11Lock::grabsHeld() const {
    return c_ == nullptr || (keyboardHeld_ && pointerHeld_ && input_.held());
}

bool X11Lock::tryGrabs() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // On the root window, which nobody can unmap or destroy, so that nothing
    // done to the lock's own windows lets the grabs go. Events for the
    // lock's windows arrive as usual; the rest are handed to them below.
    if (!keyboardHeld_) {
        auto k = owned(
            xcb_grab_keyboard_reply(c_,
                                    xcb_grab_keyboard(c_, 1, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        keyboardHeld_ = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    }
    if (!pointerHeld_) {
        auto p = owned(xcb_grab_pointer_reply(
            c_,
            xcb_grab_pointer(c_, 1, root, PointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr));
        pointerHeld_ = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    }
    const bool devices = input_.grab(root);
    return keyboardHeld_ && pointerHeld_ && devices;
}

void X11Lock::askForGrabs() {
    if (!engaged_ || tryGrabs()) regrab_.stop();
}

std::optional<LockFailure> X11Lock::engage(std::chrono::milliseconds patience) {
    if (c_ == nullptr) return std::nullopt;
    if (!engaged_) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!tryGrabs() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(AskAgainEvery);
        }
        if (!grabsHeld()) {
            // Nothing covered yet, so nothing looks locked that is not.
            if (keyboardHeld_) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
            if (pointerHeld_) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
            keyboardHeld_ = pointerHeld_ = false;
            input_.end();
            xcb_flush(c_);
            return LockFailure::InputTaken;
        }
    }
    engageRegardless();
    return std::nullopt;
}

void X11Lock::engageRegardless() {
    if (c_ == nullptr || engaged_) return;
    engaged_ = true;
    if (!tryGrabs()) regrab_.start();

    const xcb_setup_t* setup = xcb_get_setup(c_);
    idBase_ = setup->resource_id_base;
    idMask_ = setup->resource_id_mask;
    // A request of an extension the server does not have breaks the
    // connection: each is asked only of a server that has it.
    const auto present = [&](xcb_extension_t* extension) -> const xcb_query_extension_reply_t* {
        const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c_, extension);
        return reply != nullptr && reply->present ? reply : nullptr;
    };
    composite_ = false;
    if (present(&xcb_composite_id)) {
        auto version = owned(
            xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
        composite_ = version && (version->major_version > 0 || version->minor_version >= 3);
    }
    const xcb_query_extension_reply_t* shape = present(&xcb_shape_id);
    shapeEvent_ = shape ? shape->first_event : 0;
    damageEvent_ = 0;
    if (const xcb_query_extension_reply_t* damage = present(&xcb_damage_id)) {
        auto version =
            owned(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        if (version) damageEvent_ = damage->first_event;
    }

    const xcb_screen_t* first = xcb_setup_roots_iterator(setup).data;
    const xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, first->root, 1, 1);
    blank_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blank_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);

    reshape_ = true;
    qtWatchesRootChildren_ = false;
    qApp->installNativeEventFilter(this);
    qApp->installEventFilter(this);
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), ++screen) {
        covers_.push_back({screen, it.data->root});
        watchRoot(covers_.back(), screen == 0);
    }
    repair();
}

void X11Lock::release() {
    regrab_.stop();
    if (!engaged_) return;
    engaged_ = false;
    if (qApp) {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    keyboardHeld_ = pointerHeld_ = false;
    input_.end();
    stopWatching();
    toPutAside_.clear();
    for (const Cover& cover : covers_) {
        giveBack(cover);
        for (xcb_window_t window : {cover.window, cover.base}) {
            if (window != XCB_WINDOW_NONE) quietly(c_, xcb_destroy_window_checked(c_, window));
        }
        if (cover.overlay != XCB_WINDOW_NONE)
            xcb_composite_release_overlay_window(c_, cover.overlay);
        xcb_change_window_attributes(c_, cover.root, XCB_CW_EVENT_MASK, &cover.rootMask);
    }
    covers_.clear();
    // Qt deletes a window's children with it: the held windows leave the
    // overlay's stand-in before it can go.
    for (const Held& held : held_) {
        if (held.window && held.window->windowHandle() &&
            held.window->windowHandle()->parent() == overlayWindow_.get())
            held.window->windowHandle()->setParent(nullptr);
    }
    held_.clear();
    focused_ = XCB_WINDOW_NONE;
    if (blank_ != XCB_NONE) xcb_free_cursor(c_, blank_);
    blank_ = XCB_NONE;
    xcb_flush(c_);
}

void X11Lock::watchRoot(Cover& cover, bool grabWindow) {
    // Added to what Qt listens for on the root window, never in its place.
    auto attrs = owned(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, cover.root), nullptr));
    cover.rootMask = attrs ? attrs->your_event_mask : 0;
    qtWatchesRootChildren_ =
        qtWatchesRootChildren_ || (cover.rootMask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0;
    // A cover is among the root window's children, and any other child
    // that comes above it must be answered.
    uint32_t mask =
        cover.rootMask | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // A grab that ends shows as focus and crossing events on its window.
    if (grabWindow) {
        mask |=
            XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    }
    xcb_change_window_attributes(c_, cover.root, XCB_CW_EVENT_MASK, &mask);
}

void X11Lock::hold(QWidget* window, const QRect& geometry) {
    auto it =
        std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.window == window; });
    if (it == held_.end()) {
        held_.push_back({window, geometry});
    } else {
        it->geometry = geometry;
    }
    if (c_ != nullptr) {
        const Qt::WindowFlags wanted = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
        if ((window->windowFlags() & wanted) != wanted &&
            !window->testAttribute(Qt::WA_WState_Created))
            window->setWindowFlags(window->windowFlags() | wanted);
        window->winId();
        if (window->windowHandle()->parent() != parentFor())
            window->windowHandle()->setParent(parentFor());
    }
    window->setGeometry(geometry);
    // Hear of, and undo, a shape anybody cuts it to.
    reshape_ = true;
    scheduleRepair();
}

void X11Lock::letGo(QWidget* window) {
    std::erase_if(held_, [&](const Held& h) { return h.window == window || h.window.isNull(); });
    scheduleRepair();
}

QWindow* X11Lock::parentFor() const {
    if (covers_.empty() || covers_.front().overlay == XCB_WINDOW_NONE) return nullptr;
    return overlayWindow_.get();
}

bool X11Lock::isOurs(xcb_window_t window) const {
    for (const Cover& cover : covers_) {
        if (window == cover.window || window == cover.base || window == cover.overlay) return true;
    }
    for (const Held& held : held_) {
        if (held.window && held.window->testAttribute(Qt::WA_WState_Created) &&
            static_cast<xcb_window_t>(held.window->winId()) == window)
            return true;
    }
    return false;
}

QWidget* X11Lock::controlOf(xcb_window_t window) const {
    if (window == XCB_WINDOW_NONE) return nullptr;
    for (const Held& held : held_) {
        if (!held.window) continue;
        for (QWidget* child : held.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (static_cast<xcb_window_t>(child->internalWinId()) == window) return child;
        }
    }
    return nullptr;
}

bool X11Lock::madeHere(xcb_window_t window) const { return (window & ~idMask_) == idBase_; }

const X11Lock::Cover* X11Lock::coverOfRoot(xcb_window_t root) const {
    for (const Cover& cover : covers_) {
        if (cover.root == root) return &cover;
    }
    return nullptr;
}

const X11Lock::Cover* X11Lock::coverOfOverlay(xcb_window_t overlay) const {
    for (const Cover& cover : covers_) {
        if (overlay != XCB_WINDOW_NONE && cover.overlay == overlay) return &cover;
    }
    return nullptr;
}

bool X11Lock::isQtWindow(xcb_window_t window) const {
    for (QWindow* w : QGuiApplication::allWindows()) {
        // Only windows made already: asking another for its id would make it.
        if (w->handle() != nullptr && static_cast<xcb_window_t>(w->winId()) == window) return true;
    }
    return false;
}

void X11Lock::watch(xcb_window_t window) {
    if (window == XCB_WINDOW_NONE || watched_.contains(window)) return;
    auto attrs =
        owned(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    if (!attrs) return;
    Watched watched;
    watched.qt = isQtWindow(window);
    watched.addedChildren = (attrs->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) == 0;
    // Added to what Qt, or the canvas, listens for there.
    const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    quietly(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask));
    // The server paints some by itself, Qt the others from what it holds;
    // Qt's painting is marked as this client's own (eventFilter).
    if (damageEvent_ != 0) {
        // The server reports at once all of the window that shows, which
        // is what its maker painted, not another client's drawing: a
        // fade's window would be drawn again whole as it begins.
        const OwnDrawing made(c_);
        watched.damage = xcb_generate_id(c_);
        quietly(c_, xcb_damage_create_checked(c_, watched.damage, window,
                                              XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    }
    // Hear of, and undo, a shape anybody cuts it to.
    if (shapeEvent_ != 0) xcb_shape_select_input(c_, window, 1);
    watched_.emplace(window, watched);
    // What was made in it before it was watched.
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> inside(children,
                                           children + xcb_query_tree_children_length(tree.get()));
    for (xcb_window_t child : inside) {
        if (madeHere(child)) {
            watch(child);
        } else {
            removeIntruder(child);
        }
    }
}

void X11Lock::watchNew() {
    for (const Cover& cover : covers_) {
        watch(cover.window);
        watch(cover.base);
    }
    for (const Held& held : held_) {
        if (held.window && held.window->isVisible())
            watch(static_cast<xcb_window_t>(held.window->winId()));
    }
    std::vector<xcb_window_t> made;
    made.swap(toWatch_);
    for (xcb_window_t window : made) watch(window);
}

void X11Lock::stopWatching() {
    std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> asked;
    for (const auto& [window, watched] : watched_) {
        if (watched.damage != 0) quietly(c_, xcb_damage_destroy_checked(c_, watched.damage));
        if (watched.addedChildren)
            asked.emplace_back(window, xcb_get_window_attributes(c_, window));
    }
    // Qt would take a child's moves for its window's own.
    for (const auto& [window, cookie] : asked) {
        auto attrs = owned(xcb_get_window_attributes_reply(c_, cookie, nullptr));
        if (!attrs) continue;
        const uint32_t mask =
            attrs->your_event_mask & ~uint32_t{XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        quietly(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask));
    }
    watched_.clear();
    toWatch_.clear();
    forgetOwnDrawings();
}

void X11Lock::removeIntruder(xcb_window_t window) {
    // Another client's window inside one of the lock's would show above
    // the show: a fake prompt, or the desktop's picture. It goes, and only
    // it: the client that made it keeps its other windows.
    quietly(c_, xcb_destroy_window_checked(c_, window));
    xcb_flush(c_);
    ++repairs_;
}

void X11Lock::paintAgain(xcb_window_t window, Watched& watched) {
    const OwnDrawing drawing(c_);
    // Painted from its background by the server, and its owner told: a
    // window that has none (a fade's, which draws its frames into itself)
    // is drawn again by the show.
    const xcb_void_cookie_t cleared = xcb_clear_area_checked(c_, 1, window, 0, 0, 0, 0);
    quietly(c_, cleared);
    watched.painted = cleared.sequence;
}

void X11Lock::paintAgainByQt(xcb_window_t window) {
    // Painted anew from what Qt holds, at its next turn: many drawings of
    // a moment make one painting.
    if (QWidget* widget = QWidget::find(static_cast<WId>(window))) widget->update();
}

bool X11Lock::eventFilter(QObject* watched, QEvent* event) {
    // Qt paints a widget when it is told to update (UpdateRequest) or
    // when the server uncovers its window (Expose): delivered here inside
    // a stretch of this client's own drawing, so that the lock does not
    // take Qt's painting for another client's.
    if (redelivering_ || !engaged_ ||
        (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose))
        return false;
    if (!watched->isWidgetType() && !watched->isWindowType()) return false;
    const OwnDrawing drawing(c_);
    redelivering_ = true;
    QCoreApplication::sendEvent(watched, event);
    redelivering_ = false;
    return true;
}

void X11Lock::scheduleRepair() {
    if (!engaged_ || repairPending_) return;
    repairPending_ = true;
    QTimer::singleShot(0, this, [this] { repair(); });
}

void X11Lock::scheduleWatch() {
    if (!engaged_ || watchPending_) return;
    watchPending_ = true;
    QTimer::singleShot(0, this, [this] {
        watchPending_ = false;
        if (!engaged_) return;
        watchNew();
        xcb_flush(c_);
    });
}

void X11Lock::repair() {
    repairPending_ = false;
    if (!engaged_) return;
    // A held window whose X window another client destroyed (alone, or with
    // the overlay it lived in) gets a new one first, for now a top-level
    // one: the overlay's stand-in may only go once nothing lives in it.
    std::vector<QWidget*> rebuilt;
    for (Held& held : held_) {
        QWidget* window = held.window;
        if (window == nullptr || !window->isVisible() || alive(window)) continue;
        Rebuild::now(window);
        rebuilt.push_back(window);
        focused_ = XCB_WINDOW_NONE;
        ++repairs_;
    }
    for (Cover& cover : covers_) {
        repairOverlay(cover);
        if (cover.overlay != XCB_WINDOW_NONE) repairCover(cover, cover.window, cover.overlay);
        repairCover(cover, cover.base, cover.root);
    }
    for (Held& held : held_) {
        const bool again = std::find(rebuilt.begin(), rebuilt.end(), held.window) != rebuilt.end();
        repairHeld(held, again);
        repairInside(held);
    }
    if (reshape_) unshape();
    for (const Cover& cover : covers_) {
        if (cover.overlay != XCB_WINDOW_NONE) {
            std::vector<xcb_window_t> order{cover.window};
            for (const Held& held : held_) {
                if (cover.screen == 0 && held.window && held.window->isVisible())
                    order.push_back(static_cast<xcb_window_t>(held.window->winId()));
            }
            restack(cover.overlay, order);
        }
        restack(cover.root, atRoot(cover));
    }
    putAside();
    watchNew();
    refocus();
    xcb_flush(c_);
}

void X11Lock::putAside() {
    std::vector<std::pair<int, xcb_window_t>> windows;
    windows.swap(toPutAside_);
    for (const auto& [screen, window] : windows) {
        Cover& cover = covers_[static_cast<std::size_t>(screen)];
        // Only what is still the root window's child, and mapped: the rest
        // shows nothing.
        auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        auto attrs = owned(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        auto geometry = owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        if (!tree || tree->parent != cover.root || !attrs ||
            attrs->map_state == XCB_MAP_STATE_UNMAPPED || !geometry)
            continue;
        setAside(cover, window, geometry->x, geometry->y);
    }
}

void X11Lock::setAside(Cover& cover, xcb_window_t window, int16_t x, int16_t y) {
    if (cover.aside == XCB_WINDOW_NONE) {
        cover.aside = xcb_generate_id(c_);
        const uint32_t values[] = {1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover.aside, cover.root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
    }
    // Inside a window that is never mapped it stays mapped, for its client
    // as for the server, and shows nowhere however it is raised. Should
    // this client go first, the server gives it back to the root window
    // rather than destroy it with the window it waits in.
    quietly(c_, xcb_change_save_set_checked(c_, XCB_SET_MODE_INSERT, window));
    quietly(c_, xcb_reparent_window_checked(c_, window, cover.aside, x, y));
    ++repairs_;
}

void X11Lock::clearOverlay(Cover& cover) {
    // Another client's window in the overlay when the lock begins (one made
    // there beforehand, to be raised above the lock) waits out of sight
    // for the lock's end, and goes back into the overlay then.
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, cover.overlay), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (madeHere(children[i])) continue;
        auto geometry =
            owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
        if (!geometry) continue;
        setAside(cover, children[i], geometry->x, geometry->y);
        cover.outOfOverlay.push_back(children[i]);
    }
}

void X11Lock::giveBack(const Cover& cover) {
    if (cover.aside == XCB_WINDOW_NONE) return;
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, cover.aside), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            auto geometry =
                owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
            if (!geometry) continue;
            const bool fromOverlay = cover.overlay != XCB_WINDOW_NONE &&
                                     std::find(cover.outOfOverlay.begin(), cover.outOfOverlay.end(),
                                               children[i]) != cover.outOfOverlay.end();
            quietly(c_, xcb_reparent_window_checked(c_, children[i],
                                                    fromOverlay ? cover.overlay : cover.root,
                                                    geometry->x, geometry->y));
        }
    }
    quietly(c_, xcb_destroy_window_checked(c_, cover.aside));
}

void X11Lock::refocus() {
    // Qt treats a window as active, and moves its focus as a person
    // expects, only while the X focus is on it.
    QWidget* target = keyTarget();
    if (target == nullptr) return;
    const auto id = static_cast<xcb_window_t>(target->winId());
    if (id == focused_) return;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    focused_ = id;
}

bool X11Lock::alive(QWidget* window) const {
    const auto id = static_cast<xcb_window_t>(window->winId());
    return owned(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr)) !=
           nullptr;
}

void X11Lock::unshape() {
    // Cut to a shape, a window of the lock would let the desktop show
    // through; a compositor may have cut the overlay too.
    reshape_ = false;
    if (shapeEvent_ == 0) return;
    auto unshapeOne = [&](xcb_window_t window) {
        if (window == XCB_WINDOW_NONE) return;
        xcb_shape_select_input(c_, window, 1);
        xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
    };
    for (const Cover& cover : covers_) {
        unshapeOne(cover.overlay);
        unshapeOne(cover.window);
        unshapeOne(cover.base);
    }
    for (const Held& held : held_) {
        if (held.window && held.window->isVisible())
            unshapeOne(static_cast<xcb_window_t>(held.window->winId()));
    }
    // And every window of this client's inside them: the controls, the
    // pictures' windows.
    for (const auto& [window, watched] : watched_) {
        if (!isOurs(window)) unshapeOne(window);
    }
}

void X11Lock::repairOverlay(Cover& cover) {
    if (!composite_) return;
    auto attrs = owned(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, cover.overlay), nullptr));
    if (cover.overlay == XCB_WINDOW_NONE || !attrs) {
        // Destroyed by another client: the server makes a new one, and the
        // cover and the held windows inside the old one went with it.
        auto overlay = owned(xcb_composite_get_overlay_window_reply(
            c_, xcb_composite_get_overlay_window(c_, cover.root), nullptr));
        if (!overlay) return;
        cover.overlay = overlay->overlay_win;
        cover.window = XCB_WINDOW_NONE;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, cover.overlay, XCB_CW_EVENT_MASK, &mask);
        reshape_ = true;
        ++repairs_;
        if (cover.screen == 0) {
            // Qt deletes a window's children with it: none may stay inside
            // the old overlay's stand-in.
            for (const Held& held : held_) {
                if (held.window && held.window->windowHandle() &&
                    held.window->windowHandle()->parent() == overlayWindow_.get())
                    held.window->windowHandle()->setParent(nullptr);
            }
            overlayWindow_.reset(QWindow::fromWinId(static_cast<WId>(cover.overlay)));
            overlayWrapped_ = cover.overlay;
        }
        clearOverlay(cover);
        return;
    }
    // Any client can reparent, move, resize, unmap and restack the overlay
    // as it can any window: each is undone. Asked all at once, the replies
    // waited for together.
    const auto treeAsked = xcb_query_tree(c_, cover.overlay);
    const auto rootAsked = xcb_get_geometry(c_, cover.root);
    const auto geometryAsked = xcb_get_geometry(c_, cover.overlay);
    const auto childrenAsked = xcb_query_tree(c_, cover.root);
    auto tree = owned(xcb_query_tree_reply(c_, treeAsked, nullptr));
    auto root = owned(xcb_get_geometry_reply(c_, rootAsked, nullptr));
    auto geometry = owned(xcb_get_geometry_reply(c_, geometryAsked, nullptr));
    auto children = owned(xcb_query_tree_reply(c_, childrenAsked, nullptr));
    if (tree && tree->parent != cover.root) {
        xcb_reparent_window(c_, cover.overlay, cover.root, 0, 0);
        ++repairs_;
    }
    if (root && geometry &&
        (geometry->x != 0 || geometry->y != 0 || geometry->width != root->width ||
         geometry->height != root->height || geometry->border_width != 0)) {
        const uint32_t values[] = {0, 0, root->width, root->height, 0};
        xcb_configure_window(c_, cover.overlay,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             values);
        ++repairs_;
    }
    if (attrs->map_state == XCB_MAP_STATE_UNMAPPED) {
        xcb_map_window(c_, cover.overlay);
        ++repairs_;
    }
    // The server leaves the overlay out of the root window's children while
    // it is the highest of them: listed, it has been lowered.
    if (children) {
        const xcb_window_t* first = xcb_query_tree_children(children.get());
        const xcb_window_t* last = first + xcb_query_tree_children_length(children.get());
        if (std::find(first, last, cover.overlay) != last) {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c_, cover.overlay, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            ++repairs_;
        }
    }
}

void X11Lock::makeCover(const Cover& cover, xcb_window_t& window, xcb_window_t parent) {
    auto root = owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, cover.root), nullptr));
    if (!root) return;
    xcb_screen_t* screen = nullptr;
    int n = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; xcb_screen_next(&it), ++n) {
        if (n == cover.screen) screen = it.data;
    }
    if (screen == nullptr) return;
    window = xcb_generate_id(c_);
    // Told when it is moved, or covered while it is the top of the lock,
    // and of every window made inside it.
    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (parent != cover.root || cover.overlay == XCB_WINDOW_NONE)
        events |= XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // The server itself paints the cover black: nothing of the desktop shows
    // even while the saver is busy or its own windows are being made again.
    const uint32_t values[] = {screen->black_pixel, 1, events, blank_};
    xcb_create_window(
        c_, XCB_COPY_FROM_PARENT, window, parent, 0, 0, root->width, root->height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    reshape_ = true;
    xcb_map_window(c_, window);
}

void X11Lock::repairCover(const Cover& cover, xcb_window_t& window, xcb_window_t parent) {
    if (window == XCB_WINDOW_NONE) {
        makeCover(cover, window, parent);
        return;
    }
    // Asked all at once, the replies waited for together.
    const auto attrsAsked = xcb_get_window_attributes(c_, window);
    const auto treeAsked = xcb_query_tree(c_, window);
    const auto rootAsked = xcb_get_geometry(c_, cover.root);
    const auto geometryAsked = xcb_get_geometry(c_, window);
    auto attrs = owned(xcb_get_window_attributes_reply(c_, attrsAsked, nullptr));
    // A window another client destroyed answers these with errors of no
    // more use than the first one's.
    xcb_generic_error_t* error = nullptr;
    auto tree = owned(xcb_query_tree_reply(c_, treeAsked, &error));
    std::free(std::exchange(error, nullptr));
    auto root = owned(xcb_get_geometry_reply(c_, rootAsked, nullptr));
    auto geometry = owned(xcb_get_geometry_reply(c_, geometryAsked, &error));
    std::free(error);
    if (!attrs) {
        ++repairs_;
        makeCover(cover, window, parent);
        return;
    }
    if (tree && tree->parent != parent) {
        xcb_reparent_window(c_, window, parent, 0, 0);
        ++repairs_;
    }
    if (root && geometry &&
        (geometry->x != 0 || geometry->y != 0 || geometry->width != root->width ||
         geometry->height != root->height || geometry->border_width != 0)) {
        const uint32_t values[] = {0, 0, root->width, root->height, 0};
        xcb_configure_window(c_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             values);
        ++repairs_;
    }
    if (attrs->map_state == XCB_MAP_STATE_UNMAPPED) {
        xcb_map_window(c_, window);
        ++repairs_;
    }
}

void X11Lock::repairHeld(Held& held, bool rebuilt) {
    QWidget* window = held.window;
    if (window == nullptr || (!rebuilt && !window->isVisible())) return;
    if (window->windowHandle()->parent() != parentFor())
        window->windowHandle()->setParent(parentFor());
    if (rebuilt) {
        window->setGeometry(held.geometry);
        window->show();
        reshape_ = true;
        return;
    }
    putBack(static_cast<xcb_window_t>(window->winId()),
            parentFor() ? overlayWrapped_ : covers_.front().root,
            nativeRect(held.geometry, window->devicePixelRatioF()), false);
}

void X11Lock::putBack(xcb_window_t id, xcb_window_t parent, const QRect& wanted, bool nearEnough) {
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, id), nullptr));
    if (tree && tree->parent != parent) {
        xcb_reparent_window(c_, id, parent, static_cast<int16_t>(wanted.x()),
                            static_cast<int16_t>(wanted.y()));
        ++repairs_;
    }
    auto geometry = owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr));
    const QRect now =
        geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : wanted;
    if (nearEnough ? !nearly(now, wanted) : now != wanted) {
        const uint32_t values[] = {
            static_cast<uint32_t>(wanted.x()), static_cast<uint32_t>(wanted.y()),
            static_cast<uint32_t>(wanted.width()), static_cast<uint32_t>(wanted.height())};
        xcb_configure_window(c_, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        ++repairs_;
    }
    auto attrs =
        owned(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr));
    if (attrs && attrs->map_state == XCB_MAP_STATE_UNMAPPED) {
        xcb_map_window(c_, id);
        ++repairs_;
    }
}

void X11Lock::repairInside(const Held& held) {
    QWidget* window = held.window;
    if (window == nullptr || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const auto parent = static_cast<xcb_window_t>(window->internalWinId());
    const qreal ratio = window->devicePixelRatioF();
    // Its controls with windows of their own (the prompt, the captions),
    // as Qt has them: where Qt put them, mapped while shown, and above the
    // server's pictures.
    std::vector<xcb_window_t> shown;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || !child->testAttribute(Qt::WA_WState_Created) ||
            child->internalWinId() == 0)
            continue;
        if (!alive(child)) {
            // Destroyed by another client: made again, and shown again.
            Rebuild::now(child);
            child->hide();
            child->show();
            focused_ = XCB_WINDOW_NONE;
            ++repairs_;
        }
        const auto id = static_cast<xcb_window_t>(child->internalWinId());
        putBack(id, parent, nativeRect(child->geometry(), ratio), true);
        shown.push_back(id);
    }
    if (shown.empty()) return;
    // Lowered under the pictures, a control would be hidden by them.
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    bool under = false;
    bool seen = false;
    for (int i = 0; i < count && !under; ++i) {
        const bool control = std::find(shown.begin(), shown.end(), children[i]) != shown.end();
        under = seen && !control;
        seen = seen || control;
    }
    if (!under) return;
    const uint32_t raise = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t id : shown)
        xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_STACK_MODE, &raise);
    ++repairs_;
}

std::vector<xcb_window_t> X11Lock::atRoot(const Cover& cover) const {
    std::vector<xcb_window_t> order{cover.base};
    // Without an overlay the held windows are the root window's children
    // too, above the cover.
    if (cover.overlay == XCB_WINDOW_NONE && cover.screen == 0) {
        for (const Held& held : held_) {
            if (held.window && held.window->isVisible() &&
                held.window->testAttribute(Qt::WA_WState_Created))
                order.push_back(static_cast<xcb_window_t>(held.window->winId()));
        }
    }
    return order;
}

void X11Lock::raiseAtRoot(const Cover& cover) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t window : atRoot(cover)) {
        if (window != XCB_WINDOW_NONE)
            quietly(c_,
                    xcb_configure_window_checked(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    }
    xcb_flush(c_);
}

void X11Lock::restack(xcb_window_t parent, const std::vector<xcb_window_t>& order) {
    if (order.empty() || order.front() == XCB_WINDOW_NONE) return;
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Ours must be the top of the stack, in their order; a mapped window of
    // another client above any of them is pushed back under. Below the
    // lowest of them is out of sight; this client's other windows, and the
    // overlay, may be anywhere.
    bool wrong = false;
    std::size_t next = 0;
    std::vector<xcb_get_window_attributes_cookie_t> above;
    for (int i = 0; i < count && !wrong; ++i) {
        if (next < order.size() && children[i] == order[next]) {
            ++next;
            continue;
        }
        if (next == 0) continue;
        if (std::find(order.begin(), order.end(), children[i]) != order.end()) {
            wrong = true;
        } else if (!madeHere(children[i]) && coverOfOverlay(children[i]) == nullptr) {
            above.push_back(xcb_get_window_attributes(c_, children[i]));
        }
    }
    if (next < order.size()) wrong = true;
    for (const xcb_get_window_attributes_cookie_t& cookie : above) {
        auto attrs = owned(xcb_get_window_attributes_reply(c_, cookie, nullptr));
        wrong = wrong || (attrs && attrs->map_state != XCB_MAP_STATE_UNMAPPED);
    }
    if (!wrong) return;
    const uint32_t raise = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t window : order) {
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &raise);
    }
    ++repairs_;
}

QWidget* X11Lock::keyTarget() const {
    // The last window held that takes input: a monitor's mirror of the
    // show, held after it, takes none.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (it->window && it->window->isVisible() &&
            !it->window->windowFlags().testFlag(Qt::WindowTransparentForInput))
            return it->window;
    }
    return nullptr;
}

QWidget* X11Lock::pointerTarget() const {
    for (const Held& held : held_) {
        if (held.window && held.window->isVisible()) return held.window;
    }
    return nullptr;
}

void X11Lock::redirectInput(xcb_generic_event_t* event) const {
    // Key, button and motion events share this layout.
    auto* input = reinterpret_cast<xcb_key_press_event_t*>(event);
    const uint8_t type = event->response_type & 0x7f;
    QWidget* target =
        type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE ? keyTarget() : pointerTarget();
    if (target == nullptr) return;
    const auto held =
        std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.window == target; });
    const QRect at = nativeRect(held->geometry, target->devicePixelRatioF());
    input->event = static_cast<xcb_window_t>(target->winId());
    input->child = XCB_WINDOW_NONE;
    input->same_screen = 1;
    // Kept inside the window, so that a click on another monitor counts as a
    // click on the saver.
    input->event_x =
        static_cast<int16_t>(std::clamp(input->root_x - at.x(), 0, std::max(0, at.width() - 1)));
    input->event_y =
        static_cast<int16_t>(std::clamp(input->root_y - at.y(), 0, std::max(0, at.height() - 1)));
}

bool X11Lock::answerChildEvent(uint8_t type, xcb_generic_event_t* event) {
    const auto* told = reinterpret_cast<const xcb_map_notify_event_t*>(event);
    const xcb_window_t parent = told->event;
    const xcb_window_t window = told->window;
    if (type == XCB_DESTROY_NOTIFY) watched_.erase(window);
    if (parent == window) {
        // Qt takes a move of a control's window for the control's own, and
        // keeps it: another client's never reaches it, and is undone.
        if (type != XCB_CONFIGURE_NOTIFY) return false;
        const QWidget* control = controlOf(window);
        const auto* moved = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (control == nullptr ||
            nearly(QRect(moved->x, moved->y, moved->width, moved->height),
                   nativeRect(control->geometry(), control->devicePixelRatioF())))
            return false;
        scheduleRepair();
        return true;
    }
    const bool arrived =
        type == XCB_CREATE_NOTIFY || type == XCB_MAP_NOTIFY ||
        (type == XCB_REPARENT_NOTIFY &&
         reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->parent == parent);
    if (watched_.contains(parent)) {
        if (arrived && !madeHere(window)) {
            removeIntruder(window);
        } else if (!arrived && controlOf(window) != nullptr) {
            // One of Qt's controls inside a held window (the prompt)
            // unmapped, moved, taken away or destroyed: put back as Qt has
            // it, once the events of the moment are in. Qt's own changes
            // find nothing to mend.
            scheduleRepair();
        } else if (arrived && !watched_.contains(window)) {
            // A window of this client's own (a fade's): watched too, and
            // nothing else needs mending for it.
            toWatch_.push_back(window);
            scheduleWatch();
        }
        // Qt would take a child's moves for its window's own.
        return true;
    }
    if (const Cover* cover = coverOfRoot(parent)) {
        // Another window come up among the root window's children: the
        // lock's go above it at once, before anything is asked.
        const bool cameUp = arrived || type == XCB_CONFIGURE_NOTIFY || type == XCB_CIRCULATE_NOTIFY;
        if (cameUp && type != XCB_CREATE_NOTIFY && !madeHere(window)) {
            raiseAtRoot(*cover);
            // Without an overlay to stand above it, a window that keeps
            // being raised would win the moments before each answer.
            if (cover->overlay == XCB_WINDOW_NONE) toPutAside_.emplace_back(cover->screen, window);
        }
        scheduleRepair();
        return !qtWatchesRootChildren_;
    }
    if (coverOfOverlay(parent) != nullptr) {
        // Made or put there since the lock began, another client's window
        // would stand above the lock; one there before (a compositor's) is
        // kept under it.
        if (arrived && type != XCB_MAP_NOTIFY && !madeHere(window)) removeIntruder(window);
        scheduleRepair();
        return true;
    }
    return false;
}

bool X11Lock::answerDamage(xcb_generic_event_t* event) {
    const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
    auto it = watched_.find(damage->drawable);
    if (it == watched_.end() || it->second.damage != damage->damage) return false;
    // This client's own drawing (the lock's, the show's), or a drawing the
    // lock's painting since has covered, needs none.
    const uint32_t when = event->full_sequence;
    if (!isOwnDrawing(when) && when > it->second.painted) {
        if (it->second.qt) {
            paintAgainByQt(it->first);
        } else {
            paintAgain(it->first, it->second);
        }
    }
    return true;
}

bool X11Lock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !engaged_) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if (input_.answer(event, keyTarget())) return true;
    if (!grabsHeld() && !regrab_.isActive()) regrab_.start();
    const uint8_t type = event->response_type & 0x7f;
    if (placeEvent(type)) {
        if (answerChildEvent(type, event)) return true;
        scheduleRepair();
        return false;
    }
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
            // Input the grab reports on the root window was meant for no
            // window of ours (the focus was elsewhere, or the pointer over a
            // cover): it goes to the saver as if it had been.
            const auto* input = reinterpret_cast<xcb_key_press_event_t*>(event);
            for (const Cover& cover : covers_) {
                if (input->event == cover.root || input->event == cover.window ||
                    input->event == cover.base) {
                    redirectInput(event);
                    break;
                }
            }
            return false;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            if (focus->mode == XCB_NOTIFY_MODE_UNGRAB) {
                keyboardHeld_ = false;
                askForGrabs();
                if (!keyboardHeld_) regrab_.start();
            } else if (type == XCB_FOCUS_OUT && focus->event == focused_ &&
                       focus->mode != XCB_NOTIFY_MODE_GRAB &&
                       focus->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                // Another client took the focus: given back.
                focused_ = XCB_WINDOW_NONE;
                scheduleRepair();
            }
            return false;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            if (reinterpret_cast<xcb_enter_notify_event_t*>(event)->mode ==
                XCB_NOTIFY_MODE_UNGRAB) {
                pointerHeld_ = false;
                askForGrabs();
                if (!pointerHeld_) regrab_.start();
            }
            return false;
        case XCB_VISIBILITY_NOTIFY:
            if (reinterpret_cast<xcb_visibility_notify_event_t*>(event)->state !=
                XCB_VISIBILITY_UNOBSCURED)
                scheduleRepair();
            return false;
        default:
            if (damageEvent_ != 0 && type == damageEvent_ + XCB_DAMAGE_NOTIFY)
                return answerDamage(event);
            if (shapeEvent_ != 0 && type == shapeEvent_ + XCB_SHAPE_NOTIFY) {
                const auto* shape = reinterpret_cast<xcb_shape_notify_event_t*>(event);
                if (shape->shaped && shape->shape_kind == XCB_SHAPE_SK_BOUNDING &&
                    (isOurs(shape->affected_window) || watched_.contains(shape->affected_window))) {
                    reshape_ = true;
                    scheduleRepair();
                }
            }
            return false;
    }
}

}  // namespace platform
