#include "toolkit/HelperDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "DecoderProcess.h"
#include "DecoderWire.h"

namespace toolkit {

struct HelperDecoder::Job {
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { closeFile(); }
    void closeFile() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    std::uint64_t id = 0;
    // The caller's file, a descriptor of its own until it is sent.
    int fd = -1;
    // The distinct boxes sent, and for each box asked for which of them.
    std::vector<platform::FitScreen> distinct;
    std::vector<std::size_t> pick;
    bool done = false;
    std::chrono::steady_clock::time_point doneAt{};
    bool judged = true;
    // Its caller no longer wants it.
    bool dropped = false;
    std::optional<DecodedPicture> picture;
    // The loop that waits for it, while one does.
    QEventLoop* waiting = nullptr;
    // Called from the event loop once it is done, for a caller that does
    // not wait.
    std::function<void()> ready;
};

class HelperDecoder::Pending : public PendingPicture {
  public:
    Pending(HelperDecoder* owner, std::shared_ptr<Job> job) : owner_(owner), job_(std::move(job)) {}
    ~Pending() override {
        job_->ready = nullptr;
        if (!job_->done) owner_->drop(job_);
    }
    bool ready() const override { return job_->done; }
    void whenReady(std::function<void()> done) override {
        job_->ready = std::move(done);
        if (job_->done) owner_->callReady(job_);
    }
    std::optional<DecodedPicture> wait() override {
        if (!job_->done) owner_->waitFor(job_);
        return std::move(job_->picture);
    }
    bool judged() const override { return job_->judged; }
    std::optional<std::chrono::steady_clock::time_point> readyAt() const override {
        if (!job_->done) return std::nullopt;
        return job_->doneAt;
    }

