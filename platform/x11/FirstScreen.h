// The screen as Qt will see it, asked of the X server before Qt is set up,
// so that the first picture can be decoded for it meanwhile.
#pragma once

#include <optional>

#include "Display.h"
#include "PictureFit.h"

namespace platform {

// The screen the show's first picture is fitted to: the one monitor of
// $DISPLAY's screen (the whole screen without RandR's monitors), at 96 DPI
// with a device pixel to each pixel. Nothing with more than one monitor,
// for which the show asks otherwise, and nothing when Qt would measure it
// otherwise: a DPI set in the X resources (Xft.dpi), or Qt's own variables
// for scaling and DPI. A guess that Qt does not confirm costs one decode,
// never a wrong picture. Asked over the display held, nothing without one.
std::optional<FitScreen> primaryScreenBeforeQt(const HeldDisplay& display);

}  // namespace platform
