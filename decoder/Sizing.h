// The sizes one decode is asked for: one image per box, all made from a
// single decode at the largest size any box needs.
#pragma once

#include <vector>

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

// Throws NotAPicture when `size` holds more than `limit` pixels, or none.
void checkPixels(Size size, long long limit);

}  // namespace decoder
