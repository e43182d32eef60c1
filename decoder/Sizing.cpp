#include "decoder/Sizing.h"

#include "decoder/AreaAverager.h"

namespace decoder {

void checkPixels(QSize size, qint64 limit) {
    if (size.isEmpty() || qint64{size.width()} * size.height() > limit) {
        throw NotAPicture("too many pixels");
    }
}

Sizing::Sizing(const std::vector<QSize>& boxes) : boxes_(boxes) {
    if (boxes_.empty()) boxes_.emplace_back();
}

QSize Sizing::decodeSize(QSize full, qint64 limit) {
    checkPixels(full, limit);
    full_ = full;
    targets_.clear();
    largest_ = QSize(0, 0);
    for (const QSize box : boxes_) {
        targets_.push_back(fitted(full, box));
        largest_ = largest_.expandedTo(targets_.back());
    }
    checkPixels(largest_, MaxHeldPixels);
    return largest_;
}

Decoded Sizing::finish(const QImage& decoded) const {
    if (decoded.isNull() || targets_.empty()) throw NotAPicture("nothing decoded");
    Decoded result{full_, {}};
    for (const QSize target : targets_) {
        result.images.push_back(areaAveraged(decoded, target));
        if (result.images.back().isNull()) throw NotAPicture("out of memory");
    }
    return result;
}

}  // namespace decoder
