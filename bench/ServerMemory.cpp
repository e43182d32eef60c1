/*
 * Measures a process by its difference from a baseline: the constructor records its anonymous
 * memory and CPU ticks from /proc and sets aside the shared memory already there. Each look() then
 * refreshes the memory figures, while cpuMs() reads the ticks afresh when called.
 */
#include "ServerMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {
namespace {

// A small /proc file of `pid`'s, NUL-terminated in `text`; its length, 0
// when it cannot be read.
std::size_t readSmall(pid_t pid, const char* name, char (&text)[4096]) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    return static_cast<std::size_t>(n);
}

}  // namespace

ServerMemory::ServerMemory(pid_t pid) : pid_(pid) {
    startKiB_ = anonKiB();
    startTicks_ = cpuTicks();
    if (pid_ > 0) {
        // Counting comes before leaveOut(), which can set aside only what is already counted; the
        // other way round, the server's old memory would show as new.
        shared_.addOf(pid_);
        shared_.leaveOut();
    }
}

long ServerMemory::anonKiB() const {
    if (pid_ <= 0) return 0;
    char text[4096];
    if (readSmall(pid_, "status", text) == 0) return 0;
    const char* at = std::strstr(text, "RssAnon:");
    return at == nullptr ? 0 : std::strtol(at + std::strlen("RssAnon:"), nullptr, 10);
}

unsigned long long ServerMemory::cpuTicks() const {
    if (pid_ <= 0) return 0;
    char text[4096];
    if (readSmall(pid_, "stat", text) == 0) return 0;
    // utime and stime are the 14th and 15th fields, counted from after the
    // command's name, which may hold spaces.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return 0;
    unsigned long long ticks = 0;
    // At field 2, p is on the ')'; each strchr moves it to the space before the next field, so at
    // 14 and 15 the number starts at p + 1.
    for (int field = 2; field <= 15 && p != nullptr; ++field) {
        if (field == 14 || field == 15) ticks += std::strtoull(p + 1, nullptr, 10);
        p = std::strchr(p + 1, ' ');
    }
    return ticks;
}

double ServerMemory::cpuMs() const {
    if (pid_ <= 0) return 0;
    return 1000.0 * static_cast<double>(cpuTicks() - startTicks_) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void ServerMemory::look() {
    if (pid_ <= 0) return;
    // A failed read counts as 0 KiB, so the growth drops to 0 while the peak keeps its value.
    growthKiB_ = std::max(0L, anonKiB() - startKiB_);
    peakGrowthKiB_ = std::max(peakGrowthKiB_, growthKiB_);
    shared_.clear();
    shared_.addOf(pid_);
}

}  // namespace bench
