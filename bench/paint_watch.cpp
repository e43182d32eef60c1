// Starts a picture show and watches it from outside, as a person sees it:
// when each picture lands on the X server's screen, when the show's
// processes woke for it, and what they cost. The measuring side of
// bench/compare, the same for the saver and for feh.
//
//   paint_watch [--ticks N] [--linger SECONDS] [--timeout SECONDS] [--server PID]
//               [--run SECONDS] -- COMMAND [ARG...]
//
// It runs COMMAND on $DISPLAY, waits for its first picture and N changes of
// picture after it (default 0), lingers SECONDS more (default 0), then ends
// COMMAND (SIGTERM, then SIGKILL after 5 s) and every process it started
// that is still alive. It fails when COMMAND ends by itself first, or when
// no new picture comes within --timeout SECONDS (default 30). PID is the X
// server's, whose memory the show grows too. With --run, it watches for
// SECONDS from the first picture on instead, however many changes of the
// screen come (a fade's frames), and tells the CPU over that time.
//
// A picture counts as painted when the screen's middle row and column, read
// back after each DAMAGE event on the root window, stop changing and show
// something new that is not all black. The processes (COMMAND and its
// descendants, from /proc) are looked at every millisecond: their run and
// wait times tell when they woke, their peaks and CPU what they cost. All
// times are from the moment before COMMAND was started. It prints, on
// standard output (COMMAND's own output goes to standard error):
//
//   start_ms T              the first picture painted
//   paint_ms T T ...        every picture painted
//   tick_ms D D ...         for each change, from the processes' wake after
//                           a quiet stretch to the picture painted; "-" where
//                           they were never quiet
//   spread_ms D             the longest a picture took from its first to its
//                           last change on the screen
//   peak_kib K              the tree's peak memory, each process's own peak
//                           added up over the processes alive together
//   sampled_peak_kib K      the largest sum of resident memory seen at once
//   memfd_peak_kib K        the memfds the tree held descriptors of, each
//                           once, the most at one look
//   server_growth_kib K     the X server's anonymous memory beyond what it
//                           held before COMMAND, at its largest
//   server_memory_kib P E   the X server's memory for the show, its
//                           anonymous growth and the shared memory it maps
//                           that it did not before: at its largest, and at
//                           the end (when the watch ends)
//   machine_peak_kib K      the largest sum at one look of the processes'
//                           peaks, their memfds and the server's growth:
//                           what the machine gave the show
//   unreclaimable_steady_kib K  what the machine cannot take back, at the
//                           middle look (the median) from the first picture
//                           on: the processes' anonymous memory (RssAnon,
//                           their private pages written included), the
//                           shared memory they or the server hold for the
//                           show (memfds, SysV segments, /dev/shm files,
//                           each once, by its pages) and the growth of the
//                           server's anonymous memory, added up at one look
//   unreclaimable_peak_kib K  the same at its largest, from the start
//   unreclaimable_parts_kib A S X  at that largest: anonymous, shared, the
//                           server's growth
//   cpu_ms C                user and system CPU of the whole tree until the
//                           last picture was painted
//   server_cpu_ms C         the X server's over the same time
//   run_cpu_ms C S          with --run: the tree's and the X server's CPU
//                           from the first picture over SECONDS
//   processes P             how many processes the tree had
//   process NAME ...        one line for each: its peak, its CPU, when seen
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProcessTree.h"
#include "ScreenWatch.h"
#include "ServerMemory.h"
#include "ShowTimeline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int ticks = 0;
    double lingerMs = 0;
    double timeoutMs = 30000;
    double runMs = 0;
    pid_t server = 0;
    std::vector<char*> command;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: paint_watch [--ticks N] [--linger SECONDS] [--timeout SECONDS] "
                 "[--server PID] [--run SECONDS] -- COMMAND [ARG...]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) usage();
        const std::string name = argv[i];
        const double value = std::strtod(argv[i + 1], nullptr);
        if (name == "--ticks") {
            o.ticks = static_cast<int>(value);
        } else if (name == "--linger") {
            o.lingerMs = value * 1000;
        } else if (name == "--timeout") {
            o.timeoutMs = value * 1000;
        } else if (name == "--run") {
            o.runMs = value * 1000;
        } else if (name == "--server") {
            o.server = static_cast<pid_t>(value);
        } else {
            usage();
        }
    }
    if (i + 1 >= argc || o.ticks < 0) usage();
    o.command.assign(argv + i + 1, argv + argc);
    o.command.push_back(nullptr);
    return o;
}

