// Processes as /proc tells them: what a test reads back of a process tree.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fixtures {

// The whole of /proc/PID/`name` (cmdline, environ...); empty when it cannot
// be read.
std::string procFile(pid_t pid, const std::string& name);
// The process's parent, -1 when it is gone.
pid_t parentOf(pid_t pid);
// Whether /proc still has the process: running, or a zombie not yet reaped.
bool present(pid_t pid);
// The processes below `pid`, children first.
std::vector<pid_t> descendantsOf(pid_t pid);

}  // namespace fixtures
