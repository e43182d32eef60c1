// What signals do to a screen lock.
#pragma once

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

}  // namespace platform
