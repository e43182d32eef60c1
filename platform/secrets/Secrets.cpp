/*
 * Applies kernel settings and explicit overwriting to a process's sensitive memory.
 */
#include "Secrets.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace platform {

bool keepMemoryPrivate() { return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

void wipe(std::string& text) {
    // data() holds capacity() characters and the terminator.
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

void wipe(void* data, std::size_t size) {
    if (size > 0) explicit_bzero(data, size);
}

bool keepInMemory(const void* data, std::size_t size) {
    if (size == 0) return true;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // mlock works on whole pages, so the start is rounded down and the length grows to match: with
    // 4096-byte pages, 100 bytes at 0x1234 become 0x298 bytes from 0x1000.
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    return mlock(reinterpret_cast<const void*>(begin), end - begin) == 0;
}

}  // namespace platform
