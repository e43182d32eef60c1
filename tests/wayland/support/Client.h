// A Wayland client of the test's own, on the machine's libwayland (built on
// Debian 12) against the compositor in the root: what the compositor offers,
// and the keyboard and mouse a person's session has.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct wl_display;

namespace e2e::wayland {

// The interfaces the compositor at `socket` offers (wl_registry's globals),
// as their names: "wl_compositor", "ext_session_lock_manager_v1". Throws
// std::runtime_error when it cannot connect.
std::vector<std::string> globals(const std::filesystem::path& socket);

// A keyboard (with a US layout) and a mouse, plugged into the compositor's
// seat for as long as this lives, through the virtual keyboard and virtual
// pointer protocols. A seat without devices has no keyboard or pointer for
// its clients; one plugged in only while a key is typed (as wtype does)
// comes and goes between the keys, and a client may miss a key while it
// binds the new keyboard. With these the seat keeps both, as a desktop's
// does, and what wtype and swaymsg's cursor commands send reaches the
// clients.
class SeatDevices {
  public:
    // Throws std::runtime_error when the compositor does not offer both
    // protocols or the connection fails.
    explicit SeatDevices(const std::filesystem::path& socket);
    ~SeatDevices();
    SeatDevices(const SeatDevices&) = delete;
    SeatDevices& operator=(const SeatDevices&) = delete;

    // Reads what the compositor sent meanwhile (new outputs' globals, the
    // seat's capabilities), so that it never piles up unread however long
    // a test runs. Throws std::runtime_error when the connection is gone.
    void drain();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace e2e::wayland
