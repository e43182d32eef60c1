// What signals do to a screen lock.
#pragma once

#include <spawn.h>

namespace platform {

// SIGTERM ends the program as its default says, even when the program was
// started with it ignored: idle watchers and XScreenSaver end their lockers
// with it.
void endOnTerminate();

// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2 and SIGPIPE are ignored from now
// on: a locked screen ends with its password, not with a signal any process
// of the user can send. So are SIGIO and SIGURG, which a descriptor sends
// its owner, as the peer of a socket may make it. SIGTERM and SIGKILL still
// end it.
void ignoreInterruptions();

// Spawn attributes for a helper the saver starts: every signal at its
// default and none blocked, so that the helper ends on any as a program
// does, whatever the saver ignores; with `flags` (POSIX_SPAWN_SETSID,
// POSIX_SPAWN_SETPGROUP with a group of 0: its own) besides.
class HelperSpawnAttributes {
  public:
    explicit HelperSpawnAttributes(short flags);
    ~HelperSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    HelperSpawnAttributes(const HelperSpawnAttributes&) = delete;
    HelperSpawnAttributes& operator=(const HelperSpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace platform
