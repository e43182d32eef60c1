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
// Skipped (as the tests are) where the bed's root cannot be had.
#include <signal.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "ProductName.h"
#include "RuntimeDir.h"
#include "SettingsStore.h"
#include "storage/modCrypt.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Wait.h"
#include "support/WaylandTest.h"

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
            sway->key("space");
            const Output primary = sway->outputs().front();
            const QPoint box = primary.rect.topLeft() +
                               QPoint(std::min(primary.rect.width() / 2 + 185,
                                               primary.rect.width() - 185),
                                      std::min(primary.rect.height() / 2 + 194,
                                               primary.rect.height() - 97)) +
                               QPoint(16 + 76, 24 + 10);
            sway->moveCursor(box.x(), box.y());
            sway->click();
            sway->type("bench");
            sway->key("Return");
            if (saver.waitForExit(10s) != 0) {
                saver.terminate();
                FAIL() << "the saver did not end with its password: " << saver.readStderr();
            }
            ASSERT_TRUE(desktopBack());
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
