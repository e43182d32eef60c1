// How long the show takes to put the next picture on a 1920x1080 form, and
// how much memory it holds meanwhile, for each kind of picture: a
// 24-megapixel JPEG, a large PNG, a large WebP, a small JPEG.
//
// ShowPicture runs the saver itself: Load with the settings pointing at a
// directory of that kind, then one tick of the change timer per iteration,
// each fitting and painting the next picture and reading the one after it
// ahead, decoded in this process: all the work a picture costs. Load and
// Paint time the two halves of a tick on their own, to show where the time
// goes. TickAhead is a tick as the saver has it, the picture decoded ahead by
// kova-decoder: what is left of a tick then is painting.
//
//   show_bench [--smoke] [benchmark options]
//
// --smoke draws tiny pictures and runs each benchmark twice: it only checks
// that the benchmarks still run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "BenchSaver.h"
#include "ManualClock.h"
#include "Options.h"
#include "PictureFit.h"
#include "ProcessMemory.h"
#include "ProgramEnd.h"
#include "RunningProgram.h"
#include "Timing.h"
#include "decoder/InProcessDecoder.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/Form.h"
#include "toolkit/HelperDecoder.h"
#include "toolkit/Picture.h"
#include "toolkit/Scheduler.h"

namespace {

const QSize Screen{1920, 1080};
constexpr int PicturesPerKind = 3;

struct Run {
    bench::SaverHome* home = nullptr;
    toolkit::ManualClock* clock = nullptr;
    QTemporaryDir* pictures = nullptr;
    std::string decoder;
    bool smoke = false;
};
Run run;

// The directory of `kind`'s pictures, drawn on first use so a filtered run
// draws only what it needs.
const std::string& directoryOf(const bench::PictureKind& kind) {
    static std::map<std::string, std::string> made;
    auto it = made.find(kind.name);
    if (it != made.end()) return it->second;
    const std::string dir = run.pictures->path().toStdString() + "/" + kind.name;
    std::filesystem::create_directory(dir);
    bench::writePictures(dir, kind, PicturesPerKind);
    return made[kind.name] = dir;
}

std::string firstOf(const bench::PictureKind& kind) {
    return directoryOf(kind) + "/" + kind.name + "_0001." + kind.format;
}

// Peak counters over the stretch since `before` was taken.
void reportMemory(benchmark::State& state, long before) {
    const long peak = bench::peakResidentKiB();
    state.counters["peak_MiB"] = bench::mib(peak);
    state.counters["work_MiB"] = bench::mib(peak - before);
}

bool paintedSomething(toolkit::Form& form) {
    const QImage& c = form.canvas();
    return (c.pixel(c.width() / 2, c.height() / 2) & 0xffffff) != 0;
}

void ShowPicture(benchmark::State& state, const bench::PictureKind& kind) {
    const std::string& dir = directoryOf(kind);
    bench::resetPeak();
    const long before = bench::residentKiB();
    run.home->configure(dir, "1");
    run.home->boxes.shown.clear();
    auto form = std::make_unique<frmSaver>();
    malloc_trim(0);
    const long made = bench::residentKiB();
    try {
        form->Form_Load();
    } catch (const toolkit::ProgramEnded&) {
        state.SkipWithError("the saver ended during Load");
        return;
    }
    std::vector<double> ticks;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run.clock->advance(1000);
        ticks.push_back(bench::msSince(start));
    }
    if (!paintedSomething(*form)) state.SkipWithError("nothing was painted");
    if (!run.home->boxes.shown.empty()) {
        state.SkipWithError(run.home->boxes.shown.front().prompt.c_str());
    }
    state.counters["median_ms"] = bench::median(ticks);
    reportMemory(state, before);
    // What the show keeps between ticks, over the form as it was made: the
    // last picture, which the form's painted list shares.
    malloc_trim(0);
    state.counters["held_MiB"] = bench::mib(bench::residentKiB() - made);
    form.reset();
    run.clock->advance(1000);
}

void Load(benchmark::State& state, const bench::PictureKind& kind) {
    const std::string path = firstOf(kind);
    bench::resetPeak();
    const long before = bench::residentKiB();
    std::vector<double> loads;
    for (auto _ : state) {
        // Installed again, the decoder has no picture loaded last to give.
        toolkit::setPictureDecoder(decoder::inProcessDecoder());
        const auto start = std::chrono::steady_clock::now();
        toolkit::Picture picture = toolkit::LoadPicture(path, toolkit::screenPixels());
        benchmark::DoNotOptimize(picture);
        loads.push_back(bench::msSince(start));
    }
    state.counters["median_ms"] = bench::median(loads);
    reportMemory(state, before);
}

