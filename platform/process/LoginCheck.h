// One check of the login password, seen from the saver: kova-auth started
// with a socket of its own, handed what was typed, and its answer taken once
// it has ended. PAM and its modules run in that process only. Nothing the
// helper says is trusted further than LoginWire.h allows: only its
// exact Accepted, followed by exit status 0, is an accepted password.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

class LoginCheck {
  public:
    struct Answer {
        bool accepted = false;
        // When not accepted: one line that says why.
        std::string reason;
    };

    // Starts `helper` with its socket as descriptor 3, standard input and
    // output on /dev/null, standard error this process's, every signal at its
    // default, in a process group of its own, with this process's
    // environment; and hands it `typed`, keeping no copy. Never blocks. A
    // helper that cannot be started gives its answer at the first poll().
    LoginCheck(const std::string& helper, const std::string& typed);
    // Kills the helper's process group unless the helper has ended; it is
    // reaped later, never waited for.
    ~LoginCheck();
    LoginCheck(const LoginCheck&) = delete;
    LoginCheck& operator=(const LoginCheck&) = delete;

    // The answer once the helper has ended; nullopt while it runs. Never
    // blocks.
    std::optional<Answer> poll();
    // Ends a check that has taken too long: kills the helper and gives the
    // answer that says so.
    Answer abandon();

  private:
    Answer ended(int status);

    std::string helperName_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string startFailure_;
};

}  // namespace platform
