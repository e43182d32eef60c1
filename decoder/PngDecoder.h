// PNG files decoded with libpng, reduced to the size asked for as their rows
// come, so a large PNG is never held whole (an interlaced one must be: its
// passes fill the whole picture more than once).
#pragma once

#include <QImage>

namespace decoder {

class Source;
class Sizing;

// Decodes the PNG in `source` to the size `sizing` asks for, turned upright
// by an eXIf orientation ahead of the image data, as Format_RGB32 or, with
// transparency, Format_ARGB32_Premultiplied. Every colour type and bit depth
// is read. Throws NotAPicture when libpng finds the file damaged or cut
// short.
QImage decodePng(Source& source, Sizing& sizing);

}  // namespace decoder
