// Whether the programs can reach an X display before Qt tries and aborts.
#pragma once

#include <string>

namespace platform {

// True when the program will run on X and its display can be opened, or when
// Qt is told to use another platform (QT_QPA_PLATFORM). Otherwise false, with
// a one-line reason in `why`.
bool displayReachable(std::string& why);

}  // namespace platform

namespace platform {

// Whether the program runs in a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE "wayland"), where X grabs do not hold the compositor's
// input even for X programs.
bool waylandSession();

}  // namespace platform
