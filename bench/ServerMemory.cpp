/*
 * Parses one line of a process's /proc status text and measures each later look against the
 * reading the constructor took.
 */
#include "ServerMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

ServerMemory::ServerMemory(pid_t pid) : pid_(pid) { startKiB_ = anonKiB(); }

long ServerMemory::anonKiB() const {
    if (pid_ <= 0) return 0;
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* at = std::strstr(text, "RssAnon:");
    // strtol skips the blanks after the colon and stops at the unit.
    return at == nullptr ? 0 : std::strtol(at + std::strlen("RssAnon:"), nullptr, 10);
}

void ServerMemory::look() {
    if (pid_ <= 0) return;
    // A failed read gives 0, so growth falls to 0 here while the peak keeps its value.
    growthKiB_ = std::max(0L, anonKiB() - startKiB_);
    peakGrowthKiB_ = std::max(peakGrowthKiB_, growthKiB_);
}

}  // namespace bench