pid_t start(std::vector<char*>& command) {
    const pid_t watcher = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        // A show never outlives its watcher, however the watcher ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != watcher) ::_exit(1);  // it ended already
        // Standard output is the measurements'.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execvp(command[0], command.data());
        std::fprintf(stderr, "paint_watch: cannot run %s: %s\n", command[0], std::strerror(errno));
        ::_exit(127);
    }
    return pid;
}

// Ends the command unless it has ended already, and then whatever it
// started that outlived it: each by its own number, and only while that
// number is still the process seen.
void end(pid_t root, bool rootEnded, const bench::ProcessTree& tree) {
    std::vector<pid_t> others = tree.living();
    std::erase(others, root);
    if (!rootEnded) {
        ::kill(root, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(root, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(root, SIGKILL);
                ::waitpid(root, &status, 0);
                break;
            }
            ::usleep(10000);
        }
    }
    for (const pid_t pid : others) {
        if (tree.stillOurs(pid)) ::kill(pid, SIGKILL);
    }
}

std::string describeExit(int status) {
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// What one run has seen so far.
struct Watch {
    bench::ShowTimeline show;
    bench::ProcessTree tree;
    bench::ServerMemory server;
    Clock::time_point t0;
    bool rootEnded = false;
    double cpuMs = 0;  // up to the last picture wanted
    double serverCpuMs = 0;
    long machinePeakKiB = 0;
    long serverPeakKiB = 0;
    // With --run: the CPU at the first picture, and over the run.
    std::optional<double> firstPaintMs;
    double cpuAtFirst = 0, serverCpuAtFirst = 0, runCpuMs = 0, runServerCpuMs = 0;
    // What the machine cannot take back, at each look from the first
    // picture on, and its largest with its parts.
    std::vector<long> unreclaimable;
    long unreclaimablePeakKiB = 0;
    long peakParts[3] = {0, 0, 0};
    // Looks at the tree's and the server's unreclaimable memory.
    void lookAtUnreclaimable() {
        bench::SharedMemory shared = tree.shared();
        shared.add(server.shared());
        const long parts[3] = {tree.anonKiB(), shared.kib(), server.growthKiB()};
        const long sum = parts[0] + parts[1] + parts[2];
        if (!show.paints().empty()) unreclaimable.push_back(sum);
        if (sum > unreclaimablePeakKiB) {
            unreclaimablePeakKiB = sum;
            std::copy(std::begin(parts), std::end(parts), std::begin(peakParts));
        }
    }
    long unreclaimableSteadyKiB() const {
        if (unreclaimable.empty()) return 0;
        std::vector<long> sorted = unreclaimable;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                         sorted.end());
        return sorted[sorted.size() / 2];
    }
};

void print(const Watch& w) {
    const bench::ShowTimeline& show = w.show;
    const bench::ProcessTree& tree = w.tree;
    const auto& paints = show.paints();
    std::printf("start_ms %.1f\n", paints.front().lastMs);
    std::printf("paint_ms");
    for (const auto& p : paints) std::printf(" %.1f", p.lastMs);
    std::printf("\ntick_ms");
    for (const auto& tick : show.tickToPainted()) {
        if (tick) {
            std::printf(" %.1f", *tick);
        } else {
            std::printf(" -");
        }
    }
    double spread = 0;
    for (const auto& p : paints) spread = std::max(spread, p.lastMs - p.firstMs);
    std::printf("\nspread_ms %.1f\n", spread);
    std::printf("peak_kib %ld\n", tree.peakKiB());
    std::printf("sampled_peak_kib %ld\n", tree.sampledPeakKiB());
    std::printf("memfd_peak_kib %ld\n", tree.memfdPeakKiB());
    std::printf("server_growth_kib %ld\n", w.server.peakGrowthKiB());
    std::printf("server_memory_kib %ld %ld\n", w.serverPeakKiB,
                w.server.growthKiB() + w.server.shared().kib());
    std::printf("machine_peak_kib %ld\n", w.machinePeakKiB);
    std::printf("unreclaimable_steady_kib %ld\n", w.unreclaimableSteadyKiB());
    std::printf("unreclaimable_peak_kib %ld\n", w.unreclaimablePeakKiB);
    std::printf("unreclaimable_parts_kib %ld %ld %ld\n", w.peakParts[0], w.peakParts[1],
                w.peakParts[2]);
    std::printf("cpu_ms %.0f\n", w.cpuMs);
    std::printf("server_cpu_ms %.0f\n", w.serverCpuMs);
    std::printf("run_cpu_ms %.0f %.0f\n", w.runCpuMs, w.runServerCpuMs);
    std::printf("processes %zu\n", tree.processCount());
    for (const std::string& line : tree.describe()) std::printf("process %s\n", line.c_str());
}

