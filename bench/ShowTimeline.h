// A show as seen from outside: when each picture landed on the screen, and
// when the processes showing it were busy, from which the moment each
// change of picture began is told.
#pragma once

#include <optional>
#include <vector>

#include "ScreenSample.h"

namespace bench {

// One picture put on the screen: the first and the last change of the
// screen that drew it. It counts as painted at its last change.
struct Paint {
    double firstMs;
    double lastMs;
};

class ShowTimeline {
  public:
    // Changes of the screen closer together than this belong to one paint.
    static constexpr double PaintSettleMs = 50;
    // A tick is the start of a busy stretch after at least this much quiet.
    static constexpr double QuietMs = 20;

    // `before` is the screen as it was before the show: no picture of it.
    explicit ShowTimeline(ScreenSample before);

    // The screen read at `ms`. A screen all black, or one showing the
    // picture already shown, is no new picture; a change within
    // PaintSettleMs of the last one finishes the paint it belongs to.
    void screenRead(double ms, const ScreenSample& sample);
    // A look at the processes from `fromMs` (the look before) to `toMs`
    // found them busy: some thread ran or waited for a CPU in between.
    void busyBetween(double fromMs, double toMs);

    const std::vector<Paint>& paints() const { return paints_; }
    // True when a paint has come and nothing has changed the screen for
    // PaintSettleMs since.
    bool settled(double nowMs) const;
    // For each paint after the first, the time from the tick that brought it
    // to its paint: the tick being the start of the last busy stretch that
    // began between the paint before and this one, reckoned from the look
    // before the first busy one, so never late. Empty where the processes
    // were never quiet for QuietMs in between, and no tick can be told.
    std::vector<std::optional<double>> tickToPainted() const;

  private:
    struct Span {
        double fromMs, toMs;
    };
    std::vector<Paint> paints_;
    std::vector<Span> busy_;
    ScreenSample shown_;  // the last picture painted, or the screen before
};

}  // namespace bench
