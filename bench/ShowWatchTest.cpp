// bench/compare's watching itself: that a show's ticks and paints are told
// right from what the screen and /proc give, and that a program's memory is
// added up with the processes it starts, but neither counted twice nor
// added across processes that never lived together.
//
// The program is also the processes it watches: run as
//   show_watch_test --hold MIB MS | --together MIB MS |
//                   --one-after-another MIB MS | --copies MIB MS | --memfd MIB MS |
//                   --shared MIB MS
// it holds MIB MiB for MS ms, with two children of its own that do the same
// at once, one after the other, or as forked copies that allocate nothing;
// or MIB MiB in a memfd it does not map, with a forked copy holding it too;
// or MIB MiB in a SysV segment that it and a forked copy map, and MIB MiB
// more in a memfd that it maps with no descriptor left.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTree.h"
#include "SharedMemory.h"
#include "ShowTimeline.h"

namespace {

using bench::ScreenSample;
using bench::ShowTimeline;

// ---- the processes ---------------------------------------------------------

std::vector<char> held;

void hold(int mib, int ms) {
    held.assign(static_cast<std::size_t>(mib) << 20, 1);  // every page touched
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

pid_t startSelf(const char* mode, int mib, int ms) {
    const std::string m = std::to_string(mib), t = std::to_string(ms);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/proc/self/exe", "show_watch_test", mode, m.c_str(), t.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
}

int runAs(const char* mode, int mib, int ms) {
    const std::string m = mode;
    if (m == "--together") {
        const pid_t a = startSelf("--hold", mib, ms), b = startSelf("--hold", mib, ms);
        hold(mib, ms);
        waitFor(a);
        waitFor(b);
    } else if (m == "--one-after-another") {
        hold(mib, 0);
        waitFor(startSelf("--hold", mib, ms));
        waitFor(startSelf("--hold", mib, ms));
    } else if (m == "--copies") {
        hold(mib, 0);
        std::vector<pid_t> copies;
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::_exit(0);
            }
            copies.push_back(pid);
        }
        for (const pid_t pid : copies) waitFor(pid);
    } else if (m == "--memfd") {
        // Written, never mapped: in no process's resident memory.
        const int fd = ::memfd_create("held", MFD_CLOEXEC);
        const std::vector<char> chunk(1 << 20, 1);
        for (int i = 0; i < mib; ++i) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                return 1;
        }
        const pid_t copy = ::fork();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (copy == 0) ::_exit(0);
        waitFor(copy);
    } else if (m == "--shared") {
        const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
        // Removed at once: it lives while a process maps it.
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return 1;
        void* segment = ::shmat(id, nullptr, 0);
        ::shmctl(id, IPC_RMID, nullptr);
        if (segment == reinterpret_cast<void*>(-1)) return 1;
        std::memset(segment, 1, bytes);
        const int fd = ::memfd_create("mapped", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) return 1;
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED) return 1;
        std::memset(mapped, 1, bytes);
        const pid_t copy = ::fork();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (copy == 0) ::_exit(0);
        waitFor(copy);
    } else {
        hold(mib, ms);
    }
    return 0;
}

