// WebP files decoded with libwebp's own scaling, which reduces the rows as
// they come: a large lossy WebP never exists at full size in memory.
#pragma once

#include "decoder/Image.h"
#include "decoder/Source.h"

namespace decoder {

class Canvas;
class Sizing;

// Whether `head`, a file's first bytes, begins a WebP file.
bool isWebp(const Bytes& head);

// Decodes the still WebP file `file` to the size `sizing` asks for, turned
// upright by its EXIF orientation, as Rgb32 or, with transparency,
// Argb32Premultiplied. Throws OtherFormat for an animation (Qt's reader
// composes its first frame on its canvas), NotAPicture when libwebp cannot
// decode it.
Image decodeWebp(const Bytes& file, Sizing& sizing);

// The same for the WebP in `source`. Given a canvas, the one image of a
// picture stored upright is drawn there as its rows come, from the file
// read a piece at a time, and the image returned is null; a file cut short
// is no picture, whatever was drawn of it.
Image decodeWebp(Source& source, Sizing& sizing, Canvas* canvas = nullptr);

}  // namespace decoder
