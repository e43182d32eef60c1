// HEIC/HEIF and AVIF files decoded with libheif: the primary image, turned
// and mirrored as the file's irot and imir say. Neither HEVC nor AV1 decodes
// to a smaller size, so the picture is decoded whole, then averaged down.
#pragma once

#include <QByteArray>

#include "decoder/Image.h"
#include "decoder/Source.h"

namespace decoder {

class Sizing;

// Registers libheif's codecs, as the first decode would. Throws NotAPicture
// when libheif cannot start.
void prepareHeif();

// Whether `head`, a file's first bytes, begins a file libheif reads.
bool isHeif(const Bytes& head);

// Decodes the HEIF file `file` to the size `sizing` asks for, upright, as
// Rgb32 or, with transparency, Argb32Premultiplied; smaller where the file
// crops its picture. Throws NotAPicture when libheif cannot decode it.
Image decodeHeif(const QByteArray& file, Sizing& sizing);

}  // namespace decoder
