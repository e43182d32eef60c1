// The pointer's display counter: a show raises it, a hide lowers it, and the
// pointer is visible while it is 0 or more.
#pragma once

#include <functional>

namespace platform {

// Raises (show true) or lowers (show false) the counter; gives the new value.
int ShowCursor(bool show);

// The counter's present value; it starts at 0.
int pointerCounter();

// Called after every change that moves the counter across the visible/hidden
// line, with true while the pointer is to be visible. One listener at a time.
void setPointerVisibilityListener(std::function<void(bool visible)> listener);

}  // namespace platform
