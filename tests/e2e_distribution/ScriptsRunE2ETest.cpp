// scripts/run as a new user types it, in the checkout and without a display:
// it builds the programs into build/, shows the sample pictures under a
// private X server and prints where its screenshot is. The first build takes
// a minute or two.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "support/Pixels.h"
#include "support/Program.h"

namespace e2e {
namespace {

TEST(ScriptsRun, TypedWithoutADisplayShowsTheSamplesAndSaysWhereTheScreenshotIs) {
    const auto started = std::filesystem::file_time_type::clock::now();
    // A shell in the checkout, the command as typed: its run bit counts.
    Program run("env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "sh", "-c",
                        "cd \"$1\" && exec scripts/run", "sh", KOVA_SOURCE_DIR});
    const auto status = run.waitForExit(std::chrono::minutes(20));
    const std::string said = run.readStdout();
    ASSERT_EQ(status, std::optional<int>(0)) << said << run.readStderr();

    const std::string mark = "screenshot: ";
    const auto at = said.rfind(mark);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string shot = said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
    ASSERT_TRUE(std::filesystem::is_regular_file(shot)) << shot;
    EXPECT_GE(std::filesystem::last_write_time(shot), started) << "an old screenshot: " << shot;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull()) << shot << " is no picture";
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    const int black = countPixels(image, qRgb(0, 0, 0), {}, 8);
    EXPECT_GT(image.width() * image.height() - black, image.width() * image.height() / 10)
        << "the screenshot shows no sample picture";
}

}  // namespace
}  // namespace e2e
