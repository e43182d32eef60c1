/*
 * Records a process-wide flag and passes each accepted setting to one replaceable handler, even
 * when the value has not changed.
 */
#include "ScreenSaverFlag.h"

#include <utility>

namespace platform {
namespace {
bool running = false;
std::function<void(bool)>& handler() {
    static std::function<void(bool)> h;
    return h;
}
}  // namespace

bool SystemParametersInfoA(std::uint32_t uiAction, std::int32_t uiParam, void*, std::uint32_t) {
    if (uiAction != SPI_SETSCREENSAVERRUNNING) return false;
    // Stored before the handler runs, so screenSaverRunning() already gives the new value inside
    // it.
    running = uiParam != 0;
    if (handler()) handler()(running);
    return true;
}

void setScreenSaverRunningHandler(std::function<void(bool running)> h) { handler() = std::move(h); }

bool screenSaverRunning() { return running; }

}  // namespace platform
