// The test bed itself, with peers: sway from the Debian 13 root shows its
// desktop on every output and takes keys and clicks; swaylock locks it and
// sway keeps the lock when swaylock is killed; weston offers no session lock.
// What the Wayland tests of the programs rely on is proved here first.

#include <signal.h>

#include <QRect>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Pixels.h"
#include "support/Wait.h"
#include "support/WaylandTest.h"

namespace e2e::wayland {
namespace {

constexpr QRgb kSwaylockBlue = 0xff0000ff;

// Whether every pixel of `shot` is `colour`.
bool allOf(const QImage& shot, QRgb colour) {
    return !shot.isNull() && countPixels(shot, colour) == shot.width() * shot.height();
}

// Whether every active output of `sway` shows only `colour`.
bool everyOutputShows(const Sway& sway, QRgb colour) {
    for (const auto& output : sway.outputs()) {
        if (output.active && !allOf(sway.screenshot(output.name), colour)) return false;
    }
    return true;
}

// The mount points in /proc/<pid>/mountinfo ("self" for the test).
std::vector<std::string> mountPoints(const std::string& pid) {
    std::ifstream table("/proc/" + pid + "/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        points.push_back(point);
    }
    return points;
}

bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

class BedTest : public WaylandTest {};

TEST_F(BedTest, SwayShowsItsDesktopOnOutputsOfTheSizesAskedForAndOffersTheSessionLock) {
    ASSERT_EQ(sway->outputs().size(), 2u);
    EXPECT_EQ(sway->output("HEADLESS-1").rect, QRect(0, 0, 1280, 720));
    EXPECT_EQ(sway->output("HEADLESS-2").rect, QRect(1280, 0, 1024, 768));
    EXPECT_EQ(sway->output("HEADLESS-2").mode, QSize(1024, 768));

    // The whole layout: both outputs green, nothing between them but the
    // strip below the lower one, which no output covers.
    const QImage all = sway->screenshot();
    ASSERT_EQ(all.size(), QSize(2304, 768));
    EXPECT_EQ(countPixels(all, kDesktop, QRect(0, 0, 1280, 720)), 1280 * 720);
    EXPECT_EQ(countPixels(all, kDesktop, QRect(1280, 0, 1024, 768)), 1024 * 768);
    EXPECT_EQ(countPixels(all, kDesktop, QRect(0, 720, 1280, 48)), 0);

    // Asked by a client built on this machine, across the two Debian
    // releases.
    EXPECT_TRUE(sway->offers("ext_session_lock_manager_v1"));
    EXPECT_TRUE(sway->offers("wl_shm"));
}

TEST_F(BedTest, TheRootsMountsStayInTheCompositorsOwnNamespace) {
    const auto own = mountPoints("self");
    const std::string root = rootPath().string();
    for (const auto& point : own) {
        EXPECT_NE(point.rfind(root, 0), 0u) << point << " is mounted where the machine sees it";
    }
    // sway sees the machine's devices and the test's folder, mounted for it
    // alone (its mount points as its chroot shows them).
    const auto its = mountPoints(std::to_string(sway->pid()));
    EXPECT_TRUE(contains(its, "/dev"));
    EXPECT_TRUE(contains(its, "/proc"));
    EXPECT_TRUE(contains(its, "/run/kova"));
}

TEST_F(BedTest, KeysAndClicksReachTheClientThatHasTheFocus) {
    // wev, the only window, has the focus; it prints each event it gets.
    Program wev = sway->startInRoot("stdbuf", {"-oL", "wev"});
    ASSERT_TRUE(waitUntil(
        [&] { return wev.readStdout().find("xdg_toplevel] configure") != std::string::npos; }, 30s))
        << wev.readStdout() << wev.readStderr();

    sway->type("kova");
    sway->key("Return");
    // Over wev's window, which fills the first output (it had the focus).
    const QRect window = sway->output("HEADLESS-1").rect;
    sway->moveCursor(window.center().x(), window.center().y());
    sway->click();

    auto got = [&](const std::string& what) {
        return waitUntil([&] { return wev.readStdout().find(what) != std::string::npos; }, 10s);
    };
    for (const char* sym : {"sym: k ", "sym: o ", "sym: v ", "sym: a ", "sym: Return "}) {
        EXPECT_TRUE(got(sym)) << "no " << sym << "in wev's events";
    }
    // Every key arrived pressed and released, none lost between wtype's
    // runs.
    const std::string events = wev.readStdout();
    auto keyEvents = [&](const std::string& state) {
        std::istringstream lines(events);
        int n = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("wl_keyboard] key:") != std::string::npos &&
                line.find(state) != std::string::npos) {
                ++n;
            }
        }
        return n;
    };
    EXPECT_EQ(keyEvents("(pressed)"), 5) << events;
    EXPECT_EQ(keyEvents("(released)"), 5) << events;
    EXPECT_TRUE(got("wl_pointer] button")) << events;
}

