// Picture directories and pictures whose names are not UTF-8 (old cameras,
// archives, Latin-1 file systems): the show finds them by their bytes.
#include <filesystem>

#include "PictureFiles.h"
#include "SaverFixture.h"
#include "toolkit/Settings.h"

namespace fs = std::filesystem;

namespace {

class Names : public SaverFixture {
  protected:
    void TearDown() override {
        // Qt cannot remove names that are not UTF-8.
        if (!latin1.empty()) fs::remove_all(latin1);
        SaverFixture::TearDown();
    }
    std::string latin1;
};

TEST_F(Names, ADirectoryAndPicturesNamedInLatin1AreShownAndRecordedByTheirBytes) {
    latin1 = pictures() + "/Fr\xfchling";  // "Frühling"
    fs::create_directory(latin1);
    fixtures::writePicture(latin1 + "/\xe9t\xe9.png", {40, 30}, Qt::red);  // "été.png"
    fixtures::writePicture(latin1 + "/\xff\xfe", {40, 30}, Qt::blue);
    setSetting("PicturePath", latin1);
    setSetting("ChangeTime", "5");

    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().prompt;
    EXPECT_EQ(form->File1.ListCount(), 2);
    EXPECT_EQ(middle(), QColor(Qt::red));
    clock.advance(5000);
    EXPECT_EQ(middle(), QColor(Qt::blue));
    EXPECT_EQ(toolkit::GetSetting("Mirovanta screensaver", "Settings", "Path"), latin1 + "/")
        << "recorded as the bytes it is";
}

}  // namespace
