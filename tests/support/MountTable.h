// A mount table of the test's own for the drive list, in place of the
// machine's, so the drives a test meets are the ones it names.
#pragma once

#include <string>

namespace fixtures {

// The drive list reads `table` (text as /proc/self/mounts has it) from now
// on.
void setMountTable(const std::string& table);
// The drive list reads the machine's mount table again.
void useRealMountTable();

}  // namespace fixtures
