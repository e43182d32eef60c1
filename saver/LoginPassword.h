// The login password at the saver's prompt: what is typed is checked by
// kova-auth beside the saver, through PAM, one attempt at a time and without
// holding up the form; a line right above the prompt tells what PAM's
// modules say meanwhile ("Place your finger") and why the lock holds.
#pragma once

#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Timer.h"

class QLabel;
class QWidget;
namespace platform {
class LoginCheck;
}

namespace saver {

class LoginPassword {
  public:
    // How long one check may take before the saver gives up on it and the
    // prompt takes the next attempt. PAM's delay after a wrong password is
    // seconds; kova-auth gives up on a module that waits longer itself, a
    // little sooner, and ends what it started.
    static constexpr std::chrono::milliseconds DefaultLimit{15'000};

    // The line is a child of `form`, hidden until there is something to tell.
    explicit LoginPassword(QWidget* form, std::chrono::milliseconds limit = DefaultLimit);
    ~LoginPassword();
    LoginPassword(const LoginPassword&) = delete;
    LoginPassword& operator=(const LoginPassword&) = delete;

    // The helper, beside the saver.
    static std::string helperPath();
    // Whether the helper is there to be run.
    static bool helperAvailable();

    // Starts checking `typed`, keeping no copy, unless a check runs: then it
    // does nothing. `answered` comes later, from a tick of the form's
    // timers, with whether the password was accepted; meanwhile the line
    // shows each message of PAM's as it comes, and before a refusal it says
    // why; each also goes to standard error.
    void check(const std::string& typed, std::function<void(bool accepted)> answered);
    bool checking() const { return check_ != nullptr; }
    // Shows `text` on the line until a check says more.
    void say(const std::string& text) { tell(text); }

    // Keeps the line right above `prompt` (pixels of the form), ending where
    // the prompt ends.
    void place(const QRect& prompt);
    // What the line says, whole; empty while it is hidden.
    std::string line() const;

  private:
    void tmrPoll_Timer();
    void tell(const std::string& text);

    toolkit::Timer tmrPoll_{false, 50};
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<platform::LoginCheck> check_;
    std::function<void(bool)> answered_;
    QLabel* line_;
    std::string text_;
    // The last message of the check under way, as standard error has it.
    std::string told_;
    QRect prompt_;
};

}  // namespace saver
