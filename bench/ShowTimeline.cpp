/*
 * Folds screen reads into paints and busy looks into stretches, each extending the newest entry or
 * starting another, then matches the two by time. Only the newest entry is compared, so calls must
 * come in time order.
 */
#include "ShowTimeline.h"

#include <utility>

namespace bench {

ShowTimeline::ShowTimeline(ScreenSample before) : shown_(std::move(before)) {}

void ShowTimeline::screenRead(double ms, const ScreenSample& sample) {
    // A picture painted again, black in between, is still the same one.
    if (isBlack(sample) || sample == shown_) return;
    // Counted from the last change, so new pictures at 100, 140 and 180 make one paint, 100 to
    // 180.
    if (!paints_.empty() && ms - paints_.back().lastMs < PaintSettleMs) {
        // The rest of a picture still landing.
        paints_.back().lastMs = ms;
        shown_ = sample;
        return;
    }
    paints_.push_back(Paint{ms, ms});
    shown_ = sample;
}

void ShowTimeline::busyBetween(double fromMs, double toMs) {
    if (!busy_.empty() && fromMs - busy_.back().toMs < QuietMs) {
        busy_.back().toMs = toMs;
        return;
    }
    busy_.push_back(Span{fromMs, toMs});
}

bool ShowTimeline::settled(double nowMs) const {
    return !paints_.empty() && nowMs - paints_.back().lastMs >= PaintSettleMs;
}

std::vector<std::optional<double>> ShowTimeline::tickToPainted() const {
    std::vector<std::optional<double>> ticks;
    for (std::size_t k = 1; k < paints_.size(); ++k) {
        const double before = paints_[k - 1].lastMs, painted = paints_[k].lastMs;
        std::optional<double> tick;
        for (const Span& span : busy_) {
            if (span.fromMs > painted) break;
            // The latest start wins: paints at 100 and 1004 with stretches from 0 and 1000 give
            // 1000, so 4 ms.
            if (span.fromMs > before) tick = span.fromMs;
        }
        ticks.push_back(tick ? std::optional<double>(painted - *tick) : std::nullopt);
    }
    return ticks;
}

}  // namespace bench
