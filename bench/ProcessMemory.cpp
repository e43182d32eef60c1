/*
 * Takes memory and CPU figures from the text files under /proc, opening them afresh on each call.
 * To measure one stretch of work, call resetPeak, do the work, then read the peak.
 */
#include "ProcessMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {
namespace {
// The colon test keeps a field from matching a longer name that starts the same way. strtol skips
// the padding and stops at the unit, so "VmRSS:  5120 kB" gives 5120; a missing field gives 0.
long statusField(const char* field, const char* status = "/proc/self/status") {
    std::FILE* f = std::fopen(status, "r");
    if (f == nullptr) return 0;
    char line[256];
    long value = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}
}  // namespace

long residentKiB() { return statusField("VmRSS"); }
long peakResidentKiB() { return statusField("VmHWM"); }
long peakResidentKiB(int pid) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    return statusField("VmHWM", status.c_str());
}

// Skipped fields do not count in sscanf's result, hence the 2. At 100 ticks a second, 250 user and
// 50 system ticks give 3.0; an unreadable process gives 0.
double cpuSeconds(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // After the name in parentheses: state, then fields 4 to 13, then the
    // user and system times in clock ticks.
    const char* after = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (after == nullptr ||
        std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool resetPeak() {
    // Trimmed before the reset, so that freed pages still resident do not raise the new starting
    // peak.
    malloc_trim(0);
    // "5" resets the peak resident set size to the current one (Linux 4.0).
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The text is buffered and may reach the kernel only at fclose, whose result therefore counts
    // too. It stands first so the file is closed even when fputs failed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace bench
