// The sizes one decode is asked for: one image per box, all made from a
// single decode at the largest size any box needs.
#pragma once

#include <optional>
#include <vector>

#include "decoder/Canvas.h"
#include "decoder/Image.h"
#include "decoder/Light.h"

namespace decoder {

class Sizing {
  public:
    // Boxes as decodeLight takes them.
    explicit Sizing(const std::vector<Box>& boxes);

    // Tells the picture's own size, upright; gives the size to decode it at,
    // upright: the largest of the boxes' fitted sizes, each way. Throws
    // NotAPicture for a picture of no pixels or more than `limit`, or when
    // that size is beyond MaxHeldPixels.
    Size decodeSize(Size full, long long limit = MaxPixels);
    // The fitted size of each box, once decodeSize has been told.
    const std::vector<Size>& targets() const { return targets_; }
    Size fullSize() const { return full_; }

    // Every box's image from `decoded`, the picture decoded upright at
    // decodeSize: that image for the largest box, area averages of it for
    // the others. Throws NotAPicture for a null image.
    Picture finish(const Image& decoded) const;

  private:
    std::vector<Box> boxes_;
    std::vector<Size> targets_;
    Size full_, largest_;
};

// Images on the heap, one for each box, for a decoder to draw them in as the
// rows come, each a single average of the picture, rather than one image at
// the largest size to average down again.
class ImageCanvas : public Canvas {
  public:
    explicit ImageCanvas(std::size_t boxes) : images_(boxes), rows_(boxes) {}
    std::size_t images() const override { return images_.size(); }
    // The picture drawn here, of `full` pixels upright.
    Picture picture(Size full) { return {full, std::move(images_)}; }

  protected:
    Rows* openRows(std::size_t index, Size size, PixelFormat format) override;

  private:
    std::vector<Image> images_;
    std::vector<std::optional<ImageRows>> rows_;
};

// Throws NotAPicture when `size` holds more than `limit` pixels, or none.
void checkPixels(Size size, long long limit);

}  // namespace decoder
