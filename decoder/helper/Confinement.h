// What the decoding helper shuts itself off from before it reads a picture.
// Everything here holds for the rest of the process's life, in all of its
// threads; nothing can be undone.
#pragma once

namespace helper {

// Waits until the saver has made the helper's user and group its own in the
// user namespace the helper was started in (the saver closes the helper's
// standard input then), so that files are read as the user's from the
// start. At once when standard input is /dev/null.
void waitForStart();

// The first process of a PID namespace is spared every signal it has no
// handler for, but SIGKILL and SIGSTOP from outside: a crash signal sent to
// it, its CPU limit's SIGXCPU, its own abort(). As that first process the
// helper ends on each of them as a program does; elsewhere this does
// nothing.
void endOnSignals();

// Limits the process: no core files, no file grown beyond 0 bytes, few
// descriptors (those open now and a few more), and, except under
// AddressSanitizer, a bounded address space.
void limitResources();

// Lets the process use `seconds` more CPU time (of all its threads) from
// now; beyond that the kernel kills it (SIGXCPU).
void limitCpuFrom(int seconds);

// No new privileges, ever (PR_SET_NO_NEW_PRIVS), and a seccomp filter that
// leaves the process reading the descriptors it holds, talking on `socket`,
// writing to standard error, managing its memory and threads, and little
// else: opening a file or a socket, or naming another process, answers
// EACCES. False, with the reason on standard error, when the kernel takes
// no filter; the rest holds then.
bool shutOff(int socket);

}  // namespace helper
