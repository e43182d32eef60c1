/*
 * Takes snapshots of the windows on an X server and searches them. children() does the reading: it
 * queries one parent's tree, sends the requests for each child, then turns the replies into
 * WindowInfo records. topLevel() joins the lists for the root and the Composite overlay into one,
 * bottom to top, and the searches walk it from the back so that the highest match wins. Nothing is
 * cached between calls but two atoms.
 */
#include "support/Windows.h"

#include <xcb/composite.h>

#include <algorithm>

#include "support/Wait.h"

namespace e2e {
namespace {

// The cookies of one window's requests, kept with its id so that the replies can be collected in a
// second pass.
struct Requests {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t netName, name, wmClass, pid;
};

// The length counts 32-bit units, so up to 16384 bytes come back and a longer value is cut. Asking
// for any type lets the reply tell which encoding a title has.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
    return xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

// Empty for a failed request, an unset property or one not made of bytes. The value has no
// terminator, so its length is taken from the reply; zeros inside it are kept, and the WM_CLASS
// split depends on them.
std::string bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
}

// WM_NAME of type STRING is Latin-1; other encodings are taken as UTF-8.
std::string latin1ToUtf8(const std::string& text) {
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte, the low six into the next: 0xe9 becomes 0xc3
            // 0xa9.
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

}  // namespace

std::string describe(const WindowInfo& w) {
    const QRect& g = w.geometry;
    // Gives, for example: window 42 "Clock" class "Clock" 200x100+10+20 viewable. Viewable is
    // tested before mapped because a viewable window is mapped too.
    return "window " + std::to_string(w.id) + " \"" + w.title + "\" class \"" + w.wmClass + "\" " +
           std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" +
           std::to_string(g.x()) + "+" + std::to_string(g.y()) +
           (w.viewable ? " viewable"
            : w.mapped ? " mapped"
                       : " unmapped") +
           (w.overrideRedirect ? " override-redirect" : "");
}

// Only a reference to the connection is kept, so it must outlive this object.
Windows::Windows(const XConnection& connection)
    : x_(connection),
      netWmName_(connection.atom("_NET_WM_NAME")),
      netWmPid_(connection.atom("_NET_WM_PID")) {}

xcb_window_t Windows::overlay() const {
    // Asking for the overlay makes one when there is none; letting go at
    // once takes it away again, and leaves one that a program holds where
    // it is.
    xcb_connection_t* c = x_.get();
    // The answer belongs to xcb and must not be freed. The check comes first because xcb shuts the
    // connection down on a request for an extension the server lacks.
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite == nullptr || !composite->present) return XCB_WINDOW_NONE;
    Reply<xcb_composite_get_overlay_window_reply_t> overlay(xcb_composite_get_overlay_window_reply(
        c, xcb_composite_get_overlay_window(c, x_.root()), nullptr));
    if (!overlay) return XCB_WINDOW_NONE;
    xcb_composite_release_overlay_window(c, x_.root());
    return overlay->overlay_win;
}

std::vector<WindowInfo> Windows::topLevel() const {
    std::vector<WindowInfo> windows = children(x_.root());
    // The Composite overlay stands above every child of the root.
    const xcb_window_t above = overlay();
    if (above == XCB_WINDOW_NONE) return windows;
    // If the release destroyed the overlay, its id is stale by now; the tree query then fails and
    // this adds nothing.
    for (WindowInfo& w : children(above)) {
        w.inOverlay = true;
        windows.push_back(std::move(w));
    }
    return windows;
}

std::vector<WindowInfo> Windows::children(xcb_window_t parent) const {
    xcb_connection_t* c = x_.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree) return {};
    // Points into the reply, so `tree` has to stay alive while the ids are read.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Every question goes out before the first answer is read: one round
    // trip for the lot.
    std::vector<Requests> asked;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        asked.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                         askProperty(c, w, netWmName_), askProperty(c, w, XCB_ATOM_WM_NAME),
                         askProperty(c, w, XCB_ATOM_WM_CLASS), askProperty(c, w, netWmPid_)});
    }
    std::vector<WindowInfo> windows;
    for (const auto& r : asked) {
        // All six replies are fetched before any is judged, since one left unfetched would stay
        // queued in the connection.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, r.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, r.geometry, nullptr));
        auto netName = property(c, r.netName);
        auto name = property(c, r.name);
        auto wmClass = property(c, r.wmClass);
        auto pid = property(c, r.pid);
        // Null when the window was destroyed after the tree was read.
        if (!attributes || !geometry) continue;

        WindowInfo info;
        info.id = r.id;
        info.title = bytes(netName.get());
        if (info.title.empty()) {
            info.title = bytes(name.get());
            if (name && name->type == XCB_ATOM_STRING) info.title = latin1ToUtf8(info.title);
        }
        const std::string classes = bytes(wmClass.get());
        // WM_CLASS holds two strings, each ended by a zero. For "kova\0Kova\0" the split is at 4:
        // the instance is "kova", and the class read from offset 5 stops at the next zero, "Kova".
        // With no zero at all the whole text is the instance and the class stays empty.
        const auto split = classes.find('\0');
        info.wmInstance = classes.substr(0, split);
        if (split != std::string::npos) {
            info.wmClass = std::string(classes.c_str() + split + 1);
        }
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            info.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
        }
        // X gives the outer corner of the border but a size without it. At x 10 with a border of 2
        // the contents start at 12, and the width stays as it is.
        const int border = geometry->border_width;
        info.geometry =
            QRect(geometry->x + border, geometry->y + border, geometry->width, geometry->height);
        info.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        info.overrideRedirect = attributes->override_redirect != 0;
        windows.push_back(std::move(info));
    }
    return windows;
}

std::optional<WindowInfo> Windows::topmostMapped() const {
    const auto windows = topLevel();
    auto found = std::find_if(windows.rbegin(), windows.rend(),
                              [](const WindowInfo& w) { return w.mapped; });
    if (found == windows.rend()) return std::nullopt;
    return *found;
}

std::optional<WindowInfo> Windows::waitFor(const std::function<bool(const WindowInfo&)>& wanted,
                                           std::chrono::milliseconds timeout) const {
    std::optional<WindowInfo> result;
    waitUntil(
        [&] {
            // Each try takes a new snapshot, which is gone when the try ends, so the match is
            // copied out. Unmapped windows are offered to `wanted` as well.
            const auto windows = topLevel();
            auto found = std::find_if(windows.rbegin(), windows.rend(), wanted);
            if (found != windows.rend()) result = *found;
            return result.has_value();
        },
        timeout, 50ms);
    return result;
}

std::optional<WindowInfo> Windows::findByTitle(const std::string& title,
                                               std::chrono::milliseconds timeout,
                                               Match match) const {
    return waitFor(
        [&](const WindowInfo& w) {
            // With Contains, an empty title matches every window.
            return match == Match::Exact ? w.title == title
                                         : w.title.find(title) != std::string::npos;
        },
        timeout);
}

}  // namespace e2e
