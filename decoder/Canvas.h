// Where a decoder may draw its image as the rows come, rather than hold it
// whole on the heap first: the light helper's canvas is the saver's memfd,
// written through a small window.
#pragma once

#include <cstdint>

#include "decoder/Image.h"

namespace decoder {

// Rows of an image being written, from the top down.
class Rows {
  public:
    virtual ~Rows() = default;
    // Rows `first` to `first + count - 1`, contiguous, 4 * width bytes
    // each, to be written; good until the next call. Null when they cannot
    // be had, and the image is then given up.
    virtual std::uint8_t* rows(int first, int count) = 0;
    // Rows above `end` are drawn and will not be written again: what holds
    // them may be let go of. What rows() handed out stays good to write.
    virtual void drawnAbove(int end) { static_cast<void>(end); }
};

// An image's own rows.
class ImageRows : public Rows {
  public:
    explicit ImageRows(Image& image) : image_(image) {}
    std::uint8_t* rows(int first, int) override { return image_.row(first); }

  private:
    Image& image_;
};

class Canvas {
  public:
    virtual ~Canvas() = default;
    // Rows for an image of `size` and `format`, the one image asked for,
    // upright; null when the canvas cannot take it. A decoder that opens
    // the canvas draws its image there and nowhere else.
    Rows* open(Size size, PixelFormat format) {
        Rows* rows = openRows(size, format);
        if (rows != nullptr) {
            size_ = size;
            format_ = format;
        }
        return rows;
    }
    // Whether an image was drawn here, and its size and format.
    bool drawn() const { return !size_.empty(); }
    Size size() const { return size_; }
    PixelFormat format() const { return format_; }

  protected:
    virtual Rows* openRows(Size size, PixelFormat format) = 0;

  private:
    Size size_{0, 0};
    PixelFormat format_ = PixelFormat::Rgb32;
};

}  // namespace decoder
