// The settings store at sizes far beyond what the programs keep, as a
// damaged or hostile user.reg could make it:
//
// Read/N reads one setting from a store of N values in one key, the way the
// saver reads PicturePath (basRegistry::QueryValue). Write/N stores it
// (basRegistry::SetValue), which replaces the whole file each time, fsync
// included. Refuse50MB reads PicturePath from a store file of 50 MB.
// DeepKeyOpen opens a key of 20,000 parts that a store file names;
// DeepKeyCreate creates one in an empty store.
//
//   registry_bench [--smoke] [--times=N] [benchmark options]
//
// --times sets the iterations of each benchmark (10, or 2 with --smoke).
// --smoke runs over small stores only: it checks that the benchmarks still
// run. The counter `result` says what the store answered: 1 when the setting
// came back (Read, Write), the file was refused (Refuse50MB) or the key was
// opened or created (DeepKey*), else 0.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Options.h"
#include "ProcessMemory.h"
#include "Registry.h"
#include "Timing.h"
#include "UserDirs.h"
#include "storage/basRegistry.h"

namespace {

using platform::HKEY_CURRENT_USER;

constexpr const char* Picture = "/home/anna/Pictures";
constexpr const char* OtherPicture = "/home/anna/Photos";

struct Run {
    bool smoke = false;
    int times = 10;
};
Run run;

std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i != 0) out += ',';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// A store of `values` values in the settings' key as the store writes them:
// text, numbers, Latin-1 text (kept as hex(1)) and binary by turns, with
// PicturePath last.
std::string storeOf(int values) {
    std::string text =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\KOVA]\n";
    char line[160];
    for (int i = 0; i + 1 < values; ++i) {
        const std::string name = "\"Setting number " + std::to_string(i) + "\"=";
        switch (i % 4) {
            case 0:
                std::snprintf(line, sizeof line, "\"/home/anna/Pictures/Holiday %d\"\n", i);
                break;
            case 1:
                std::snprintf(line, sizeof line, "dword:%08x\n", static_cast<unsigned>(i));
                break;
            case 2:
                std::snprintf(line, sizeof line, "hex(1):%s,00\n",
                              hexOf("Caf\xe9 " + std::to_string(i)).c_str());
                break;
            default:
                std::snprintf(line, sizeof line, "hex:%s\n",
                              hexOf(std::to_string(i * 7919)).c_str());
                break;
        }
        text += name + line;
    }
    return text + "\"PicturePath\"=\"" + Picture + "\"\n\n";
}

// A store file of `bytes` bytes: PicturePath, then one binary value in
// continued hex lines as the store writes them.
std::string hugeStore(std::size_t bytes) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\KOVA]\n\"PicturePath\"=\"" +
                       std::string(Picture) + "\"\n\"Blob\"=hex:00";
    std::string line = ",\\\n  00";
    for (int i = 0; i < 24; ++i) line += ",00";
    while (text.size() + line.size() + 1 < bytes) text += line;
    text += std::string(bytes - text.size() - 1, ' ');
    return text + '\n';
}

std::string deepPath(int parts) {
    std::string path = "k";
    for (int i = 1; i < parts; ++i) path += "\\k";
    return path;
}

void writeStore(const std::string& text) {
    const std::string path = platform::registryFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

// Times `step` once per iteration, with `prepare` run untimed before each;
// `step` gives 1 or 0 for the `result` counter.
template <typename Prepare, typename Step>
void measure(benchmark::State& state, Prepare prepare, Step step) {
    bench::resetPeak();
    const long before = bench::residentKiB();
    std::vector<double> times;
    int result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        result = step();
        times.push_back(bench::msSince(start));
    }
    state.counters["median_ms"] = bench::median(times);
    state.counters["work_MiB"] = bench::mib(bench::peakResidentKiB() - before);
    state.counters["result"] = result;
}

void Read(benchmark::State& state) {
    writeStore(storeOf(static_cast<int>(state.range(0))));
    measure(
        state, [] {},
        [] {
            return basRegistry::QueryValue(HKEY_CURRENT_USER, basRegistry::KovaKey,
                                           "PicturePath") == Picture;
        });
}

void Write(benchmark::State& state) {
    writeStore(storeOf(static_cast<int>(state.range(0))));
    bool other = false;
    measure(
        state, [] {},
        [&] {
            other = !other;
            basRegistry::SetValue(HKEY_CURRENT_USER, basRegistry::KovaKey, "PicturePath",
                                  other ? OtherPicture : Picture);
            return 1;
        });
}

void Refuse50MB(benchmark::State& state) {
    writeStore(hugeStore(run.smoke ? 17'000'000 : 50'000'000));
    measure(
        state, [] {},
        [] {
            return basRegistry::QueryValue(HKEY_CURRENT_USER, basRegistry::KovaKey, "PicturePath")
                .empty();
        });
}

void DeepKeyOpen(benchmark::State& state) {
    const std::string path = deepPath(static_cast<int>(state.range(0)));
    writeStore("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + path + "]\n");
    measure(
        state, [] {},
        [&] {
            platform::HKEY key = 0;
            const bool opened = platform::RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key) ==
                                platform::ERROR_SUCCESS;
            platform::RegCloseKey(key);
            return opened;
        });
}

void DeepKeyCreate(benchmark::State& state) {
    const std::string path = deepPath(static_cast<int>(state.range(0)));
    measure(
        state, [] { std::filesystem::remove(platform::registryFilePath()); },
        [&] {
            platform::HKEY key = 0;
            const bool created = platform::RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key) ==
                                 platform::ERROR_SUCCESS;
            platform::RegCloseKey(key);
            return created;
        });
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, {"--smoke", "--times="});
    run.smoke = options.has("--smoke");
    run.times = options.number("--times=", run.smoke ? 2 : run.times);

    QTemporaryDir home;
    if (!home.isValid()) return 1;
    platform::setProductName("kova");
    setenv("XDG_CONFIG_HOME", (home.path().toStdString() + "/config").c_str(), 1);
    setenv("HOME", home.path().toStdString().c_str(), 1);

    const std::vector<long> sizes =
        run.smoke ? std::vector<long>{100} : std::vector<long>{5'000, 10'000, 20'000, 40'000};
    const long parts = run.smoke ? 200 : 20'000;
    auto* read = benchmark::RegisterBenchmark("Read", Read);
    auto* write = benchmark::RegisterBenchmark("Write", Write);
    for (long n : sizes) {
        read->Arg(n);
        write->Arg(n);
    }
    auto* refuse = benchmark::RegisterBenchmark("Refuse50MB", Refuse50MB);
    auto* open = benchmark::RegisterBenchmark("DeepKeyOpen", DeepKeyOpen)->Arg(parts);
    auto* create = benchmark::RegisterBenchmark("DeepKeyCreate", DeepKeyCreate)->Arg(parts);
    for (auto* b : {read, write, refuse, open, create}) {
        b->Iterations(run.times)->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&options.count(), options.args());
    if (benchmark::ReportUnrecognizedArguments(options.count(), options.args())) return 1;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ran > 0 ? 0 : 1;
}
