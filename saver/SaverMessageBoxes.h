// The saver's message boxes. While the lock is engaged they stand on it,
// above its windows, in the middle of the screen; before that they are
// ordinary windows.
#pragma once

#include "toolkit/MsgBox.h"

namespace platform {
class X11Lock;
}

namespace saver {

class SaverMessageBoxes : public toolkit::MessageBoxService {
  public:
    explicit SaverMessageBoxes(platform::X11Lock& lock) : lock_(lock) {}
    void show(const std::string& prompt, int style, const std::string& title) override;

  private:
    platform::X11Lock& lock_;
};

}  // namespace saver
