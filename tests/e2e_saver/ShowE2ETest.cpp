// What a person sees of the show: the screen covered, pictures fitted and
// centred with black around them, the next one after the interval.
#include <thread>

#include "SaverE2E.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

class Show : public SaverE2E {};

TEST_F(Show, CoversTheScreenAndShowsThePicturesFittedAndCentred) {
    addPicture("1.png", {1600, 400}, Qt::red);  // wider than the screen
    addPicture("2.png", {200, 300}, Qt::blue);  // smaller than the screen
    configureShow("2");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe();

    const auto top = windows.topmostMapped();
    EXPECT_TRUE(top->overrideRedirect);
    // Scaled to the width, 800 x 200, in the middle.
    QImage shot = screen.grab();
    EXPECT_EQ(nonBlackBounds(shot, 16), QRect(0, 200, 800, 200));
    EXPECT_TRUE(sameColour(pixelAt(shot, 400, 300), qRgb(255, 0, 0), 8));

    // The next picture after the interval, at its own size, centred.
    ASSERT_TRUE(waitUntil(
        [&] { return sameColour(pixelAt(screen.grab(), 400, 300), qRgb(0, 0, 255), 8); }, 10s));
    shot = screen.grab();
    EXPECT_EQ(nonBlackBounds(shot, 16), QRect(300, 150, 200, 300));
    EXPECT_TRUE(saver.running());
    saveDebugPng(shot, "second-picture");
}

TEST_F(Show, PreviewEndsAtOnceWithNothingDrawn) {
    addPicture("1.png", {100, 100}, Qt::red);
    configureShow("2");
    Program saver = startSaver("/p");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    EXPECT_FALSE(windows.topmostMapped().has_value());
    EXPECT_TRUE(nonBlackBounds(screen.grab()).isNull());
}

TEST_F(Show, ConfigurationStartsTheOptionsProgramBesideTheSaver) {
    addOptions();
    Program saver = startSaver("/c");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    // Its title is set before it is mapped: wait for both.
    const auto options = windows.waitFor(
        [](const WindowInfo& w) { return w.title == "Mirovanta screensaver options" && w.mapped; },
        20s);
    ASSERT_TRUE(options.has_value()) << "no options window shown";
}

TEST_F(Show, MissingSettingsSayWhatToDo) {
    Program saver = startSaver("/s");
    const auto box = windows.findByTitle("Mirovanta screensaver", 20s);
    ASSERT_TRUE(box.has_value()) << saver.describe();
    EXPECT_TRUE(saver.running()) << "waits for the message to be closed";
    input.key("Return");
    EXPECT_TRUE(saver.waitForExit(10s).has_value());
}

}  // namespace
}  // namespace e2e
