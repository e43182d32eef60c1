#include "decoder/Sizing.h"

#include <algorithm>

#include "decoder/AreaAverager.h"

namespace decoder {

void checkPixels(Size size, long long limit) {
    if (size.empty() || size.pixels() > limit) throw NotAPicture("too many pixels");
}

Size fitted(Size full, Size box) {
    if (!box.valid() || (full.width <= box.width && full.height <= box.height)) return full;
    // QSize::scaled's KeepAspectRatio, to the pixel: the saver's layout and
    // the tests measure against Qt's.
    Size scaled = box;
    if (full.width != 0 && full.height != 0) {
        const long long byHeight = static_cast<long long>(box.height) * full.width / full.height;
        if (byHeight <= box.width) {
            scaled = {static_cast<int>(byHeight), box.height};
        } else {
            scaled = {box.width, static_cast<int>(static_cast<long long>(box.width) * full.height /
                                                  full.width)};
        }
    }
    return {std::max(scaled.width, 1), std::max(scaled.height, 1)};
}

Sizing::Sizing(const std::vector<Size>& boxes) : boxes_(boxes) {
    if (boxes_.empty()) boxes_.emplace_back();
}

Size Sizing::decodeSize(Size full, long long limit) {
    checkPixels(full, limit);
    full_ = full;
    targets_.clear();
    largest_ = {0, 0};
    for (const Size box : boxes_) {
        targets_.push_back(fitted(full, box));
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
