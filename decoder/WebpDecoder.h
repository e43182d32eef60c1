// WebP files decoded with libwebp's own scaling, which reduces the rows as
// they come: a large lossy WebP never exists at full size in memory.
#pragma once

#include <QByteArray>
#include <QImage>

namespace decoder {

class Sizing;

// Whether `head`, a file's first bytes, begins a WebP file.
bool isWebp(const QByteArray& head);

// Decodes the WebP file `file` to the size `sizing` asks for, turned upright
// by its EXIF orientation, as Format_RGB32 or, with transparency,
// Format_ARGB32_Premultiplied. An animation gives its first frame, read by
// Qt's reader, which composes frames on their canvas. Throws NotAPicture
// when libwebp cannot decode it.
QImage decodeWebp(const QByteArray& file, Sizing& sizing);

}  // namespace decoder
