#include "ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "ProcFile.h"

namespace bench {
namespace {

struct Stat {
    std::string name;
    char state;
    unsigned long long cpuTicks;  // utime + stime: the process's own threads
    unsigned long long started;
};

// /proc/PID/stat; its command name may hold spaces and parentheses, so the
// fields are counted from the last ')'.
std::optional<Stat> readStat(pid_t pid) {
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    // Field 3 (the state) is the first after the name; utime is field 14,
    // stime 15, starttime 22.
    const std::size_t open = text.find('(');
    const char* p = text.c_str() + close + 2;
    Stat stat{text.substr(open + 1, close - open - 1), *p, 0, 0};
    for (int field = 3; field <= 22 && *p != '\0'; ++field) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(p, &end, 10);
        if (field == 14 || field == 15) stat.cpuTicks += value;
        if (field == 22) stat.started = value;
        p = std::strchr(p, ' ');
        if (p == nullptr) return std::nullopt;
        ++p;
    }
    return stat;
}

long statusKiB(const std::string& status, const char* field) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + std::strlen(field), nullptr, 10);
}

std::vector<std::string> threadsOf(pid_t pid) {
    std::vector<std::string> threads;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) return threads;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') threads.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return threads;
}

}  // namespace

ProcessTree::ProcessTree(pid_t root) {
    const auto stat = readStat(root);
    Process p;
    p.pid = root;
    p.started = stat ? stat->started : 0;
    p.alive = stat.has_value();
    // Started by this process and not yet run its program, it is a copy of
    // this one, whose memory is not the program's.
    const std::string self = readProcFile("/proc/self/cmdline");
    if (!self.empty()) p.parentCommand = self;
    processes_.push_back(p);
}

bool ProcessTree::read(Process& p, std::vector<pid_t>& born) const {
    const auto stat = readStat(p.pid);
    if (!stat || stat->started != p.started || stat->state == 'Z' || stat->state == 'X') {
        return false;
    }
    const std::string base = "/proc/" + std::to_string(p.pid);
    // The command line before the memory: a program run in between is then
    // read with a memory of its own, never a copy's memory under the
    // program's name.
    const bool askCommand = !p.parentCommand.empty() && (p.copy || !p.seen);
    const std::string command = askCommand ? readProcFile(base + "/cmdline") : std::string();
    const std::string status = readProcFile(base + "/status");
    const long peak = statusKiB(status, "VmHWM:");
    const long resident = statusKiB(status, "VmRSS:");
    const long anon = statusKiB(status, "RssAnon:");
    // No memory lines: the process is exiting and its memory is gone.
    if (peak < 0 || resident < 0) return false;
    if (askCommand) {
        // The command line lives in the process's memory: a child that
        // still has its parent's has not run a program of its own. Such a
        // copy counts only what it grew beyond what it started with. None
        // at all is a process letting its memory go as it ends: no news.
        if (!command.empty()) {
            const bool copy = command == p.parentCommand;
            if (copy && !p.seen) {
                p.copiedKiB = resident;
                p.copiedAnonKiB = std::max(0L, anon);
            }
            p.copy = copy;
            if (!copy) p.copiedKiB = p.copiedAnonKiB = 0;
        }
    }
    p.cpuTicks = stat->cpuTicks;
    p.name = stat->name;  // after an exec, the program's own
    // The latest, not the largest: an exec starts a new memory, with a peak
    // of its own.
    p.peakKiB = std::max(0L, peak - p.copiedKiB);
    p.residentKiB = std::max(0L, resident - p.copiedKiB);
    p.anonKiB = std::max(0L, anon - p.copiedAnonKiB);

    const std::vector<std::string> threads = threadsOf(p.pid);
    std::uint64_t scheduled = 0;
    for (const std::string& tid : threads) {
        const std::string task = base + "/task/" + tid;
        // Time on a CPU and time waiting for one, in ns: a thread that is
        // runnable but not yet running is busy all the same.
        const std::string schedstat = readProcFile(task + "/schedstat");
        char* end = nullptr;
        scheduled += std::strtoull(schedstat.c_str(), &end, 10);
        scheduled += std::strtoull(end, nullptr, 10);
        const std::string children = readProcFile(task + "/children");
        const char* c = children.c_str();
        for (;;) {
            const long child = std::strtol(c, &end, 10);
            if (end == c) break;
            born.push_back(static_cast<pid_t>(child));
            c = end;
        }
    }
    p.scheduledNs = scheduled;
    p.threads = threads.size();
    return true;
}

