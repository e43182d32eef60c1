// The pictures are decoded by kova-decoder, a confined process of the
// saver's own, which gives way for good to kova-decoder-all at the first
// picture of a format it leaves to that one: whatever happens to either, or
// whatever a picture makes it do, the lock holds, the prompt answers and the
// show goes on with its next picture; and what the helper can still do is
// little.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallInside.h"
#include "Files.h"
#include "NeedsRoot.h"
#include "PictureFiles.h"
#include "RogueHelper.h"
#include "SaverE2E.h"
#include "UnprivilegedUser.h"
#include "support/Grabs.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);
constexpr QRgb Red = qRgb(255, 0, 0), Blue = qRgb(0, 0, 255), Green = qRgb(0, 255, 0);

// The process ids whose parent is `parent` and whose name is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = fixtures::readFile(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        pid_t ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            stat.substr(open + 1, close - open - 1) == name) {
            found.push_back(std::stoi(stat));
        }
    }
    return found;
}

// The names of the saver's decoding helpers that run (ended ones not yet
// reaped left out), the full one's as the kernel shortens it.
std::vector<std::string> livingHelpers(pid_t saver) {
    std::vector<std::string> names;
    for (const char* name : {"kova-decoder", "kova-decoder-al"}) {
        for (pid_t pid : childrenNamed(saver, name)) {
            const std::string stat = fixtures::readFile("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z') {
                names.push_back(name);
            }
        }
    }
    return names;
}

// The CPU time of `pid` so far, in clock ticks.
long cpuTicks(pid_t pid) {
    const std::string stat = fixtures::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// What `pid`'s /proc/PID/status says for `key` ("NoNewPrivs").
std::string statusOf(pid_t pid, const std::string& key) {
    std::istringstream status(fixtures::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

class Helper : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        // The desktop the lock must hide: one colour over the whole screen.
        makeWindow(x, {"desktop", QRect(0, 0, 800, 600), Desktop});
    }

    // The saver's helper, once it runs; another than `not` when given.
    pid_t helperOf(Program& saver, pid_t other = 0) {
        pid_t found = 0;
        waitUntil(
            [&] {
                for (pid_t pid : childrenNamed(saver.pid(), "kova-decoder")) {
                    if (pid != other) found = pid;
                }
                return found != 0;
            },
            10s);
        return found;
    }

    // The saver's child that holds `file` open, once one does; 0 when none
    // does within a little while.
    pid_t holderOf(Program& saver, const std::filesystem::path& file) {
        pid_t found = 0;
        waitUntil(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                    const std::string stat = fixtures::readFile(entry.path() / "stat");
                    const auto close = stat.rfind(')');
                    pid_t ppid = 0;
                    char state = 0;
                    if (close == std::string::npos ||
                        std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 ||
                        ppid != saver.pid()) {
                        continue;
                    }
                    std::error_code gone;
                    for (const auto& fd :
                         std::filesystem::directory_iterator(entry.path() / "fd", gone)) {
                        if (std::filesystem::read_symlink(fd.path(), gone) == file) {
                            found = std::stoi(stat);
                        }
                    }
                }
                return found != 0;
            },
            1s);
        return found;
    }

    // Whether `pid` is a child of the saver that runs (not ended and not
    // yet reaped).
    static bool livingChild(Program& saver, pid_t pid) {
        const std::string stat = fixtures::readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        char state = 0;
        pid_t ppid = 0;
        return close != std::string::npos &&
               std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
               ppid == saver.pid() && state != 'Z';
    }

    // Waits until `pid` is at work: its CPU time grows.
    bool busy(pid_t pid) {
        long before = cpuTicks(pid);
        return waitUntil(
            [&] {
                const long now = cpuTicks(pid);
                const bool working = before >= 0 && now > before;
                before = now;
                return working;
            },
            10s, 50ms);
    }

    void addFile(const std::string& name, const QByteArray& bytes) {
        fixtures::writeFile((pictures / name).string(), bytes);
    }

    // One colour shown in the middle of the primary monitor, and for how
    // long it was seen.
    struct Seen {
        QRgb colour;
        int ms;
    };
    // Watches the screen until `last` is seen in the middle (or `timeout`),
    // running `meanwhile` after every look; gives what was seen in turn.
    // Every look also counts the desktop's pixels into `desktopSeen`.
    std::vector<Seen> watchShow(QRgb last, std::chrono::milliseconds timeout,
                                const std::function<void(QRgb)>& meanwhile = {}) {
        std::vector<Seen> seen;
        QElapsedTimer since;
        since.start();
        QElapsedTimer shown;
        shown.start();
        waitUntil(
            [&] {
                const QImage shot = screen.grab();
                desktopSeen += countPixels(shot, Desktop, {}, 8);
                const QRgb middle = pixelAt(shot, 400, 300);
                if (seen.empty() || !sameColour(seen.back().colour, middle, 8)) {
                    if (!seen.empty()) seen.back().ms = static_cast<int>(shown.restart());
                    seen.push_back({middle, 0});
                }
                if (meanwhile) meanwhile(middle);
                return sameColour(middle, last, 8);
            },
            timeout, 40ms);
        return seen;
    }

    static std::string describe(const std::vector<Seen>& seen) {
        std::string text;
        for (const Seen& s : seen)
            text += colourName(s.colour) + " " + std::to_string(s.ms) + " ms, ";
        return text;
    }

    int desktopSeen = 0;
};

