/*
 * Turns a picture's full size into one target per box, and later cuts one decoded image down to
 * those targets. decodeSize must come first: it stores the full size and the targets that finish
 * reads. A canvas takes the other path, handing out a row writer for each image directly.
 */
#include "decoder/Sizing.h"

#include <algorithm>

#include "decoder/AreaAverager.h"

namespace decoder {

void checkPixels(Size size, long long limit) {
    if (size.empty() || size.pixels() > limit) throw NotAPicture("too many pixels");
}

Size fitted(Size full, const Box& box) {
    const platform::DeviceRect place = platform::fitPicture(full.width, full.height, box.screen);
    return {place.width, place.height};
}

Rows* ImageCanvas::openRows(std::size_t index, Size size, PixelFormat format) {
    if (index >= images_.size()) return nullptr;
    // Stored first, so the row writer is made from the element that picture() later gives away.
    images_[index] = Image(size, format);
    if (images_[index].null()) return nullptr;
    return &rows_[index].emplace(images_[index]);
}

Sizing::Sizing(const std::vector<Box>& boxes) : boxes_(boxes) {
    // With no boxes, one default box stands in, so there is at least one target.
    if (boxes_.empty()) boxes_.emplace_back();
}

Size Sizing::decodeSize(Size full, long long limit) {
    checkPixels(full, limit);
    full_ = full;
    targets_.clear();
    largest_ = {0, 0};
    for (const Box& box : boxes_) {
        targets_.push_back(fitted(full, box));
        // Width and height are maximised apart: 400x301 and 402x300 give 402x301, which no target
        // exceeds.
        largest_ = {std::max(largest_.width, targets_.back().width),
                    std::max(largest_.height, targets_.back().height)};
    }
    checkPixels(largest_, MaxHeldPixels);
    return largest_;
}

Picture Sizing::finish(const Image& decoded) const {
    if (decoded.null() || targets_.empty()) throw NotAPicture("nothing decoded");
    Picture result{full_, {}};
    for (const Size target : targets_) {
        result.images.push_back(areaAveraged(decoded, target));
        if (result.images.back().null()) throw NotAPicture("out of memory");
    }
    return result;
}

}  // namespace decoder
