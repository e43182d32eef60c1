// Telling the system whether a screen saver runs. Here that means holding the
// X keyboard and pointer grabs for the saver's window, so that no other
// program receives input while the show runs.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

inline constexpr std::uint32_t SPI_SETSCREENSAVERRUNNING = 97;

// With SPI_SETSCREENSAVERRUNNING, a non-zero `uiParam` says a screen saver
// runs and 0 that none does; the flag goes to the installed handler. Other
// actions are refused. Gives true when the request was taken.
bool SystemParametersInfoA(std::uint32_t uiAction, std::int32_t uiParam, void* pvParam,
                           std::uint32_t fWinIni);

// What "a screen saver runs" does; the saver installs its window lock here.
// Without a handler the flag is only recorded.
void setScreenSaverRunningHandler(std::function<void(bool running)> handler);

// The flag as last set.
bool screenSaverRunning();

}  // namespace platform
