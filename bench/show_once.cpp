// Runs the saver's show once through a directory and ends: the saver's side
// of bench/compare, the counterpart of `feh -D 0.01 --on-last-slide quit`.
//
//   show_once DIR [SECONDS]
//
// The saver runs as `kova /s` runs it, on the display in $DISPLAY (or
// whatever QT_QPA_PLATFORM names): its form is started full screen, and its
// change timer, on Qt's event loop, changes the picture every SECONDS
// (default 0.01; stored as text, which the saver's Load takes as it is).
// When the last picture of the directory has been painted, the program
// ends. Prints the number of pictures and how long the show took.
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

#include "BenchSaver.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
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
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: show_once DIR [SECONDS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string seconds = argc > 2 ? argv[2] : "0.01";
    const auto start = std::chrono::steady_clock::now();

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<bench::SaverHome> home;
    try {
        home = std::make_unique<bench::SaverHome>();
        home->configure(dir, seconds);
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
    form.reset();
    toolkit::setScheduler(nullptr);
    return 0;
}
