// One check of the login password, seen from the saver: kova-auth started
// with a socket of its own, handed what was typed, and its answer taken once
// it has ended, the messages of PAM's conversation as they come. PAM and its
// modules run in that process only. Nothing the helper says is trusted
// further than LoginWire.h allows: lines of plain text, each and all of them
// bounded; only its exact Accepted as the last, followed by exit status 0, is
// an accepted password.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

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
    // The messages the helper has passed on since the last call, oldest
    // first, each one line of plain text; those that come with the answer
    // are there once poll() has given it.
    std::vector<std::string> takeMessages();
    // Ends a check that has taken too long: kills the helper and gives the
    // answer that says so.
    Answer abandon();

  private:
    // Reads what the helper has written so far, line by line.
    void readLines();
    void takeLine(std::string_view line);
    Answer ended(int status);

    std::string helperName_;
    // What has come of the current line; the lines so far, all in all.
    std::string pending_;
    std::size_t read_ = 0;
    std::vector<std::string> messages_;
    std::size_t messageCount_ = 0;
    // The answer, once its line has come.
    std::optional<Answer> answer_;
    // The helper said what it never says: nothing more is read, and it has
    // given no answer.
    bool garbled_ = false;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string startFailure_;
};

}  // namespace platform