TEST_F(Helper,
       PicturesOfEveryFormatAreShownInTurnAndFromTheFirstTheLightHelperLeavesOneHelperRuns) {
    const auto filled = [](QRgb colour) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    constexpr QRgb White = qRgb(255, 255, 255);
    // In the order shown: the light helper decodes the first JPEG, leaves
    // the SVG to the full one, which shows it and every picture after.
    const struct Shown {
        const char* name;
        QByteArray bytes;
        QRgb colour;
    } shown[] = {
        {"1.jpg", fixtures::jpegOf(filled(Red)), Red},
        {"2.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
         "<rect width='40' height='30' fill='#0000ff'/></svg>",
         Blue},
        {"3.jpg", fixtures::jpegOf(filled(Green)), Green},
        {"4.heic", fixtures::heifOf(filled(White), false), White},
    };
    for (const Shown& s : shown) addFile(s.name, s.bytes);
    configureShow("1");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    int bothAtOnce = 0;
    const auto seen = watchShow(White, 30s, [&](QRgb) {
        if (livingHelpers(saver.pid()).size() > 1) ++bothAtOnce;
    });
    ASSERT_EQ(seen.size(), std::size(shown)) << describe(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(sameColour(seen[i].colour, shown[i].colour, 8))
            << shown[i].name << ": " << describe(seen);
    }
    EXPECT_EQ(bothAtOnce, 0) << "both helpers ran at once";
    EXPECT_EQ(livingHelpers(saver.pid()), std::vector<std::string>{"kova-decoder-al"});
    // Confined as the light one is.
    const std::vector<pid_t> full = childrenNamed(saver.pid(), "kova-decoder-al");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(statusOf(full[0], "NoNewPrivs"), "1");
    EXPECT_EQ(statusOf(full[0], "Seccomp"), "2");
    // Round again: the JPEG is the full helper's now too.
    EXPECT_TRUE(
        waitUntil([&] { return sameColour(pixelAt(screen.grab(), 400, 300), Red, 8); }, 10s));
    EXPECT_EQ(livingHelpers(saver.pid()), std::vector<std::string>{"kova-decoder-al"});
    EXPECT_EQ(desktopSeen, 0);
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Helper, KillingTheHelperMidPictureCostsThatPictureOnlyAndNeverTheLock) {
    // Two pictures the helper takes seconds over, each killed while it is at
    // them: once with SIGKILL, once as a crash.
    addPicture("1.png", {40, 30}, Qt::red);
    addFile("2.png", fixtures::blackPngOf({12000, 12000}, false));
    addPicture("3.png", {40, 30}, Qt::blue);
    addFile("4.png", fixtures::blackPngOf({12000, 12000}, false));
    addPicture("5.png", {40, 30}, Qt::green);
    configureShow("3");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const auto shownAt = std::chrono::steady_clock::now();

    pid_t helper = helperOf(saver);
    ASSERT_NE(helper, 0) << "no helper runs";
    // Read a margin before its tick.
    ASSERT_TRUE(waitUntil([&] { return busy(helper); }, 10s))
        << "the second picture is not read ahead";
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    // Red showed meanwhile.
    const double redBefore =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shownAt)
            .count();
    bool crashed = false;
    const auto seen = watchShow(Green, 30s, [&](QRgb middle) {
        // Blue on the screen: the fourth picture is read ahead.
        if (crashed || !sameColour(middle, Blue, 8)) return;
        helper = helperOf(saver, helper);
        if (helper != 0 && busy(helper)) crashed = kill(helper, SIGSEGV) == 0;
    });
    EXPECT_TRUE(crashed) << "the fourth picture was never seen read ahead";
    ASSERT_EQ(seen.size(), 3u) << describe(seen);
    EXPECT_TRUE(sameColour(seen[0].colour, Red, 8) && sameColour(seen[1].colour, Blue, 8) &&
                sameColour(seen[2].colour, Green, 8))
        << describe(seen);
    // Each stayed for the interval of the picture the helper lost, too.
    EXPECT_GT(redBefore + seen[0].ms, 4500) << redBefore << " ms before " << describe(seen);
    EXPECT_GT(seen[1].ms, 4500) << describe(seen);
    EXPECT_EQ(desktopSeen, 0) << "the desktop showed";
    EXPECT_TRUE(keyboardGrabbedByOther(x)) << "the keyboard is free";
    EXPECT_NE(helperOf(saver), 0) << "no fresh helper";
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Helper, ABombAndAPictureSlowerThanTheTimeLimitAreNoPicturesAndTheSaverStaysAtHand) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::blue);
    // 30,000 x 30,000 pixels: a tenth of a megabyte that decodes to 900 MB.
    addFile("3.png", fixtures::blackPngOf({30000, 30000}, false));
    // The light helper leaves a GIF to the full one, which here is a
    // stand-in that waits over it without end: slower than the time limit
    // on any machine. Every other file it answers in grey.
    addFile("4.gif", fixtures::gifOf({fixtures::quadrants({40, 30})}));
    addPicture("5.png", {40, 30}, Qt::green);
    useRogueHelper(programDir, "waits", "kova-decoder-all");
    constexpr QRgb Grey = qRgb(128, 128, 128);
    configureShow("1");
    storePassword("pw");
    Program saver = startSaver("/s", {{"KOVA_DECODE_TIME_LIMIT_MS", "2000"}});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    // Blue shows at its tick; at the next the bomb is no picture, and the
    // GIF is read ahead; from the tick after, it is waited for, until its
    // time is up. A key then opens the prompt while the helper still holds
    // the GIF.
    bool asked = false;
    std::optional<int> promptMs;
    pid_t helper = 0;
    QElapsedTimer blue;
    const auto seen = watchShow(Grey, 40s, [&](QRgb middle) {
        if (asked || !sameColour(middle, Blue, 8)) return;
        if (!blue.isValid()) blue.start();
        if (blue.elapsed() < 2300) return;
        helper = holderOf(saver, std::filesystem::canonical(pictures / "4.gif"));
        if (helper == 0) return;
        asked = true;
        QElapsedTimer sinceKey;
        sinceKey.start();
        input.key("a");
        if (waitUntil([&] { return promptShows(); }, 5s, 5ms)) {
            promptMs = static_cast<int>(sinceKey.elapsed());
            EXPECT_TRUE(livingChild(saver, helper))
                << "the prompt waited for the decode to be given up";
        }
    });
    ASSERT_TRUE(asked) << "the GIF was never seen read ahead";
    ASSERT_TRUE(promptMs.has_value()) << "no prompt";
    RecordProperty("prompt_ms", *promptMs);
    ASSERT_EQ(seen.size(), 3u) << describe(seen);
    EXPECT_TRUE(sameColour(seen[0].colour, Red, 8) && sameColour(seen[1].colour, Blue, 8) &&
                sameColour(seen[2].colour, Grey, 8))
        << describe(seen);
    // Blue stayed for the intervals of both that were no pictures.
    EXPECT_GT(seen[1].ms, 2500) << describe(seen);
    EXPECT_EQ(desktopSeen, 0);
    EXPECT_TRUE(waitUntil([&] { return !livingChild(saver, helper); }, 5s))
        << "the helper that waited was not ended";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// A process, told apart from a later one given the same id by when it
