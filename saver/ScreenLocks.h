// The lock for the display system the saver runs on.
#pragma once

#include <memory>

namespace platform {
class ScreenLock;
}

namespace saver {

// The X server's lock (platform::X11Lock), the one display system the saver
// locks on. Call once Qt is set up.
std::unique_ptr<platform::ScreenLock> makeScreenLock();

}  // namespace saver
