// The formats Qt's own image readers take that no decoder here reads
// itself: GIF (its first frame), BMP, TIFF, TGA, ICO and the like, and
// animated WebPs.
#pragma once

#include <QByteArray>
#include <QImage>

namespace decoder {

class Sizing;

// Loads every one of Qt's image-format plugins, which Qt would otherwise
// load the first time a file asks for one.
void prepareQtReaders();

// Decodes `file` with the Qt reader its content names, through the reader's
// scaled reading, turned upright as the file says, to the size `sizing`
// asks for: Format_RGB32 or, with transparency, Format_ARGB32_Premultiplied.
// Throws NotAPicture when no reader takes it, or it names a format the
// other decoders here read (what they refuse stays refused).
QImage decodeWithQt(const QByteArray& file, Sizing& sizing);

}  // namespace decoder
