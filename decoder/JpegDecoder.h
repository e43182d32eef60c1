// JPEG files decoded with libjpeg straight to a smaller size: the library's
// DCT scaling does most of the reduction, and an area average over the rows
// as they come does the rest, so no image larger than the result is ever
// held.
#pragma once

#include "decoder/Image.h"

namespace decoder {

class Canvas;
class Source;
class Sizing;

// Decodes the JPEG in `source` to the size `sizing` asks for, turned upright
// by its EXIF orientation, as Rgb32. Grayscale, CMYK and progressive
// files are read; a file cut short shows what it holds. Throws NotAPicture
// when libjpeg cannot decode it, or its progressive scans or the memory it
// needs go beyond sane limits.
//
// Given a canvas, the one image of a picture stored upright is drawn there
// as its rows come, and the image returned is null.
Image decodeJpeg(Source& source, Sizing& sizing, Canvas* canvas = nullptr);

}  // namespace decoder
