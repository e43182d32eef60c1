// The saver's own faults never leave a show that any key ends while the
// screen looks locked: it keeps the screen covered and asks for the
// password, or it does not start, says why and ends with status 1.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "SaverE2E.h"
#include "UnprivilegedUser.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// Starts the saver as a process of its own and judges it from outside: by its exit status, its
// standard error, the pixels on the screen, the keyboard grab and what /proc tells. A green window
// stands for the desktop, so a covered screen can be told from an open one. Startup faults are put
// in place after the settings are written and before the saver starts; the vanishing directory
// comes while the show runs. Two tables drive the parametrized tests, one row for each kind of
// damage.
constexpr QRgb Desktop = qRgb(0, 160, 0);
// Looked for word for word in the saver's standard error, so a change of the message there must be
// made here too.
const char* const PasswordUnreadable =
    "The password cannot be read, set it again in the options program!";

class FailClosed : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        // Needs the connection `x`, so it comes after the base class's SetUp.
        makeWindow(x, {"desktop", QRect(0, 0, 800, 600), Desktop});
    }
    // The window has 480,000 pixels and more than 240,000 must show its green: something small on
    // top does not matter, a cover over the whole screen does.
    bool desktopShows() { return countPixels(screen.grab(), Desktop, {}, 8) > 800 * 600 / 2; }
    // Waits for the saver's message box, then closes it with Enter.
    ::testing::AssertionResult closeMessage(const std::string& title = "Mirovanta screensaver") {
        // A box that does not come within 20 s is returned as a failure, not asserted here, so the
        // caller's ASSERT_TRUE stops the test at its own line.
        const auto box = windows.findByTitle(title, 20s);
        if (!box) return ::testing::AssertionFailure() << "no message box \"" << title << "\"";
        input.key("Return");
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FailClosed, APictureDirectoryThatVanishesLeavesTheScreenLockedAndBlack) {
    Program saver = startChangingLocked();
    ASSERT_TRUE(waitForShow(saver));
    // Moved only once the show is up; a directory missing from the start is the PathMissing case
    // below.
    std::filesystem::rename(pictures, home.root() / "moved");

    ASSERT_TRUE(closeMessage("No such file or directory"));
    // The message box must be closed by now, since its own pixels would count as not black.
    ASSERT_TRUE(waitUntil([&] { return nonBlackBounds(screen.grab()).isNull(); }, 10s))
        << "the screen is not left black";
    // Gives a show that ends a little late the time to do so; checked at once, it could still be
    // running.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver.running()) << "the show ended without its password";
    EXPECT_TRUE(keyboardGrabbedByOther(x));
    input.key("a");
    EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 5s)) << "input asks for the password";
    answerPrompt("pw");
    // When the wait runs out the result holds no value, which equals no status, so a saver that
    // hangs fails here too.
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

struct BrokenPasswordFile {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and get the file
    // as their argument.
    void (*damage)(const std::filesystem::path& file);
};

// One file that cannot be read and one that cannot be deciphered; the other
// ways each fails are the storage tests'.
// Each way the real saver meets a password file it cannot use, as a person
// at a locked screen would meet it.
const BrokenPasswordFile brokenFiles[] = {
    {"Missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
    {"Empty", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::trunc); }},
    {"ShorterThanItsHeader", [](const std::filesystem::path& f) { std::ofstream(f) << "Mk4\r\n"; }},
    {"Unreadable",
     [](const std::filesystem::path& f) {
         // A directory in the file's place cannot be read as a file even by root, whom permission
         // bits would not stop.
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const BrokenPasswordFile& file, std::ostream* out) { *out << file.name; }

class BrokenPasswordFiles : public FailClosed,
                            public ::testing::WithParamInterface<BrokenPasswordFile> {};

TEST_P(BrokenPasswordFiles, RefuseToStartAShowAnyKeyWouldEnd) {
    configureLocked("pw");
    // Must follow configureLocked, which sets up the password that is damaged here, and precede
    // the start.
    GetParam().damage(passwordFile());
    Program saver = startSaver("/s");
    ASSERT_TRUE(closeMessage()) << saver.describe() << saver.readStderr();
    EXPECT_EQ(saver.waitForExit(10s), 1);
    EXPECT_NE(saver.readStderr().find(PasswordUnreadable), std::string::npos) << saver.readStderr();
    EXPECT_TRUE(desktopShows()) << "nothing was left that looks locked";
}

// The row's name ends the test's name, as in
// Lock/BrokenPasswordFiles.RefuseToStartAShowAnyKeyWouldEnd/Missing, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lock, BrokenPasswordFiles, ::testing::ValuesIn(brokenFiles),
                         [](const auto& file) { return std::string(file.param.name); });

