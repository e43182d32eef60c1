// What a file is, told by its content alone: its first bytes, and for TGA
// its last.
#pragma once

#include <cstddef>

#include "decoder/Source.h"

namespace decoder {

// Enough of the start of a file to tell every format here by it.
inline constexpr std::size_t HeadBytes = 64;
// Enough of the end of one: TGA 2.0's signature.
inline constexpr std::size_t TailBytes = 18;

bool isJpeg(const Bytes& head);
bool isPng(const Bytes& head);
// An SVG or a gzipped one (.svgz), as Qt's own SVG reader tells them.
bool isSvg(const Bytes& head);
// Whether a decoder beside the light ones may take the file: an ISO base
// media file (HEIF, AVIF), or a format one of Qt's readers knows by its
// signature (GIF, BMP, TIFF, TGA, ICO, ICNS, MNG, WBMP, PNM, XBM, XPM).
// Generous: what it names may still be no picture, and that is for the
// decoder it names to tell.
bool forOtherDecoders(const Bytes& head, const Bytes& tail);

}  // namespace decoder
