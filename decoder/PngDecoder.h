// PNG files decoded with libpng, reduced to the size asked for as their rows
// come, so a large PNG is never held whole (an interlaced one must be: its
// passes fill the whole picture more than once).
#pragma once

#include "decoder/Image.h"

namespace decoder {

class Canvas;
class Source;
class Sizing;

// Decodes the PNG in `source` to the size `sizing` asks for, turned upright
// by an eXIf orientation ahead of the image data, as Rgb32 or, with
// transparency, Argb32Premultiplied. Every colour type and bit depth
// is read. Throws NotAPicture when libpng finds the file damaged or cut
// short.
//
// Given a canvas, the one image of a non-interlaced picture stored upright
// is drawn there as its rows come, and the image returned is null.
Image decodePng(Source& source, Sizing& sizing, Canvas* canvas = nullptr);

}  // namespace decoder
