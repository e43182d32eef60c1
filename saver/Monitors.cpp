/*
 * Keeps one mirror window for each monitor but the primary, and runs either one picture for all of
 * them or one for each. follow() matches the mirrors to the screens present. With a picture for
 * each, startNext() asks for the loads, awaitEach() waits for them and arrived() puts each one on
 * its mirror. What a monitor shows of its own lives in own_, keyed by the mirror's address, so an
 * entry must go before its mirror does.
 */
#include "saver/Monitors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <utility>

#include "Error.h"
#include "ScreenLock.h"
#include "saver/Caption.h"
#include "saver/MonitorMirror.h"
#include "toolkit/App.h"

namespace saver {

Monitors::Monitors(platform::ScreenLock& lock) : lock_(lock) {}

Monitors::~Monitors() {
    // The lock is told while the mirrors still exist; the members are destroyed only after this
    // body.
    for (auto& mirror : mirrors_) lock_.letGo(mirror.get());
}

std::vector<QScreen*> Monitors::others() {
    std::vector<QScreen*> others;
    // Without a QGuiApplication there are no screens to ask for, and the list stays empty. The
    // same goes for a missing primary screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            for (QScreen* screen : primary->virtualSiblings()) {
                // virtualSiblings() includes the screen it is called on, hence the test.
                if (screen != primary) others.push_back(screen);
            }
        }
    }
    return others;
}

std::vector<platform::FitScreen> Monitors::boxes(bool each, const std::vector<QScreen*>& others) {
    // Fitted in twips, decoded in the screens' own pixels, so that a HiDPI
    // screen gets a picture pixel for each of its pixels. The first picture
    // is decoded before the form shows the mirrors, and only once.
    const QSize screen = toolkit::screenPixels();
    std::vector<platform::FitScreen> boxes{
        {screen.width(), screen.height(), toolkit::twipsPerPixel(), toolkit::devicePixelRatio()}};
    // With a picture for each monitor, the primary's is for it alone.
    if (each) return boxes;
    for (QScreen* monitor : others) boxes.push_back(MonitorMirror::boxOf(monitor));
    return boxes;
}

void Monitors::followScreens(QObject* receiver, const std::function<void()>& changed) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    auto follow = [receiver, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, receiver, changed);
    };
    // screenAdded tells only of screens that come later, so those already there are connected
    // here. With `receiver` as the context object, Qt drops these connections when it is
    // destroyed.
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, receiver,
                     [follow, changed](QScreen* screen) {
                         follow(screen);
                         changed();
                     });
    QObject::connect(app, &QGuiApplication::screenRemoved, receiver, changed);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, receiver, changed);
}

void Monitors::follow(const std::vector<QScreen*>& others, std::chrono::milliseconds transition,
                      bool hidden, const toolkit::Picture& picture) {
    // The mirror holds its screen in a QPointer, so a destroyed screen reads as null, is not found
    // in `others`, and its mirror goes. The lock and own_ let go first: a later mirror might be
    // allocated at the same address and would inherit the old entry.
    std::erase_if(mirrors_, [&](const std::unique_ptr<MonitorMirror>& mirror) {
        const bool gone =
            std::find(others.begin(), others.end(), mirror->monitor()) == others.end();
        if (gone) lock_.letGo(mirror.get());
        if (gone) own_.erase(mirror.get());
        return gone;
    });
    for (QScreen* screen : others) {
        auto mirror = std::find_if(mirrors_.begin(), mirrors_.end(),
                                   [&](const auto& m) { return m->monitor() == screen; });
        if (mirror == mirrors_.end()) {
            // The transition and the hidden state are set before the picture, so they already
            // apply to the first one. Mirrors that were there keep what they show and are only
            // placed again below.
            mirrors_.push_back(std::make_unique<MonitorMirror>(screen));
            mirror = std::prev(mirrors_.end());
            (*mirror)->setTransition(transition);
            (*mirror)->setPicturesHidden(hidden);
            (*mirror)->showPicture(picture);
        }
        // Runs for old mirrors as well as new ones, so a changed geometry or a lock engaged since
        // the last call takes effect.
        if (lock_.engaged()) {
            lock_.showOnMonitor(mirror->get(), screen->geometry());
        } else {
            (*mirror)->setGeometry(screen->geometry());
        }
        (*mirror)->show();
    }
}

void Monitors::show(const toolkit::Picture& picture, bool each) {
    for (auto& mirror : mirrors_) {
        // A null picture blackens every mirror in both modes, but own_ keeps its pictures, so a
        // later call with `each` brings them back. A mirror without an entry of its own is then
        // left as it is.
        if (!each || picture.isNull()) {
            mirror->showPicture(picture);
        } else if (const auto own = own_.find(mirror.get()); own != own_.end()) {
            mirror->showPicture(own->second.picture);
        }
    }
}

bool Monitors::drawNow(bool each) {
    bool held = true;
    for (auto& mirror : mirrors_) {
        mirror->drawNow();
        // The answer tells the caller whether the shared picture's pixels are still needed. With
        // `each` the mirrors don't show that picture, and arrived() releases their own pixels
        // instead.
        if (!each) held = held && mirror->serverHolds();
    }
    return held;
}

