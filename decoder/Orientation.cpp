#include "decoder/Orientation.h"

#include "decoder/Tiff.h"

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

Orientation Orientation::fromTiff(const std::uint8_t* data, std::size_t size) {
    const Tiff tiff(data, size);
    // Orientation: one SHORT, held in the entry itself.
    const std::size_t entry = tiff.entry(tiff.firstDirectory(), 0x0112);
    if (entry == 0 || tiff.u16(entry + 2) != 3 || tiff.u32(entry + 4) < 1) return {};
    return fromExif(static_cast<int>(tiff.u16(entry + 8)));
}

Orientation Orientation::fromExifBlock(const std::uint8_t* data, std::size_t size) {
    const Tiff tiff = Tiff::fromExifBlock(data, size);
    return fromTiff(tiff.data(), tiff.size());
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
