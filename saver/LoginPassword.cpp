/*
 * Checks a typed password in a helper program while the form keeps running. check() starts the
 * helper and a 50 ms timer; each tick polls it until there is an answer or the limit has passed,
 * then stops the timer, updates the line and calls the callback. The members check_ and answered_
 * belong to the one attempt under way. The text and the prompt's rectangle are both kept, so that
 * a change of either lays the line out again.
 */
#include "saver/LoginPassword.h"

#include <unistd.h>

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "LoginCheck.h"
#include "RunningProgram.h"

namespace saver {

LoginPassword::LoginPassword(QWidget* form, std::chrono::milliseconds limit)
    : limit_(limit), line_(new QLabel(form)) {
    tmrPoll_.onTimer = [this] { tmrPoll_Timer(); };
    // A window of its own, as every control on a form the X server draws.
    line_->setAttribute(Qt::WA_NativeWindow);
    line_->setAutoFillBackground(true);
    line_->setMargin(2);
    line_->hide();
}

// Defaulted here, where LoginCheck is a complete type, as the unique_ptr needs to delete it. The
// label is left to its parent form.
LoginPassword::~LoginPassword() = default;

std::string LoginPassword::helperPath() { return platform::programDirectory() + "/kova-auth"; }

bool LoginPassword::helperAvailable() {
    const std::string path = helperPath();
    std::error_code error;
    // Directories usually carry the execute bit too, so access() alone would accept one. The
    // error_code overload keeps the test from throwing.
    return access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path, error);
}

void LoginPassword::check(const std::string& typed, std::function<void(bool)> answered) {
    // A second call during a check is dropped together with its callback, so the first caller
    // still gets its answer.
    if (check_) return;
    answered_ = std::move(answered);
    started_ = std::chrono::steady_clock::now();
    check_ = std::make_unique<platform::LoginCheck>(helperPath(), typed);
    tell("Checking the password\u2026");
    tmrPoll_.setEnabled(true);
}

void LoginPassword::tmrPoll_Timer() {
    if (!check_) return;
    auto answer = check_->poll();
    // The poll comes first, so an answer that is there by the time the limit passes still counts.
    if (!answer && std::chrono::steady_clock::now() - started_ >= limit_) {
        answer = check_->abandon();
    }
    if (!answer) return;
    tmrPoll_.setEnabled(false);
    // Reset before the callback runs, so that checking() is already false there and the callback
    // may start another check.
    check_.reset();
    if (answer->accepted) {
        tell("");
    } else {
        tell(answer->reason);
        std::fprintf(stderr, "kova: %s\n", answer->reason.c_str());
    }
    // Last: an accepted password ends the program in here.
    const auto answered = std::move(answered_);
    // A moved-from std::function has no specified value, so it is emptied by hand, and before the
    // call, lest a callback set by a new check() be wiped.
    answered_ = {};
    if (answered) answered(answer->accepted);
}

void LoginPassword::tell(const std::string& text) {
    text_ = text;
    line_->setVisible(!text.empty());
    place(prompt_);
}

void LoginPassword::place(const QRect& prompt) {
    prompt_ = prompt;
    if (text_.empty()) return;
    // One line, cut short with an ellipsis where the form is too narrow.
    const QString full = QString::fromStdString(text_);
    const QFontMetrics metrics(line_->font());
    const int margins = 2 * line_->margin() + 2;
    // With prompt.right() 299, a text 100 pixels wide and a margin of 2, the margins are 6 and the
    // width is min(300, 106) = 106. The line then starts at 300 - 106 = 194 and ends at the
    // prompt's last pixel, 299.
    const int width =
        std::min(std::max(1, prompt.right() + 1), metrics.horizontalAdvance(full) + margins);
    line_->setText(metrics.elidedText(full, Qt::ElideRight, width - margins));
    const int height = line_->sizeHint().height();
    line_->setGeometry(prompt.right() + 1 - width, std::max(0, prompt.top() - height - 4), width,
                       height);
    line_->raise();
}

std::string LoginPassword::line() const { return text_; }

}  // namespace saver
