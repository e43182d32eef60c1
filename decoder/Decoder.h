// Picture files decoded to the sizes they are shown at, as Qt images. Kept
// apart from the toolkit so the process that holds the lock never maps an
// image library. Light.h holds what of it needs no Qt.
#pragma once

#include <QImage>
#include <QSize>
#include <vector>

#include "decoder/Light.h"

namespace decoder {

struct Decoded {
    // The picture's own size in pixels, upright (after its orientation).
    QSize fullSize;
    // One per box asked for, upright, scaled down to fit its box with the
    // aspect kept and never enlarged (in the box's logical pixels: on a
    // screen of scale 2 a small picture has twice its pixels each way);
    // Format_RGB32, or
    // Format_ARGB32_Premultiplied where the picture has transparency.
    std::vector<QImage> images;
};

// Decodes the picture in the regular file open on `fd`, from its current
// offset (which is left where it was), to one image per box. Boxes are in
// device pixels; an invalid QSize asks for the picture's own size, and no
// box at all for one image at that size. The format is told by the file's
// content, never by its name: JPEG, PNG, WebP, HEIC/HEIF and AVIF, SVG (and
// gzipped SVG), and what Qt's image readers take besides (GIF's first
// frame, BMP, TIFF, TGA, ICO ...). The picture is decoded once, straight to
// the largest size a box needs where the format allows; smaller boxes get an
// area average of that. SVGs are drawn at each box's size, so they stay
// sharp; drawing one needs a QGuiApplication (its fonts), and without one
// an SVG is not a picture.
//
// Reads at most MaxFileBytes. Safe to call from several threads at once.
// Throws NotAPicture; never anything else for what the file holds.
Decoded decode(int fd, const std::vector<QSize>& boxes);
// The same for boxes that are screens, as the saver shows pictures on them.
Decoded decode(int fd, const std::vector<Box>& boxes);

// Loads now what the decoders would load the first time a picture needs it:
// libheif's codecs, Qt's image-format plugins, the fonts SVG text is drawn
// with (given a QGuiApplication). Afterwards decoding opens no file but the
// picture's own, so a process may then be shut off from the file system.
// Throws NotAPicture when a decoder cannot start.
void prepare();

// The size `full` takes fitted into `box` (see fitted() in Light.h).
QSize fitted(QSize full, QSize box);

}  // namespace decoder
