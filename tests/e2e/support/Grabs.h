// Whether another client has taken the keyboard or the pointer for itself,
// as a running screen saver must.
#pragma once

#include "support/XConnection.h"

namespace e2e {

// Each tries to grab the device from `x` and, when that works, lets it go at
// once. True when another client holds it (or holds it frozen). `x` must not
// hold the grab itself. Throws std::runtime_error on any other answer.
//
// While the probe holds the grab for its instant, a program grabbing at that
// very moment is refused; one that retries, as it should, is not disturbed.
bool keyboardGrabbedByOther(const XConnection& x);
bool pointerGrabbedByOther(const XConnection& x);

}  // namespace e2e
