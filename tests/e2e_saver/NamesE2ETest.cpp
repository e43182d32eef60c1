// Pictures as old cameras, archives and Latin-1 file systems name them: a
// directory and files whose names are not UTF-8 are shown all the same.
#include <filesystem>

#include "SaverE2E.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

class Names : public SaverE2E {
  protected:
    // A picture of one colour named `name` in `dir`, whatever its bytes.
    void addPictureNamed(const fs::path& dir, const std::string& name, QSize size, QColor colour) {
        addPicture("made.png", size, colour);
        fs::rename(pictures / "made.png", dir / name);
    }
};

TEST_F(Names, PicturesNamedInLatin1InADirectoryNamedInLatin1AreShown) {
    const fs::path spring = pictures / "Fr\xfchling";  // "Frühling"
    fs::create_directory(spring);
    addPictureNamed(spring, "\xe9t\xe9.png", {200, 100}, Qt::red);  // "été.png"
    addPictureNamed(spring, "\xff\xfe", {100, 200}, Qt::blue);
    setSetting("PicturePath", spring.string());
    setSetting("ChangeTime", "2");

    Program saver = startSaver("/s");
    // Not "Time or path settings are not correct!": the show covers the
    // screen with the first picture, centred at its own size.
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    QImage shot = screen.grab();
    EXPECT_EQ(nonBlackBounds(shot, 16), QRect(300, 250, 200, 100));
    EXPECT_TRUE(sameColour(pixelAt(shot, 400, 300), qRgb(255, 0, 0), 8));

    ASSERT_TRUE(waitUntil(
        [&] { return sameColour(pixelAt(screen.grab(), 400, 300), qRgb(0, 0, 255), 8); }, 10s))
        << "the picture named with the bytes ff fe follows";
    shot = screen.grab();
    EXPECT_EQ(nonBlackBounds(shot, 16), QRect(350, 200, 100, 200));
    EXPECT_TRUE(saver.running());
    saveDebugPng(shot, "latin-1-picture");
}

}  // namespace
}  // namespace e2e
