// One read of a /proc file, without stdio: the watchers look every
// millisecond.
#pragma once

#include <string>

namespace bench {

// The whole of the file at `path`; empty when it cannot be read.
std::string readProcFile(const std::string& path);

}  // namespace bench
