#include "saver/Blanking.h"

#include "MonitorPower.h"
#include "toolkit/Step.h"

namespace saver {

using toolkit::Step;

Blanking::Blanking(toolkit::Timer& changeTimer) : changeTimer_(changeTimer) {
    countdown_.onDone = [this] { blank(); };
}

void Blanking::restart() {
    const std::uint32_t after = seconds();
    if (after == 0) return;
    countdown_.start(std::uint64_t{after} * 1000);
}

void Blanking::blank() {
    if (blanked_) return;
    // The prompt closes by itself within a minute, and the show's time
    // counts from then.
    if (!mayBlank()) {
        restart();
        return;
    }
    blanked_ = true;
    // Nothing changes on a black screen: no picture is decoded meanwhile.
    tickingBefore_ = changeTimer_.Enabled();
    Step([&] { changeTimer_.setEnabled(false); });
    // The pictures stay where they are (in the X server).
    hidePictures(true);
    if (ownsMonitors()) platform::MonitorPower::sleep();
}

void Blanking::wake() {
    restart();
    if (!blanked_) return;
    blanked_ = false;
    if (ownsMonitors()) platform::MonitorPower::wake();
    hidePictures(false);
    if (!tickingBefore_) return;
    // The next picture a whole interval after the one that shows again.
    Step([&] { restartInterval(); });
    Step([&] { changeTimer_.setEnabled(true); });
}

}  // namespace saver
