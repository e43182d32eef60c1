/*
 * Moves one process-wide count by one per call and calls the listener only when it crosses between
 * -1 and 0.
 */
#include "Pointer.h"

#include <utility>

namespace platform {
namespace {
int counter = 0;
std::function<void(bool)>& listener() {
    static std::function<void(bool)> l;
    return l;
}
}  // namespace

int ShowCursor(bool show) {
    const bool wasVisible = counter >= 0;
    counter += show ? 1 : -1;
    const bool visible = counter >= 0;
    // From 0, two hides give -1 and then -2; only the first calls out.
    if (visible != wasVisible && listener()) listener()(visible);
    return counter;
}

int pointerCounter() { return counter; }

void setPointerVisibilityListener(std::function<void(bool visible)> l) {
    listener() = std::move(l);
}

}  // namespace platform
