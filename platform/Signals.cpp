/*
 * Both functions change signal state for the whole process, replacing any earlier action for the
 * signals they name.
 */
#include "platform/Signals.h"

#include <csignal>
#include <initializer_list>

namespace platform {

void endOnTerminate() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    // The default action alone is not enough: a signal mask is inherited through exec, and a
    // blocked SIGTERM would only stay pending.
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

}  // namespace platform
