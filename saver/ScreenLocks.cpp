/*
 * Hands the caller sole ownership of a new X11Lock, typed as ScreenLock.
 */
#include "saver/ScreenLocks.h"

#include "X11Lock.h"

namespace saver {

std::unique_ptr<platform::ScreenLock> makeScreenLock() {
    return std::make_unique<platform::X11Lock>();
}

}  // namespace saver
