// Reading screenshots: colours, counts, extents, and saving one to look at.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <filesystem>
#include <string>

namespace e2e {

// The colour at (x, y) as 0xffRRGGBB. Throws std::out_of_range outside the
// image.
QRgb pixelAt(const QImage& image, int x, int y);

// Whether red, green and blue each differ by at most `tolerance`; alpha is
// ignored.
bool sameColour(QRgb a, QRgb b, int tolerance = 0);

// "#rrggbb", for failure messages.
std::string colourName(QRgb colour);

// How many pixels inside `area` (the whole image when it is null) have
// `colour`, within `tolerance` per channel.
int countPixels(const QImage& image, QRgb colour, const QRect& area = QRect(), int tolerance = 0);

// The smallest rectangle holding every pixel with a channel above
// `threshold`; a null rectangle when the image is all black.
QRect nonBlackBounds(const QImage& image, int threshold = 0);

// Writes `image` as artifactDir()/<name>.png and returns the path. Throws
// std::runtime_error when it cannot be written.
std::filesystem::path saveDebugPng(const QImage& image, const std::string& name);

}  // namespace e2e
