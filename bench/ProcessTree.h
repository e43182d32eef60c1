// A program a benchmark started, with every process it starts in turn (a
// decoder helper, say), followed through /proc while they run: whether any
// of them ran, how much memory they held, how much CPU they used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SharedMemory.h"

namespace bench {

class ProcessTree {
  public:
    // Follows `root`, a process that is alive, and from the first look on
    // its descendants.
    explicit ProcessTree(pid_t root);

    // Reads every process of the tree that is still alive, and takes in the
    // children they started since the last look. `nowMs` is the caller's
    // clock. Returns true when any thread of the tree ran or waited for a
    // CPU since the last look, or a process came or went: the tree was not
    // idle.
    bool look(double nowMs);

    // The tree's peak memory, the processes' own peaks added up: at each
    // look, the peak resident memory (VmHWM) so far of every process alive
    // since the look before, summed; the largest such sum. Never below the
    // tree's true peak of resident memory but for what a process gained in
    // the last millisecond before it ended, and equal to it when its
    // processes peak together. In KiB.
    long peakKiB() const { return peakKiB_; }
    // The largest sum of resident memory (VmRSS) seen at one look: never
    // above the true peak. In KiB.
    long sampledPeakKiB() const { return sampledPeakKiB_; }
    // User plus system CPU of every process of the tree, its ended threads
    // included, as of the last look at each process, in milliseconds
    // (counted by the kernel in clock ticks, 10 ms on most systems).
    double cpuMs() const;
    // Memory held in memfds (memfd_create's files, which live on as long
    // as a descriptor of them does, and count in no process's resident
    // memory unless it maps and touches them) that a process of the tree
    // holds a descriptor of: each file once however many hold it, its
    // pages allocated (st_blocks). At the last look, and the largest seen
    // at one look. In KiB.
    long memfdKiB() const { return memfdKiB_; }
    long memfdPeakKiB() const { return memfdPeakKiB_; }
    // The processes' own peaks added up at the last look (what peakKiB is
    // the largest of).
    long lookPeakKiB() const { return lookPeakKiB_; }
    // The processes' anonymous resident memory (RssAnon: their heaps and
    // stacks, and every page of a private file mapping they wrote to,
    // which becomes anonymous as it is written) added up at the last look;
    // a forked copy's only what it grew beyond its parent's. In KiB.
    long anonKiB() const { return anonKiB_; }
    // The shared memory the processes held a descriptor of or mapped, each
    // object once, as read at the last look that read it: one every
    // SharedEveryMs.
    const SharedMemory& shared() const { return shared_; }
    // How many processes the tree has had.
    std::size_t processCount() const;
    // One line for each process the tree has had: its name, its peak memory
    // and CPU, and from when to when it was seen.
    std::vector<std::string> describe() const;
    // The processes still alive at the last look, the root first.
    std::vector<pid_t> living() const;
    // True when `pid` is still the living process this tree saw under that
    // number.
    bool stillOurs(pid_t pid) const;

  private:
    struct Process {
        pid_t pid = 0;
        unsigned long long started = 0;  // since boot, in clock ticks: tells pid reuse
        std::string parentCommand;       // its parent's command line; empty for the root
        std::string name;
        bool seen = false;  // read at least once
        bool alive = true;
        // Until it runs a program of its own, a child is a copy of its
        // parent: the memory it started with is its parent's, seen twice.
        bool copy = false;
        long copiedKiB = 0, copiedAnonKiB = 0;
        double firstSeenMs = 0, lastSeenMs = 0;
        long peakKiB = 0, residentKiB = 0, anonKiB = 0;  // its own, without the copied
        unsigned long long cpuTicks = 0;
        std::uint64_t scheduledNs = 0;  // running and waiting to run, living threads
        std::size_t threads = 0;
    };
    // Reads one process again; false once it has ended (or its number went
    // to another process). Adds the children its threads started to `born`.
    bool read(Process& p, std::vector<pid_t>& born) const;
    // Adds the memfds `pid` holds descriptors of to `files` (inode to KiB).
    static void memfdsOf(pid_t pid, std::vector<std::pair<unsigned long, long>>& files);
    bool known(pid_t pid) const;

    std::vector<Process> processes_;
    long peakKiB_ = 0;
    long sampledPeakKiB_ = 0;
    long memfdKiB_ = 0;
    long memfdPeakKiB_ = 0;
    long lookPeakKiB_ = 0;
    long anonKiB_ = 0;
    SharedMemory shared_;
    double sharedSeenMs_ = -1e9;

  public:
    static constexpr double SharedEveryMs = 5;
};

}  // namespace bench
