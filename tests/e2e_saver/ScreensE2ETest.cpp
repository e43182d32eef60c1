// The lock covers every monitor and every X screen, and follows the screen
// when RandR changes its size: the prompt stays on it and the password
// still ends the show. On a nested X server (Xephyr) that has what one Xvfb
// has not.
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"
#include "support/Windows.h"

namespace e2e {
namespace {

// No picture here may have this colour, or it would pass for the desktop showing through.
constexpr QRgb Desktop = qRgb(0, 160, 0);

// A single pixel of the desktop's colour is enough to fail. It says something only after the test
// has made a window of that colour, as a bare screen has none of it.
bool covered(const Screen& on) { return countPixels(on.grab(), Desktop, {}, 8) == 0; }

class TwoMonitors : public SaverE2E {
  protected:
    // With +xinerama the two 1024x768 screens join into one X screen of 2048x768, the primary
    // being its left half.
    TwoMonitors()
        : SaverE2E({2100, 800, 24},
                   {{2048, 768, 24}, {"-screen", "1024x768", "-screen", "1024x768", "+xinerama"}},
                   QRect(0, 0, 1024, 768)) {}
};

TEST_F(TwoMonitors, BothAreCoveredAndThePromptIsOnThePrimary) {
    makeWindow(x, {"desktop", QRect(0, 0, 2048, 768), Desktop});
    Program saver = startLocked("pw");
    // startLocked has waited for the primary monitor only, so the second gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s)) << "the second monitor shows";
    ASSERT_TRUE(moveUntilPromptShows()) << "no prompt on the primary monitor";
    saveDebugPng(screen.grab(), "two-monitors");
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// Two RandR monitors of different sizes on one screen: 1280x768, the
// primary, and 768x768 right of it.
class SplitMonitors : public SaverE2E {
  protected:
    SplitMonitors()
        : SaverE2E({2100, 800, 24}, {{2048, 768, 24}, {"-screen", "2048x768"}},
                   QRect(0, 0, 1280, 768)) {}
    void SetUp() override {
        SaverE2E::SetUp();
        // The geometry is width/mm x height/mm + x + y. 1280 and 768 add up to the screen's 2048
        // columns, and both monitors must be there before the saver starts. The second has no
        // output, hence "none".
        xrandr({"--setmonitor", "primary", "1280/338x768/203+0+0", "default"});
        xrandr({"--setmonitor", "second", "768/203x768/203+1280+0", "none"});
    }
    void xrandr(const std::vector<std::string>& args) {
        Program run("xrandr", args, shown().environment());
        ASSERT_EQ(run.waitForExit(20s), 0) << run.readStderr();
    }
    // Blackens whatever is not red and takes the bounds of the rest, null when there is no red.
    // The result counts from the monitor's own corner: x 0 on the second monitor is 1280 on the
    // screen.
    QRect redIn(const QRect& monitor) {
        QImage part = screen.grab(monitor);
        for (int y = 0; y < part.height(); ++y) {
            for (int x0 = 0; x0 < part.width(); ++x0) {
                if (!sameColour(pixelAt(part, x0, y), qRgb(255, 0, 0), 8)) part.setPixel(x0, y, 0);
            }
        }
        return nonBlackBounds(part);
    }
};

TEST_F(SplitMonitors, EachShowsThePictureFittedToItself) {
    addPicture("1.png", {1000, 500}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const QRect second(1280, 0, 768, 768);
    EXPECT_TRUE(waitUntil([&] { return !redIn(second).isNull(); }, 10s))
        << "the second monitor shows no picture";
    saveDebugPng(screen.grab(), "split-monitors");
    // Unscaled on the primary; scaled down to the second's width there.
    EXPECT_EQ(redIn(primary), QRect(140, 134, 1000, 500));
    const QRect shownThere = redIn(second);
    // 1000x500 scaled by 768/1000 is 768x384, with 192 black rows above and below. The rows 192 to
    // 575 have their middle at 383 in whole numbers, which the tolerance of 1 lets through.
    EXPECT_NEAR(shownThere.width(), 768, 1);
    EXPECT_NEAR(shownThere.height(), 384, 1);
    EXPECT_NEAR(shownThere.center().y(), 384, 1);
    EXPECT_TRUE(saver.running());
}

// The other monitor's picture is a window of its own, held over the lock
// after the show's: the keys still go to the prompt.
TEST_F(SplitMonitors, ThePasswordEndsTheShowWhileTheOtherMonitorShowsThePicture) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return !redIn(QRect(1280, 0, 768, 768)).isNull(); }, 10s))
        << "the second monitor shows no picture";
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(SplitMonitors, AMonitorRemovedOrAddedDuringTheShowIsFollowed) {
    // Lies under the show, so any part the saver gives up when the monitors change turns green.
    makeWindow(x, {"desktop", QRect(0, 0, 2048, 768), Desktop});
    addPicture("1.png", {1000, 500}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver));
    const QRect second(1280, 0, 768, 768);
    ASSERT_TRUE(waitUntil([&] { return !redIn(second).isNull(); }, 10s));

