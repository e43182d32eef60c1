// Decoded pixels that lie in a sealed memfd mapped read-only into this
// process. The X server can be handed such a memfd and read a picture from
// it itself, so the process that shows the picture never reads its pixels
// and never holds them in its own memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

struct SharedPixels {
    // The memfd; open for as long as the mapping is registered.
    int fd = -1;
    // Where the byte asked about lies in it.
    std::uint64_t offset = 0;
};

// Notes that the `length` bytes mapped at `address` are the memfd `fd`'s
// from `offset` on. Takes a duplicate of `fd`; false when none can be had.
bool registerSharedPixels(const void* address, std::size_t length, int fd, std::uint64_t offset);
// Forgets the mapping at `address`, before it is unmapped.
void unregisterSharedPixels(const void* address);
// Where `byte` lies, when it is inside a registered mapping. The descriptor
// stays valid while the mapping does. Safe from any thread.
std::optional<SharedPixels> sharedPixelsAt(const void* byte);
// Told of each mapping registered from now on, after it is (`length`
// bytes, the whole pages of `fd` from `offset`; the descriptor is the
// caller's for the call only), on the thread that registers it. One at a
// time; an empty one tells no one.
using SharedPixelsListener = std::function<void(std::size_t length, int fd, std::uint64_t offset)>;
void setSharedPixelsListener(SharedPixelsListener listener);

// The `length` bytes of memfd `from` at `offset`, copied by the kernel into
// a new memfd named `name` (which allows seals), never mapped here: the
// pixels go to a display server without this process reading them. -1
// when it cannot be made.
int kernelCopyOf(int from, std::uint64_t offset, std::size_t length, const char* name);

}  // namespace platform
