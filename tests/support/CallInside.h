// What code running inside another process could do: makes that process
// make a system call of its own, and reads back what the kernel answered.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// Whether this machine's processes can be made to call this way (x86-64).
#if defined(__x86_64__)
inline constexpr bool CanCallInside = true;
#else
inline constexpr bool CanCallInside = false;
#endif

// An argument of callInside() that stands for the address of its `text`.
inline constexpr unsigned long long TextArgument = ~0ULL;

// Makes the process `pid`, blocked in a system call (or about to make one
// again), make system call `call` with `args`, as code running inside it
// could, and gives back what the kernel answered (a negative errno for a
// failure). `text` is put on its stack first. The process goes on as before
// afterwards. Nullopt when it cannot be traced, or not on this machine.
std::optional<long> callInside(pid_t pid, long call, std::vector<unsigned long long> args,
                               const std::string& text = {});

}  // namespace fixtures
