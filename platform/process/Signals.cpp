/*
 * Sets the process's own signal dispositions and builds spawn attributes that keep those
 * dispositions and the signal mask from reaching helper programs.
 */
#include "Signals.h"

#include <csignal>
#include <initializer_list>

namespace platform {

void endOnTerminate() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    // Resetting the action is not enough: a blocked mask is also inherited across exec, and would
    // leave SIGTERM pending.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
}

void ignoreInterruptions() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGIO, SIGURG}) {
        sigaction(signal, &action, nullptr);
    }
}

HelperSpawnAttributes::HelperSpawnAttributes(short flags) {
    posix_spawnattr_init(&attributes_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // Group 0 means the child's own pid, and counts only when `flags` holds POSIX_SPAWN_SETPGROUP.
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_,
                             static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

}  // namespace platform
