// Looking for text in another process's memory, as root can: every readable
// mapping in /proc/PID/maps, its pages that are in RAM or swap, read through
// /proc/PID/mem. A process that is not dumpable (the locked saver) is open
// to root only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Bytes to look for; where `mask` holds 0, any byte matches.
struct Pattern {
    std::string bytes;
    std::string mask;
};

// `text` (ASCII) byte for byte, as UTF-8 holds it, and as UTF-16 and UTF-32
// (little-endian) hold it.
Pattern utf8(std::string_view text);
Pattern utf16(std::string_view text);
Pattern utf32(std::string_view text);
// The characters of `text` as UTF-16 units, one at the start of each
// `stride` bytes, whatever lies between: an array of records of one
// character each (a line edit's undo history keeps one a character).
Pattern spread(std::string_view text, std::size_t stride);

// How often each of `patterns` occurs in the memory of `pid`, one count for
// each pattern. Mappings far larger than any heap (a sanitizer's shadow
// memory, reserved address space) are left out, as are pages never touched.
// Throws std::runtime_error when the memory cannot be read at all: not root,
// or the process gone.
std::vector<std::size_t> countInMemory(pid_t pid, const std::vector<Pattern>& patterns);

}  // namespace e2e