void ProcessTree::memfdsOf(pid_t pid, std::vector<std::pair<unsigned long, long>>& files) {
    // "/memfd:NAME (deleted)"
    const auto memfd = [](const char* target) { return std::strncmp(target, "/memfd:", 7) == 0; };
    for (const struct stat& st : filesHeldBy(pid, memfd)) {
        const auto inode = static_cast<unsigned long>(st.st_ino);
        const bool counted = std::any_of(files.begin(), files.end(),
                                         [&](const auto& f) { return f.first == inode; });
        if (!counted) files.emplace_back(inode, static_cast<long>(st.st_blocks / 2));
    }
}

bool ProcessTree::known(pid_t pid) const {
    return std::any_of(processes_.begin(), processes_.end(),
                       [&](const Process& p) { return p.alive && p.pid == pid; });
}

bool ProcessTree::look(double nowMs) {
    bool busy = false;
    long peak = 0, resident = 0, anon = 0;
    std::vector<pid_t> born;
    std::vector<std::pair<unsigned long, long>> memfds;
    // Shared memory comes and goes with pictures, tens of milliseconds
    // apart at the least: read every few milliseconds, not at every look,
    // whose millisecond the maps of every process would not fit into.
    const bool lookAtShared = nowMs - sharedSeenMs_ >= SharedEveryMs || nowMs < sharedSeenMs_;
    if (lookAtShared) {
        shared_.clear();
        sharedSeenMs_ = nowMs;
    }
    // By index: the children found are appended, and read in the same look.
    for (std::size_t i = 0; i < processes_.size(); ++i) {
        if (!processes_[i].alive) continue;
        Process& p = processes_[i];
        const std::uint64_t scheduled = p.scheduledNs;
        const std::size_t threads = p.threads;
        born.clear();
        if (!read(p, born)) {
            // Ended since the look before: its last peak still counts there.
            p.alive = false;
            busy = true;
            peak += p.peakKiB;
            continue;
        }
        busy = busy || !p.seen || p.scheduledNs != scheduled || p.threads != threads;
        if (!p.seen) p.firstSeenMs = nowMs;
        p.seen = true;
        p.lastSeenMs = nowMs;
        peak += p.peakKiB;
        resident += p.residentKiB;
        anon += p.anonKiB;
        memfdsOf(p.pid, memfds);
        if (lookAtShared) shared_.addOf(p.pid);
        if (born.empty()) continue;
        const std::string command = readProcFile("/proc/" + std::to_string(p.pid) + "/cmdline");
        for (const pid_t child : born) {
            if (known(child)) continue;
            const auto stat = readStat(child);
            if (!stat) continue;
            Process c;
            c.pid = child;
            c.started = stat->started;
            // A parent whose command line cannot be read has no copies.
            c.parentCommand = command.empty() ? std::string(1, '\0') : command;
            processes_.push_back(std::move(c));  // p is not used after this
        }
    }
    peakKiB_ = std::max(peakKiB_, peak);
    lookPeakKiB_ = peak;
    anonKiB_ = anon;
    sampledPeakKiB_ = std::max(sampledPeakKiB_, resident);
    memfdKiB_ = 0;
    for (const auto& file : memfds) memfdKiB_ += file.second;
    memfdPeakKiB_ = std::max(memfdPeakKiB_, memfdKiB_);
    return busy;
}

double ProcessTree::cpuMs() const {
    unsigned long long ticks = 0;
    for (const Process& p : processes_) ticks += p.cpuTicks;
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t ProcessTree::processCount() const {
    return static_cast<std::size_t>(std::count_if(processes_.begin(), processes_.end(),
                                                  [](const Process& p) { return p.seen; }));
}

std::vector<std::string> ProcessTree::describe() const {
    const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::vector<std::string> lines;
    for (const Process& p : processes_) {
        if (!p.seen) continue;
        char line[200];
        std::snprintf(line, sizeof line, "%s: peak %ld KiB, %.0f ms CPU, seen %.0f to %.0f ms%s",
                      p.name.c_str(), p.peakKiB, static_cast<double>(p.cpuTicks) * msPerTick,
                      p.firstSeenMs, p.lastSeenMs, p.copy ? ", a copy of its parent" : "");
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<pid_t> ProcessTree::living() const {
    std::vector<pid_t> pids;
    for (const Process& p : processes_) {
        if (p.alive) pids.push_back(p.pid);
    }
    return pids;
}

bool ProcessTree::stillOurs(pid_t pid) const {
    for (const Process& p : processes_) {
        if (p.alive && p.pid == pid) {
            const auto stat = readStat(pid);
            return stat && stat->started == p.started && stat->state != 'Z';
        }
    }
    return false;
}

}  // namespace bench
