// What a person sees of the show: the screen covered, pictures fitted and
// centred with black around them, the next one after the interval.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "SaverE2E.h"
#include "decoder/Decoder.h"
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

// A server that cannot be handed the decoded pixels in shared memory (no
// MIT-SHM, as over a network) is sent them: the picture looks the same.
class ShowWithoutSharedMemory : public SaverE2E {
  protected:
    ShowWithoutSharedMemory()
        : SaverE2E({900, 700, 24},
                   {{800, 600, 24}, {"-screen", "800x600", "-extension", "MIT-SHM"}},
                   QRect(0, 0, 800, 600)) {}
};

TEST_F(ShowWithoutSharedMemory, PicturesAreSentRowByRowInTheirPlaces) {
    // Every row and column its own colour, so a row out of place shows.
    QImage picture(1600, 400, QImage::Format_RGB32);
    for (int row = 0; row < picture.height(); ++row) {
        for (int column = 0; column < picture.width(); ++column) {
            picture.setPixel(column, row, qRgb(column * 255 / 1599, row * 255 / 399, 128));
        }
    }
    ASSERT_TRUE(picture.save(QString::fromStdString((pictures / "1.png").string())));
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe();
    ASSERT_TRUE(waitUntil([&] { return nonBlackBounds(screen.grab(), 16).height() == 200; }, 5s))
        << "no picture shows";

    // Halved to 800 x 200, in the middle of the screen.
    const QImage shot = screen.grab();
    EXPECT_EQ(nonBlackBounds(shot, 16), QRect(0, 200, 800, 200));
    for (const QPoint at :
         {QPoint(10, 205), QPoint(400, 300), QPoint(790, 395), QPoint(200, 380)}) {
        const QRgb expected =
            qRgb((at.x() * 2 + 1) * 255 / 1599, ((at.y() - 200) * 2 + 1) * 255 / 399, 128);
        EXPECT_TRUE(sameColour(pixelAt(shot, at.x(), at.y()), expected, 6))
            << "at " << at.x() << "," << at.y() << ": " << std::hex << pixelAt(shot, at.x(), at.y())
            << " for " << expected;
    }
    EXPECT_TRUE(saver.running());
}

TEST_F(Show, PreviewEndsAtOnceWithNothingDrawn) {
    addPicture("1.png", {100, 100}, Qt::red);
    configureShow("2");
    Program saver = startSaver("/p");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    EXPECT_FALSE(windows.topmostMapped().has_value());
    EXPECT_TRUE(nonBlackBounds(screen.grab()).isNull());
    // Not even a display is asked for.
    Program noDisplay = startSaver("/p", {{"DISPLAY", ":none"}});
    EXPECT_EQ(noDisplay.waitForExit(10s), 0) << noDisplay.readStderr();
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

TEST_F(Show, OnlyTheShowStartsADecodingHelper) {
    // Without its helpers beside it, the saver says so as it tries to start
    // one: a start is seen on standard error as it happens.
    std::filesystem::remove(programDir / "kova-decoder");
    std::filesystem::remove(programDir / "kova-decoder-all");
    addOptions();
    const struct Case {
        const char* mode;
        bool starts;
    } cases[] = {{"/c", false}, {"/a", false}, {"/p", false}, {"/s", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Program saver = startSaver(c.mode);
        const auto told = [&] {
            return saver.readStderr().find("cannot start " +
                                           (programDir / "kova-decoder").string()) !=
                   std::string::npos;
        };
        if (c.starts) {
            EXPECT_TRUE(waitUntil(told, 20s)) << saver.readStderr();
        } else {
            EXPECT_EQ(saver.waitForExit(20s), std::optional<int>(0)) << saver.describe();
            EXPECT_FALSE(told()) << saver.readStderr();
        }
    }
}

TEST_F(Show, MissingSettingsSayWhatToDo) {
    Program saver = startSaver("/s");
    const auto box = windows.findByTitle("Mirovanta screensaver", 20s);
    ASSERT_TRUE(box.has_value()) << saver.describe();
    EXPECT_TRUE(saver.running()) << "waits for the message to be closed";
    input.key("Return");
    EXPECT_TRUE(saver.waitForExit(10s).has_value());
}

class HiDpiShow : public SaverE2E {
  protected:
    HiDpiShow() : SaverE2E(XServer::Size{1600, 1200, 24}) {}
};

TEST_F(HiDpiShow, PicturesArePaintedWithAPicturePixelForEachScreenPixel) {
    // Stripes two pixels wide: decoded for the screen's own 1600x1200
    // pixels they stay stripes; decoded for its 800x600 logical ones and
    // doubled they would blur into grey.
    QImage stripes(3200, 2400, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x0 = 0; x0 < stripes.width(); ++x0) {
            stripes.setPixel(x0, y, (x0 / 2 + y / 2) % 2 ? qRgb(230, 40, 40) : qRgb(20, 20, 200));
        }
    }
    const std::filesystem::path file = pictures / "stripes.png";
    ASSERT_TRUE(stripes.save(QString::fromStdString(file.string())));
    configureShow("60");
    Program saver = startSaver("/s", {{"QT_SCALE_FACTOR", "2"}});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QImage reference = decoder::decode(fd, {QSize(1600, 1200)})
                                 .images.front()
                                 .convertToFormat(QImage::Format_RGB32);
    close(fd);
    ASSERT_EQ(reference.size(), QSize(1600, 1200));
    const QImage shot = screen.grab();
    int differing = 0;
    for (int y = 0; y < 1200; ++y) {
        for (int x0 = 0; x0 < 1600; ++x0) {
            if (!sameColour(pixelAt(shot, x0, y), reference.pixel(x0, y), 4)) ++differing;
        }
    }
    saveDebugPng(shot, "hidpi");
    EXPECT_LT(differing, 1600 * 1200 / 100) << "of 1,920,000 pixels, differ from the reference";
}

}  // namespace
}  // namespace e2e
