// Where a picture lands on a screen: scaled down to fit it, the aspect kept,
// never enlarged, centred. The show reckons this in twips at single
// precision; this header is that reckoning, the one the saver paints by
// and the one its decoding helpers decode to, so every picture is decoded
// at exactly the size it is painted at and never resampled again. Header
// only, without Qt: the helpers include it without linking the platform
// library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

// A screen a picture is fitted to: its size in logical pixels, twips per
// logical pixel (1440 to the logical inch) and device pixels per logical
// pixel (more than 1 on a HiDPI screen). A width or height below 1 asks for
// no fitting: the picture at its own size.
struct FitScreen {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double twipsPerPixel = 15;
    double ratio = 1;

    bool fits() const { return width > 0 && height > 0; }
    // Measures a screen can have: what else comes over the helper's
    // socket is no screen.
    bool sane() const {
        return width >= 0 && height >= 0 && width <= 1 << 16 && height <= 1 << 16 &&
               std::isfinite(twipsPerPixel) && twipsPerPixel >= 0.5 && twipsPerPixel <= 1440 &&
               std::isfinite(ratio) && ratio >= 0.125 && ratio <= 16;
    }
    friend bool operator==(const FitScreen&, const FitScreen&) = default;
};

// A place on the screen in twips, single precision, as the show reckons it.
struct TwipsRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// A place on the screen in its device pixels.
struct DeviceRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A picture's width or height of `pixels` in whole HIMETRIC units (0.01 mm).
inline std::int32_t himetricOf(int pixels, double twipsPerPixel) {
    const double inches = pixels * twipsPerPixel / 1440.0;
    return static_cast<std::int32_t>(std::lround(inches * 2540.0));
}

// HIMETRIC units as twips, single precision.
inline float twipsOfHimetric(float himetric) {
    return static_cast<float>(himetric / 2540.0 * 1440.0);
}

// The screen's width or height of `pixels` in twips.
inline float screenTwips(int pixels, double twipsPerPixel) {
    return static_cast<float>(pixels * twipsPerPixel);
}

// The fit of a picture of w x h twips on a screen of screenW x screenH
// twips, every step at single precision: taller than the screen, it comes
// down to the screen's height; then, still wider than the screen, to its
// width, the aspect kept each time. Nothing is enlarged and nothing is cut
// off. Centred: the place is negative where the picture is larger than the
// screen, which after the fit it never is.
inline TwipsRect fitTwips(float w, float h, float screenW, float screenH) {
    if (h > screenH) {
        const float r = w / h;
        h = screenH;
        w = h * r;
    }
    if (w > screenW) {
        const float r = h / w;
        w = screenW;
        h = w * r;
    }
    return {(screenW - w) / 2, (screenH - h) / 2, w, h};
}

// The device pixels a place in twips covers: its size to the nearest whole
// pixel, at least one each way, and its top left corner on the nearest.
inline DeviceRect toDevice(const TwipsRect& r, double twipsPerPixel, double ratio) {
    const auto pixels = [&](float twips) { return twips / twipsPerPixel * ratio; };
    return {static_cast<int>(std::lround(pixels(r.x))), static_cast<int>(std::lround(pixels(r.y))),
            static_cast<int>(std::max(1L, std::lround(pixels(r.width)))),
            static_cast<int>(std::max(1L, std::lround(pixels(r.height))))};
}

// Where the picture of fullWidth x fullHeight pixels (upright) lands on
// `screen`, in its device pixels. On a screen that asks for no fitting, the
// picture's own size at the origin.
inline DeviceRect fitPicture(int fullWidth, int fullHeight, const FitScreen& screen) {
    if (!screen.fits()) return {0, 0, fullWidth, fullHeight};
    const float w =
        twipsOfHimetric(static_cast<float>(himetricOf(fullWidth, screen.twipsPerPixel)));
    const float h =
        twipsOfHimetric(static_cast<float>(himetricOf(fullHeight, screen.twipsPerPixel)));
    const TwipsRect fitted = fitTwips(w, h, screenTwips(screen.width, screen.twipsPerPixel),
                                      screenTwips(screen.height, screen.twipsPerPixel));
    return toDevice(fitted, screen.twipsPerPixel, screen.ratio);
}

// The most device pixels a picture fitted to `screen` can take each way.
inline DeviceRect screenDevicePixels(const FitScreen& screen) {
    const TwipsRect all{0, 0, screenTwips(screen.width, screen.twipsPerPixel),
                        screenTwips(screen.height, screen.twipsPerPixel)};
    return toDevice(all, screen.twipsPerPixel, screen.ratio);
}

}  // namespace platform
