// Where a decoder may draw its images as the rows come, rather than hold
// them whole on the heap first: the light helper's canvas is the saver's
// memfd, a slot for each box, written through a small window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    // How many images it takes: one for each box asked for, in order.
    virtual std::size_t images() const { return 1; }
    // Rows for image `index`, of `size` and `format`, upright; null when
    // the canvas cannot take it. A decoder that opens every image of the
    // canvas draws them there and nowhere else.
    Rows* open(std::size_t index, Size size, PixelFormat format) {
        Rows* rows = openRows(index, size, format);
        if (rows != nullptr) {
            if (opened_.size() <= index) opened_.resize(index + 1);
            opened_[index] = {size, format};
        }
        return rows;
    }
    Rows* open(Size size, PixelFormat format) { return open(0, size, format); }
    // Whether every image was drawn here, and each one's size and format.
    bool drawn() const {
        if (opened_.size() != images()) return false;
        for (const Opened& o : opened_) {
            if (o.size.empty()) return false;
        }
        return true;
    }
    Size size(std::size_t index = 0) const {
        return index < opened_.size() ? opened_[index].size : Size{0, 0};
    }
    PixelFormat format(std::size_t index = 0) const {
        return index < opened_.size() ? opened_[index].format : PixelFormat::Rgb32;
    }

  protected:
    virtual Rows* openRows(std::size_t index, Size size, PixelFormat format) = 0;

  private:
    struct Opened {
        Size size{0, 0};
        PixelFormat format = PixelFormat::Rgb32;
    };
    std::vector<Opened> opened_;
};

// Rows for each image of `canvas`, one of each of `sizes` (its images, in
// order), all of `format`; none when there is no canvas, it takes another
// number of images, or it cannot take one of them.
inline std::vector<Rows*> openEach(Canvas* canvas, const std::vector<Size>& sizes,
                                   PixelFormat format) {
    std::vector<Rows*> rows;
    if (canvas == nullptr || canvas->images() != sizes.size()) return rows;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Rows* opened = canvas->open(i, sizes[i], format);
        if (opened == nullptr) return {};
        rows.push_back(opened);
    }
    return rows;
}

}  // namespace decoder