  private:
    HelperDecoder* owner_;
    std::shared_ptr<Job> job_;
};

std::chrono::milliseconds HelperDecoder::timeLimitFromEnvironment() {
    const char* text = std::getenv("KOVA_DECODE_TIME_LIMIT_MS");
    if (text == nullptr || *text == '\0') return DefaultTimeLimit;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 1 || ms > 600000) return DefaultTimeLimit;
    return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds HelperDecoder::restartDelay(int deaths) {
    using std::chrono::milliseconds;
    if (deaths <= 1) return milliseconds(0);
    const milliseconds delay = milliseconds(250) * (1 << std::min(deaths - 2, 7));
    return std::min(delay, milliseconds(30000));
}

HelperDecoder::HelperDecoder(std::string program, std::chrono::milliseconds timeLimit)
    : program_(std::move(program)), timeLimit_(timeLimit), context_(std::make_unique<QObject>()) {}

HelperDecoder::HelperDecoder(std::string light, std::string full,
                             std::chrono::milliseconds timeLimit)
    : program_(std::move(light)),
      full_(std::move(full)),
      timeLimit_(timeLimit),
      context_(std::make_unique<QObject>()) {}

HelperDecoder::~HelperDecoder() {
    // Whatever is still asked for is answered now, so no pending decode
    // calls back into a decoder that is gone.
    auto jobs = std::move(queue_);
    if (sent_) jobs.push_back(std::exchange(sent_, nullptr));
    for (const auto& job : jobs) finish(job, std::nullopt, false);
    unwatch();
    process_.reset();
}

void HelperDecoder::warmUp() { pump(); }

pid_t HelperDecoder::helperPid() const { return process_ ? process_->pid() : 0; }

bool HelperDecoder::helperReady() const { return process_ && process_->greeted(); }

bool HelperDecoder::restartPending() const { return std::chrono::steady_clock::now() < restartAt_; }

std::optional<DecodedPicture> HelperDecoder::decode(int fd,
                                                    const std::vector<platform::FitScreen>& boxes) {
    return start(fd, boxes)->wait();
}

std::unique_ptr<PendingPicture> HelperDecoder::start(
    int fd, const std::vector<platform::FitScreen>& boxes) {
    auto job = std::make_shared<Job>();
    job->id = nextId_++;
    // Monitors of one size share one image.
    for (const platform::FitScreen& box : boxes) {
        const platform::FitScreen key = box.fits() ? box : platform::FitScreen{};
        auto found = std::find(job->distinct.begin(), job->distinct.end(), key);
        if (found == job->distinct.end()) found = job->distinct.insert(job->distinct.end(), key);
        job->pick.push_back(static_cast<std::size_t>(found - job->distinct.begin()));
    }
    job->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (job->fd < 0 || job->distinct.empty() || job->distinct.size() > platform::wire::MaxBoxes) {
        finish(job, std::nullopt, true);
    } else {
        queue_.push_back(job);
        pump();
    }
    return std::make_unique<Pending>(this, job);
}

void HelperDecoder::pump() {
    platform::DecoderProcess::reapEnded();
    if (!process_) {
        if (restartPending()) {
            giveUpWaitedFor();
            if (QCoreApplication::instance() != nullptr) {
                if (!restart_) {
                    restart_ = std::make_unique<QTimer>();
                    restart_->setSingleShot(true);
                    restart_->callOnTimeout([this] { pump(); });
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    restartAt_ - std::chrono::steady_clock::now());
                restart_->start(std::max(left, std::chrono::milliseconds(1)));
            }
            return;
        }
        launch();
        if (!process_) {
            helperLost();
            return;
        }
    }
    watch();
    // A file sent before the event loop was there is timed from now.
    if (sent_ && !(deadline_ && deadline_->isActive())) startDeadline();
    if (sent_ || queue_.empty()) return;
    std::shared_ptr<Job> job = queue_.front();
    queue_.pop_front();
    if (!process_->send(job->id, job->fd, job->distinct)) {
        // Not the file's fault: the next helper takes it.
        queue_.push_front(job);
        helperLost();
        return;
    }
    // The file stays open here until it is answered: a helper that ends
    // before it is ready hands it on to the next.
    sent_ = job;
    // A fresh share of the helper's standard error.
    if (errors_) errors_->setEnabled(true);
    startDeadline();
}

void HelperDecoder::startDeadline() {
    // Before the QCoreApplication is made, a file may be sent (the first
    // picture, while Qt starts), but not timed.
    if (QCoreApplication::instance() == nullptr || !process_) return;
    if (!deadline_) {
        deadline_ = std::make_unique<QTimer>();
        deadline_->setSingleShot(true);
        deadline_->callOnTimeout([this] { onDeadline(); });
    }
    // A helper still starting has its own, longer limit (a first start may
    // build the font caches); the file's time counts once it is ready.
    deadline_->start(process_->greeted() ? timeLimit_ : StartLimit);
}

void HelperDecoder::launch() {
    // CPU time is counted over all the helper's threads, so a decode on
    // several cores runs up more of it than of the time it is given; the
    // time limit is what ends a slow decode, this only one the saver can no
    // longer end.
    const auto seconds = (timeLimit_.count() + 999) / 1000;
    process_ = platform::DecoderProcess::start(
        program_, {"--cpu-seconds=" + std::to_string(2 * seconds + 1)});
    unwatch();
    if (!process_ && !toldMissing_) {
        // Once: it is tried again with the restart delay, to no other end.
        std::fprintf(stderr, "kova: cannot start %s; no picture can be shown\n", program_.c_str());
        toldMissing_ = true;
    }
}

void HelperDecoder::unwatch() {
    // Possibly from inside the notifiers' own signals: they go once the
    // event loop has them back.
    for (std::unique_ptr<QSocketNotifier>* notifier : {&readable_, &errors_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        notifier->release()->deleteLater();
    }
}

void HelperDecoder::watch() {
    if (readable_ || !process_ || QCoreApplication::instance() == nullptr) return;
    readable_ = std::make_unique<QSocketNotifier>(process_->socket(), QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, readable_.get(),
                     [this] { onReadable(); });
    errors_ = std::make_unique<QSocketNotifier>(process_->errors(), QSocketNotifier::Read);
    QObject::connect(errors_.get(), &QSocketNotifier::activated, errors_.get(),
                     [this, notifier = errors_.get()] {
                         if (process_ && !process_->passOnErrors()) notifier->setEnabled(false);
                     });
}

void HelperDecoder::onReadable() {
    using Outcome = platform::DecoderProcess::Outcome;
    platform::DecoderProcess::Answer answer;
    do {
        if (!process_) return;
        answer = process_->receive();
        if (answer.outcome == Outcome::Ready && sent_) startDeadline();
    } while (answer.outcome == Outcome::Ready);
    if (answer.outcome == Outcome::Waiting) return;
    if (answer.outcome == Outcome::Gone || !sent_) {
        helperLost();
        return;
    }
    deaths_ = 0;
    if (deadline_) deadline_->stop();
    if (answer.outcome == Outcome::NotDecodedHere && !full_.empty()) {
        switchToFull();
        return;
    }
    std::shared_ptr<Job> job = std::exchange(sent_, nullptr);
    std::optional<DecodedPicture> picture;
    if (answer.outcome == Outcome::Picture) {
        picture = DecodedPicture{answer.fullSize, {}, answer.taken};
        for (const std::size_t which : job->pick) picture->images.push_back(answer.images[which]);
    }
    finish(job, std::move(picture), true);
    pump();
}

void HelperDecoder::switchToFull() {
    // The file goes first to the full helper, with its time limit counted
    // afresh once that one is ready; those read ahead stay queued behind it.
    std::shared_ptr<Job> job = std::exchange(sent_, nullptr);
    if (job->dropped) {
        finish(job, std::nullopt, false);
    } else {
        queue_.push_front(job);
    }
    unwatch();
    process_.reset();
    program_ = std::exchange(full_, std::string());
    toldMissing_ = false;
    pump();
}

void HelperDecoder::onDeadline() {
    // Too long on one file: whatever it is doing, it is stopped, and the
    // file is no picture.
    if (sent_) helperLost();
}

void HelperDecoder::helperLost() {
    // Only a helper that was reading the file can have ended on it; one
    // that never got so far leaves the file to the next.
    const bool onTheFile = process_ && process_->greeted();
    unwatch();
    process_.reset();
    if (deadline_) deadline_->stop();
    ++deaths_;
    restartAt_ = std::chrono::steady_clock::now() + restartDelay(deaths_);
    if (std::shared_ptr<Job> job = std::exchange(sent_, nullptr)) {
        if (onTheFile) {
            finish(job, std::nullopt, true);
        } else {
            queue_.push_front(job);
        }
    }
    pump();
}

void HelperDecoder::finish(const std::shared_ptr<Job>& job, std::optional<DecodedPicture> picture,
                           bool judged) {
    job->closeFile();
    job->done = true;
    job->doneAt = std::chrono::steady_clock::now();
    job->judged = judged || picture.has_value();
    job->picture = std::move(picture);
    if (job->waiting != nullptr) job->waiting->quit();
    callReady(job);
}

void HelperDecoder::deliverReady() {
    std::vector<std::shared_ptr<Job>> done;
    delivering_ = &done;
    onReadable();
    delivering_ = nullptr;
    for (const std::shared_ptr<Job>& job : done) {
        if (std::function<void()> ready = std::exchange(job->ready, nullptr)) ready();
    }
}

void HelperDecoder::callReady(const std::shared_ptr<Job>& job) {
    if (!job->ready) return;
    if (delivering_ != nullptr) {
        delivering_->push_back(job);
        return;
    }
    // Later, from the event loop: the caller may ask for more from inside.
    QTimer::singleShot(0, context_.get(), [job] {
        if (std::function<void()> ready = std::exchange(job->ready, nullptr)) ready();
    });
}

void HelperDecoder::giveUpWaitedFor() {
    if (process_ || !restartPending()) return;
    std::vector<std::shared_ptr<Job>> given;
    std::erase_if(queue_, [&](const std::shared_ptr<Job>& job) {
        if (job->waiting == nullptr) return false;
        given.push_back(job);
        return true;
    });
    for (const auto& job : given) finish(job, std::nullopt, false);
}

void HelperDecoder::waitFor(const std::shared_ptr<Job>& job) {
    QEventLoop loop;
    job->waiting = &loop;
    pump();
    giveUpWaitedFor();
    if (!job->done) loop.exec();
    job->waiting = nullptr;
    // A loop that ended without the answer: the program is on its way out.
    if (!job->done) {
        drop(job);
        finish(job, std::nullopt, false);
    }
}

void HelperDecoder::drop(const std::shared_ptr<Job>& job) {
    // One already with the helper is let finish, and its answer dropped.
    job->dropped = true;
    std::erase(queue_, job);
}

}  // namespace toolkit
