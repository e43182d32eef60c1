// The lock covers every monitor and every X screen, and follows the screen
// when RandR changes its size: the prompt stays on it and the password
// still ends the show. On a nested X server (Xephyr) that has what one Xvfb
// has not.
#include <chrono>
#include <thread>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);

bool covered(const Screen& on) { return countPixels(on.grab(), Desktop, {}, 8) == 0; }

class TwoMonitors : public SaverE2E {
  protected:
    TwoMonitors()
        : SaverE2E({2100, 800, 24},
                   {{2048, 768, 24}, {"-screen", "1024x768", "-screen", "1024x768", "+xinerama"}},
                   QRect(0, 0, 1024, 768)) {}
};

TEST_F(TwoMonitors, BothAreCoveredAndThePromptIsOnThePrimary) {
    makeWindow(x, {"desktop", QRect(0, 0, 2048, 768), Desktop});
    Program saver = startLocked("pw");
    EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s)) << "the second monitor shows";
    ASSERT_TRUE(moveUntilPromptShows()) << "no prompt on the primary monitor";
    saveDebugPng(screen.grab(), "two-monitors");
    clickIntoBox();
    input.type("pw");
    input.key("Return");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

class TwoScreens : public SaverE2E {
  protected:
    TwoScreens()
        : SaverE2E({1100, 800, 24}, {{1024, 768, 24}, {"-screen", "1024x768", "-screen", "800x600"}},
                   QRect(0, 0, 1024, 768)) {}
};

TEST_F(TwoScreens, BothAreCovered) {
    // The second X screen, as another program on it sees it.
    XConnection second(shown().display() + ".1");
    const Screen secondScreen(second);
    makeWindow(x, {"desktop", QRect(0, 0, 1024, 768), Desktop});
    makeWindow(second, {"desktop", QRect(0, 0, 800, 600), Desktop});
    ASSERT_FALSE(covered(secondScreen));
    Program saver = startLocked("pw");
    EXPECT_TRUE(waitUntil([&] { return covered(screen) && covered(secondScreen); }, 5s))
        << "an X screen is left uncovered";
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

class ResizedScreen : public SaverE2E {
  protected:
    ResizedScreen()
        : SaverE2E({1700, 1300, 24}, {{1600, 1200, 24}, {"-screen", "1600x1200", "-resizeable"}},
                   QRect(0, 0, 1600, 1200)) {}
    void resizeTo(int width, int height) {
        Program xrandr("xrandr", {"-s", std::to_string(width) + "x" + std::to_string(height)},
                       shown().environment());
        ASSERT_EQ(xrandr.waitForExit(20s), 0) << xrandr.readStderr();
        ASSERT_TRUE(waitUntil([&] { return screen.rect().size() == QSize(width, height); }, 10s));
        primary = QRect(0, 0, width, height);
    }
};

TEST_F(ResizedScreen, ThePromptFollowsAShrinkAndAGrowAndThePasswordStillWorks) {
    makeWindow(x, {"desktop", QRect(0, 0, 1600, 1200), Desktop});
    Program saver = startLocked("pw");

    resizeTo(1024, 768);
    EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s));
    ASSERT_TRUE(moveUntilPromptShows()) << "the prompt is not on the smaller screen";
    clickIntoBox();
    input.type("wrong");
    input.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s));
    std::this_thread::sleep_for(1100ms);  // mouse moves are ignored for a second

    resizeTo(1600, 1200);
    EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s)) << "the grown part shows";
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
