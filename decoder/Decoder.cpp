#include "decoder/Decoder.h"

#include <new>

#include "decoder/HeifDecoder.h"
#include "decoder/JpegDecoder.h"
#include "decoder/PngDecoder.h"
#include "decoder/QtDecoder.h"
#include "decoder/Sizing.h"
#include "decoder/Source.h"
#include "decoder/SvgDecoder.h"
#include "decoder/WebpDecoder.h"

namespace decoder {
namespace {

// Enough of the start of a file to tell every format here by its content.
constexpr std::size_t HeadBytes = 64;

bool isJpeg(const QByteArray& head) { return head.startsWith("\xff\xd8\xff"); }
bool isPng(const QByteArray& head) { return head.startsWith("\x89PNG\r\n\x1a\n"); }

Decoded decodeSource(Source& source, const std::vector<QSize>& boxes) {
    const QByteArray head = source.head(HeadBytes);
    if (isSvg(head)) return decodeSvg(source.all(), boxes);
    Sizing sizing(boxes);
    QImage largest;
    if (isJpeg(head)) {
        largest = decodeJpeg(source, sizing);
    } else if (isPng(head)) {
        largest = decodePng(source, sizing);
    } else if (isWebp(head)) {
        largest = decodeWebp(source.all(), sizing);
    } else if (isHeif(head)) {
        largest = decodeHeif(source.all(), sizing);
    } else {
        largest = decodeWithQt(source.all(), sizing);
    }
    return sizing.finish(largest);
}

}  // namespace

void prepare() {
    prepareHeif();
    prepareQtReaders();
    prepareSvgFonts();
}

QSize fitted(QSize full, QSize box) {
    if (!box.isValid() || (full.width() <= box.width() && full.height() <= box.height())) {
        return full;
    }
    return full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Decoded decode(int fd, const std::vector<QSize>& boxes) {
    try {
        Source source(fd, MaxFileBytes);
        return decodeSource(source, boxes);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory there is is no picture to show.
        throw NotAPicture("out of memory");
    }
}

}  // namespace decoder
