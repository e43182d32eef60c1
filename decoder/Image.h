// Sizes and pixels as the decoders make them, without Qt: the light helper
// links no Qt at all. The pixels are laid out exactly as Qt's
// Format_RGB32 and Format_ARGB32_Premultiplied are (a 32-bit 0xAARRGGBB
// word per pixel in the machine's byte order, rows 4 * width bytes apart),
// so an image goes to the saver, or into a QImage, as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "PictureFit.h"

namespace decoder {

// Width and height in pixels. As with Qt's sizes, a negative side makes a
// size invalid (a box that asks for the picture's own size), and one below
// 1 an empty one.
struct Size {
    int width = -1;
    int height = -1;

    bool valid() const { return width >= 0 && height >= 0; }
    bool empty() const { return width < 1 || height < 1; }
    Size transposed() const { return {height, width}; }
    long long pixels() const { return static_cast<long long>(width) * height; }
    friend bool operator==(Size, Size) = default;
};

// What a picture is fitted into: a screen, as the saver shows it
// (platform/wire/PictureFit.h). A Size stands for a screen of that many pixels
// at 96 DPI, a device pixel to each; an invalid or empty one, like a
// default Box, for the picture's own size.
struct Box {
    platform::FitScreen screen;

    Box() = default;
    Box(Size size)  // NOLINT(google-explicit-constructor): a size is a box
        : screen{size.empty() ? 0 : size.width, size.empty() ? 0 : size.height} {}
    Box(const platform::FitScreen& fit) : screen(fit) {}  // NOLINT(google-explicit-constructor)
    friend bool operator==(const Box&, const Box&) = default;
};

enum class PixelFormat {
    // The padding byte reads 0xff.
    Rgb32,
    Argb32Premultiplied,
};

// A picture's pixels. Copies share them, as QImage's do, though never
// detach: an image is written by the one who made it, before it is handed
// on.
class Image {
  public:
    Image() = default;
    // Uninitialised pixels; a null image when the memory cannot be had.
    Image(Size size, PixelFormat format);
    // Pixels someone else keeps, for as long as `keeper` lives; rows are
    // 4 * size.width bytes apart.
    Image(Size size, PixelFormat format, std::shared_ptr<const void> keeper,
          const std::uint8_t* bits);

    bool null() const { return bits_ == nullptr; }
    Size size() const { return size_; }
    int width() const { return size_.width; }
    int height() const { return size_.height; }
    PixelFormat format() const { return format_; }
    bool hasAlpha() const { return format_ == PixelFormat::Argb32Premultiplied; }
    std::size_t stride() const { return 4 * static_cast<std::size_t>(size_.width); }
    std::size_t bytes() const { return stride() * static_cast<std::size_t>(size_.height); }

    std::uint8_t* row(int y) { return bits_ + stride() * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return bits_ + stride() * static_cast<std::size_t>(y); }
    const std::uint8_t* bits() const { return bits_; }
    // What keeps the pixels, to hand on with them.
    const std::shared_ptr<const void>& keeper() const { return keeper_; }

  private:
    Size size_{0, 0};
    PixelFormat format_ = PixelFormat::Rgb32;
    std::shared_ptr<const void> keeper_;
    std::uint8_t* bits_ = nullptr;
};

// A 0xAARRGGBB word with straight alpha premultiplied, rounded exactly as
// Qt's qPremultiply rounds.
inline std::uint32_t premultiplied(std::uint32_t x) {
    const std::uint32_t a = x >> 24;
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff) * a;
    x = x + ((x >> 8) & 0xff) + 0x80;
    x &= 0xff00;
    return x | t | (a << 24);
}

}  // namespace decoder
