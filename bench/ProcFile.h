// One read of a /proc file, without stdio: the watchers look every
// millisecond.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// The whole of the file at `path`; empty when it cannot be read.
std::string readProcFile(const std::string& path);

// The files the descriptors of `pid` hold (its /proc/PID/fd), as stat sees
// them, each whose link's target `wanted` takes: "/memfd:NAME (deleted)", a
// file's path.
std::vector<struct stat> filesHeldBy(pid_t pid, bool (*wanted)(const char* target));

}  // namespace bench
