// How a stored picture is turned to stand upright, as its EXIF orientation
// says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/Image.h"

namespace decoder {

struct Orientation {
    // Applied in this order: mirrored left to right, top to bottom, then a
    // quarter turn clockwise (the order Qt's readers use).
    bool mirror = false;
    bool flip = false;
    bool quarter = false;

    // From the EXIF orientation tag's value (1 to 8); upright for others.
    static Orientation fromExif(int value);
    // From a TIFF structure as EXIF blocks hold it ("II*\0" or "MM\0*" and
    // on): the Orientation tag of its first directory, upright when there is
    // none or the structure is damaged.
    static Orientation fromTiff(const std::uint8_t* tiff, std::size_t size);
    // From a JPEG APP1 payload or a PNG eXIf / WebP EXIF chunk: the TIFF
    // structure, after an "Exif\0\0" prefix where there is one.
    static Orientation fromExifBlock(const std::uint8_t* data, std::size_t size);

    // Whether the picture is stored upright.
    bool none() const { return !mirror && !flip && !quarter; }
    // The size a stored picture of `stored` pixels has upright, and back.
    Size upright(Size stored) const { return quarter ? stored.transposed() : stored; }
    Size stored(Size upright) const { return quarter ? upright.transposed() : upright; }
    // `image` as stored, turned upright (the same image when it is). Null
    // when there is no memory for the turned one.
    Image apply(const Image& image) const;
};

}  // namespace decoder
