/*
 * Runs the saver's start-up through load() with different command lines and stored settings. Each
 * test then checks what start-up left behind: load()'s result, the recorded message boxes, the
 * pointer counter and the screen saver flag. A false result means start-up ended without a show;
 * after a true one the tests look at the form. Recorded boxes pile up within a test, so loops that
 * expect a message clear them before each load(). The program directory is shared state too: the
 * options program is looked for there, and a test that moves it puts it back.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RunningProgram.h"
#include "SaverFixture.h"
#include "ScreenSaverFlag.h"
#include "toolkit/MsgBox.h"
#include "toolkit/Settings.h"

namespace {

using Shown = toolkit::MessageBoxRecorder::Shown;
// Boxes are compared as whole records, so the text, the number and the title must all match.
const Shown notCorrect{"Time or path settings are not correct!", 48, "Mirovanta screensaver"};
const Shown noPath{"No path is set, run OPTIONS.EXE!", 64, "Mirovanta screensaver"};

class Startup : public SaverFixture {
  protected:
    // An options program beside the saver that leaves a mark when started.
    std::string fakeOptions() {
        // The directory is read at the time of the call, so a test that moves the program
        // directory must do so first.
        const std::string dir = platform::programDirectory();
        const std::string mark = dir + "/started";
        const std::string script = dir + "/options";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it can be started.
        std::ofstream(script) << "#!/bin/sh\ntouch '" << mark << "'\n";
        // A file made by ofstream has no execute permission and could not be started without this.
        chmod(script.c_str(), 0755);
        return mark;
    }
    static bool appears(const std::string& path) {
        // The options program runs on its own, so its mark may come late: up to 100 waits of 50
        // ms, about 5 seconds, before the test gives up.
        for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::exists(path);
    }
};

TEST_F(Startup, PreviewEndsAtOnceWithoutReadingSettings) {
    for (const char* line : {"/p", "/p 12345"}) {
        EXPECT_FALSE(load(line)) << line;
        EXPECT_TRUE(boxes.shown.empty()) << "no path is set, yet nothing is said: " << line;
        EXPECT_FALSE(platform::screenSaverRunning());
    }
}

TEST_F(Startup, ConfigurationStartsTheOptionsProgramBesideTheSaver) {
    for (const char* line : {"/c", "/c:4711", "/a 99"}) {
        const std::string mark = fakeOptions();
        // A mark left by the previous command line would make this one pass without starting
        // anything.
        std::filesystem::remove(mark);
        EXPECT_FALSE(load(line)) << line;
        EXPECT_TRUE(appears(mark)) << line;
        EXPECT_TRUE(boxes.shown.empty()) << line;
    }
}

TEST_F(Startup, ConfigurationFindsTheOptionsProgramInADirectoryNamedInLatin1) {
    // The byte FC alone is not valid UTF-8, so the path must reach the new process byte for byte.
    // The escape ends before the h, which is no hex digit.
    const std::string latin1 = programDir() + "/Fr\xfchling";
    std::filesystem::create_directory(latin1);
    platform::setProgramDirectory(latin1);
    const std::string mark = fakeOptions();
    EXPECT_FALSE(load("/c"));
    EXPECT_TRUE(appears(mark));
    EXPECT_TRUE(boxes.shown.empty());
    platform::setProgramDirectory(programDir());
    // Qt's temporary directory cannot remove names that are not UTF-8.
    std::filesystem::remove_all(latin1);
}

TEST_F(Startup, ConfigurationWithoutTheOptionsProgramSaysSo) {
    EXPECT_FALSE(load("/c"));
    EXPECT_EQ(boxes.shown, std::vector<Shown>{notCorrect});
}

TEST_F(Startup, EverythingElseIsShowModeSwitchesComparedWithCase) {
    // No path is set: only show mode reads it and says so.
    for (const char* line : {"", "/s", "/S", "/P", "/C", "/A", "-p", "p"}) {
        boxes.shown.clear();
        EXPECT_FALSE(load(line)) << line;
        EXPECT_EQ(boxes.shown, std::vector<Shown>{noPath}) << "'" << line << "'";
    }
}

TEST_F(Startup, SettingsThatCannotRunAShowEndTheSaverWithAMessage) {
    // The largest whole number of seconds that fits is 4294967, giving 4294967000 ms; 4294968
    // gives 4294968000, above the 32-bit limit of 4294967295.
    struct Case {
        const char* what;
        std::string path;
        const char* seconds;  // nullptr: not stored
        Shown message;
    } cases[] = {
        {"missing path", "", "5", noPath},
        {"directory gone", pictures() + "/gone", "5", notCorrect},
        {"time missing", pictures(), nullptr, notCorrect},
        {"time empty", pictures(), "", notCorrect},
        {"time not a number", pictures(), "abc", notCorrect},
        {"time negative", pictures(), "-5", notCorrect},
        {"time beyond 32 bits of milliseconds", pictures(), "4294968", notCorrect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir fresh;
        // A new configuration directory for each case keeps settings stored by an earlier one from
        // filling in what this case leaves out.
        setenv("XDG_CONFIG_HOME", fresh.path().toLocal8Bit().constData(), 1);
        if (!c.path.empty()) setSetting("PicturePath", c.path);
        if (c.seconds) setSetting("ChangeTime", c.seconds);
        boxes.shown.clear();
        EXPECT_FALSE(load());
        EXPECT_EQ(boxes.shown, std::vector<Shown>{c.message});
        EXPECT_EQ(pointer(), 0) << "the pointer is untouched before the show";
        EXPECT_FALSE(platform::screenSaverRunning());
    }
}

TEST_F(Startup, FractionsOfSecondsAndLongIntervalsAreTaken) {
    addPicture("a.png", {10, 10}, Qt::red);
    // The first element is spelled as a pair to fix the list's type; the braced ones convert to
    // it. Zero is a valid interval, unlike an empty or negative one.
    for (auto [seconds, ms] : {std::pair{"2.5", 2500u}, {"999", 999000u}, {"0", 0u}}) {
        configureShow();
        setSettingText("ChangeTime", seconds);
        ASSERT_TRUE(load()) << seconds;
        EXPECT_EQ(form->changeInterval(), ms) << seconds;
    }
}

TEST_F(Startup, ThePointerCounterFollowsTheShow) {
    addPicture("a.png", {10, 10}, Qt::red);
    configureShow();
    ASSERT_TRUE(load());
    EXPECT_EQ(pointer(), -1) << "hidden during a show of pictures";
    EXPECT_TRUE(platform::screenSaverRunning());
    EXPECT_FALSE(survives([&] { form->Unload(); }));
    EXPECT_EQ(pointer(), 0);
    EXPECT_FALSE(platform::screenSaverRunning());
}

TEST_F(Startup, AnEmptyDirectoryLeavesThePointerShown) {
    configureShow();
    std::vector<int> counterWhileShown;
    // The counter is sampled while a box is up, because by the time load() returns it is back at
    // 0.
    boxes.whileShown = [&](const Shown&) { counterWhileShown.push_back(pointer()); };
    ASSERT_TRUE(load());
    ASSERT_GE(counterWhileShown.size(), 1u);
    EXPECT_EQ(counterWhileShown[0], -1) << "the first message is up while the pointer is hidden";
    EXPECT_EQ(pointer(), 0);
}

TEST_F(Startup, ADriveRootKeepsOneSlash) {
    setSetting("PicturePath", "/");
    setSetting("ChangeTime", "0");
    ASSERT_TRUE(load());
    EXPECT_EQ(form->Text1.Text(), "/");
    EXPECT_EQ(form->PictureDir, "/");
    // The value is read back under Path, while the test stored it under PicturePath.
    EXPECT_EQ(toolkit::GetSetting("Mirovanta screensaver", "Settings", "Path"), "/");
}

TEST_F(Startup, ThePromptSitsRightOfAndBelowTheMiddle) {
    addPicture("a.png", {10, 10}, Qt::red);
    configureShow();
    ASSERT_TRUE(load());
    // 800 x 600 pixels are 12000 x 9000 twips; the frame is 2775 x 1455.
    EXPECT_FLOAT_EQ(form->fraPassword.Left(), 6000 + 2775);
    // One frame width right of the middle and two frame heights below it: 8775 and 7410 twips. The
    // frame then ends at 11550 and 8865, still inside the screen.
    EXPECT_FLOAT_EQ(form->fraPassword.Top(), 4500 + 1455 + 1455);
    EXPECT_FALSE(form->fraPassword.Visible());
}

}  // namespace
