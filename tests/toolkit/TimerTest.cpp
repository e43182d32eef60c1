#include <gtest/gtest.h>

#include <vector>

#include "ErrorNumber.h"
#include "ManualClock.h"
#include "platform/Error.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override { toolkit::setScheduler(&clock); }
    void TearDown() override { toolkit::setScheduler(nullptr); }

    void record(toolkit::Timer& t) {
        t.onTimer = [this] { ticks.push_back(clock.now()); };
    }

    toolkit::ManualClock clock;
    std::vector<std::uint64_t> ticks;
};

TEST_F(TimerTest, FiresEveryIntervalWhileEnabled) {
    toolkit::Timer t(true, 1000);
    record(t);
    clock.advance(3500);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 2000, 3000}));
    t.setEnabled(false);
    clock.advance(5000);
    EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(TimerTest, EnablingAnEnabledTimerKeepsItsCountdown) {
    toolkit::Timer t(true, 1000);
    record(t);
    clock.advance(600);
    t.setEnabled(true);
    clock.advance(400);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000}));
}

TEST_F(TimerTest, SettingTheIntervalRestartsTheCountdown) {
    toolkit::Timer t(true, 1000);
    record(t);
    clock.advance(600);
    t.setInterval(1000);
    clock.advance(900);
    EXPECT_TRUE(ticks.empty());
    clock.advance(100);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1600}));
}

TEST_F(TimerTest, ZeroNeverFiresAndTheLimitIs65535) {
    toolkit::Timer t(true, 0);
    record(t);
    clock.advance(1'000'000);
    EXPECT_TRUE(ticks.empty());
    EXPECT_NO_THROW(t.setInterval(65535));
    EXPECT_EQ(fixtures::errorNumber([&] { t.setInterval(65536); }),
              platform::err::InvalidPropertyValue);
    EXPECT_EQ(t.Interval(), 65535u);
}

TEST_F(TimerTest, ATickThatStopsAnotherTimerStopsIt) {
    toolkit::Timer a(true, 1000), b(true, 1000);
    int bTicks = 0;
    a.onTimer = [&] { b.setEnabled(false); };
    b.onTimer = [&] { ++bTicks; };
    clock.advance(5000);
    EXPECT_EQ(bTicks, 0);
}

}  // namespace
