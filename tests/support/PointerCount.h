// The pointer's display counter as a test reads it: how far it moved since
// the test began to count, so a test that starts the saver again and again
// need not put the process-wide counter back.
#pragma once

#include "Pointer.h"

namespace fixtures {

class PointerCount {
  public:
    // Counts from where the counter stands now.
    void restart() { start_ = platform::pointerCounter(); }
    // The counter as it would stand had it been 0 at the start: the pointer
    // is visible while this is 0 or more.
    int operator()() const { return platform::pointerCounter() - start_; }

  private:
    int start_ = platform::pointerCounter();
};

}  // namespace fixtures
