// frmSaver on the screens as they are: the other monitors, each one's
// pictures and captions (the form's own file holds its start, its show and
// its input).
#include <QScreen>
#include <chrono>

#include "ScreenLock.h"
#include "saver/Caption.h"
#include "saver/Monitors.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/Step.h"

using toolkit::Step;

// The show on the screens as they are: the other monitors, each one's
// pictures and captions.

void frmSaver::ScreenChanged() {
    if (embedding_ || !isVisible()) return;
    const QRect screen = toolkit::screenGeometry();
    if (lock_->engaged()) {
        lock_->showOnMonitor(this, screen);
    } else {
        setGeometry(screen);
    }
    // The prompt keeps its place right of and below the middle of the
    // screen as it is now, so the password can always be typed.
    PlacePasswordPrompt();
    FollowMonitors();
    // Blanked, the pictures are painted all the same, hidden until waking.
    Step([&] { PaintFitted(CurrentPicture); });
    ReloadShownPicture();
}

std::vector<QScreen*> frmSaver::OtherMonitors() const {
    if (embedding_) return {};
    return saver::Monitors::others(Show.eachMonitor);
}

void frmSaver::FollowMonitors() {
    if (embedding_) return;
    // With a picture for each monitor, black until its first.
    monitors_->follow(OtherMonitors(), std::chrono::milliseconds(Show.transitionMs), blanked(),
                      Show.eachMonitor ? toolkit::Picture() : CurrentPicture);
}

std::vector<platform::FitScreen> frmSaver::PictureBoxes() const {
    return saver::Monitors::boxes(Show.eachMonitor, OtherMonitors());
}

void frmSaver::MonitorPictureArrived(saver::MonitorMirror* mirror) {
    using Arrival = saver::Monitors::Arrival;
    const Arrival arrival = monitors_->arrived(mirror);
    if (arrival == Arrival::PathGone) PathGone();
    if (arrival == Arrival::None || arrival == Arrival::PathGone) return;
    ShowCaption();
    if (arrival == Arrival::Changed) ChangeArrived();
}

void frmSaver::ReloadShownPicture() {
    if (!coming_.load && !shownFile_.empty() && !CurrentPicture.isNull()) {
        coming_ =
            saver::Coming{toolkit::StartLoadingPicture(PictureDir + shownFile_, PictureBoxes()),
                          shownFile_, true};
        saver::await(coming_, [this] { PictureArrived(); });
    }
    // And each monitor's own, fitted to it as it is now.
    if (Show.eachMonitor)
        monitors_->reload(PictureDir,
                          [this](saver::MonitorMirror* m) { MonitorPictureArrived(m); });
}

void frmSaver::ShowCaption() {
    if (!caption_) return;
    caption_->showFor(CurrentPicture, PictureDir, shownFile_, Show.captions, blanked(), rect(),
                      fraPassword.widget()->geometry());
    // With a picture for each monitor, each monitor's own caption.
    monitors_->showCaptions(PictureDir, Show.captions, blanked());
}
