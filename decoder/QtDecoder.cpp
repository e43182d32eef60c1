#include "decoder/QtDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QScopeGuard>

#include "decoder/Decoder.h"
#include "decoder/Orientation.h"
#include "decoder/QtImages.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

// What the readers' own content checks name, except the formats the other
// decoders here read: what they refuse stays refused.
bool ours(const QByteArray& format) {
    return format == "jpeg" || format == "png" || format == "svg" || format == "svgz";
}

// Reads `file` with the reader for `format` (by content when empty); a null
// image when that reader does not take it.
QImage readWith(const QByteArray& file, const QByteArray& format, Sizing& sizing) {
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    if (!reader.canRead() || ours(reader.format())) return {};
    // Qt scales before it turns the picture upright: the scaled size is
    // given as stored.
    const bool quarter = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const Orientation turn{false, false, quarter};
    const QSize stored = reader.size();
    QSize want;
    if (stored.isValid()) {
        checkPixels(fromQt(stored), MaxHeldPixels);
        want = toQt(sizing.decodeSize(turn.upright(fromQt(stored))));
        if (want != toQt(turn.upright(fromQt(stored)))) {
            reader.setScaledSize(toQt(turn.stored(fromQt(want))));
        }
    }
    const QImage image = reader.read();
    if (image.isNull()) return {};
    if (!stored.isValid()) want = toQt(sizing.decodeSize(fromQt(image.size())));
    return areaAveraged(image, want);
}

}  // namespace

void prepareQtReaders() {
    // A reader made for a format loads its plugin; what it reads is nothing,
    // which some readers warn of.
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(before); });
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QByteArray none;
        QBuffer buffer(&none);
        buffer.open(QIODevice::ReadOnly);
        QImageReader(&buffer, format).canRead();
    }
}

QImage decodeWithQt(const QByteArray& file, Sizing& sizing) {
    QImage image = readWith(file, {}, sizing);
    // TGA has no signature at its start, and another reader may claim its
    // first bytes; Qt's reads only TGA 2.0, which ends in one.
    if (image.isNull() && file.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18))) {
        image = readWith(file, "tga", sizing);
    }
    if (image.isNull()) throw NotAPicture("no reader decodes this file");
    return image;
}

}  // namespace decoder
