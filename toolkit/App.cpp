/*
 * Keeps the program-wide title, end handler and screen measures, and converts lengths between
 * scale modes. A positive twips value or a non-empty size given to the setters wins over what Qt's
 * primary screen reports; without a QGuiApplication, fallbacks apply. Screen sizes in twips and
 * pixel conversions both go through twipsPerPixel(), so fixing it changes them together.
 */
#include "toolkit/App.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "Error.h"

namespace toolkit {
namespace {
// A local static is built on first use, so even another file's static initializer may set the
// title.
std::string& title() {
    static std::string t;
    return t;
}
std::function<void(int)>& endHandler() {
    static std::function<void(int)> h;
    return h;
}
double fixedTwipsPerPixel = 0;
QSize fixedScreen;

QRect primaryMonitor() {
    // The cast gives null both for no application and for a QCoreApplication without a GUI,
    // neither of which has screens to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect{};
}

double unitsPerInch(int scaleMode) {
    switch (scaleMode) {
        case vbTwips:
            return 1440.0;
        case vbPixels:
            return 1440.0 / twipsPerPixel();
        case vbHimetric:
            return 2540.0;
        default:
            throw platform::Error(platform::err::InvalidArgument, "Unknown scale mode");
    }
}
}  // namespace

const std::string& appTitle() { return title(); }
void setAppTitle(const std::string& t) { title() = t; }

void End(int status) {
    // A handler that returns does not stop the exit below.
    if (endHandler()) endHandler()(status);
    // The X server drops this client's grabs when the connection closes;
    // nothing of Qt's needs tearing down first.
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and leaves stdio buffers unwritten, hence the
    // flushes before it.
    std::_Exit(status);
}

void setEndHandler(std::function<void(int)> handler) { endHandler() = std::move(handler); }

double twipsPerPixel() {
    if (fixedTwipsPerPixel > 0) return fixedTwipsPerPixel;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchX();
            // At 120 DPI a pixel is 1440 / 120 = 12 twips.
            if (dpi > 0) return 1440.0 / dpi;
        }
    }
    return 15.0;
}

// Zero or less lifts the fixing, and the screen's DPI counts again.
void setTwipsPerPixel(double twips) { fixedTwipsPerPixel = twips; }

QRect screenGeometry() {
    return fixedScreen.isEmpty() ? primaryMonitor() : QRect(QPoint(), fixedScreen);
}
QSize screenPixels() { return screenGeometry().size(); }

qreal devicePixelRatio() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}
void setScreenPixels(QSize size) { fixedScreen = size; }

float screenWidthTwips() { return static_cast<float>(screenPixels().width() * twipsPerPixel()); }
float screenHeightTwips() { return static_cast<float>(screenPixels().height() * twipsPerPixel()); }

float ScaleX(float value, int fromScaleMode, int toScaleMode) {
    // Goes by way of inches: 1270 HIMETRIC / 2540 is half an inch, times 1440 is 720 twips.
    return static_cast<float>(value / unitsPerInch(fromScaleMode) * unitsPerInch(toScaleMode));
}
// Both axes share one ratio, taken from the horizontal DPI.
float ScaleY(float value, int fromScaleMode, int toScaleMode) {
    return ScaleX(value, fromScaleMode, toScaleMode);
}

}  // namespace toolkit
