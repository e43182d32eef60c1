// Picture files of every format the show reads, made at test time from a
// QImage, with the variants a test needs (bit depths, colour types,
// orientations, animations).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <string>
#include <vector>

#include "Files.h"

namespace fixtures {

// Four quadrants of `colours` in reading order: top left, top right, bottom
// left, bottom right. Format_ARGB32.
QImage quadrants(QSize size, const std::vector<QColor>& colours);
// Red, green, blue and white quadrants.
QImage quadrants(QSize size);
// The colour of quadrant `q` of `image` (in reading order), from its centre.
QColor quadrantColour(const QImage& image, int q);
// Whether two colours differ by at most `tolerance` in each channel (alpha
// included).
bool near(QColor a, QColor b, int tolerance);

// A TIFF structure as EXIF blocks hold it, saying orientation `value`.
QByteArray exifOrientation(int value);

// A TIFF structure as EXIF blocks hold it, in the byte order a camera of
// either kind writes, whose EXIF directory says the picture was taken at
// `date` (DateTimeOriginal, written as given, its NUL added).
QByteArray exifTaken(const std::string& date, bool littleEndian = false);

QByteArray jpegOf(const QImage& image, int quality = 90, bool progressive = false);
// `jpeg` with an EXIF block (APP1) saying orientation `value`.
QByteArray withExif(const QByteArray& jpeg, int value);
// `jpeg` with the EXIF block `tiff` (APP1, after "Exif\0\0"), after an
// APP0 segment of `padding` bytes.
QByteArray withExifBlock(const QByteArray& jpeg, const QByteArray& tiff, int padding = 0);
// `png` with a chunk of `type` and `data` before its first IDAT.
QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data);

enum class PngColour { Gray, GrayAlpha, Rgb, Rgba, Palette };
struct PngKind {
    PngColour colour = PngColour::Rgb;
    int depth = 8;
    bool interlaced = false;
    // A tRNS chunk: the palette's alpha, or for gray and RGB the colour of
    // the top left pixel made transparent.
    bool transparentKey = false;
    int exifOrientation = 0;  // an eXIf chunk before the image data, when not 0
};
// `image` as a PNG of `kind`: gray takes the image's gray, low depths keep
// the high bits of each sample, a palette holds the image's colours (at
// most 2^depth of them).
QByteArray pngOf(const QImage& image, const PngKind& kind);

// A black 1-bit gray PNG of `size`: a few kilobytes that decode to any
// number of pixels.
QByteArray blackPngOf(QSize size, bool interlaced);

QByteArray webpOf(const QImage& image, bool lossless, int exifOrientation = 0);
// A lossy WebP of `image` whose EXIF chunk, after the image data, holds
// `tiff`.
QByteArray webpWithExif(const QImage& image, const QByteArray& tiff);
// An animated WebP of `frames`, a tenth of a second each.
QByteArray animatedWebpOf(const std::vector<QImage>& frames);

// HEIC (HEVC), or AVIF (AV1), with the file's orientation `orientation`
// written as its irot and imir boxes (EXIF's numbering, 1 is upright).
QByteArray heifOf(const QImage& image, bool avif, int orientation = 1);

// A GIF of `frames` (at most 256 colours in all).
QByteArray gifOf(const std::vector<QImage>& frames);
// An uncompressed true-colour TGA 2.0, top row first.
QByteArray tgaOf(const QImage& image);
// Whatever Qt's writer for `format` makes of `image`.
QByteArray qtWrites(const QImage& image, const char* format);
QByteArray gzipOf(const QByteArray& bytes);

// Writes a PNG of `size` in `colour` to `path`, whatever bytes its name
// holds. Throws std::runtime_error when it cannot.
void writePicture(const std::string& path, QSize size, QColor colour);

}  // namespace fixtures
