// The lock for the display system the saver runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Form.h"

class QScreen;

namespace platform {
class ScreenLock;
class WaylandLock;
}  // namespace platform

namespace saver {

// The compositor the saver connected to before Qt was set up: its lock is
// the one from then on, in place of the X server's.
void useWaylandLock(std::unique_ptr<platform::WaylandLock> lock);
// Whether the compositor's lock is the one: message boxes show only on its
// surfaces then, and go to standard error before the lock has any.
bool compositorLocks();

// The name of the Qt screen that stands for the compositor's output named
// `output` (its global's name).
std::string screenNameOf(std::uint32_t output);
// Where a monitor's own pictures go on the compositor: its output's surface,
// as the lock shows the primary's; null where the X server draws them, or
// for a screen that stands for no output.
std::unique_ptr<toolkit::Form::PictureSink> outputSink(const QScreen* monitor);

// The compositor's lock (platform::WaylandLock) when there is one, showing
// `form`'s pictures on its surfaces and calling `relayout` when the screen
// the form stands for changes under it; else the X server's
// (platform::X11Lock). Once, when Qt is set up.
std::unique_ptr<platform::ScreenLock> makeScreenLock(toolkit::Form& form,
                                                     std::function<void()> relayout);

}  // namespace saver
