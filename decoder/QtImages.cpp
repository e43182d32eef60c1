/*
 * Moves pictures between the decoders' shared-ownership images and QImage by passing pixel
 * pointers along with an owner, so crossing over copies no pixels. What arrives as a QImage of any
 * format is first converted to one of the two 32-bit formats, then averaged down through an Image
 * wrapped back as a QImage, or handed to Qt to enlarge. The last step makes one such image for
 * each target that Sizing has already worked out.
 */
#include "decoder/QtImages.h"

#include <memory>
#include <utility>

#include "decoder/AreaAverager.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

// Qt calls this once the last QImage sharing the pixels is gone, which drops that share of their
// ownership.
void releaseKeeper(void* keeper) { delete static_cast<std::shared_ptr<const void>*>(keeper); }

}  // namespace

QImage toQt(const Image& image) {
    if (image.null()) return {};
    // The cleanup hook takes only a plain pointer, so the shared owner is put on the heap to
    // travel through it.
    auto* keeper = new std::shared_ptr<const void>(image.keeper());
    QImage wrapped(image.bits(), image.width(), image.height(),
                   static_cast<qsizetype>(image.stride()),
                   image.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                   releaseKeeper, keeper);
    // Qt made no image, so it never calls back.
    if (wrapped.isNull()) releaseKeeper(keeper);
    return wrapped;
}

Decoded toQt(const Picture& picture) {
    Decoded decoded{toQt(picture.fullSize), {}};
    for (const Image& image : picture.images) decoded.images.push_back(toQt(image));
    return decoded;
}

Image fromQt(const QImage& image) {
    const bool alpha = image.format() == QImage::Format_ARGB32_Premultiplied;
    // Rows must be packed, since no stride is passed on: a 10-pixel row has to take exactly 40
    // bytes.
    if (image.isNull() || (!alpha && image.format() != QImage::Format_RGB32) ||
        image.bytesPerLine() != 4 * qsizetype{image.width()}) {
        return {};
    }
    auto kept = std::make_shared<const QImage>(image);
    // Taken before the move below, as arguments may be evaluated in any order; constBits also
    // avoids the deep copy bits() could make.
    const std::uint8_t* bits = kept->constBits();
    return Image(fromQt(image.size()),
                 alpha ? PixelFormat::Argb32Premultiplied : PixelFormat::Rgb32, std::move(kept),
                 bits);
}

QByteArray rawBytes(const Bytes& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

QImage areaAveraged(const QImage& image, QSize size) {
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage source = image.convertToFormat(format);
    if (source.size() == size) return source;
    // One larger side is enough: 100x80 to 120x40 goes to Qt whole, because averaging only
    // shrinks.
    if (size.width() > source.width() || size.height() > source.height()) {
        return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    Image out(fromQt(size), format == QImage::Format_RGB32 ? PixelFormat::Rgb32
                                                           : PixelFormat::Argb32Premultiplied);
    if (out.null()) return {};
    AreaAverager averager(fromQt(source.size()), out);
    for (int y = 0; y < source.height(); ++y) averager.add(source.constScanLine(y));
    return toQt(out);
}

Decoded finished(const Sizing& sizing, const QImage& decoded) {
    // Targets are empty until decodeSize has run on this sizing.
    if (decoded.isNull() || sizing.targets().empty()) throw NotAPicture("nothing decoded");
    Decoded result{toQt(sizing.fullSize()), {}};
    for (const Size target : sizing.targets()) {
        result.images.push_back(areaAveraged(decoded, toQt(target)));
        if (result.images.back().isNull()) throw NotAPicture("out of memory");
    }
    return result;
}

}  // namespace decoder
