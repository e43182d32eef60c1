// Start to locked and to the first picture of the real saver on sway
// (`kova /s`, a password stored), against `swaylock -i` with the same
// picture, in turns in the same run, on the Wayland tests' bed (sway 1.10
// headless from the Debian 13 root, two outputs). Both are watched from
// outside, the same way: grim's screenshots of every output, as often as
// grim can take them (a few milliseconds each), from the start of the
// program until no pixel of the desktop shows (the session locked and
// covered) and until the picture shows.
//
//   wayland_lock [--runs=N]   (default 5)
//
// Prints for each run and program the two times in milliseconds, then the
// medians and the saver over swaylock (and each one's resident memory once
// the picture shows; the saver's helper's is not in it):
//   locked ms: kova M, swaylock M
//   picture ms: kova M, swaylock M
//   resident MiB with the picture shown: kova M, swaylock M
//   locked ratio: R
//   picture ratio: R
//
// Then how late each picture comes for its tick, and the memory the machine
// cannot give back, of the same saver showing the same pictures (ChangeTime
// 1) on sway and on an X server of its own (Xvfb at the primary output's
// 1280x720), in turns in the same run. Late: each picture's paint less the
// paint before less the interval, as bench/compare's `later than the
// interval` (the saver reads the next picture ahead a margin before its
// tick, so its processes' waking tells no tick); painted: when the first
// screenshot (grim on sway, GetImage on X) that shows the picture was asked
// for, so on sway each paint is as coarse as a screenshot is long, printed
// with it. Memory, at each look from the first picture on, as bench/compare
// counts it: the anonymous memory of the saver's processes, the shared
// memory they or the display server hold for the show, each object once
// (SharedMemory: on sway the picture buffers it maps from the saver's
// memfds), and what the server's own anonymous memory grew by; the median
// and the largest of the looks:
//   later than the interval ms: wayland M, x11 M
//   unreclaimable MiB, median: wayland M, x11 M
//   unreclaimable MiB, peak: wayland M, x11 M
//   memory ratio: R
// Skipped (as the tests are) where the bed's root cannot be had.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "ProductName.h"
#include "RuntimeDir.h"
#include "SettingsStore.h"
#include "storage/modCrypt.h"
#include "ProcessTree.h"
#include "SharedMemory.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Screen.h"
#include "support/Wait.h"
#include "support/WaylandTest.h"
#include "support/XConnection.h"
#include "support/XServer.h"

namespace e2e::wayland {
namespace {

int runs = 5;
constexpr QRgb kPicture = 0xff2040c0;

struct Times {
    double locked = -1, picture = -1;
};

// The resident memory of `pid` now, in MiB (VmRSS), from /proc.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class WaylandLockBench : public WaylandTest {
  protected:
    // From `started` until every output is covered, and until the picture
    // shows on one.
    Times watch(std::chrono::steady_clock::time_point started) {
        Times times;
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             started)
                .count();
        };
        waitUntil(
            [&] {
                const QImage shot = sway->screenshot();
                const double at = since();
                if (times.locked < 0 && countPixels(shot, kDesktop) == 0) times.locked = at;
                if (times.picture < 0 && countPixels(shot, kPicture) > 1000) times.picture = at;
                return times.locked >= 0 && times.picture >= 0;
            },
            30s);
        return times;
    }
    bool desktopBack() {
        return waitUntil([&] { return countPixels(sway->screenshot(), kDesktop) > 0; }, 20s);
    }
    // Opens the prompt, clicks into its box and types the password: whether
    // the saver ended with 0 and the desktop came back.
    bool endWithPassword(Program& saver) {
        sway->key("space");
        const Output primary = sway->outputs().front();
        const QPoint box =
            primary.rect.topLeft() +
            QPoint(std::min(primary.rect.width() / 2 + 185, primary.rect.width() - 185),
                   std::min(primary.rect.height() / 2 + 194, primary.rect.height() - 97)) +
            QPoint(16 + 76, 24 + 10);
        sway->moveCursor(box.x(), box.y());
        sway->click();
        sway->type("bench");
        sway->key("Return");
        if (saver.waitForExit(10s) != 0) {
            saver.terminate();
            ADD_FAILURE() << "the saver did not end with its password: " << saver.readStderr();
            return false;
        }
        return desktopBack();
    }
};

