// A time limit of a test's own for work that might never end (a walk of
// folders through a loop of links): past it, the test program says what
// did not end and ends, failed, at once, rather than waiting for CTest's
// time-out. The limit is far above what the work takes on a busy machine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace fixtures {

class TimeLimit {
  public:
    TimeLimit(std::chrono::seconds limit, std::string what)
        : watch_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~TimeLimit() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watch_.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Last: it starts once the rest is made.
    std::thread watch_;
};

}  // namespace fixtures
