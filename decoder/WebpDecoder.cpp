#include "decoder/WebpDecoder.h"

#include <webp/decode.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "decoder/Decoder.h"
#include "decoder/Orientation.h"
#include "decoder/QtDecoder.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

std::uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// The EXIF chunk of an extended file, where the orientation is; extended
// files keep it after the image data, so the whole file is walked.
Orientation orientationOf(const QByteArray& file) {
    const qsizetype size = file.size();
    for (qsizetype at = 12; at + 8 <= size;) {
        const std::uint32_t length = le32(file.constData() + at + 4);
        if (length > static_cast<std::uint64_t>(size - at - 8)) break;
        if (std::memcmp(file.constData() + at, "EXIF", 4) == 0) {
            return Orientation::fromExifBlock(
                reinterpret_cast<const std::uint8_t*>(file.constData() + at + 8), length);
        }
        at += 8 + static_cast<qsizetype>(length) + (length & 1);
    }
    return {};
}

}  // namespace

bool isWebp(const QByteArray& head) {
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

QImage decodeWebp(const QByteArray& file, Sizing& sizing) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
    const auto size = static_cast<std::size_t>(file.size());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
        throw NotAPicture("not a WebP libwebp reads");
    }
    if (config.input.has_animation) return decodeWithQt(file, sizing);
    const QSize stored(config.input.width, config.input.height);
    // Lossless files are decoded whole, whatever the scale.
    if (config.input.format == 2) checkPixels(stored, MaxHeldPixels);
    const Orientation turn = orientationOf(file);
    const QSize want = turn.stored(sizing.decodeSize(turn.upright(stored)));

    const bool alpha = config.input.has_alpha != 0;
    QImage image(want, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) throw NotAPicture("out of memory");
    if (want != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = want.width();
        config.options.scaled_height = want.height();
    }
    // Straight into the image, in the byte order of Qt's 32-bit formats; an
    // opaque picture's alpha byte reads 0xff, as RGB32 wants.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
#else
    config.output.colorspace = alpha ? MODE_Argb : MODE_ARGB;
#endif
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) throw NotAPicture("damaged WebP");
    return turn.apply(std::move(image));
}

}  // namespace decoder