void Monitors::setPicturesHidden(bool hidden) {
    for (auto& mirror : mirrors_) mirror->setPicturesHidden(hidden);
}

bool Monitors::changeUnderWay() const {
    return std::any_of(own_.begin(), own_.end(),
                       [](const auto& own) { return own.second.coming.changing(); });
}

void Monitors::dropComing(bool forgetShown) {
    for (auto& [mirror, own] : own_) {
        // Only the contents are cleared, not the entry, since it also holds the pointer to the
        // mirror's caption.
        own.coming = Coming{};
        if (!forgetShown) continue;
        own.picture = toolkit::Picture();
        own.file.clear();
    }
}

std::vector<MonitorMirror*> Monitors::startNext(
    const std::function<bool(Coming&, const std::vector<platform::FitScreen>&)>& start) {
    std::vector<MonitorMirror*> started;
    for (auto& mirror : mirrors_) {
        if (mirror->monitor() == nullptr) continue;
        // The first request creates the monitor's entry in own_, which the other methods only look
        // up. References into a std::map stay valid as others are inserted, so filling one entry
        // does not disturb another.
        if (start(own_[mirror.get()].coming, {MonitorMirror::boxOf(mirror->monitor())}))
            started.push_back(mirror.get());
    }
    return started;
}

void Monitors::awaitEach(const std::vector<MonitorMirror*>& mirrors,
                         const std::function<void(MonitorMirror*)>& arrived) {
    for (MonitorMirror* mirror : mirrors) {
        const auto own = own_.find(mirror);
        // The mirror may have lost its entry, or its load, between the start and this call; there
        // is nothing to wait for then.
        if (own == own_.end() || !own->second.coming.load) continue;
        await(own->second.coming, [arrived, mirror] { arrived(mirror); });
    }
}

Monitors::Arrival Monitors::arrived(MonitorMirror* mirror) {
    const auto own = own_.find(mirror);
    // The pointer is only looked up, not followed, until an entry is found, so a mirror removed
    // meanwhile gives None.
    if (own == own_.end()) return Arrival::None;
    Own& shown = own->second;
    // Taken out before take() can throw, so the entry is free for the next load however this one
    // ends.
    const Coming coming = std::exchange(shown.coming, Coming{});
    try {
        shown.picture = coming.load->take();
        shown.file = coming.file;
    } catch (const platform::Error& e) {
        // A missing path during a change goes back to the caller with the mirror untouched. After
        // any other platform error, or a missing path on a reload, the old picture and file stay,
        // are shown again, and the result is ShownAgain or Changed as usual.
        if (e.number() == platform::err::PathNotFound && !coming.again) return Arrival::PathGone;
    }
    mirror->showPicture(shown.picture);
    // Its pixels go once the server holds its copy, as the primary's do.
    mirror->drawNow();
    if (mirror->serverHolds()) shown.picture.letGoOfPixels();
    return coming.again ? Arrival::ShownAgain : Arrival::Changed;
}

void Monitors::readAhead(
    std::int32_t position, std::int32_t count,
    const std::function<void(std::int32_t, const std::vector<platform::FitScreen>&)>& read) {
    for (auto& mirror : mirrors_) {
        if (mirror->monitor() == nullptr) continue;
        // Past the end of the round, the next round's order is drawn only as
        // it begins: such a guess is read again at the tick.
        position = position == count - 1 ? 0 : position + 1;
        // Each mirror takes the next place in the list: with a count of 10 and position 8, the
        // first reads 9 and the second wraps to 0. A mirror whose screen is gone uses up no place.
        read(position, {MonitorMirror::boxOf(mirror->monitor())});
    }
}

void Monitors::reload(const std::string& dir, const std::function<void(MonitorMirror*)>& arrived) {
    for (auto& mirror : mirrors_) {
        const auto own = own_.find(mirror.get());
        if (own == own_.end() || mirror->monitor() == nullptr) continue;
        Own& shown = own->second;
        // A load already on its way is not replaced, and a monitor showing nothing has nothing to
        // decode again.
        if (shown.coming.load || shown.file.empty() || shown.picture.isNull()) continue;
        // The file name is appended to `dir` as it is, so `dir` must end with its separator. The
        // final true marks a repeat, which arrived() reports as ShownAgain.
        shown.coming = Coming{toolkit::StartLoadingPicture(
                                  dir + shown.file, {MonitorMirror::boxOf(mirror->monitor())}),
                              shown.file, true};
        await(shown.coming, [arrived, m = mirror.get()] { arrived(m); });
    }
}

void Monitors::showCaptions(const std::string& dir, int captions, bool blanked) {
    for (auto& mirror : mirrors_) {
        const auto own = own_.find(mirror.get());
        if (own == own_.end()) continue;
        Own& shown = own->second;
        // Made once and then reused; as the mirror's child it is deleted along with it.
        if (shown.caption == nullptr) shown.caption = new Caption(mirror.get());
        shown.caption->showFor(shown.picture, dir, shown.file, captions, blanked, mirror->rect(),
                               {});
    }
}

}  // namespace saver
