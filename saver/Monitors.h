// The show's monitors other than the primary one: a mirror on each, kept
// above the lock's covers while it is engaged, and, with a picture for each
// monitor, what each one shows of its own: its picture, the picture's file,
// its caption and the picture on its way there.
#pragma once

#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PictureFit.h"
#include "saver/Coming.h"
#include "toolkit/Picture.h"

class QObject;
class QScreen;
namespace platform {
class ScreenLock;
}

namespace saver {

class Caption;
class MonitorMirror;

class Monitors {
  public:
    explicit Monitors(platform::ScreenLock& lock);
    // Lets go of every mirror.
    ~Monitors();

    // The monitors of the primary's X screen but the primary itself; other
    // X screens stay black under the lock's covers.
    static std::vector<QScreen*> others();
    // The screens a picture is fitted to, one for each monitor: the
    // primary's, then, unless `each` monitor shows its own, those of
    // `others`, whether their mirrors are made yet or not.
    static std::vector<platform::FitScreen> boxes(bool each, const std::vector<QScreen*>& others);
    // Runs `changed` whenever a screen comes or goes, changes its geometry,
    // or another becomes the primary, for as long as `receiver` lives.
    static void followScreens(QObject* receiver, const std::function<void()>& changed);

    // A mirror for each of `others`, in its place, and none for a monitor
    // gone. A new one fades in its pictures for `transition`, is black
    // while `hidden`, and shows `picture` until the show's next.
    void follow(const std::vector<QScreen*>& others, std::chrono::milliseconds transition,
                bool hidden, const toolkit::Picture& picture);
    // Each shows `picture`, or nothing for a null one; with a picture for
    // each monitor (`each`), its own or nothing.
    void show(const toolkit::Picture& picture, bool each);
    // Hands each mirror's picture to the X server now; gives whether the
    // server holds its own copy of each (true with `each`, where every
    // monitor shows its own).
    bool drawNow(bool each);
    void setPicturesHidden(bool hidden);

    // With a picture for each monitor. Whether any is on its way as a
    // change of the show.
    bool changeUnderWay() const;
    // What is on its way goes; `forgetShown` forgets what is shown too.
    void dropComing(bool forgetShown);
    // Asks `start` for each monitor's next picture, in the mirrors' order;
    // gives those asked for now (start true), to be awaited.
    std::vector<MonitorMirror*> startNext(
        const std::function<bool(Coming&, const std::vector<platform::FitScreen>&)>& start);
    // Runs `arrived` for each of `mirrors` once its picture has come.
    void awaitEach(const std::vector<MonitorMirror*>& mirrors,
                   const std::function<void(MonitorMirror*)>& arrived);
    // What `mirror`'s arrived picture did.
    enum class Arrival { None, PathGone, ShownAgain, Changed };
    Arrival arrived(MonitorMirror* mirror);
    // Each monitor's picture of the next change, after `position` of the
    // show's list of `count`, read ahead: `read(position, boxes)`.
    void readAhead(
        std::int32_t position, std::int32_t count,
        const std::function<void(std::int32_t, const std::vector<platform::FitScreen>&)>& read);
    // Each picture shown decoded again for its monitor as it is now, from
    // `dir`; `arrived` for each once it has come.
    void reload(const std::string& dir, const std::function<void(MonitorMirror*)>& arrived);
    // Each monitor's own caption, for what it shows from `dir` (as
    // Caption::showFor).
    void showCaptions(const std::string& dir, int captions, bool blanked);

  private:
    struct Own {
        toolkit::Picture picture;
        std::string file;
        // A child of its mirror.
        Caption* caption = nullptr;
        Coming coming;
    };

    platform::ScreenLock& lock_;
    std::map<const MonitorMirror*, Own> own_;
    std::vector<std::unique_ptr<MonitorMirror>> mirrors_;
};

}  // namespace saver
