#include "decoder/SvgDecoder.h"

#include <zlib.h>

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "decoder/QtImages.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

// More text than any drawing needs; the renderer holds all of it, parsed.
constexpr qsizetype MaxSvgBytes = qsizetype{64} << 20;

bool isGzip(const QByteArray& bytes) { return bytes.startsWith("\x1f\x8b"); }

// A gzipped file inflated here rather than by the renderer, so a small file
// cannot inflate without bound.
QByteArray inflated(const QByteArray& file) {
    z_stream stream{};
    // 16 more window bits: a gzip header, not zlib's.
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK) throw NotAPicture("zlib did not start");
    QByteArray text;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData()));
    stream.avail_in = static_cast<uInt>(file.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (text.size() >= MaxSvgBytes) break;
        const qsizetype done = text.size();
        text.resize(std::min(done + (qsizetype{1} << 20), MaxSvgBytes));
        stream.next_out = reinterpret_cast<Bytef*>(text.data() + done);
        stream.avail_out = static_cast<uInt>(text.size() - done);
        status = inflate(&stream, Z_NO_FLUSH);
        text.truncate(text.size() - static_cast<qsizetype>(stream.avail_out));
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) throw NotAPicture("damaged or too large SVGZ");
    return text;
}

bool haveFonts() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

void prepareSvgFonts() {
    if (!haveFonts()) return;
    static const char* const drawing =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
        "<text x='0' y='12'>Kova 0123</text>"
        "<text x='0' y='26' font-family='serif'>Kova 0123</text>"
        "<text x='0' y='40' font-family='sans-serif' font-weight='bold'>Kova 0123</text>"
        "<text x='0' y='54' font-family='monospace' font-style='italic'>Kova 0123</text>"
        "</svg>";
    QSvgRenderer renderer{QByteArray(drawing)};
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
}

Decoded decodeSvg(const QByteArray& file, const std::vector<Box>& boxes) {
    // Text needs fonts, and fonts a QGuiApplication; without one Qt aborts.
    if (!haveFonts()) {
        throw NotAPicture("no QGuiApplication to draw an SVG with");
    }
    if (file.size() > MaxSvgBytes) throw NotAPicture("SVG too large");
    QSvgRenderer renderer;
    if (!renderer.load(isGzip(file) ? inflated(file) : file) || !renderer.isValid()) {
        throw NotAPicture("not an SVG Qt draws");
    }
    Sizing sizing(boxes);
    // Its own size is only a measure, never drawn unless asked for: any is
    // fine.
    sizing.decodeSize(fromQt(renderer.defaultSize()), std::numeric_limits<long long>::max());
    Decoded result{toQt(sizing.fullSize()), {}};
    for (const Size size : sizing.targets()) {
        const QSize target = toQt(size);
        QImage image(target, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) throw NotAPicture("out of memory");
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
        painter.end();
        result.images.push_back(std::move(image));
    }
    return result;
}

}  // namespace decoder
