// The running program as the toolkit sees it: its title, how it ends, and the
// screen's measures in twips.
#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <string>

namespace toolkit {

// The program's title: message boxes without a title of their own show it.
const std::string& appTitle();
void setAppTitle(const std::string& title);

// Ends the program at once: no further step of any handler runs. Programs
// flush and exit the process. An installed handler runs first; one that
// throws (as tests' handlers do) takes the place of the exit.
[[noreturn]] void End(int status = 0);
void setEndHandler(std::function<void(int status)> handler);

// Twips (1440 to the logical inch) per pixel. Taken from the primary
// screen's logical DPI when a screen is there, else 15 (96 DPI). Tests may
// fix it.
double twipsPerPixel();
void setTwipsPerPixel(double twips);

// The screen: the primary monitor, in logical pixels and root coordinates.
// Its size is what the form, the fit and the prompt use. Tests, and a show
// inside another program's window, may fix the size (the place is then the
// origin); an empty size goes back to the real one.
QRect screenGeometry();
QSize screenPixels();
void setScreenPixels(QSize size);

// Device pixels per logical pixel on the primary monitor (Qt's scaling of a
// HiDPI screen); 1 without one.
qreal devicePixelRatio();

// The screen in twips.
float screenWidthTwips();
float screenHeightTwips();

// Converts between HIMETRIC units (scale mode 8) and twips (scale mode 1).
float ScaleX(float value, int fromScaleMode, int toScaleMode);
float ScaleY(float value, int fromScaleMode, int toScaleMode);
inline constexpr int vbTwips = 1;
inline constexpr int vbPixels = 3;
inline constexpr int vbHimetric = 8;

}  // namespace toolkit
