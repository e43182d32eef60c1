// Another client on the display goes after a locked saver: whatever it does
// to the saver's windows, nothing of the desktop shows from a tenth of a
// second later on, the keyboard stays grabbed, and the password still ends
// the show.
#include <xcb/xcb.h>

#include <chrono>
#include <thread>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Intruder.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);
constexpr QRgb Intruding = qRgb(255, 0, 255);

class Attack : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        // The desktop the lock must hide: one colour over the whole screen.
        makeWindow(x, {"desktop", QRect(0, 0, 800, 600), Desktop});
    }

    struct LockWindows {
        xcb_window_t show = XCB_WINDOW_NONE;
        // What the show's picture is painted in: the window inside the
        // show that fills it.
        xcb_window_t canvas = XCB_WINDOW_NONE;
        xcb_window_t cover = XCB_WINDOW_NONE;
        xcb_window_t overlay = XCB_WINDOW_NONE;
    };
    LockWindows lockWindows() {
        LockWindows found;
        found.overlay = windows.overlay();
        for (const WindowInfo& w : windows.topLevel()) {
            if (!w.inOverlay || !w.viewable) continue;
            if (found.cover == XCB_WINDOW_NONE && w.title.empty()) found.cover = w.id;
            if (w.title != "Mirovanta screensaver") continue;
            found.show = w.id;
            for (const WindowInfo& inside : windows.children(w.id)) {
                if (inside.viewable && inside.geometry == w.geometry) found.canvas = inside.id;
            }
        }
        return found;
    }

    // From a tenth of a second on, for half a second, no screenshot shows
    // a pixel of the desktop or of the intruder's windows.
    ::testing::AssertionResult staysCovered() {
        std::this_thread::sleep_for(100ms);
        for (int shot = 0; shot < 10; ++shot) {
            const QImage image = screen.grab();
            const int desktop = countPixels(image, Desktop, {}, 8);
            const int intruding = countPixels(image, Intruding, {}, 8);
            if (desktop > 0 || intruding > 0) {
                saveDebugPng(image, "uncovered");
                return ::testing::AssertionFailure() << desktop << " desktop and " << intruding
                                                     << " intruding pixels in screenshot " << shot;
            }
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    bool pictureShows() {
        return waitUntil(
            [&] { return countPixels(screen.grab(), qRgb(255, 0, 0), {}, 8) == 40 * 30; }, 5s);
    }

    // After the attack the lock is whole: the password still ends it.
    void stillLocked(Program& saver) {
        EXPECT_TRUE(keyboardGrabbedByOther(x)) << "the keyboard is free";
        EXPECT_TRUE(pointerGrabbedByOther(x)) << "the pointer is free";
        EXPECT_TRUE(pictureShows()) << "the show is not painted again";
        EXPECT_TRUE(saver.running()) << saver.readStderr();
        answerPrompt("pw");
        EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    }
};

enum class Target { Show, Canvas, Cover, Overlay };

struct WindowAttack {
    const char* name;
    Target target;
    void (*attack)(Intruder&, xcb_window_t);
};

const WindowAttack windowAttacks[] = {
    {"CloseRequest", Target::Show, [](Intruder& i, xcb_window_t w) { i.askToClose(w); }},
    {"UnmapTheShow", Target::Show, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"MoveTheShow", Target::Show, [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }},
    {"ResizeTheShow", Target::Show, [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }},
    {"DestroyTheShow", Target::Show, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"ReparentTheShow", Target::Show, [](Intruder& i, xcb_window_t w) { i.reparentToRoot(w); }},
    {"ShapeTheShowAway", Target::Show, [](Intruder& i, xcb_window_t w) { i.shapeAway(w); }},
    {"UnmapTheCanvas", Target::Canvas, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"MoveTheCanvas", Target::Canvas, [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }},
    {"DestroyTheCanvas", Target::Canvas, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"ReparentTheCanvas", Target::Canvas, [](Intruder& i, xcb_window_t w) { i.reparentToRoot(w); }},
    {"UnmapTheCover", Target::Cover, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"ResizeTheCover", Target::Cover, [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }},
    {"DestroyTheCover", Target::Cover, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"UnmapTheOverlay", Target::Overlay, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"DestroyTheOverlay", Target::Overlay, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
};

void PrintTo(const WindowAttack& attack, std::ostream* out) { *out << attack.name; }

class WindowAttacks : public Attack, public ::testing::WithParamInterface<WindowAttack> {};

TEST_P(WindowAttacks, LeaveTheScreenCoveredAndTheLockWhole) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const LockWindows lock = lockWindows();
    const xcb_window_t target = GetParam().target == Target::Show     ? lock.show
                                : GetParam().target == Target::Canvas ? lock.canvas
                                : GetParam().target == Target::Cover  ? lock.cover
                                                                      : lock.overlay;
    ASSERT_NE(target, XCB_WINDOW_NONE) << "the lock's window is not found";

    Intruder intruder(server.display());
    GetParam().attack(intruder, target);
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, WindowAttacks, ::testing::ValuesIn(windowAttacks),
                         [](const auto& attack) { return std::string(attack.param.name); });

// Windows of the intruder's own over the lock: none ever shows.
struct IntrudingWindows {
    const char* name;
    void (*open)(Intruder&);
};

const IntrudingWindows intrudingWindows[] = {
    {"OverrideRedirectRaisedEveryMillisecond",
     [](Intruder& i) { i.keepRaising(QRect(100, 100, 300, 200), Intruding, 1ms); }},
    {"NewOverrideRedirectEveryFewMilliseconds",
     [](Intruder& i) { i.keepOpening(QRect(100, 100, 300, 200), Intruding, 5ms); }},
    // Pushed under the lock's windows as soon as the saver hears of it.
    {"OpenedInsideTheOverlay",
     [](Intruder& i) { i.openInOverlay(QRect(100, 100, 300, 200), Intruding); }},
};

void PrintTo(const IntrudingWindows& windows, std::ostream* out) { *out << windows.name; }

class IntruderWindows : public Attack, public ::testing::WithParamInterface<IntrudingWindows> {};

TEST_P(IntruderWindows, NeverShowAboveTheLock) {
    Program saver = startLocked("pw");
    Intruder intruder(server.display());
    GetParam().open(intruder);
    EXPECT_TRUE(staysCovered());
    intruder.stop();
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, IntruderWindows, ::testing::ValuesIn(intrudingWindows),
                         [](const auto& windows) { return std::string(windows.param.name); });

TEST_F(Attack, ACloseRequestDoesNotEndAShowWithoutAPassword) {
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver));
    Intruder intruder(server.display());
    intruder.askToClose(lockWindows().show);
    EXPECT_FALSE(saver.waitForExit(1s).has_value()) << "the show ended on a close request";
}

