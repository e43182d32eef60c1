// An idle watcher starts the saver: xautolock runs it as its locker, and the
// saver stays in the foreground until input ends it, so the watcher knows
// when the screen is back.
#include <filesystem>
#include <fstream>

#include "SaverE2E.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

class Idle : public SaverE2E {
  protected:
    // Whether process `pid` has ended (gone, or a zombie not yet reaped).
    static bool ended(std::uint32_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state;
        return !(stat >> pidText >> name >> state) || state == "Z";
    }
};

TEST_F(Idle, XautolockStartsTheSaverAndInputEndsIt) {
    addPicture("1.png", {200, 100}, Qt::red);
    configureShow("60");
    // The recipe: xautolock -time 5 -locker "kova /s".
    Program watcher("xautolock",
                    {"-time", "5", "-locker", "'" + (programDir / "kova").string() + "' /s"},
                    programEnvironment());

    // -locknow needs the watcher to be up; it says so when it is not yet,
    // and on a loaded machine a watcher still settling may miss one. It is
    // asked again until the saver shows; a watcher whose locker runs starts
    // no second one.
    const auto saverShown = [&](std::chrono::milliseconds wait) {
        return windows.waitFor(
            [](const WindowInfo& w) {
                return w.viewable && w.title == "Mirovanta screensaver" &&
                       w.geometry == QRect(0, 0, 800, 600) && w.pid;
            },
            wait);
    };
    std::optional<WindowInfo> shown;
    waitUntil(
        [&] {
            Program now("xautolock", {"-locknow"}, programEnvironment());
            if (now.waitForExit(10s) != 0) return false;
            shown = saverShown(3s);
            return shown.has_value();
        },
        40s, 200ms);
    ASSERT_TRUE(shown.has_value()) << "xautolock did not start the saver\n" << watcher.readStderr();
    EXPECT_TRUE(waitUntil([&] { return !nonBlackBounds(screen.grab()).isNull(); }, 10s));
    saveDebugPng(screen.grab(), "locked");

    // Pressed again until it counts: under load the first key can come
    // before the saver is ready for it.
    EXPECT_TRUE(waitUntil(
        [&] {
            input.key("a");
            return waitUntil([&] { return ended(*shown->pid); }, 500ms);
        },
        10s))
        << "a key did not end it";
    EXPECT_TRUE(waitUntil([&] { return nonBlackBounds(screen.grab()).isNull(); }, 10s))
        << "the show is still on the screen";
    EXPECT_TRUE(watcher.running()) << "xautolock went away with its locker";
}

}  // namespace
}  // namespace e2e
