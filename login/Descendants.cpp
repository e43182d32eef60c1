#include "login/Descendants.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace login {
namespace {

// The parent of process `pid`: the fourth field of its stat, after the
// name in parentheses, which may hold anything, blanks and parentheses too.
pid_t parentOf(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return -1;
    char stat[1024];
    const std::size_t size = std::fread(stat, 1, sizeof stat - 1, file);
    std::fclose(file);
    stat[size] = '\0';
    const char* end = std::strrchr(stat, ')');
    if (end == nullptr) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(end + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

// Reaps every child that has ended.
void reapEnded() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace

bool becomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (parentOf(static_cast<pid_t>(pid)) == self) found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

bool endDescendants(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        reapEnded();
        std::vector<pid_t> left = children();
        if (left.empty()) return true;
        // Each killed child hands its own children to this process: the
        // next round finds them.
        for (const pid_t pid : left) kill(pid, SIGKILL);
        while (!left.empty()) {
            std::erase_if(left, [](pid_t pid) {
                const pid_t got = waitpid(pid, nullptr, WNOHANG);
                return got == pid || got < 0;
            });
            if (left.empty()) break;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One that forks faster than it is killed is not waited for forever.
        if (std::chrono::steady_clock::now() >= deadline) return children().empty();
    }
}

}  // namespace login
