#include "toolkit/Scheduler.h"

#include <QObject>
#include <QTimer>
#include <limits>
#include <map>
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

}  // namespace toolkit
