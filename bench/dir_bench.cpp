// Opening a directory of 100,000 files: reading and sorting the file list,
// hidden files left out, and starting the show on it; and the same number
// of files in a tree of folders, a hundred to a folder, with Subfolders on.
//
// ListFiles reads the list the way the saver's hidden file list does;
// ListTree the tree's, folders below included. StartShow makes the saver's
// form and runs its Load on settings that point at the directory: the list
// is read, the show starts and its first picture is painted; StartShowTree
// the same on the tree.
//
//   dir_bench [--smoke] [--files=N] [benchmark options]
//
// The files are hard links to one small JPEG, with names of the lengths and
// kinds a camera and a person give, in no order; one in a hundred more is
// hidden (BenchTree.h). --smoke makes 1,000 and runs each benchmark twice.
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
#include "BenchTree.h"
#include "ManualClock.h"
#include "Options.h"
#include "ProcessMemory.h"
#include "ProgramEnd.h"
#include "Timing.h"
#include "saver/frmSaver.h"
#include "storage/basRegistry.h"
#include "toolkit/App.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Scheduler.h"

namespace {

struct Run {
    bench::SaverHome* home = nullptr;
    std::string dir;
    std::string tree;
    int files = 100'000;
    bool smoke = false;
};
Run run;

// What the list's names take on the heap, as the containers report it.
std::size_t listBytes(const std::vector<std::string>& names) {
    std::size_t bytes = names.capacity() * sizeof(std::string);
    const std::size_t inPlace = std::string().capacity();
    for (const std::string& n : names) {
        if (n.capacity() > inPlace) bytes += n.capacity() + 1;
    }
    return bytes;
}

void List(benchmark::State& state, bool tree) {
    bench::resetPeak();
    const long before = bench::residentKiB();
    std::vector<double> times;
    std::size_t count = 0, bytes = 0;
    long held = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> names =
            tree ? toolkit::listTree(run.tree) : toolkit::listFiles(run.dir);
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

void ListFiles(benchmark::State& state) { List(state, false); }
void ListTree(benchmark::State& state) { List(state, true); }

void Start(benchmark::State& state, bool tree) {
    run.home->configure(tree ? run.tree : run.dir, "5");
    basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, "Subfolders",
                          tree ? "1" : "0");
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

void StartShow(benchmark::State& state) { Start(state, false); }
void StartShowTree(benchmark::State& state) { Start(state, true); }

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
    run.tree = dir.path().toStdString() + "/tree";
    std::filesystem::create_directory(run.dir);
    std::filesystem::create_directory(run.tree);
    std::fprintf(stderr, "making %d files in %s, and in %d folders in %s\n", run.files,
                 run.dir.c_str(), std::max(1, run.files / 100), run.tree.c_str());
    bench::makePictureTree(run.dir, run.files, 0);
    std::filesystem::create_directory(run.dir + "/subdirectory");
    bench::makePictureTree(run.tree, run.files, std::max(1, run.files / 100));

    const int times = run.smoke ? 2 : 10;
    benchmark::RegisterBenchmark("ListFiles", ListFiles)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListTree", ListTree)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartShow", StartShow)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartShowTree", StartShowTree)
        ->Iterations(times)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&options.count(), options.args());
    if (benchmark::ReportUnrecognizedArguments(options.count(), options.args())) return 1;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    toolkit::setScheduler(nullptr);
    return ran > 0 ? 0 : 1;
}
