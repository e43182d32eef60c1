#include "decoder/Orientation.h"

#include <cstring>

namespace decoder {

Orientation Orientation::fromExif(int value) {
    switch (value) {
        case 2:
            return {true, false, false};
        case 3:
            return {true, true, false};
        case 4:
            return {false, true, false};
        case 5:
            return {false, true, true};  // transposed
        case 6:
            return {false, false, true};
        case 7:
            return {true, false, true};  // transversed
        case 8:
            return {true, true, true};
        default:
            return {};
    }
}

Orientation Orientation::fromTiff(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8) return {};
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return {};
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | std::uint32_t{u16(at + 2)} << 16
                      : std::uint32_t{u16(at)} << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return {};
    const std::size_t ifd = u32(4);
    if (ifd > size - 2) return {};
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
        if (entry + 12 > size) break;
        // Orientation: one SHORT, held in the entry itself.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) >= 1) {
            return fromExif(static_cast<int>(u16(entry + 8)));
        }
    }
    return {};
}

Orientation Orientation::fromExifBlock(const std::uint8_t* data, std::size_t size) {
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    return fromTiff(data, size);
}

Image Orientation::apply(const Image& image) const {
    if (none()) return image;
    const int w = image.width(), h = image.height();
    Image out(upright(image.size()), image.format());
    if (out.null()) return out;
    // Output pixel (x, y) is stored pixel (sx, sy), mirrored and flipped
    // first, then a quarter turn clockwise: the turned picture's top row is
    // the stored picture's left column, read from the bottom up.
    const auto* from = reinterpret_cast<const std::uint32_t*>(image.bits());
    for (int y = 0; y < out.height(); ++y) {
        auto* to = reinterpret_cast<std::uint32_t*>(out.row(y));
        for (int x = 0; x < out.width(); ++x) {
            int sx = quarter ? y : x;
            int sy = quarter ? h - 1 - x : y;
            if (mirror) sx = w - 1 - sx;
            if (flip) sy = h - 1 - sy;
            to[x] = from[static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) +
                         static_cast<std::size_t>(sx)];
        }
    }
    return out;
}

}  // namespace decoder