TEST_F(FailClosed, TheEmptyPasswordStoredOnPurposeAsksForNone) {
    configureLocked("");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver));
    // Sends a key, gives the saver 300 ms to end and tries again for up to 10 s, so one key that
    // has no effect does not fail the test.
    EXPECT_TRUE(waitUntil(
        [&] {
            input.key("a");
            return saver.waitForExit(300ms).has_value();
        },
        10s));
    EXPECT_EQ(saver.waitForExit(1s), 0);
}

enum class Fault { NoPath, PathMissing, NoChangeTime, DamagedStore };

struct StartupFault {
    const char* name;
    Fault fault;
    const char* message;
};

// Rows may share a message: the test tells that the saver stopped and what it said, not which of
// two such faults it met.
const StartupFault startupFaults[] = {
    {"NoPath", Fault::NoPath, "No path is set, run OPTIONS.EXE!"},
    {"PathMissing", Fault::PathMissing, "Time or path settings are not correct!"},
    {"NoChangeTime", Fault::NoChangeTime, "Time or path settings are not correct!"},
    {"DamagedStore", Fault::DamagedStore, "No path is set, run OPTIONS.EXE!"},
};

void PrintTo(const StartupFault& fault, std::ostream* out) { *out << fault.name; }

class StartupFaults : public FailClosed, public ::testing::WithParamInterface<StartupFault> {};

// Without a password asked for (a locked screen's are LockedFaultsE2ETest's):
// a password stored but not enabled, or, where the store cannot be read, the
// empty password stored on purpose.
TEST_P(StartupFaults, SayWhyOnStandardErrorAndEndWithStatusOne) {
    storePassword("pw");
    setSetting("PasswordEnabled", "0");
    switch (GetParam().fault) {
        case Fault::NoPath:
            break;
        case Fault::PathMissing:
            configureShow("5");
            std::filesystem::remove_all(pictures);
            break;
        case Fault::NoChangeTime:
            setSetting("PicturePath", pictures.string());
            break;
        case Fault::DamagedStore:
            storePassword("");
            std::ofstream(home.config() / "kova" / "user.reg") << "REGEDIT4\n[HKEY_CURRENT_USER\\";
            break;
    }
    Program saver = startSaver("/s");
    ASSERT_TRUE(windows.findByTitle("Mirovanta screensaver", 20s)) << saver.readStderr();
    EXPECT_TRUE(desktopShows()) << "the message is on the open desktop, as it always was";
    EXPECT_FALSE(keyboardGrabbedByOther(x));
    ASSERT_TRUE(closeMessage()) << saver.describe() << saver.readStderr();
    EXPECT_EQ(saver.waitForExit(10s), 1);
    EXPECT_NE(saver.readStderr().find(GetParam().message), std::string::npos) << saver.readStderr();
}

INSTANTIATE_TEST_SUITE_P(Lock, StartupFaults, ::testing::ValuesIn(startupFaults),
                         [](const auto& fault) { return std::string(fault.param.name); });

