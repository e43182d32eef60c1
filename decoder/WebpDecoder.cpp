#include "decoder/WebpDecoder.h"

#include <webp/decode.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "decoder/Light.h"
#include "decoder/Orientation.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

std::uint32_t le32(const std::uint8_t* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// The EXIF chunk of an extended file, where the orientation is; extended
// files keep it after the image data, so the whole file is walked.
Orientation orientationOf(const Bytes& file) {
    const std::size_t size = file.size();
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t length = le32(file.data() + at + 4);
        if (length > size - at - 8) break;
        if (std::memcmp(file.data() + at, "EXIF", 4) == 0) {
            return Orientation::fromExifBlock(file.data() + at + 8, length);
        }
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
    return {};
}

}  // namespace

bool isWebp(const Bytes& head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

Image decodeWebp(const Bytes& file, Sizing& sizing) {
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
        throw NotAPicture("not a WebP libwebp reads");
    }
    if (config.input.has_animation) throw OtherFormat("an animated WebP");
    const Size stored{config.input.width, config.input.height};
    // Lossless files are decoded whole, whatever the scale.
    if (config.input.format == 2) checkPixels(stored, MaxHeldPixels);
    const Orientation turn = orientationOf(file);
    const Size want = turn.stored(sizing.decodeSize(turn.upright(stored)));

    const bool alpha = config.input.has_alpha != 0;
    Image image(want, alpha ? PixelFormat::Argb32Premultiplied : PixelFormat::Rgb32);
    if (image.null()) throw NotAPicture("out of memory");
    if (want != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = want.width;
        config.options.scaled_height = want.height;
    }
    // Straight into the image, in the byte order of Qt's 32-bit formats; an
    // opaque picture's alpha byte reads 0xff, as RGB32 wants.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
#else
    config.output.colorspace = alpha ? MODE_Argb : MODE_ARGB;
#endif
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.row(0);
    config.output.u.RGBA.stride = static_cast<int>(image.stride());
    config.output.u.RGBA.size = image.bytes();
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) throw NotAPicture("damaged WebP");
    Image upright = turn.apply(image);
    if (upright.null()) throw NotAPicture("out of memory");
    return upright;
}

}  // namespace decoder
