// The sizes one decode is asked for: one image per box, all made from a
// single decode at the largest size any box needs.
#pragma once

#include <QImage>
#include <QSize>
#include <vector>

#include "decoder/Decoder.h"

namespace decoder {

class Sizing {
  public:
    // Boxes as decode() takes them.
    explicit Sizing(const std::vector<QSize>& boxes);

    // Tells the picture's own size, upright; gives the size to decode it at,
    // upright: the largest of the boxes' fitted sizes, each way. Throws
    // NotAPicture for a picture of no pixels or more than `limit`, or when
    // that size is beyond MaxHeldPixels.
    QSize decodeSize(QSize full, qint64 limit = MaxPixels);
    // The fitted size of each box, once decodeSize has been told.
    const std::vector<QSize>& targets() const { return targets_; }
    QSize fullSize() const { return full_; }

    // Every box's image from `decoded`, the picture decoded upright at
    // decodeSize: that image for the largest box, area averages of it for
    // the others. Throws NotAPicture for a null image.
    Decoded finish(const QImage& decoded) const;

  private:
    std::vector<QSize> boxes_, targets_;
    QSize full_, largest_;
};

// Throws NotAPicture when `size` holds more than `limit` pixels, or none.
void checkPixels(QSize size, qint64 limit);

}  // namespace decoder
