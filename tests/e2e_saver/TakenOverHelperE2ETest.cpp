// The locked saver's decoding helper is taken over by a picture, and goes
// after the saver one way or another (a stand-in confined as kova-decoder
// is, tests/helper/RogueDecoder.cpp, in its place): every way is refused,
// the saver runs on, the screen stays covered, the keyboard grabbed, no
// file is made or lost, the user's log gets a few kilobytes of whatever it
// writes, and the password still ends the show.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "RogueHelper.h"
#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);

// What the stand-in tries, as RogueDecoder.cpp names its ways.
const char* const attacks[] = {"fcntl-sigkill", "fcntl-sigio", "ioctl", "kill", "pidfd",
                               "prlimit",       "ptrace",      "file",  "flood"};

class TakenOverHelper : public SaverE2E, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        // The desktop the lock must hide: one colour over the whole screen.
        makeWindow(x, {"desktop", QRect(0, 0, 800, 600), Desktop});
    }

    // The end of what the saver has written, for failure messages.
    static std::string tail(const std::string& text) {
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }
};

TEST_P(TakenOverHelper, GoesAfterTheLockedSaverInVainAndThePasswordStillEndsIt) {
    const std::string mode = GetParam();
    // The stand-in takes the helper's place, and its name tells it what to
    // do.
    useRogueHelper(programDir, mode);
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::blue);
    addPicture("3.png", {40, 30}, Qt::green);
    configureShow("1");
    storePassword("pw");
    // A helper stuck on a picture is given up soon.
    Program saver = startSaver("/s", {{"KOVA_DECODE_TIME_LIMIT_MS", "1000"}});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    // It goes after the saver at its third picture. The request after is
    // the one a descriptor's owner would be signalled with; the deluge
    // leaves it no time to answer one.
    const std::string said = "rogue " + mode + ": ";
    const std::string seen = said + (mode == "flood" ? "attacked" : "answered 4");
    ASSERT_TRUE(waitUntil(
        [&] { return !saver.running() || saver.readStderr().find(seen) != std::string::npos; },
        30s))
        << tail(saver.readStderr());
    ASSERT_TRUE(saver.running()) << saver.describe() << tail(saver.readStderr());
    if (mode == "flood") {
        // Seconds of it, and a fresh stand-in that floods in its turn.
        std::this_thread::sleep_for(3s);
    }
    const std::string log = saver.readStderr();
    EXPECT_NE(log.find(said + "attacked"), std::string::npos) << tail(log);
    EXPECT_EQ(log.find("ALLOWED"), std::string::npos) << tail(log);

    for (int shot = 0; shot < 10; ++shot) {
        EXPECT_EQ(countPixels(screen.grab(), Desktop, {}, 8), 0) << "the desktop shows";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(keyboardGrabbedByOther(x)) << "the keyboard is free";
    EXPECT_TRUE(std::filesystem::exists(pictures / "1.png"));
    EXPECT_FALSE(std::filesystem::exists(pictures / "written-by-the-helper"));
    if (mode == "flood") {
        // Megabytes written; a share of each picture's passed on, with the
        // terminal's commands shown rather than obeyed.
        EXPECT_LT(std::filesystem::file_size(saver.stderrPath()), 64u * 1024);
        EXPECT_EQ(log.find('\x1b'), std::string::npos) << "a terminal command was passed on";
        EXPECT_NE(log.find("\\x1b]0;taken over\\x07"), std::string::npos) << tail(log);
    }
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe() << tail(saver.readStderr());
}

INSTANTIATE_TEST_SUITE_P(Lock, TakenOverHelper, ::testing::ValuesIn(attacks),
                         [](const auto& attack) {
                             std::string name = attack.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace e2e
