/*
 * Chooses a decoder by a file's first bytes and turns its result into Qt images for the boxes
 * asked for. Both decode() overloads end in decodeSource, which tries the signatures in a fixed
 * order and leaves what none of them claims to Qt's readers. Except for SVG, one Sizing made from
 * the boxes serves both the decoding and the step that makes the boxes' images from it.
 */
#include "decoder/Decoder.h"

#include <new>

#include "decoder/Formats.h"
#include "decoder/HeifDecoder.h"
#include "decoder/JpegDecoder.h"
#include "decoder/PngDecoder.h"
#include "decoder/QtDecoder.h"
#include "decoder/QtImages.h"
#include "decoder/Sizing.h"
#include "decoder/Source.h"
#include "decoder/SvgDecoder.h"
#include "decoder/WebpDecoder.h"

namespace decoder {
namespace {

Decoded decodeSource(Source& source, const std::vector<Box>& boxes) {
    const Bytes head = source.head(HeadBytes);
    if (isSvg(head)) return decodeSvg(rawBytes(source.all()), boxes);
    Sizing sizing(boxes);
    // Each box's image drawn as the rows come, where the decoder can.
    ImageCanvas canvas(boxes.empty() ? 1 : boxes.size());
    // Runs after the decoder has returned, so the canvas is already filled. With two boxes and
    // only one image opened, drawn() is false and both come from `largest`.
    const auto drawnOr = [&](const Image& largest) {
        return toQt(canvas.drawn() ? canvas.picture(sizing.fullSize()) : sizing.finish(largest));
    };
    if (isJpeg(head)) return drawnOr(decodeJpeg(source, sizing, &canvas));
    if (isPng(head)) return drawnOr(decodePng(source, sizing, &canvas));
    const Bytes file = source.all();
    const QByteArray bytes = rawBytes(file);
    if (isWebp(head)) {
        try {
            return toQt(sizing.finish(decodeWebp(file, sizing)));
        } catch (const OtherFormat&) {
            // An animation: its first frame, composed by Qt's reader.
            return finished(sizing, decodeWithQt(bytes, sizing));
        }
    }
    if (isHeif(head)) return finished(sizing, toQt(decodeHeif(bytes, sizing)));
    return finished(sizing, decodeWithQt(bytes, sizing));
}

}  // namespace

void prepare() {
    prepareHeif();
    prepareQtReaders();
    prepareSvgFonts();
}

QSize fitted(QSize full, QSize box) { return toQt(fitted(fromQt(full), fromQt(box))); }

Decoded decode(int fd, const std::vector<QSize>& boxes) {
    std::vector<Box> fitted;
    for (const QSize box : boxes) fitted.emplace_back(fromQt(box));
    // The vector of Box selects the overload below, so this does not call itself.
    return decode(fd, fitted);
}

Decoded decode(int fd, const std::vector<Box>& boxes) {
    try {
        Source source(fd, MaxFileBytes);
        return decodeSource(source, boxes);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory there is is no picture to show.
        throw NotAPicture("out of memory");
    }
}

}  // namespace decoder
