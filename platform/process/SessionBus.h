// The session bus, where none runs.
#pragma once

namespace platform {

// Where no session bus runs (no DBUS_SESSION_BUS_ADDRESS, no socket at
// $XDG_RUNTIME_DIR/bus), tells libdbus that there is none, so that Qt's
// accessibility bridge, which asks for it at start, does not have libdbus
// launch one (dbus-launch) for the program's lifetime. Where one runs,
// changes nothing. Call before Qt is set up.
void noSessionBusLaunched();

}  // namespace platform
