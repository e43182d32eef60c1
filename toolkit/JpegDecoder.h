// JPEG files decoded with libjpeg straight to a smaller size: the library's
// DCT scaling does most of the reduction, and an area average over the rows
// as they come does the rest, so no image larger than the result is ever
// held.
#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace toolkit {

// Decodes the JPEG file `path` to `size` (in the file's own orientation, not
// larger than the stored picture), as QImage::Format_RGB32. Grayscale, CMYK
// and progressive files are read; a file cut short shows what it holds, as
// Qt's reader does. Returns a null image when the file cannot be opened or
// is not a JPEG libjpeg can decode.
QImage decodeJpeg(const std::string& path, QSize size);

}  // namespace toolkit