    xrandr({"--delmonitor", "second"});
    // Both in one poll: the X screen keeps its 2048 columns when the monitor goes, so its place
    // must turn black and not bare.
    EXPECT_TRUE(waitUntil([&] { return redIn(second).isNull() && covered(screen); }, 10s))
        << "a monitor that is gone still shows the picture, or the desktop shows";
    // Narrower than before, so the old picture cannot pass: 1000x500 now fits as 600x300. The
    // monitor ends at column 1880, and the 168 columns right of it belong to no monitor but must
    // stay covered.
    xrandr({"--setmonitor", "second", "600/160x768/203+1280+0", "none"});
    EXPECT_TRUE(waitUntil([&] { return redIn(QRect(1280, 0, 600, 768)).width() == 600; }, 10s))
        << "the monitor added back does not show the picture fitted to it";
    EXPECT_TRUE(covered(screen));
}

class TwoScreens : public SaverE2E {
  protected:
    // Without +xinerama the two -screen arguments make separate X screens, each with its own root
    // window.
    TwoScreens()
        : SaverE2E({1100, 800, 24},
                   {{1024, 768, 24}, {"-screen", "1024x768", "-screen", "800x600"}},
                   QRect(0, 0, 1024, 768)) {}
};

TEST_F(TwoScreens, BothAreCovered) {
    // The second X screen, as another program on it sees it.
    XConnection second(shown().display() + ".1");
    const Screen secondScreen(second);
    makeWindow(x, {"desktop", QRect(0, 0, 1024, 768), Desktop});
    makeWindow(second, {"desktop", QRect(0, 0, 800, 600), Desktop});
    // Shows that the desktop is seen on the second screen at all; otherwise the check for cover
    // below would prove nothing.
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
    // `primary` changes only once the test's own connection sees the new size, and from then on
    // the mouse moves and promptRect follow it. If a step fails, only this method returns and
    // `primary` keeps its old value.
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
    // At 1600x1200 the prompt's corner was 985,794, below the last row of this screen. It must now
    // be found at 697,578.
    ASSERT_TRUE(moveUntilPromptShows()) << "the prompt is not on the smaller screen";
    typePassword("wrong");
    // The wrong password closes the prompt but not the show. Waiting for that keeps the later
    // answerPrompt from taking this prompt for a new one.
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s));
    std::this_thread::sleep_for(1100ms);  // mouse moves are ignored for a second

    resizeTo(1600, 1200);
    EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s)) << "the grown part shows";
    // The lock must hold the keyboard after the change of size too, before the password is typed.
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// The Composite overlay the lock lives in, where the X server leaves it at
// the screen's old size when the screen grows or shrinks: the lock makes it
// the screen's size again, as the server has it.
TEST_F(ResizedScreen, TheOverlayFollowsTheScreensSize) {
    makeWindow(x, {"desktop", QRect(0, 0, 1600, 1200), Desktop});
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const auto overlaySize = [&] {
        const xcb_window_t overlay = Windows(x).overlay();
        auto* g = xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), overlay), nullptr);
        const QSize size = g ? QSize(g->width, g->height) : QSize();
        std::free(g);
        return size;
    };
    ASSERT_EQ(overlaySize(), QSize(1600, 1200));
    for (const QSize size : {QSize(1024, 768), QSize(1600, 1200)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        resizeTo(size.width(), size.height());
        EXPECT_TRUE(waitUntil([&] { return overlaySize() == size; }, 5s))
            << "the overlay stays " << overlaySize().width() << "x" << overlaySize().height();
        EXPECT_TRUE(waitUntil([&] { return covered(screen); }, 5s));
    }
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// Blanked, a picture painted again for a screen of another size stays
// hidden: no fade brings it in over the black. Every pixel stays black
// through the time a fade would take, and the picture shows, fitted to the
// new size, once input wakes the show.
TEST_F(ResizedScreen, BlankedAPicturePaintedForTheNewSizeDoesNotFadeIn) {
    addPicture("1.png", {1600, 1200}, Qt::red);
    configureShow("60");
    setSetting("Transition", "1500");
    setSetting("BlankAfter", "2");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    ASSERT_TRUE(waitUntil(
        [&] { return sameColour(pixelAt(screen.grab(), 800, 600), qRgb(255, 0, 0), 8); }, 10s))
        << "the picture never faded in";
    ASSERT_TRUE(waitUntil([&] { return nonBlackBounds(screen.grab(primary), 16).isNull(); }, 20s))
        << "not blanked";
    resizeTo(1024, 768);
    // Through twice the fade's time, from the resize on.
    QElapsedTimer watched;
    watched.start();
    int shots = 0;
    while (watched.elapsed() < 3000) {
        const QRect lit = nonBlackBounds(screen.grab(), 16);
        ASSERT_TRUE(lit.isNull()) << "lit while blanked, shot " << shots << ": " << lit.x() << ","
                                  << lit.y() << " " << lit.width() << "x" << lit.height();
        ++shots;
    }
    EXPECT_GT(shots, 1);
    ASSERT_TRUE(moveUntilPromptShows()) << "input opens no prompt";
    // Woken: the picture, fitted to the screen as it is now.
    EXPECT_TRUE(waitUntil([&] { return sameColour(pixelAt(screen.grab(), 100, 100),
                                                  qRgb(255, 0, 0), 8); }, 5s))
        << "the picture did not return";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
