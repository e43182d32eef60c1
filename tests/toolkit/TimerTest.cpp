/*
 * Runs timers against a clock that moves only when a test advances it, so tick times are exact and
 * no test waits. The fixture installs that clock as the toolkit's scheduler before each test body
 * and takes it out afterwards. The interval cases are a table: each row's steps are played on a
 * new timer, and the times its callback recorded are compared with the row's list. The other tests
 * cover the largest interval and one timer stopping another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Error.h"
#include "ErrorNumber.h"
#include "ManualClock.h"
#include "toolkit/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override { toolkit::setScheduler(&clock); }
    // Runs before the fixture's members are destroyed, so the scheduler pointer never outlives the
    // clock.
    void TearDown() override { toolkit::setScheduler(nullptr); }

    toolkit::ManualClock clock;
};

// What is done to a timer, and when it fires.
struct Step {
    enum Kind { Advance, Enable, Disable, SetInterval } kind;
    // Milliseconds to advance, or the new interval; Enable and Disable ignore it.
    std::uint32_t ms = 0;
};
struct Countdown {
    const char* what;
    std::uint32_t interval;
    std::vector<Step> steps;
    // Counted from the start of the case.
    std::vector<std::uint64_t> ticks;  // the clock's times at each tick
};

TEST_F(TimerTest, FiresEveryIntervalOfItsCountdownWhileEnabled) {
    const Countdown cases[] = {
        {"every interval while enabled, not after",
         1000,
         {{Step::Advance, 3500}, {Step::Disable}, {Step::Advance, 5000}},
         {1000, 2000, 3000}},
        {"enabling an enabled timer keeps its countdown",
         1000,
         {{Step::Advance, 600}, {Step::Enable}, {Step::Advance, 400}},
         {1000}},
        {"enabling it again after disabling starts a new countdown",
         1000,
         {{Step::Advance, 600}, {Step::Disable}, {Step::Enable}, {Step::Advance, 1000}},
         {1600}},
        {"setting the interval restarts the countdown",
         1000,
         {{Step::Advance, 600}, {Step::SetInterval, 1000}, {Step::Advance, 1000}},
         {1600}},
        {"a new interval counts from then",
         1000,
         {{Step::Advance, 600}, {Step::SetInterval, 300}, {Step::Advance, 700}},
         {900, 1200}},
        {"0 never fires", 0, {{Step::Advance, 1'000'000}}, {}},
        {"the interval set to 0 stops it",
         1000,
         {{Step::Advance, 1000}, {Step::SetInterval, 0}, {Step::Advance, 5000}},
         {1000}},
    };
    for (const Countdown& c : cases) {
        SCOPED_TRACE(c.what);
        toolkit::Timer t(true, c.interval);
        // The rows share one clock that is never set back, so times are taken relative to this.
        const std::uint64_t start = clock.now();
        std::vector<std::uint64_t> ticks;
        // Reads the clock during the tick: one advance of 3500 must give 1000, 2000 and 3000, not
        // 3500 three times.
        t.onTimer = [&] { ticks.push_back(clock.now() - start); };
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Advance:
                    clock.advance(step.ms);
                    break;
                case Step::Enable:
                    t.setEnabled(true);
                    break;
                case Step::Disable:
                    t.setEnabled(false);
                    break;
                case Step::SetInterval:
                    t.setInterval(step.ms);
                    break;
            }
        }
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST_F(TimerTest, TheLimitIs65535) {
    toolkit::Timer t(true, 0);
    EXPECT_NO_THROW(t.setInterval(65535));
    EXPECT_EQ(fixtures::errorNumber([&] { t.setInterval(65536); }),
              platform::err::InvalidPropertyValue);
    EXPECT_EQ(t.Interval(), 65535u) << "the interval as it was";
}

TEST_F(TimerTest, ATickThatStopsAnotherTimerStopsIt) {
    toolkit::Timer a(true, 1000), b(true, 1000);
    int bTicks = 0;
    // Both fall due at 1000, so b's tick must be dropped even though its time has come.
    a.onTimer = [&] { b.setEnabled(false); };
    b.onTimer = [&] { ++bTicks; };
    clock.advance(5000);
    EXPECT_EQ(bTicks, 0);
}

}  // namespace
