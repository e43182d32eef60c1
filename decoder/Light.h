// The formats decoded without Qt or libheif: JPEG, PNG and still WebP, read
// row by row or scaled by their own libraries. The light helper
// (kova-decoder) is made of these alone; Decoder.h adds the rest and Qt's
// images on top.
#pragma once

#include <stdexcept>
#include <vector>

#include "decoder/Canvas.h"
#include "decoder/Image.h"

namespace decoder {

// The file read is no picture any decoder here can read, is damaged, or is
// larger than the limits below.
class NotAPicture : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file is of a format decoded with Qt or libheif (SVG, HEIF, GIF,
// an animated WebP ...), told by its content: not for decodeLight.
class OtherFormat : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Picture {
    // The picture's own size in pixels, upright (after its orientation).
    Size fullSize;
    // One per box asked for, upright, scaled down to fit its box with the
    // aspect kept and never enlarged; Rgb32, or Argb32Premultiplied where
    // the picture has transparency. None when the images were drawn on the
    // canvas given instead.
    std::vector<Image> images;
};

// Decodes the JPEG, PNG or still WebP in the regular file open on `fd`, from
// its current offset (which is left where it was), to one image per box, as
// decode() in Decoder.h does. Throws OtherFormat for a file one of the other
// decoders would take, NotAPicture for the rest (and for what the limits
// refuse); never anything else for what the file holds.
//
// Given a `canvas` of an image for each box, a JPEG or non-interlaced PNG
// stored upright is drawn on the canvas as its rows come, each box's image
// averaged from the rows straight into its place, and never held whole; a
// still WebP too, for one box. The canvas then tells the images' sizes and
// formats, and the picture has none. Without a canvas, JPEGs and PNGs are
// drawn the same way on images of their own: every box's image is a single
// average of the picture.
Picture decodeLight(int fd, const std::vector<Box>& boxes, Canvas* canvas = nullptr);

// The size `full` takes fitted into `box`, exactly as the saver paints it
// (platform::fitPicture): scaled down with the aspect kept, at least one
// pixel, never enlarged; `full` itself for a box of the picture's own size.
Size fitted(Size full, const Box& box);

// Files larger than this are not read as pictures.
inline constexpr long long MaxFileBytes = 256LL << 20;
// Pictures of more pixels than this are refused before anything is
// allocated for them: 16384 x 16384.
inline constexpr long long MaxPixels = 1LL << 28;
// Formats that cannot be decoded row by row hold the whole picture at once;
// they refuse one of more pixels than this (256 MiB at four bytes a pixel,
// Qt's own allocation limit). The same limit holds for any one image
// handed back.
inline constexpr long long MaxHeldPixels = 1LL << 26;

}  // namespace decoder