// Runs a mode and looks at it every millisecond until it ends.
bench::ProcessTree watchMode(const char* mode, int mib, int ms) {
    const pid_t root = startSelf(mode, mib, ms);
    bench::ProcessTree tree(root);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    while (::waitpid(root, &status, WNOHANG) == 0) {
        tree.look(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return tree;
}

constexpr int Mib = 64, HoldMs = 400;

struct TreeCase {
    const char* mode;
    // Bounds of the peak, in processes' worth: each MIB MiB plus what an
    // idle process of this program holds.
    double atLeast, atMost;
    std::size_t processes;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.mode; }

class ProcessTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(ProcessTreeTest, AddsUpWhatLivesTogether) {
    const TreeCase& c = GetParam();
    const double one = static_cast<double>(watchMode("--hold", Mib, HoldMs).peakKiB()) / 1024;
    ASSERT_GT(one, Mib);
    const bench::ProcessTree tree = watchMode(c.mode, Mib, HoldMs);
    const double peak = static_cast<double>(tree.peakKiB()) / 1024;
    std::string processes;
    for (const std::string& line : tree.describe()) processes += "\n  " + line;
    EXPECT_GE(peak, c.atLeast * one * 0.9) << c.mode << ", one alone " << one << processes;
    EXPECT_LE(peak, c.atMost * one * 1.1) << c.mode << ", one alone " << one << processes;
    EXPECT_LE(tree.sampledPeakKiB(), tree.peakKiB());
    EXPECT_GE(tree.processCount(), c.processes) << c.mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessTreeTest,
                         testing::Values(TreeCase{"--together", 3, 3, 3},
                                         // The parent with one child at a time, never all three.
                                         TreeCase{"--one-after-another", 2, 2, 3},
                                         // Forked copies share their parent's pages: not added.
                                         TreeCase{"--copies", 1, 1.25, 3}),
                         [](const testing::TestParamInfo<TreeCase>& param) {
                             std::string name = param.param.mode + 2;
                             std::erase(name, '-');
                             return name;
                         });

TEST(ProcessTreeMemfdTest, CountsEachMemfdOnceOutsideTheProcesses) {
    const double one = static_cast<double>(watchMode("--hold", 0, HoldMs).peakKiB()) / 1024;
    const bench::ProcessTree tree = watchMode("--memfd", Mib, HoldMs);
    const double memfds = static_cast<double>(tree.memfdPeakKiB()) / 1024;
    EXPECT_GE(memfds, Mib * 0.95) << "held by two processes, counted once";
    EXPECT_LE(memfds, Mib * 1.05) << "held by two processes, counted once";
    // Neither process maps it: their own peaks are what they are without.
    EXPECT_LT(static_cast<double>(tree.peakKiB()) / 1024, 2 * one + Mib / 4);
}

// What the machine cannot take back: shared memory mapped by two processes
// counts once, a memfd mapped with no descriptor left counts too, and
// neither is anonymous memory.
TEST(ProcessTreeSharedTest, CountsSharedMemoryOnceAndApartFromAnonymous) {
    const pid_t root = startSelf("--shared", Mib, HoldMs);
    bench::ProcessTree tree(root);
    long shared = 0, anon = 0, processes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    while (::waitpid(root, &status, WNOHANG) == 0) {
        tree.look(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
        // At the look with the most, and while both processes live.
        processes = std::max(processes, static_cast<long>(tree.living().size()));
        if (tree.shared().kib() > shared) {
            shared = tree.shared().kib();
            anon = tree.anonKiB();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(processes, 2);
    EXPECT_GE(static_cast<double>(shared) / 1024, 2 * Mib * 0.95) << "a segment and a memfd";
    EXPECT_LE(static_cast<double>(shared) / 1024, 2 * Mib * 1.05) << "each counted once";
    EXPECT_LT(static_cast<double>(anon) / 1024, Mib / 2.0) << "shared pages are not anonymous";
}

TEST(SharedMemoryTest, LeavesOutWhatWasThereBefore) {
    // This process's own: a memfd held and mapped, left out once.
    const int fd = ::memfd_create("before", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
    void* mapped = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::memset(mapped, 1, 1 << 20);
    bench::SharedMemory memory;
    memory.addOf(::getpid());
    EXPECT_GE(memory.kib(), 1024);
    memory.leaveOut();
    memory.addOf(::getpid());
    EXPECT_EQ(memory.kib(), 0);
    ::munmap(mapped, 1 << 20);
    ::close(fd);
}

TEST(ProcessTreeCpuTest, CountsTheChildrensCpu) {
    // A child that spins for its time, under a parent that sleeps.
    const pid_t root = ::fork();
    if (root == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Until it has had 300 ms of CPU, however loaded the machine.
            volatile unsigned spin = 0;
            timespec used{};
            do {
                spin = spin + 1;
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            } while (used.tv_sec * 1000 + used.tv_nsec / 1'000'000 < 300);
            ::_exit(0);
        }
        waitFor(child);
        ::_exit(0);
    }
    bench::ProcessTree tree(root);
    int status = 0;
    double ms = 0;
    while (::waitpid(root, &status, WNOHANG) == 0) {
        tree.look(++ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last look before the child ended saw all but its last moment.
    EXPECT_GE(tree.cpuMs(), 250);
}

// ---- the show --------------------------------------------------------------

const ScreenSample Black(8, 0);
ScreenSample picture(std::uint32_t colour) { return ScreenSample(8, colour); }
ScreenSample half(std::uint32_t colour) {
    ScreenSample s = Black;
    std::fill(s.begin(), s.begin() + 4, colour);
    return s;
}

// Busy at every millisecond's look from `from` to `to`.
void busy(ShowTimeline& show, double from, double to) {
    for (double t = from + 1; t <= to; ++t) show.busyBetween(t - 1, t);
}

TEST(ShowTimelineTest, TellsPaintsFromWhatTheScreenShows) {
    ShowTimeline show(Black);
    show.screenRead(50, Black);            // the lock's cover: no picture
    show.screenRead(100, half(0x102030));  // the top half landed
    show.screenRead(110, picture(0x102030));
    show.screenRead(300, Black);              // cleared
    show.screenRead(420, picture(0x102030));  // and the same picture again
    show.screenRead(1000, picture(0x405060));
    ASSERT_EQ(show.paints().size(), 2u);
    EXPECT_EQ(show.paints()[0].firstMs, 100);
    EXPECT_EQ(show.paints()[0].lastMs, 110);
    EXPECT_EQ(show.paints()[1].lastMs, 1000);
    EXPECT_FALSE(show.settled(1000 + ShowTimeline::PaintSettleMs - 1));
    EXPECT_TRUE(show.settled(1000 + ShowTimeline::PaintSettleMs));
}

TEST(ShowTimelineTest, ScreenBeforeTheShowIsNoPicture) {
    ShowTimeline show(picture(0x777777));  // what was left on the screen
    show.screenRead(100, picture(0x777777));
    EXPECT_TRUE(show.paints().empty());
    show.screenRead(200, picture(0x102030));
    EXPECT_EQ(show.paints().size(), 1u);
}

struct TickCase {
    const char* name;
    // Busy stretches between the first picture, at 100 ms, and the second.
    std::vector<std::pair<double, double>> busy;
    double secondPaintMs;
    std::optional<double> tickToPainted;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickTest : public testing::TestWithParam<TickCase> {};

TEST_P(TickTest, TickIsTheWakeAfterTheLastQuiet) {
    const TickCase& c = GetParam();
    ShowTimeline show(Black);
    busy(show, 0, 100);  // started and decoded the first
    show.screenRead(100, picture(1));
    for (const auto& [from, to] : c.busy) busy(show, from, to);
    show.screenRead(c.secondPaintMs, picture(2));
    const auto ticks = show.tickToPainted();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], c.tickToPainted);
}

INSTANTIATE_TEST_SUITE_P(
    Shows, TickTest,
    testing::Values(
        // The picture decoded inside the tick; a little after-paint work
        // before, and the paint landing as the process goes quiet.
        TickCase{"DecodedAtTheTick", {{100, 104}, {1000, 1150}}, 1152, 152},
        // Decoded ahead right after the paint before; the tick only paints.
        TickCase{"DecodedAhead", {{101, 400}, {1000, 1003}}, 1004, 4},
        // Pauses shorter than the quiet within one tick's work.
        TickCase{"ShortPausesInTheTick", {{101, 400}, {1000, 1010}, {1015, 1030}}, 1031, 31},
        // Busy all along: no tick to be told.
        TickCase{"NeverQuiet", {{100, 1003}}, 1004, std::nullopt}),
    [](const testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

}  // namespace

int main(int argc, char** argv) {
    for (const char* mode :
         {"--hold", "--together", "--one-after-another", "--copies", "--memfd", "--shared"}) {
        if (argc == 4 && std::strcmp(argv[1], mode) == 0) {
            return runAs(mode, std::atoi(argv[2]), std::atoi(argv[3]));
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
