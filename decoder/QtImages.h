// The decoders' own sizes, images and bytes as Qt's, and back, sharing the
// pixels either way: their memory layouts are the same.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "decoder/Decoder.h"
#include "decoder/Image.h"
#include "decoder/Source.h"

namespace decoder {

class Sizing;

inline QSize toQt(Size size) { return {size.width, size.height}; }
inline Size fromQt(QSize size) { return {size.width(), size.height()}; }

// A read-only QImage of `image`'s pixels, which it keeps; null for a null
// image.
QImage toQt(const Image& image);
Decoded toQt(const Picture& picture);
// `image`, which must be Format_RGB32 or Format_ARGB32_Premultiplied, as the
// decoders' image, keeping a copy of it.
Image fromQt(const QImage& image);

// `bytes` as a QByteArray that reads them where they are: `bytes` must
// outlive it, and it is never written.
QByteArray rawBytes(const Bytes& bytes);

// `image` averaged down to `size`, as RGB32 or (when it has transparency)
// ARGB32_Premultiplied; `image` itself at its own size. A size larger than
// the image either way is reached by Qt's smooth scaling instead.
QImage areaAveraged(const QImage& image, QSize size);

// Sizing::finish for a picture decoded as a QImage, of any size: every
// box's image, averaged down, or smoothly scaled up where the decoded image
// came out smaller than a box needs. Throws NotAPicture for a null image.
Decoded finished(const Sizing& sizing, const QImage& decoded);

}  // namespace decoder
