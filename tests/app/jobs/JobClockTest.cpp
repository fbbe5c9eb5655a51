// The computer's job clock: a wait ends at its period or, at once, at an
// interruption, and the waiter may begin its next wait from inside the
// resumption (as the job loop does).
#include "app/jobs/JobClock.h"

#include "Coro.h"

#include <gtest/gtest.h>

#include <memory>

using OstrelApp::SystemJobClock;
using TestSupport::waitUntil;

namespace {

using namespace std::chrono_literals;

QCoro::Task<> waitTimes(SystemJobClock &clock, std::chrono::milliseconds period, int times, int &ended)
{
    for (int i = 0; i < times; ++i) {
        co_await clock.wait(period);
        ++ended;
    }
}

TEST(SystemJobClockTest, AnInterruptionEndsTheWaitBeforeItReturns)
{
    SystemJobClock clock;
    int ended = 0;
    clock.interrupt(); // no wait under way: nothing to end, nothing kept for later
    auto task = waitTimes(clock, 1h, 1, ended);
    EXPECT_TRUE(clock.isWaiting());
    EXPECT_EQ(ended, 0);
    clock.interrupt();
    EXPECT_EQ(ended, 1) << "resumed inside interrupt(), without the event loop";
    EXPECT_FALSE(clock.isWaiting());
    EXPECT_TRUE(task.isReady());
}

TEST(SystemJobClockTest, WaitsEndAtTheirPeriodAndTheNextMayBeginInsideTheResumption)
{
    SystemJobClock clock;
    int ended = 0;
    auto task = waitTimes(clock, 1ms, 3, ended);
    EXPECT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_FALSE(clock.isWaiting());

    // The same from interruptions: each begins the next wait before interrupt() returns.
    ended = 0;
    auto again = waitTimes(clock, 1h, 3, ended);
    for (int i = 1; i <= 3; ++i) {
        clock.interrupt();
        EXPECT_EQ(ended, i);
        EXPECT_EQ(clock.isWaiting(), i < 3);
    }
}

} // namespace