// started (clock ticks after boot); 0 when there is no such process.
unsigned long long startedAt(pid_t pid) {
    const std::string stat = fixtures::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return std::stoull(field);
    }
    return 0;
}

// Whether the process `pid` that started at `started` still runs (an ended
// one that nobody has reaped yet is a zombie, which runs nothing).
bool stillRuns(pid_t pid, unsigned long long started) {
    const std::string stat = fixtures::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z' &&
           startedAt(pid) == started;
}

TEST_F(Helper, NoHelperOutlivesTheSaverKilledWhileItWaits) {
    // One helper stuck in its start, then one that waits without end over a
    // picture: each is the first process of a PID namespace of its own,
    // where a signal from outside but SIGKILL is ignored, and of a session
    // of its own, where the saver's process group ending does not reach it.
    addPicture("1.png", {40, 30}, Qt::red);
    addFile("2.gif", fixtures::gifOf({fixtures::quadrants({40, 30})}));
    configureShow("1");
    storePassword("pw");
    for (const bool greets : {false, true}) {
        SCOPED_TRACE(greets ? "the full helper waits over a picture" : "the helper never greets");
        if (greets) {
            useRogueHelper(programDir, "waits", "kova-decoder-all");
            std::filesystem::remove(programDir / "kova-decoder");
            std::filesystem::copy_file(decoderPath(), programDir / "kova-decoder");
        } else {
            useHelperThatNeverGreets(programDir);
        }
        Program saver = startSaver("/s");
        std::vector<std::pair<pid_t, unsigned long long>> helpers;
        if (greets) {
            ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
            ASSERT_TRUE(waitUntil(
                [&] { return holderOf(saver, std::filesystem::canonical(pictures / "2.gif")); },
                20s))
                << "the GIF was never handed to the full helper";
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                helpers.clear();
                for (const char* name : {"kova-decoder", "kova-decoder-al"}) {
                    for (pid_t pid : childrenNamed(saver.pid(), name)) {
                        helpers.emplace_back(pid, startedAt(pid));
                    }
                }
                return helpers.size() == (greets ? 2u : 1u);
            },
            10s))
            << helpers.size() << " helpers";
        ASSERT_EQ(kill(saver.pid(), SIGKILL), 0);
        EXPECT_EQ(saver.waitForExit(10s), 128 + SIGKILL);
        for (const auto& helper : helpers) {
            const pid_t pid = helper.first;
            const unsigned long long started = helper.second;
            EXPECT_TRUE(waitUntil([&] { return !stillRuns(pid, started); }, 10s))
                << "helper " << pid << " outlived the saver";
            // One left behind is ended here, so the suite leaves none.
            if (stillRuns(pid, started)) kill(pid, SIGKILL);
        }
    }
}

