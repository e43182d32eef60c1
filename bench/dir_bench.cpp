// Opening a directory of 100,000 files: reading and sorting the file list,
// hidden files left out, and starting the show on it.
//
// ListFiles reads the list the way the saver's hidden file list does.
// StartShow makes the saver's form and runs its Load on settings that point
// at the directory: the list is read, the show starts and its first picture
// is painted.
//
//   dir_bench [--smoke] [--files=N] [benchmark options]
//
// The files are hard links to one small JPEG, with names of the lengths and
// kinds a camera and a person give, in no order; one in a hundred more is
// hidden. --smoke makes 1,000 and runs each benchmark twice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "BenchSaver.h"
#include "ManualClock.h"
#include "Options.h"
#include "ProcessMemory.h"
#include "ProgramEnd.h"
#include "Timing.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Scheduler.h"

namespace {

struct Run {
    bench::SaverHome* home = nullptr;
    std::string dir;
    int files = 100'000;
    bool smoke = false;
};
Run run;

std::string nameFor(int i) {
    char name[96];
    switch (i % 4) {
        case 0:
            std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
            break;
        case 1:
            std::snprintf(name, sizeof name, "DSC%07d.jpg", i);
            break;
        case 2:
            std::snprintf(name, sizeof name, "PXL_%04d%02d%02d_%09d.jpg", 2000 + i % 24, 1 + i % 12,
                          1 + i % 28, i * 37);
            break;
        default:
            std::snprintf(name, sizeof name, "Holiday at the sea, day %d - picture %d.jpeg", i % 30,
                          i);
            break;
    }
    return name;
}

// `files` visible names and one hidden name for every hundred, created in a
// shuffled order. They are hard links to a few small JPEGs, since a file
// system allows only so many links to one file.
void makeDirectory(const std::string& dir, int files) {
    constexpr int LinksPerSource = 50'000;
    std::vector<std::string> sources;
    for (int i = 0; i <= files / LinksPerSource; ++i) {
        sources.push_back(dir + "/.source" + std::to_string(i) + ".jpg");
        bench::writePicture(sources.back(), bench::kindNamed("jpeg_small"), 1);
    }
    std::vector<int> order(static_cast<std::size_t>(files));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(20240521));
    std::size_t made = 0;
    auto makeLink = [&](const std::string& path) {
        const std::string& source = sources[made++ % sources.size()];
        if (link(source.c_str(), path.c_str()) != 0)
            throw std::runtime_error("cannot link " + path);
    };
    for (int i : order) {
        makeLink(dir + "/" + nameFor(i));
        if (i % 100 == 0) makeLink(dir + "/." + nameFor(i) + ".thumb");
    }
    std::filesystem::create_directory(dir + "/subdirectory");
}

// What the list's names take on the heap, as the containers report it.
std::size_t listBytes(const std::vector<std::string>& names) {
    std::size_t bytes = names.capacity() * sizeof(std::string);
    const std::size_t inPlace = std::string().capacity();
    for (const std::string& n : names) {
        if (n.capacity() > inPlace) bytes += n.capacity() + 1;
    }
    return bytes;
}

void ListFiles(benchmark::State& state) {
    bench::resetPeak();
    const long before = bench::residentKiB();
    std::vector<double> times;
    std::size_t count = 0, bytes = 0;
    long held = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> names = toolkit::listFiles(run.dir);
        times.push_back(bench::msSince(start));
        count = names.size();
        bytes = listBytes(names);
        held = std::max(held, bench::residentKiB() - before);
    }
    if (count != static_cast<std::size_t>(run.files)) state.SkipWithError("wrong number of files");
    state.counters["files"] = static_cast<double>(count);
    state.counters["median_ms"] = bench::median(times);
    state.counters["list_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["held_MiB"] = bench::mib(held);
    state.counters["work_MiB"] = bench::mib(bench::peakResidentKiB() - before);
}

void StartShow(benchmark::State& state) {
    run.home->configure(run.dir, "5");
    bench::resetPeak();
    const long before = bench::residentKiB();
    std::vector<double> times;
    std::int32_t count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto form = std::make_unique<frmSaver>();
        try {
            form->Form_Load();
        } catch (const toolkit::ProgramEnded&) {
            state.SkipWithError("the saver ended during Load");
            break;
        }
        times.push_back(bench::msSince(start));
        count = form->File1.ListCount();
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    if (count != run.files) state.SkipWithError("wrong number of files");
    if (!run.home->boxes.shown.empty()) {
        state.SkipWithError(run.home->boxes.shown.front().prompt.c_str());
    }
    state.counters["files"] = count;
    state.counters["median_ms"] = bench::median(times);
    state.counters["peak_MiB"] = bench::mib(bench::peakResidentKiB());
    state.counters["work_MiB"] = bench::mib(bench::peakResidentKiB() - before);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, {"--smoke", "--files="});
    run.smoke = options.has("--smoke");
    run.files = options.number("--files=", run.smoke ? 1000 : run.files);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(options.count(), options.args());
    toolkit::ManualClock clock;
    bench::driveShowInProcess({1920, 1080}, clock);
    bench::SaverHome home;
    run.home = &home;

    QTemporaryDir dir;
    run.dir = dir.path().toStdString() + "/pictures";
    std::filesystem::create_directory(run.dir);
    std::fprintf(stderr, "making %d files in %s\n", run.files, run.dir.c_str());
    makeDirectory(run.dir, run.files);

    const int times = run.smoke ? 2 : 10;
    benchmark::RegisterBenchmark("ListFiles", ListFiles)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartShow", StartShow)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&options.count(), options.args());
    if (benchmark::ReportUnrecognizedArguments(options.count(), options.args())) return 1;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    toolkit::setScheduler(nullptr);
    return ran > 0 ? 0 : 1;
}
