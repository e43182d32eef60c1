// The top-level windows on an X server, as the server knows them.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/XConnection.h"

namespace e2e {

using namespace std::chrono_literals;

struct WindowInfo {
    xcb_window_t id = XCB_WINDOW_NONE;
    // _NET_WM_NAME when set, else WM_NAME.
    std::string title;
    // The two parts of WM_CLASS; Qt puts the application's name in both.
    std::string wmInstance;
    std::string wmClass;
    // _NET_WM_PID, which Qt sets.
    std::optional<std::uint32_t> pid;
    // Root coordinates, border excluded.
    QRect geometry;
    // Map state is not Unmapped.
    bool mapped = false;
    // Mapped, and so are its ancestors: it can show on the screen.
    bool viewable = false;
    bool overrideRedirect = false;
    // A child of the Composite overlay window, above every child of the root.
    bool inOverlay = false;
};

std::string describe(const WindowInfo& window);

class Windows {
  public:
    enum class Match { Exact, Contains };

    explicit Windows(const XConnection& connection);

    // The root window's children in stacking order, bottom first, then the
    // children of the Composite overlay window (where a screen lock keeps
    // its windows), which stand above them all. No window manager runs on a
    // test's server, so these are the programs' own windows. Windows that
    // vanish while they are read are left out.
    std::vector<WindowInfo> topLevel() const;

    // The Composite overlay window, XCB_WINDOW_NONE without the extension.
    xcb_window_t overlay() const;

    // The highest top-level window that is mapped, if any.
    std::optional<WindowInfo> topmostMapped() const;

    // The highest top-level window whose title matches, waiting up to
    // `timeout` for one to appear.
    std::optional<WindowInfo> findByTitle(const std::string& title,
                                          std::chrono::milliseconds timeout = 10s,
                                          Match match = Match::Exact) const;

    // The highest top-level window `wanted` accepts, waiting up to `timeout`.
    std::optional<WindowInfo> waitFor(const std::function<bool(const WindowInfo&)>& wanted,
                                      std::chrono::milliseconds timeout = 10s) const;

    // The children of `parent` in stacking order, bottom first; windows
    // that vanish while they are read are left out.
    std::vector<WindowInfo> children(xcb_window_t parent) const;

  private:
    const XConnection& x_;
    xcb_atom_t netWmName_;
    xcb_atom_t netWmPid_;
};

}  // namespace e2e