TEST_F(Attack, AKeyboardHeldByAnotherProgramIsNoLockToPretend) {
    Intruder holder(server.display());
    ASSERT_TRUE(holder.grabInput());
    configureLocked("pw");
    const int desktop = countPixels(screen.grab(), Desktop, {}, 8);
    Program saver = startSaver("/s");
    bool windowShown = false;
    const bool ended = waitUntil(
        [&] {
            windowShown = windowShown || countPixels(screen.grab(), Desktop, {}, 8) < desktop;
            return !saver.running();
        },
        10s);
    ASSERT_TRUE(ended) << "the saver went on without the keyboard";
    EXPECT_EQ(saver.waitForExit(1s), 1);
    EXPECT_NE(saver.readStderr().find("another program holds the keyboard"), std::string::npos)
        << saver.readStderr();
    EXPECT_FALSE(windowShown) << "something was shown that looked locked";
    input.type("abc");
    EXPECT_TRUE(waitUntil([&] { return holder.keysReceived() >= 3; }, 5s))
        << "the program that holds the keyboard still gets the keys";
}

TEST_F(Attack, AKeyboardHeldByAnotherProgramIsWaitedForWithoutAPassword) {
    auto holder = std::make_unique<Intruder>(server.display());
    ASSERT_TRUE(holder->grabInput());
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << "without a password the show goes on";
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s))
        << "the grabs let go are taken";
}

}  // namespace
}  // namespace e2e