TEST_F(BedTest, SwaylockCoversEveryOutputAndSwayKeepsTheLockWhenItIsKilled) {
    Program swaylock = sway->startInRoot("swaylock", {"--color", "0000ff"});
    ASSERT_TRUE(waitUntil([&] { return everyOutputShows(*sway, kSwaylockBlue); }, 30s))
        << swaylock.readStderr();

    // Killed as a crash would end it: no unlock request, the connection
    // simply gone.
    ASSERT_EQ(kill(swaylock.pid(), SIGKILL), 0);
    ASSERT_EQ(swaylock.waitForExit(10s), 128 + SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return everyOutputShows(*sway, kLockerGone); }, 30s));

    // Keys, clicks and an output plugged in change nothing: no desktop
    // pixel anywhere.
    sway->type("anything");
    sway->key("Return");
    sway->moveCursor(100, 100);
    sway->click();
    const std::string added = sway->createOutput();
    ASSERT_EQ(sway->outputs().size(), 3u);
    EXPECT_TRUE(waitUntil([&] { return allOf(sway->screenshot(added), kLockerGone); }, 30s));
    const QImage all = sway->screenshot();
    EXPECT_EQ(countPixels(all, kDesktop), 0);
    EXPECT_TRUE(everyOutputShows(*sway, kLockerGone));
}

TEST_F(BedTest, SwaylockCoversOutputsAddedWhileLockedAndFollowsANewScale) {
    Program swaylock = sway->startInRoot("swaylock", {"--color", "0000ff"});
    ASSERT_TRUE(waitUntil([&] { return everyOutputShows(*sway, kSwaylockBlue); }, 30s))
        << swaylock.readStderr();

    const std::string added = sway->createOutput();
    EXPECT_EQ(sway->output(added).rect, QRect(2304, 0, 1920, 1080));
    EXPECT_TRUE(waitUntil([&] { return allOf(sway->screenshot(added), kSwaylockBlue); }, 30s));

    // At scale 2 the output is half as wide in the layout, as many pixels
    // on the screen, and every one of them still the lock's.
    sway->swaymsg({"output", "HEADLESS-2", "scale", "2"});
    const Output scaled = sway->output("HEADLESS-2");
    EXPECT_EQ(scaled.scale, 2.0);
    EXPECT_EQ(scaled.rect.size(), QSize(512, 384));
    EXPECT_EQ(scaled.mode, QSize(1024, 768));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage shot = sway->screenshot("HEADLESS-2");
            return shot.size() == QSize(1024, 768) && allOf(shot, kSwaylockBlue);
        },
        30s));

    sway->removeOutput(added);
    EXPECT_TRUE(waitUntil([&] { return sway->outputs().size() == 2u; }, 30s));
    EXPECT_TRUE(everyOutputShows(*sway, kSwaylockBlue));
    EXPECT_TRUE(swaylock.running());
}

class WestonBedTest : public WaylandTest {
  protected:
    WestonBedTest() : WaylandTest(Runs::Weston) {}
};

TEST_F(WestonBedTest, WestonOffersNoSessionLockAndSwaylockCannotLockIt) {
    const auto offered = weston->globals();
    EXPECT_TRUE(contains(offered, "wl_compositor"));
    EXPECT_TRUE(contains(offered, "xdg_wm_base"));
    EXPECT_FALSE(contains(offered, "ext_session_lock_manager_v1"));

    const Ran swaylock = weston->runInRoot("swaylock", {"--color", "0000ff"}, 30s);
    EXPECT_NE(swaylock.status, 0);
    EXPECT_TRUE(weston->running()) << weston->log();
}

}  // namespace
}  // namespace e2e::wayland