TEST_F(FailClosed, AWaylandSessionIsNoPlaceForAnX11Lock) {
    configureLocked("pw");
    // A session that says it is Wayland's, with no compositor named: X
    // grabs would not hold its input.
    {
        Program saver = startSaver("/s", {{"XDG_SESSION_TYPE", "wayland"}});
        ASSERT_TRUE(closeMessage()) << saver.readStderr();
        EXPECT_EQ(saver.waitForExit(10s), 1);
        EXPECT_NE(saver.readStderr().find("Wayland"), std::string::npos) << saver.readStderr();
        EXPECT_TRUE(desktopShows());
    }
    // A compositor named that is not there: the lock is the compositor's,
    // and nothing is shown on the X display instead.
    Program saver = startSaver("/s", {{"WAYLAND_DISPLAY", "kova-no-such-compositor"}});
    EXPECT_EQ(saver.waitForExit(10s), 1);
    EXPECT_NE(saver.readStderr().find("Wayland compositor"), std::string::npos)
        << saver.readStderr();
    EXPECT_TRUE(desktopShows());
}

TEST_F(FailClosed, AnotherQtPlatformIsNotTakenForTheLock) {
    configureLocked("pw");
    // Qt's offscreen platform draws on no display, so a saver that obeyed the variable would leave
    // the desktop open and the keyboard free.
    Program saver = startSaver("/s", {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_TRUE(waitForShow(saver)) << "the show is not on the X display";
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    EXPECT_FALSE(desktopShows());
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0);
}

// The signals `pid` ignores, as /proc tells them.
unsigned long long ignoredSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The mask is hexadecimal and follows the seven characters of "SigIgn:"; stoull skips the
        // tab between. Signal n is bit n - 1: SIGPIPE, 13, is 0x1000.
        if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    // No such line, or no such process, reads as nothing ignored, which fails the caller's checks
    // instead of passing them.
    return 0;
}

TEST_F(FailClosed, OnlyTerminationEndsALockedShowOfTheSignals) {
    Program saver = startLocked("pw");
    const unsigned long long ignored = ignoredSignals(saver.pid());
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGIO, SIGURG}) {
        // Ignored, not merely outlived: SIGURG's default leaves any
        // process running.
        EXPECT_TRUE(ignored & (1ULL << (signal - 1))) << "signal " << signal << " not ignored";
        ASSERT_EQ(kill(saver.pid(), signal), 0);
        EXPECT_FALSE(saver.waitForExit(300ms).has_value()) << "signal " << signal << " ended it";
    }
    ASSERT_EQ(kill(saver.pid(), SIGTERM), 0);
    // SIGTERM is 15, so the status is 143.
    EXPECT_EQ(saver.waitForExit(10s), 128 + SIGTERM);
}

TEST_F(FailClosed, TerminationEndsItEvenWhenItWasStartedIgnored) {
    configureLocked("pw");
    // A parent that ignores SIGTERM passes that on to what it starts.
    Program saver =
        start("/bin/sh", {"-c", "trap '' TERM; exec \"$0\" /s", (programDir / "kova").string()});
    ASSERT_TRUE(waitForShow(saver));
    // The shell's exec keeps its process id, so the signal reaches the saver itself and not a
    // shell around it.
    ASSERT_EQ(kill(saver.pid(), SIGTERM), 0);
    EXPECT_EQ(saver.waitForExit(10s), 128 + SIGTERM);
}

TEST_F(FailClosed, NoOtherProcessOfTheUserCanReadTheSaversMemory) {
    // Run as an unprivileged user: only then does the kernel's rule show,
    // which hands /proc/PID of an undumpable process to root.
    configureLocked("pw");
    ASSERT_TRUE(fixtures::handToNobody(home.root()));
    const std::string nobody = std::to_string(fixtures::Nobody);
    Program saver = start("setpriv", {"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups",
                                      (programDir / "kova").string(), "/s"});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    struct stat status {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(saver.pid()) + "/status").c_str(), &status), 0);
    // The saver runs as nobody, so its /proc entry would carry that user's id if it were dumpable;
    // owner 0 shows that it is not.
    EXPECT_EQ(status.st_uid, 0u) << "the saver's memory is open to its user's other processes";
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0);
}

}  // namespace
}  // namespace e2e
