/*
 * Keeps a mutex-guarded table from mapped address ranges to duplicated memfd descriptors, so that
 * a pointer to a pixel can be turned back into a descriptor and an offset. Registering fills the
 * table and then tells the listener; unregistering closes the duplicate. The kernel copy uses no
 * table and works on descriptors alone.
 */
#include "SharedPixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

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
    // The table owns this duplicate, so the caller may close its own descriptor; the minimum of 3
    // keeps it clear of the standard streams.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return false;
    SharedPixelsListener told;
    {
        const std::lock_guard guard(lock());
        mappings().insert_or_assign(static_cast<const char*>(address), Mapped{length, own, offset});
        // Copied under the lock but called after its release, so a listener may call back into
        // these functions without deadlock.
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
    // Finds the first mapping that starts beyond the byte, so the one before it is the candidate.
    // With 4096 bytes mapped at 1000 from offset 8192, byte 1100 is 100 in and gives offset 8292.
    auto after = mappings().upper_bound(at);
    if (after == mappings().begin()) return std::nullopt;
    const auto& [start, mapped] = *std::prev(after);
    const auto into = static_cast<std::size_t>(at - start);
    if (into >= mapped.length) return std::nullopt;
    return SharedPixels{mapped.fd, mapped.offset + into};
}

int kernelCopyOf(int from, std::uint64_t offset, std::size_t length, const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        close(fd);
        return -1;
    }
    auto in = static_cast<off_t>(offset);
    off_t out = 0;
    std::size_t left = length;
    while (left > 0) {
        const ssize_t n = copy_file_range(from, &in, fd, &out, left, 0);
        // Zero means the source ended before `length` bytes were copied, which fails like an
        // error; only an interrupted call is repeated.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            close(fd);
            return -1;
        }
        left -= static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace platform