// Watches until the pictures wanted have come and the lingering is over.
// Empty when they came; else why not.
std::string watch(const Options& o, bench::ScreenWatch& screen, pid_t root, Watch& w) {
    const auto now = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - w.t0).count();
    };
    const std::size_t wanted = static_cast<std::size_t>(o.ticks) + 1;
    double lastLook = now(), lastNewPicture = lastLook, lastPaintMs = -1;
    std::size_t pictures = 0;
    std::optional<double> doneAt;
    for (;;) {
        const bool damaged = screen.takeDamage();
        if (damaged) w.show.screenRead(now(), screen.sample());
        const double t = now();
        if (t - lastLook >= 1) {
            if (w.tree.look(t)) w.show.busyBetween(lastLook, t);
            w.server.look();
            w.serverPeakKiB =
                std::max(w.serverPeakKiB, w.server.growthKiB() + w.server.shared().kib());
            w.machinePeakKiB = std::max(
                w.machinePeakKiB, w.tree.lookPeakKiB() + w.tree.memfdKiB() + w.server.growthKiB());
            // Until the last picture wanted has come: what the show goes on
            // to do for the next one is not this show's.
            if (w.show.paints().size() <= wanted) w.lookAtUnreclaimable();
            lastLook = t;
            const auto& paints = w.show.paints();
            if (paints.size() != pictures) {
                pictures = paints.size();
                lastNewPicture = t;
            }
            // The CPU up to the last picture wanted, without what the show
            // goes on to do for the next one.
            if (!paints.empty() && paints.back().lastMs != lastPaintMs && pictures <= wanted) {
                lastPaintMs = paints.back().lastMs;
                w.cpuMs = w.tree.cpuMs();
                w.serverCpuMs = w.server.cpuMs();
            }
            if (o.runMs > 0) {
                if (!w.firstPaintMs && !paints.empty()) {
                    w.firstPaintMs = t;
                    w.cpuAtFirst = w.tree.cpuMs();
                    w.serverCpuAtFirst = w.server.cpuMs();
                }
                if (w.firstPaintMs && t - *w.firstPaintMs >= o.runMs) {
                    w.runCpuMs = w.tree.cpuMs() - w.cpuAtFirst;
                    w.runServerCpuMs = w.server.cpuMs() - w.serverCpuAtFirst;
                    return {};
                }
            } else if (pictures >= wanted && w.show.settled(t)) {
                if (!doneAt) doneAt = t;
                if (t - *doneAt >= o.lingerMs) return {};
            }
            int status = 0;
            if (::waitpid(root, &status, WNOHANG) == root) {
                w.rootEnded = true;
                return std::string(o.command[0]) + " ended (" + describeExit(status) + ") after " +
                       std::to_string(pictures) + " of " + std::to_string(wanted) + " pictures";
            }
            if (o.runMs <= 0 && pictures < wanted && t - lastNewPicture > o.timeoutMs) {
                return "no new picture from " + std::string(o.command[0]) + " within " +
                       std::to_string(static_cast<int>(o.timeoutMs / 1000)) + " s (" +
                       std::to_string(pictures) + " of " + std::to_string(wanted) + ")";
            }
        }
        // Damage taken may have brought more with it: look again at once.
        if (damaged) continue;
        pollfd fd{screen.fd(), POLLIN, 0};
        ::poll(&fd, 1, 1);
    }
}

int run(Options& o) {
    bench::ScreenWatch screen;
    // The screen as it is before the command: only what changes it counts.
    bench::ShowTimeline show(screen.sample());
    bench::ServerMemory server(o.server);
    const auto t0 = Clock::now();
    const pid_t root = start(o.command);
    Watch w{std::move(show),
            bench::ProcessTree(root),
            server,
            t0,
            false,
            0,
            0,
            0,
            0,
            {},
            0,
            0,
            0,
            0,
            {},
            0,
            {0, 0, 0}};
    std::string failure;
    try {
        failure = watch(o, screen, root, w);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    end(root, w.rootEnded, w.tree);
    if (!failure.empty()) {
        std::fprintf(stderr, "paint_watch: %s\n", failure.c_str());
        return 1;
    }
    print(w);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "paint_watch: %s\n", e.what());
        return 1;
    }
}
