// The pictures are decoded by kova-decoder, a confined process of the
// saver's own, which gives way for good to kova-decoder-all at the first
// picture of a format it leaves to that one: whatever happens to either, or
// whatever a picture makes it do, the lock holds, the prompt answers and the
// show goes on with its next picture; and what the helper can still do is
// little.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureFiles.h"
#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);
constexpr QRgb Red = qRgb(255, 0, 0), Blue = qRgb(0, 0, 255), Green = qRgb(0, 255, 0);

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process ids whose parent is `parent` and whose name is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = fileText(entry.path() / "stat");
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
            const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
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
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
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
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

#if defined(__x86_64__)
// Makes the process `pid`, blocked in a system call, make another one of
// its own, as code running inside it could, and gives back what the kernel
// answered (a negative errno for a failure). `text` is put on its stack, and
// an argument of TextArgument stands for its address. The process goes on
// as before afterwards. Nullopt when it cannot be traced.
constexpr unsigned long long TextArgument = ~0ULL;
std::optional<long> callInside(pid_t pid, long call, std::vector<unsigned long long> args,
                               const std::string& text = {}) {
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return std::nullopt;
    user_regs_struct saved{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &saved);
    std::optional<long> answer;
    // The instruction it stopped after is its system call's.
    const long before = ptrace(PTRACE_PEEKTEXT, pid, saved.rip - 2, nullptr);
    if ((before & 0xffff) == 0x050f) {
        // Below the red zone, on a stack its start-up has long grown past.
        const unsigned long long at = (saved.rsp - 1024) & ~15ULL;
        std::string bytes = text;
        bytes.resize((text.size() / 8 + 1) * 8, '\0');
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            long word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            ptrace(PTRACE_POKEDATA, pid, at + i, word);
        }
        user_regs_struct regs = saved;
        unsigned long long* registers[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                           &regs.r10, &regs.r8,  &regs.r9};
        for (std::size_t i = 0; i < args.size() && i < 6; ++i) {
            *registers[i] = args[i] == TextArgument ? at : args[i];
        }
        regs.rax = static_cast<unsigned long long>(call);
        // Not a system call to restart when it goes on: a new one.
        regs.orig_rax = ~0ULL;
        regs.rip = saved.rip - 2;
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr);
        if (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            answer = static_cast<long>(regs.rax);
        }
        ptrace(PTRACE_SETREGS, pid, nullptr, &saved);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return answer;
}
#endif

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

    pid_t helper = helperOf(saver);
    ASSERT_NE(helper, 0) << "no helper runs";
    ASSERT_TRUE(busy(helper)) << "the second picture is not read ahead";
    ASSERT_EQ(kill(helper, SIGKILL), 0);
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
    EXPECT_GT(seen[0].ms, 4500) << describe(seen);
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
    // Many seconds of work, given two.
    addFile("4.png", fixtures::blackPngOf({16384, 16384}, false, true));
    addPicture("5.png", {40, 30}, Qt::green);
    configureShow("1");
    storePassword("pw");
    Program saver = startSaver("/s", {{"KOVA_DECODE_TIME_LIMIT_MS", "2000"}});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    // Blue shows at its tick; at the next the bomb is no picture, and the
    // slow one is read ahead; from the tick after, it is waited for, until
    // its time is up. A key then opens the prompt while the helper is still
    // at it.
    bool asked = false;
    std::optional<int> promptMs;
    pid_t helper = 0;
    QElapsedTimer blue;
    const auto seen = watchShow(Green, 40s, [&](QRgb middle) {
        if (asked || !sameColour(middle, Blue, 8)) return;
        if (!blue.isValid()) blue.start();
        if (blue.elapsed() < 2300) return;
        helper = helperOf(saver);
        if (helper == 0 || !busy(helper)) return;
        asked = true;
        QElapsedTimer sinceKey;
        sinceKey.start();
        input.key("a");
        if (waitUntil([&] { return promptShows(); }, 5s, 5ms)) {
            promptMs = static_cast<int>(sinceKey.elapsed());
            EXPECT_EQ(kill(helper, 0), 0) << "the prompt waited for the decode to be given up";
        }
    });
    ASSERT_TRUE(asked) << "the slow picture was never seen read ahead";
    ASSERT_TRUE(promptMs.has_value()) << "no prompt";
    RecordProperty("prompt_ms", *promptMs);
    ASSERT_EQ(seen.size(), 3u) << describe(seen);
    EXPECT_TRUE(sameColour(seen[0].colour, Red, 8) && sameColour(seen[1].colour, Blue, 8) &&
                sameColour(seen[2].colour, Green, 8))
        << describe(seen);
    // Blue stayed for the intervals of both that were no pictures.
    EXPECT_GT(seen[1].ms, 2500) << describe(seen);
    EXPECT_EQ(desktopSeen, 0);
    EXPECT_NE(helperOf(saver, helper), 0) << "the slow helper was not replaced";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Helper, TheSaverMapsNoImageLibraryAndTheHelperCanDoLittle) {
    Program saver = startLocked("pw");
    // A file beside the picture directory, which the test itself can read.
    const std::filesystem::path secret = pictures.parent_path() / "secret.txt";
    std::ofstream(secret) << "not for the helper";
    ASSERT_EQ(access(secret.c_str(), R_OK), 0);

    // libpng is mapped all the same: Qt's own library links it for its own
    // icons. The saver never hands it a picture; the helper decodes them all.
    const std::string maps = fileText("/proc/" + std::to_string(saver.pid()) + "/maps");
    for (const char* library : {"libjpeg", "libwebp", "libheif", "libde265", "libdav1d", "libaom",
                                "libtiff", "/imageformats/", "libQt6Svg"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped in the saver";
    }

    const pid_t helper = helperOf(saver);
    ASSERT_NE(helper, 0);
    EXPECT_EQ(statusOf(helper, "NoNewPrivs"), "1");
    EXPECT_EQ(statusOf(helper, "Seccomp"), "2");
    const std::string env = fileText("/proc/" + std::to_string(helper) + "/environ");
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
#if defined(__x86_64__)
    // What code inside it could do: open no file, make no socket.
    const auto opened = callInside(
        helper, SYS_openat, {static_cast<unsigned long long>(AT_FDCWD), TextArgument, O_RDONLY},
        secret.string());
    if (!opened) GTEST_SKIP() << "this test may not trace the helper: " << std::strerror(errno);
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
#endif
    EXPECT_TRUE(saver.running());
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
