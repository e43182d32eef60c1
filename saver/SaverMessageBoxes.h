// The saver's message boxes. While the lock is engaged they stand on it,
// above its windows, in the middle of the screen; before that they are
// ordinary windows.
#pragma once

#include "toolkit/MsgBox.h"

namespace platform {
class ScreenLock;
}

namespace saver {

class SaverMessageBoxes : public toolkit::MessageBoxService {
  public:
    explicit SaverMessageBoxes(platform::ScreenLock& lock) : lock_(lock) {}
    void show(const std::string& prompt, int style, const std::string& title) override;

  private:
    platform::ScreenLock& lock_;
};

}  // namespace saver
