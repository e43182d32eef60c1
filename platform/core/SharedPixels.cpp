#include "SharedPixels.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Mapped {
    std::size_t length;
    int fd;
    std::uint64_t offset;
};

// Never destroyed: pictures held in statics are unmapped at exit, after
// the statics made before them are gone.
std::mutex& lock() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// By the address of each mapping's first byte.
std::map<const char*, Mapped>& mappings() {
    static auto* all = new std::map<const char*, Mapped>;
    return *all;
}

SharedPixelsListener& listener() {
    static auto* told = new SharedPixelsListener;
    return *told;
}

}  // namespace

void setSharedPixelsListener(SharedPixelsListener listener) {
    const std::lock_guard guard(lock());
    platform::listener() = std::move(listener);
}

bool registerSharedPixels(const void* address, std::size_t length, int fd, std::uint64_t offset) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return false;
    SharedPixelsListener told;
    {
        const std::lock_guard guard(lock());
        mappings().insert_or_assign(static_cast<const char*>(address), Mapped{length, own, offset});
        told = listener();
    }
    if (told) told(length, own, offset);
    return true;
}

void unregisterSharedPixels(const void* address) {
    const std::lock_guard guard(lock());
    auto found = mappings().find(static_cast<const char*>(address));
    if (found == mappings().end()) return;
    close(found->second.fd);
    mappings().erase(found);
}

std::optional<SharedPixels> sharedPixelsAt(const void* byte) {
    const auto* at = static_cast<const char*>(byte);
    const std::lock_guard guard(lock());
    auto after = mappings().upper_bound(at);
    if (after == mappings().begin()) return std::nullopt;
    const auto& [start, mapped] = *std::prev(after);
    const auto into = static_cast<std::size_t>(at - start);
    if (into >= mapped.length) return std::nullopt;
    return SharedPixels{mapped.fd, mapped.offset + into};
}

}  // namespace platform
