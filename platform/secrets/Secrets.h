// Keeping a password out of reach of other processes and of memory that is
// given back.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Makes the process undumpable: no core file, and other processes of the
// same user can neither attach to it nor read its memory through /proc.
// Gives false when the kernel refuses.
bool keepMemoryPrivate();

// Overwrites every byte `text` holds, its spare capacity included, then
// empties it. The compiler may not leave the overwriting out.
void wipe(std::string& text);
// Overwrites `size` bytes from `data`, likewise never left out.
void wipe(void* data, std::size_t size);

// Asks the kernel to keep the pages holding [data, data + size) in RAM, out
// of swap. Gives false when it refuses (for instance beyond RLIMIT_MEMLOCK);
// the caller goes on without.
bool keepInMemory(const void* data, std::size_t size);

}  // namespace platform
