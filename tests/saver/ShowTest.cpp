/*
 * Runs whole shows on the manual clock and checks what is painted, which message boxes came and
 * what was stored. Each test fills the picture directory and stores the settings before it starts
 * the form, then moves the clock by exact milliseconds, so a change can be pinned to its tick.
 * Files or the whole directory are also removed after the start, to see how a running show takes
 * it.
 */
#include <sys/stat.h>

#include <QSettings>
#include <filesystem>

#include "PictureFiles.h"
#include "SaverFixture.h"
#include "UserDirs.h"
#include "toolkit/Settings.h"

namespace {

using Shown = toolkit::MessageBoxRecorder::Shown;

class Show : public SaverFixture {};

TEST_F(Show, PicturesFollowInListOrderAndWrapAround) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    addPicture("3.png", {40, 30}, Qt::blue);
    configureShow("5");
    ASSERT_TRUE(load());
    EXPECT_EQ(middle(), QColor(Qt::red)) << "painted while still hidden";
    EXPECT_EQ(form->PictureIndex, 0);
    // Activate paints the same picture again and does not move on, so the first tick below brings
    // the second picture, not the third.
    ASSERT_TRUE(survives([&] { form->Form_Activate(); }));
    EXPECT_EQ(middle(), QColor(Qt::red));

    std::vector<QColor> seen;
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(4999);
        EXPECT_EQ(seen.size(), static_cast<size_t>(tick)) << "not before the interval";
        clock.advance(1);
        seen.push_back(middle());
    }
    // Four ticks over three pictures: the third tick wraps to the first one, the fourth goes on
    // from there.
    EXPECT_EQ(seen, (std::vector<QColor>{Qt::green, Qt::blue, Qt::red, Qt::green}));
    // The folder is stored with a slash at its end, though PicturePath was set without one.
    EXPECT_EQ(toolkit::GetSetting("Mirovanta screensaver", "Settings", "Path"), pictures() + "/");
}

// Each start records the folder it shows. The folder recorded already is
// not written again: the file's rewrite, synced to the disk, would come
// before the first picture. Another folder is.
TEST_F(Show, TheFolderIsRecordedAndTheFileRewrittenOnlyForAnotherOne) {
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("5");
    // The QSettings object serves only to learn the file's name, which lies under the test's home
    // because SetUp set the path for this format and scope.
    const std::string file =
        QSettings(QSettings::IniFormat, QSettings::UserScope,
                  QString::fromStdString(platform::productName()), "Mirovanta screensaver")
            .fileName()
            .toStdString();
    // Written anew, the file is a new one put in the old one's place.
    const auto inode = [&] {
        struct stat st {};
        // A failed stat gives 0. The check that first is not 0 has to come before the comparisons:
        // two failures would otherwise be equal and pass for a file left alone.
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    ASSERT_TRUE(start());
    // Taken after the first start, which itself records the folder, so that only what the second
    // start does can change it.
    const ino_t first = inode();
    ASSERT_NE(first, ino_t{0}) << file;
    ASSERT_TRUE(start());
    EXPECT_EQ(inode(), first) << "the same folder written again";

    const std::string other = pictures() + "/other";
    std::filesystem::create_directory(other);
    fixtures::writePicture(other + "/1.png", {40, 30}, Qt::blue);
    setSetting("PicturePath", other);
    ASSERT_TRUE(start());
    EXPECT_NE(inode(), first) << "another folder not written";
    EXPECT_EQ(toolkit::GetSetting("Mirovanta screensaver", "Settings", "Path"), other + "/");
}

TEST_F(Show, ZeroSecondsKeepsTheFirstPictureAndLongIntervalsAreExact) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    configureShow("0");
    ASSERT_TRUE(start());
    // A day is 86,400,000 ms, which still fits an int.
    clock.advance(24 * 3600 * 1000);
    EXPECT_EQ(middle(), QColor(Qt::red));

    configureShow("999");
    ASSERT_TRUE(start());
    // 999 seconds are 999,000 ms, so this stops one short of the tick. The second interval is
    // measured the same way, to show that the first left no drift behind.
    clock.advance(998'999);
    EXPECT_EQ(middle(), QColor(Qt::red));
    clock.advance(1);
    EXPECT_EQ(middle(), QColor(Qt::green));
    clock.advance(998'999);
    EXPECT_EQ(middle(), QColor(Qt::green));
    clock.advance(1);
    EXPECT_EQ(middle(), QColor(Qt::red));
}

TEST_F(Show, AFileThatIsNoPictureOrIsGoneLeavesThePictureBeforeForAnotherInterval) {
    addPicture("1.png", {40, 30}, Qt::red);
    addFile("2.txt", "not a picture");
    addPicture("3.png", {40, 30}, Qt::blue);
    addPicture("4.png", {40, 30}, Qt::green);
    configureShow("1");
    ASSERT_TRUE(start());
    // Removed only once the show has started: the file still has its place in the show and its
    // tick.
    std::filesystem::remove(pictures() + "/4.png");
    std::vector<QColor> seen;
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(1000);
        seen.push_back(middle());
    }
    // By tick: 2.txt cannot be decoded, so red stays; 3.png is blue; 4.png is gone, so blue stays;
    // then the list wraps to red.
    EXPECT_EQ(seen, (std::vector<QColor>{Qt::red, Qt::blue, Qt::blue, Qt::red}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Show, NoPictureAtAllKeepsTheScreenBlackWhileTheIndexCycles) {
    addFile("a.txt", "x");
    addFile("b.txt", "y");
    configureShow("1");
    ASSERT_TRUE(start());
    EXPECT_TRUE(painted().isEmpty());
    // With nothing to paint, the index has already moved to the second of the two files by the end
    // of the start; the next tick wraps it to 0.
    EXPECT_EQ(form->PictureIndex, 1);
    clock.advance(1000);
    EXPECT_EQ(form->PictureIndex, 0);
    EXPECT_TRUE(painted().isEmpty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Show, AnEmptyDirectoryIsReportedFourTimesThenWaits) {
    configureShow("2");
    ASSERT_TRUE(start());
    clock.advance(2000);
    clock.advance(60'000);
    const std::string dir = pictures();
    const Shown none{"No pictures in directory " + dir, 48, "No pictures!"};
    const Shown noFiles{"No picture files in directory " + dir, 48, "No pictures!"};
    // The first text differs from the other three. The clock has run 62 seconds, 31 intervals of
    // two seconds, so four boxes in all mean that the report does not come back with every
    // interval.
    EXPECT_EQ(boxes.shown, (std::vector<Shown>{none, noFiles, noFiles, noFiles}));
    EXPECT_FALSE(form->Timer1.Enabled());
    EXPECT_EQ(pointer(), 0) << "the pointer shows on the black screen";
}

TEST_F(Show, TheDirectoryRemovedDuringTheShowEndsTheSaver) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    configureShow("1");
    ASSERT_TRUE(start());
    std::filesystem::remove_all(pictures());
    // Unlike a single missing file, which is passed over, a missing directory ends the program at
    // the next tick, after one message box.
    EXPECT_FALSE(survives([&] { clock.advance(1000); }));
    EXPECT_EQ(boxes.shown,
              (std::vector<Shown>{{"The path doesn't exist!", 48, "No such file or directory"}}));
    EXPECT_EQ(pointer(), 0) << "Unload showed the pointer once more";
}

}  // namespace