TEST_F(WaylandLockBench, StartToLockedAndToThePicture) {
    home.applyToProcess();
    const std::filesystem::path pictures = home.root() / "pictures";
    std::filesystem::create_directories(pictures);
    // A photograph's size, for both.
    fixtures::writePicture((pictures / "1.png").string(), {1600, 1000}, QColor(kPicture));
    // swaylock reads it from the root, where the test's folder is shared.
    const std::filesystem::path shared = sway->socket().parent_path();
    std::filesystem::copy_file(pictures / "1.png", shared / "bench.png");
    const std::string inRoot = "/run/kova/runtime/bench.png";
    fixtures::setSetting("PicturePath", pictures.string());
    fixtures::setSetting("ChangeTime", "60");
    modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                  "bench");
    fixtures::setSetting("PasswordEnabled", "1");

    std::vector<double> kovaLocked, kovaPicture, swaylockLocked, swaylockPicture, kovaMemory,
        swaylockMemory;
    for (int run = 0; run < runs; ++run) {
        {
            const auto started = std::chrono::steady_clock::now();
            Program saver = start(kovaPath(), {"/s"});
            const Times t = watch(started);
            kovaLocked.push_back(t.locked);
            kovaPicture.push_back(t.picture);
            kovaMemory.push_back(residentMiB(saver.pid()));
            // Ended as a person ends it.
            ASSERT_TRUE(endWithPassword(saver));
            std::printf("run %d kova: locked %.1f ms, picture %.1f ms\n", run + 1, t.locked,
                        t.picture);
        }
        {
            const auto started = std::chrono::steady_clock::now();
            Program peer = sway->startInRoot("swaylock", {"-i", inRoot, "-s", "center"});
            const Times t = watch(started);
            swaylockLocked.push_back(t.locked);
            swaylockPicture.push_back(t.picture);
            swaylockMemory.push_back(residentMiB(peer.pid()));
            // swaylock unlocks on SIGUSR1.
            kill(peer.pid(), SIGUSR1);
            peer.waitForExit(10s);
            ASSERT_TRUE(desktopBack());
            std::printf("run %d swaylock: locked %.1f ms, picture %.1f ms\n", run + 1, t.locked,
                        t.picture);
        }
        std::fflush(stdout);
    }
    const double kl = median(kovaLocked), kp = median(kovaPicture);
    const double sl = median(swaylockLocked), sp = median(swaylockPicture);
    std::printf("locked ms: kova %.1f, swaylock %.1f\n", kl, sl);
    std::printf("picture ms: kova %.1f, swaylock %.1f\n", kp, sp);
    std::printf("resident MiB with the picture shown: kova %.1f, swaylock %.1f\n",
                median(kovaMemory), median(swaylockMemory));
    std::printf("locked ratio: %.2f\n", sl > 0 ? kl / sl : 0.0);
    std::printf("picture ratio: %.2f\n", sp > 0 ? kp / sp : 0.0);
}

// A field of /proc/PID/FILE ("Anonymous:", "RssShmem:"), in KiB; 0 when
// it cannot be read.
long procKiB(pid_t pid, const char* file, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const std::size_t n = std::strlen(field);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    }
    return 0;
}
long anonymousKiB(pid_t pid) { return procKiB(pid, "status", "RssAnon:"); }

// The memory of the saver's processes and the display server, looked at
// from a thread of their own while the pictures are looked for.
class ShowWatch {
  public:
    ShowWatch(pid_t saver, pid_t server) : server_(server), serverBefore_(anonymousKiB(server)) {
        // What the server held before the show is none of the show's.
        shared_.addOf(server);
        shared_.leaveOut();
        thread_ = std::thread([this, saver] { run(saver); });
    }
    ~ShowWatch() {
        stop_ = true;
        thread_.join();
    }
    ShowWatch(const ShowWatch&) = delete;
    ShowWatch& operator=(const ShowWatch&) = delete;
    std::vector<double> memoryMiB() {
        const std::lock_guard lock(mutex_);
        return memory_;
    }
    // Looked at once the first picture shows.
    void countMemory() { counting_ = true; }

