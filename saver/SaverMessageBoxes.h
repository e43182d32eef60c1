// The saver's message boxes. While the lock is engaged they stand on it,
// above its windows, in the middle of the screen; before that they are
// ordinary windows, or, where the saver has no windows of its own before the
// lock shows them (on a Wayland compositor), said by another service.
#pragma once

#include "toolkit/MsgBox.h"

namespace platform {
class ScreenLock;
}

namespace saver {

class SaverMessageBoxes : public toolkit::MessageBoxService {
  public:
    // `unlocked`, when given, says what comes while the lock is not
    // engaged. Not owned.
    explicit SaverMessageBoxes(platform::ScreenLock& lock,
                               toolkit::MessageBoxService* unlocked = nullptr)
        : lock_(lock), unlocked_(unlocked) {}
    void show(const std::string& prompt, int style, const std::string& title) override;

  private:
    platform::ScreenLock& lock_;
    toolkit::MessageBoxService* unlocked_;
};

}  // namespace saver
