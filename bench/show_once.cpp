// Runs the saver's show once through a directory and ends: the saver's side
// of bench/compare, the counterpart of `feh -D 0.01 --on-last-slide quit`.
//
//   show_once DIR [SECONDS] [--in-process]
//
// The saver runs as `kova /s` runs it, on the display in $DISPLAY (or
// whatever QT_QPA_PLATFORM names): its form is started full screen, and its
// change timer, on Qt's event loop, changes the picture every SECONDS
// (default 0.01; stored as text, which the saver's Load takes as it is).
// Its pictures are decoded by kova-decoder beside this program, as kova has
// them decoded; --in-process decodes them in this process instead, as kova
// once did. When the last picture of the directory has been painted, the
// program ends. Prints the number of pictures and how long the show took,
// then the helper's peak resident memory (VmHWM) and CPU time, which are not
// this process's: the cost of the show is both added up.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSaver.h"
#include "ProcessMemory.h"
#include "RunningProgram.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/HelperDecoder.h"
#include "toolkit/Picture.h"
#include "toolkit/Scheduler.h"

namespace {

// Qt's timers, with a look after every tick at whether the show has come
// round to its first picture again.
class WatchingScheduler : public toolkit::Scheduler {
  public:
    WatchingScheduler(toolkit::Scheduler& qt, std::function<void()> afterTick)
        : qt_(qt), afterTick_(std::move(afterTick)) {}
    Id start(std::uint32_t intervalMs, std::function<void()> fire) override {
        return qt_.start(intervalMs, [this, fire = std::move(fire)] {
            fire();
            afterTick_();
        });
    }
    void stop(Id id) override { qt_.stop(id); }

  private:
    toolkit::Scheduler& qt_;
    std::function<void()> afterTick_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool inProcess = std::erase(args, "--in-process") > 0;
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: show_once DIR [SECONDS] [--in-process]\n");
        return 2;
    }
    const std::string dir = args[0];
    const std::string seconds = args.size() > 1 ? args[1] : "0.01";
    const auto start = std::chrono::steady_clock::now();

    // Started first, as kova starts it.
    toolkit::HelperDecoder helper(platform::programDirectory() + "/kova-decoder",
                                  platform::programDirectory() + "/kova-decoder-all");
    if (!inProcess) helper.warmUp();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<bench::SaverHome> home;
    try {
        home = std::make_unique<bench::SaverHome>();
        home->configure(dir, seconds);
        if (!inProcess) toolkit::setPictureDecoder(&helper);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show_once: %s\n", e.what());
        return 1;
    }
    // The saver ends only on input or a failure; either means the show did
    // not run through.
    toolkit::setEndHandler([](int status) {
        std::fprintf(stderr, "show_once: the saver ended (status %d) before the show was through\n",
                     status);
        std::fflush(stderr);
        std::_Exit(3);
    });

    // Outlives the form: its timers stop through it as the form goes.
    bool through = false;
    std::unique_ptr<frmSaver> form;
    WatchingScheduler watching(toolkit::scheduler(), [&] {
        if (through || form->PictureIndex != 0) return;
        through = true;
        // Leaves the loop after the events already posted, the last
        // picture's paint among them. Not quit(): that closes the form, and
        // closing it unloads the saver.
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    });
    toolkit::setScheduler(&watching);
    form = std::make_unique<frmSaver>();

    form->Start();
    if (!home->boxes.shown.empty()) {
        std::fprintf(stderr, "show_once: %s\n", home->boxes.shown.front().prompt.c_str());
        return 1;
    }
    if (form->PictureIndex == 0) {
        through = true;
        QCoreApplication::processEvents();
    } else {
        QApplication::exec();
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("show_once: %d pictures through in %.3f s\n", form->File1.ListCount(), s);
    if (!inProcess) {
        const pid_t pid = helper.helperPid();
        std::printf("show_once: decoder peak %ld KiB, CPU %.3f s\n", bench::peakResidentKiB(pid),
                    bench::cpuSeconds(pid));
    }
    form.reset();
    toolkit::setScheduler(nullptr);
    return 0;
}
