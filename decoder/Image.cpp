/*
 * Gives an Image its pixels, allocated here or kept by someone else; with nothing to point at,
 * both constructors leave a null image of size 0 x 0.
 */
#include "decoder/Image.h"

#include <new>
#include <utility>

namespace decoder {

Image::Image(Size size, PixelFormat format) : format_(format) {
    if (size.empty()) return;
    // Widened before multiplying: 30000 x 30000 pixels take 3,600,000,000 bytes, too many for a
    // 32-bit int.
    const std::size_t n =
        4 * static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    std::uint8_t* bits = new (std::nothrow) std::uint8_t[n];
    if (bits == nullptr) return;
    keeper_ = std::shared_ptr<const void>(
        bits, [](const void* p) { delete[] static_cast<const std::uint8_t*>(p); });
    bits_ = bits;
    size_ = size;
}

Image::Image(Size size, PixelFormat format, std::shared_ptr<const void> keeper,
             const std::uint8_t* bits)
    : size_(size),
      format_(format),
      keeper_(std::move(keeper)),
      // Handed on read-only; the type keeps one pointer for both uses.
      bits_(const_cast<std::uint8_t*>(bits)) {
    // Resetting the whole image also lets go of the keeper.
    if (bits_ == nullptr || size.empty()) *this = Image();
}

}  // namespace decoder