  private:
    void run(pid_t saver) {
        bench::ProcessTree tree(saver);
        while (!stop_) {
            // The tree takes in the processes the saver starts.
            tree.look(0);
            if (counting_) {
                // As bench/compare counts it: the processes' anonymous
                // memory, the shared memory they or the server hold for the
                // show (each object once), the server's own growth.
                shared_.clear();
                long kib = std::max(0L, anonymousKiB(server_) - serverBefore_);
                for (const pid_t pid : tree.living()) {
                    kib += anonymousKiB(pid);
                    shared_.addOf(pid);
                }
                shared_.addOf(server_);
                kib += shared_.kib();
                const std::lock_guard lock(mutex_);
                memory_.push_back(static_cast<double>(kib) / 1024.0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    pid_t server_;
    long serverBefore_;
    bench::SharedMemory shared_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> counting_{false};
    std::mutex mutex_;
    std::vector<double> memory_;
    std::thread thread_;
};

// The pictures of the show, each of its own colour, in the list's order.
const QRgb kShowColours[] = {0xffc02020, 0xff20c020, 0xff2020c0, 0xffc0c020};
constexpr int kChanges = 5;

// The picture `shot` shows in its middle, by its colour; -1 for none.
int pictureOf(const QImage& shot) {
    if (shot.isNull()) return -1;
    const QRgb middle = shot.pixel(shot.rect().center()) | 0xff000000;
    for (int i = 0; i < 4; ++i) {
        if (middle == kShowColours[i]) return i;
    }
    return -1;
}

struct ShowFigures {
    // How late each change came, the memory at each look, and how long each
    // screenshot took.
    std::vector<double> late, memory, grabs;
};

// Watches the show until `kChanges` pictures followed the first, each as
// `grab` sees it.
ShowFigures watchShow(ShowWatch& watch, const std::function<QImage()>& grab) {
    ShowFigures figures;
    int shown = -1, changes = 0;
    double paintedBefore = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6 + 2 * kChanges);
    const auto ms = [] {
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    while (changes < kChanges && std::chrono::steady_clock::now() < until) {
        // Painted by the time the screenshot that shows it was asked for
        // (grim's is of the compositor's next frame after it asks).
        const double at = ms();
        const int now = pictureOf(grab());
        figures.grabs.push_back(ms() - at);
        if (now < 0 || now == shown) continue;
        if (shown < 0) {
            watch.countMemory();
        } else {
            figures.late.push_back(at - paintedBefore - 1000);
            ++changes;
        }
        shown = now;
        paintedBefore = at;
    }
    figures.memory = watch.memoryMiB();
    return figures;
}

class ShowBench : public WaylandLockBench {
  protected:
    void SetUp() override {
        WaylandLockBench::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        home.applyToProcess();
        const std::filesystem::path pictures = home.root() / "show";
        std::filesystem::create_directories(pictures);
        for (int i = 0; i < 4; ++i)
            fixtures::writePicture((pictures / (std::to_string(i + 1) + ".png")).string(),
                                   {1600, 1000}, QColor(kShowColours[i]));
        fixtures::setSetting("PicturePath", pictures.string());
        fixtures::setSetting("ChangeTime", "1");
        modCrypt::WriteStoredPassword(
            modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), "bench");
        fixtures::setSetting("PasswordEnabled", "1");
    }
    // The sway process itself, under the bed's wrappers.
    pid_t swayPid() {
        bench::ProcessTree tree(sway->pid());
        for (int i = 0; i < 3; ++i) tree.look(0);
        for (const pid_t pid : tree.living()) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "sway") return pid;
        }
        return sway->pid();
    }
    ShowFigures onWayland() {
        const pid_t server = swayPid();
        const std::string output = sway->outputs().front().name;
        Program saver = start(kovaPath(), {"/s"});
        ShowFigures figures;
        {
            ShowWatch watch(saver.pid(), server);
            figures = watchShow(watch, [&] { return sway->screenshot(output); });
        }
        endWithPassword(saver);
        return figures;
    }
    ShowFigures onX11() {
        XServer x(XServer::Size{1280, 720, 24});
        const XConnection connection(x.display());
        const Screen screen(connection);
        Program saver(kovaPath(), {"/s"},
                      merged(home.environment(), {{"DISPLAY", x.display()}, {"WAYLAND_DISPLAY", ""}}),
                      home.work());
        ShowFigures figures;
        {
            ShowWatch watch(saver.pid(), x.pid());
            figures = watchShow(watch, [&] { return screen.grab(); });
        }
        saver.terminate();
        return figures;
    }
};

double peak(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

TEST_F(ShowBench, LateForTheTickAndUnreclaimableMemoryOnWaylandAndX11) {
    std::vector<double> wLate, xLate, wMemory, xMemory, wPeak, xPeak;
    for (int run = 0; run < runs; ++run) {
        const ShowFigures w = onWayland();
        const ShowFigures x = onX11();
        wLate.insert(wLate.end(), w.late.begin(), w.late.end());
        xLate.insert(xLate.end(), x.late.begin(), x.late.end());
        wMemory.push_back(median(w.memory));
        xMemory.push_back(median(x.memory));
        wPeak.push_back(peak(w.memory));
        xPeak.push_back(peak(x.memory));
        std::printf("run %d wayland: later than the interval %.1f ms (%zu changes), unreclaimable %.1f MiB "
                    "(peak %.1f), a screenshot %.1f ms\n",
                    run + 1, median(w.late), w.late.size(), median(w.memory), peak(w.memory),
                    median(w.grabs));
        std::printf("run %d x11: later than the interval %.1f ms (%zu changes), unreclaimable %.1f MiB "
                    "(peak %.1f), a screenshot %.1f ms\n",
                    run + 1, median(x.late), x.late.size(), median(x.memory), peak(x.memory),
                    median(x.grabs));
        std::fflush(stdout);
    }
    const double wm = median(wMemory), xm = median(xMemory);
    std::printf("later than the interval ms: wayland %.1f, x11 %.1f\n", median(wLate),
                median(xLate));
    std::printf("unreclaimable MiB, median: wayland %.1f, x11 %.1f\n", wm, xm);
    std::printf("unreclaimable MiB, peak: wayland %.1f, x11 %.1f\n", median(wPeak),
                median(xPeak));
    std::printf("memory ratio: %.2f\n", xm > 0 ? wm / xm : 0.0);
    EXPECT_FALSE(wLate.empty()) << "no change of picture seen on sway";
    EXPECT_FALSE(xLate.empty()) << "no change of picture seen on X";
}

}  // namespace
}  // namespace e2e::wayland

int main(int argc, char** argv) {
    fixtures::nameTheProduct();
    const fixtures::RuntimeDir runtime;
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) e2e::wayland::runs = std::atoi(argv[i] + 7);
    }
    if (e2e::wayland::runs < 1) e2e::wayland::runs = 1;
    return RUN_ALL_TESTS();
}