// Runs the event loop for `ms`, as it runs while a picture is on the screen.
void showFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A tick of the show as the saver runs it: its pictures decoded by
// kova-decoder, each read ahead while the one before is on the screen for
// the interval of a second. What the tick takes is its time to painted.
void TickAhead(benchmark::State& state, const bench::PictureKind& kind) {
    const std::string& dir = directoryOf(kind);
    toolkit::HelperDecoder helper(run.decoder, run.decoder + "-all");
    toolkit::setPictureDecoder(&helper);
    bench::resetPeak();
    const long before = bench::residentKiB();
    run.home->configure(dir, "1");
    run.home->boxes.shown.clear();
    auto form = std::make_unique<frmSaver>();
    try {
        form->Form_Load();
        form->Form_Activate();
    } catch (const toolkit::ProgramEnded&) {
        state.SkipWithError("the saver ended during Load");
        return;
    }
    std::vector<double> ticks;
    for (auto _ : state) {
        state.PauseTiming();
        showFor(run.smoke ? 50 : 1000);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        run.clock->advance(1000);
        ticks.push_back(bench::msSince(start));
    }
    if (!paintedSomething(*form)) state.SkipWithError("nothing was painted");
    state.counters["median_ms"] = bench::median(ticks);
    reportMemory(state, before);
    state.counters["helper_peak_MiB"] = bench::mib(bench::peakResidentKiB(helper.helperPid()));
    form.reset();
    toolkit::setPictureDecoder(decoder::inProcessDecoder());
}

void Paint(benchmark::State& state, const bench::PictureKind& kind) {
    const toolkit::Picture picture = toolkit::LoadPicture(firstOf(kind), toolkit::screenPixels());
    toolkit::Form form;
    form.resize(Screen);
    const double tpp = toolkit::twipsPerPixel();
    const QSize full = picture.fullSize();
    const platform::TwipsRect fit = platform::fitTwips(
        platform::twipsOfHimetric(static_cast<float>(platform::himetricOf(full.width(), tpp))),
        platform::twipsOfHimetric(static_cast<float>(platform::himetricOf(full.height(), tpp))),
        platform::screenTwips(Screen.width(), tpp), platform::screenTwips(Screen.height(), tpp));
    const float x = fit.x, y = fit.y, w = fit.width, h = fit.height;
    std::vector<double> paints;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        form.Cls();
        form.PaintPicture(picture, x, y, w, h);
        paints.push_back(bench::msSince(start));
    }
    state.counters["median_ms"] = bench::median(paints);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, {"--smoke"});
    run.smoke = options.has("--smoke");

    // The show paints into the form's own image; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(options.count(), options.args());
    // Beside this program, as beside kova; before SaverHome points the
    // program directory elsewhere.
    run.decoder = platform::programDirectory() + "/kova-decoder";
    toolkit::ManualClock clock;
    bench::driveShowInProcess(Screen, clock);
    bench::SaverHome home;
    run.home = &home;
    run.clock = &clock;

    QTemporaryDir pictures;
    run.pictures = &pictures;
    for (const bench::PictureKind& kind : bench::standardKinds(run.smoke)) {
        const bool large = kind.size.width() * kind.size.height() > 4'000'000;
        const int ticks = run.smoke ? 2 : large ? 15 : 60;
        using Function = void (*)(benchmark::State&, const bench::PictureKind&);
        const std::pair<const char*, Function> functions[] = {{"ShowPicture/", ShowPicture},
                                                              {"Load/", Load},
                                                              {"Paint/", Paint},
                                                              {"TickAhead/", TickAhead}};
        for (auto [name, function] : functions) {
            // A second a tick: fewer of them.
            const int times = function == TickAhead ? std::min(ticks, 8) : ticks;
            benchmark::RegisterBenchmark((name + kind.name).c_str(), function, kind)
                ->Iterations(times)
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::Initialize(&options.count(), options.args());
    if (benchmark::ReportUnrecognizedArguments(options.count(), options.args())) return 1;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    toolkit::setScheduler(nullptr);
    return ran > 0 ? 0 : 1;
}
