#include "toolkit/Scheduler.h"

#include <QObject>
#include <QTimer>
#include <limits>
#include <utility>

namespace toolkit {
namespace {

class QtScheduler : public Scheduler {
  public:
    Id start(std::uint32_t intervalMs, std::function<void()> fire) override {
        auto* timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        // QTimer takes an int; longer intervals are not asked for.
        timer->setInterval(
            static_cast<int>(std::min<std::uint32_t>(intervalMs, std::numeric_limits<int>::max())));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(fire));
        const Id id = next_++;
        timers_[id] = timer;
        timer->start();
        return id;
    }
    void stop(Id id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        // A timer may be stopped from inside its own tick.
        it->second->deleteLater();
        timers_.erase(it);
    }

  private:
    Id next_ = 1;
    std::map<Id, QTimer*> timers_;
};

Scheduler* installed = nullptr;
}  // namespace

Scheduler& scheduler() {
    static QtScheduler qt;
    return installed ? *installed : qt;
}

void setScheduler(Scheduler* s) { installed = s; }

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

Scheduler::Id ManualClock::start(std::uint32_t intervalMs, std::function<void()> fire) {
    const Id id = next_++;
    timers_[id] = Entry{intervalMs, now_ + intervalMs,
                        std::make_shared<std::function<void()>>(std::move(fire))};
    return id;
}

void ManualClock::stop(Id id) { timers_.erase(id); }

void ManualClock::advance(std::uint64_t ms) {
    const std::uint64_t target = now_ + ms;
    for (;;) {
        auto earliest = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= target &&
                (earliest == timers_.end() || it->second.due < earliest->second.due)) {
                earliest = it;
            }
        }
        if (earliest == timers_.end()) break;
        now_ = earliest->second.due;
        earliest->second.due += earliest->second.interval;
        // The tick may stop or restart this very timer, so hold its callback.
        auto fire = earliest->second.fire;
        (*fire)();
    }
    now_ = target;
}

}  // namespace toolkit