TEST_F(Helper, TheSaverMapsNoImageLibraryAndTheHelperCanDoLittle) {
    Program saver = startLocked("pw");
    // A file beside the picture directory, which the test itself can read.
    const std::filesystem::path secret = pictures.parent_path() / "secret.txt";
    std::ofstream(secret) << "not for the helper";
    ASSERT_EQ(access(secret.c_str(), R_OK), 0);

    // libpng is mapped all the same: Qt's own library links it for its own
    // icons. The saver never hands it a picture; the helper decodes them all.
    const std::string maps = fixtures::readFile("/proc/" + std::to_string(saver.pid()) + "/maps");
    for (const char* library : {"libjpeg", "libwebp", "libheif", "libde265", "libdav1d", "libaom",
                                "libtiff", "/imageformats/", "libQt6Svg"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped in the saver";
    }

    const pid_t helper = helperOf(saver);
    ASSERT_NE(helper, 0);
    EXPECT_EQ(statusOf(helper, "NoNewPrivs"), "1");
    EXPECT_EQ(statusOf(helper, "Seccomp"), "2");
    const std::string env = fixtures::readFile("/proc/" + std::to_string(helper) + "/environ");
    for (const char* name : {"DISPLAY=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS="}) {
        EXPECT_EQ(env.find(name), std::string::npos) << name;
    }
    // Of sockets it holds the saver's alone: no connection to the display.
    int sockets = 0;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(helper) + "/fd")) {
        if (std::filesystem::read_symlink(fd.path()).string().rfind("socket:", 0) == 0) ++sockets;
    }
    EXPECT_EQ(sockets, 1);
    // What code inside it could do: open no file, make no socket.
    using fixtures::callInside, fixtures::TextArgument;
    const auto opened = callInside(
        helper, SYS_openat, {static_cast<unsigned long long>(AT_FDCWD), TextArgument, O_RDONLY},
        secret.string());
    if (!opened)
        KOVA_SKIP_WITHOUT_ROOT() << "this test may not trace the helper: " << std::strerror(errno);
    EXPECT_EQ(*opened, -EACCES) << "opening " << secret;
    EXPECT_EQ(callInside(helper, SYS_openat,
                         {static_cast<unsigned long long>(AT_FDCWD), TextArgument, O_RDONLY},
                         (pictures / "1.png").string()),
              -EACCES)
        << "opening a picture it was not handed";
    EXPECT_EQ(callInside(helper, SYS_socket, {AF_UNIX, SOCK_STREAM, 0}), -EACCES)
        << "a socket, to the display's or any";
    EXPECT_EQ(callInside(helper, SYS_socket, {AF_INET, SOCK_STREAM, 0}), -EACCES);
    EXPECT_EQ(kill(helper, 0), 0) << "the helper goes on";
    EXPECT_TRUE(saver.running());
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// The saver of a user without privileges, whose memory no other process
// may read, still gives its helper namespaces of its own, where the kernel
// lets such a user make them; where it does not, it says so.
TEST_F(Helper, AnUnprivilegedUsersHelperRunsInNamespacesOfItsOwnWhereTheKernelLetsIt) {
    if (geteuid() != 0) KOVA_SKIP_WITHOUT_ROOT() << "the suite runs unprivileged already";
    const std::string nobody = std::to_string(fixtures::Nobody);
    const std::vector<std::string> asNobody{"--reuid=" + nobody, "--regid=" + nobody,
                                            "--clear-groups"};
    auto asNobodyRun = [&](std::vector<std::string> command) {
        std::vector<std::string> args = asNobody;
        args.insert(args.end(), command.begin(), command.end());
        return start("setpriv", args);
    };
    Program probe = asNobodyRun({"unshare", "--user", "--pid", "--fork", "true"});
    const bool allowed = probe.waitForExit(10s) == 0;
    configureLocked("pw");
    ASSERT_TRUE(fixtures::handToNobody(home.root()));
    Program saver = asNobodyRun({(programDir / "kova").string(), "/s"});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const pid_t helper = helperOf(saver);
    ASSERT_NE(helper, 0);
    EXPECT_EQ(statusOf(helper, "Seccomp"), "2");
    const bool told =
        saver.readStderr().find("without a user and a PID namespace") != std::string::npos;
    EXPECT_EQ(told, !allowed) << saver.readStderr();
    EXPECT_EQ(statusOf(helper, "NSpid"), std::to_string(helper) + (allowed ? "\t1" : ""));
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Helper, WithoutItsHelperTheSaverShowsNoPictureAndLocksAllTheSame) {
    std::filesystem::remove(programDir / "kova-decoder");
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("1");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 10s));
    EXPECT_TRUE(
        waitUntil([&] { return saver.readStderr().find("cannot start") != std::string::npos; }, 5s))
        << saver.readStderr();
    std::this_thread::sleep_for(2500ms);
    const QImage shot = screen.grab();
    EXPECT_EQ(countPixels(shot, Red, {}, 8), 0) << "the saver decoded a picture itself";
    EXPECT_EQ(countPixels(shot, Desktop, {}, 8), 0);
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
