// The picture decoder the saver installs: every picture is decoded by a
// helper program in a confined process of its own, so no file, however
// made, can crash or stall the process that holds the lock. What the helper
// cannot do within its limits, or does not finish within the time limit, is
// not a picture; a fresh helper takes the next file.
//
// Two helpers may take turns, once: the light one (kova-decoder, JPEG, PNG
// and WebP in little memory) runs first; the first file it answers is of
// another format ends it, and the full one (kova-decoder-all, every format)
// takes that file and every file after it, for as long as this decoder
// lives. The two never run at once.
//
// Lives on the thread of the Qt event loop (a QCoreApplication must exist
// once pictures are asked for); its replies and deadlines come through that
// loop, and waiting for a picture runs it.
#pragma once

#include <sys/types.h>

#include <QSize>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/PictureDecoder.h"

class QObject;
class QSocketNotifier;
class QTimer;
namespace platform {
class DecoderProcess;
}

namespace toolkit {

class HelperDecoder : public PictureDecoder {
  public:
    // How long a helper may take to start and shut itself off.
    static constexpr std::chrono::milliseconds StartLimit{20000};
    // How long one file may take when the environment says nothing.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{5000};
    // KOVA_DECODE_TIME_LIMIT_MS, when it holds a whole number from 1 to
    // 600000 (tests lower it to see a slow file given up); else the default.
    static std::chrono::milliseconds timeLimitFromEnvironment();
    // The pause before a helper is started again after `deaths` helpers in
    // a row died, were killed or did not start: none after the first, then
    // from a quarter of a second doubling to half a minute.
    static std::chrono::milliseconds restartDelay(int deaths);

    // `program` is the helper's path, the one helper for every file.
    explicit HelperDecoder(std::string program,
                           std::chrono::milliseconds timeLimit = timeLimitFromEnvironment());
    // `light` is started first (kova-decoder beside kova); `full`
    // (kova-decoder-all) from the first file `light` leaves to it on.
    HelperDecoder(std::string light, std::string full,
                  std::chrono::milliseconds timeLimit = timeLimitFromEnvironment());
    ~HelperDecoder() override;
    HelperDecoder(const HelperDecoder&) = delete;
    HelperDecoder& operator=(const HelperDecoder&) = delete;

    // Starts a helper now, so one is ready when the first picture comes.
    // May be called before the QCoreApplication is made, and then again
    // once it is: files asked for before it (start()) are sent at once, but
    // answered and timed only from then on.
    void warmUp();

    // Waits (running the event loop) for start()'s result.
    std::optional<DecodedPicture> decode(int fd,
                                         const std::vector<platform::FitScreen>& boxes) override;
    // Queues the file for the helper. Files are decoded one after another,
    // in the order started; each may take the time limit from when the
    // helper gets it. A decode that is dropped before its turn is never
    // sent.
    std::unique_ptr<PendingPicture> start(int fd,
                                          const std::vector<platform::FitScreen>& boxes) override;

    // Takes in what the helper has answered already and calls those told
    // of it (whenReady) now, from here, not at the event loop's next turns:
    // the start, which read its first picture ahead while Qt set itself
    // up, paints it before the lock's and Qt's first events are handled.
    void deliverReady();

    // The running helper's process id; 0 when none runs.
    pid_t helperPid() const;
    // Whether a helper runs and has said it is ready (shut off, reading
    // requests).
    bool helperReady() const;
    // How many helpers in a row have died since one last answered.
    int deaths() const { return deaths_; }

  private:
    struct Job;
    class Pending;

    // Sends the next file when the helper is free, starting a helper when
    // none runs and none is being waited for.
    void pump();
    void launch();
    // Times the file sent: the helper is given up when it takes too long.
    void startDeadline();
    void watch();
    void unwatch();
    void onReadable();
    void onDeadline();
    // The light helper left the file sent to the full one: the light one
    // ends, and the full one takes the file and all after it.
    void switchToFull();
    // The helper ended, or is given up: it is killed, the file it had is no
    // picture, and the next helper waits for the restart delay.
    void helperLost();
    void finish(const std::shared_ptr<Job>& job, std::optional<DecodedPicture> picture,
                bool judged);
    // A file waited for while no helper can come yet is given up at once
    // (unjudged), so no wait outlasts a decode's time limit.
    void giveUpWaitedFor();
    void waitFor(const std::shared_ptr<Job>& job);
    // Posts the call of one that asked to be told when the job is done.
    void callReady(const std::shared_ptr<Job>& job);
    void drop(const std::shared_ptr<Job>& job);
    bool restartPending() const;

    // The helper started from now on, and the one to switch to (none once
    // switched, or when there is one helper only).
    std::string program_;
    std::string full_;
    std::chrono::milliseconds timeLimit_;
    std::unique_ptr<platform::DecoderProcess> process_;
    std::unique_ptr<QSocketNotifier> readable_;
    // The helper's standard error, passed on within its share of each
    // picture; off once that is spent, until the next request.
    std::unique_ptr<QSocketNotifier> errors_;
    std::unique_ptr<QTimer> deadline_;
    std::unique_ptr<QTimer> restart_;
    // What the calls of those waiting for a decode are posted to: they
    // come from the event loop, and none once this decoder is gone.
    std::unique_ptr<QObject> context_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> sent_;
    // While deliverReady() takes answers in: the jobs done, whose callers
    // it calls itself.
    std::vector<std::shared_ptr<Job>>* delivering_ = nullptr;
    std::uint64_t nextId_ = 1;
    int deaths_ = 0;
    bool toldMissing_ = false;
    std::chrono::steady_clock::time_point restartAt_{};
};

}  // namespace toolkit
