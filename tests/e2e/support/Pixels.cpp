/*
 * Reads colours out of QImages for the tests' checks. The scanning functions first convert the
 * image to 32-bit RGB, then walk its rows directly; countPixels() leaves the comparison to
 * sameColour(). Coordinates are image pixels, and the right and bottom edges of a QRect count as
 * inside.
 */
#include "support/Pixels.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/Paths.h"

namespace e2e {

QRgb pixelAt(const QImage& image, int x, int y) {
    if (!image.valid(x, y)) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside a " + std::to_string(image.width()) + "x" +
                                std::to_string(image.height()) + " image");
    }
    // The alpha byte is forced to opaque, so the result can be compared with a plain 0xffRRGGBB
    // value whatever the image's format.
    return image.pixel(x, y) | 0xff000000U;
}

bool sameColour(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string colourName(QRgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour));
    return text;
}

int countPixels(const QImage& image, QRgb colour, const QRect& area, int tolerance) {
    // An area wholly outside the image leaves an empty rectangle, whose bottom lies above its top,
    // so the loops do not run and the count is 0.
    const QRect part = area.isNull() ? image.rect() : area.intersected(image.rect());
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = part.left(); x <= part.right(); ++x) {
            if (sameColour(row[x], colour, tolerance)) ++count;
        }
    }
    return count;
}

QRect nonBlackBounds(const QImage& image, int threshold) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // The bounds start inside out, so the first lit pixel sets all four. With only (3, 5) and (7,
    // 2) lit they end as left 3, top 2, right 7, bottom 5: a rectangle 5 wide and 4 high. `right`
    // stays -1 when no pixel is lit.
    int left = pixels.width(), top = pixels.height(), right = -1, bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qRed(row[x]) > threshold || qGreen(row[x]) > threshold ||
                qBlue(row[x]) > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::filesystem::path saveDebugPng(const QImage& image, const std::string& name) {
    const auto path = artifactDir() / (safeFileName(name) + ".png");
    if (!image.save(QString::fromStdString(path.string()), "PNG")) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

}  // namespace e2e
