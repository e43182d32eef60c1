// What the PAM modules start lives no longer than kova-auth: it is the
// subreaper of all of it, so even what has left its parent, its process
// group or its session stays its descendant, and it ends it all before it
// ends itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace login {

// Makes this process the one its orphaned descendants are handed to
// (PR_SET_CHILD_SUBREAPER). False when the kernel refuses.
bool becomeSubreaper();

// The processes whose parent is this process, as /proc tells them; zombies
// included.
std::vector<pid_t> children();

// Kills every descendant with SIGKILL and reaps it, round after round as
// their own children come to this process, until none is left or
// `patience` has passed. True when none is left.
bool endDescendants(std::chrono::milliseconds patience);

}  // namespace login
