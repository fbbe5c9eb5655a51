// A start() whose children never give an address launches again in a loop, not
// by awaiting a new start from inside the old one: after any number of
// launches, the coroutine frames alive at the same point of each launch are as
// many as after the first few. The executable counts the blocks that operator
// new hands out and takes back (coroutine frames come from it; Qt's strings and
// lists come from malloc and are not counted), so it is a test file of its own.
#include "core/tunnel/TunnelManager.h"

#include "Coro.h"
#include "TunnelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> liveBlocks{0};
} // namespace

// Every form of operator new and delete is replaced, not only the plain ones:
// Qt allocates with the nothrow form, and a block taken from the sanitizer's
// allocator and handed back to free() here is a mismatch it stops on.
namespace {
void *countedAllocation(std::size_t size) noexcept
{
    void *block = std::malloc(size ? size : 1);
    if (block)
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void countedRelease(void *block) noexcept
{
    if (!block)
        return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
} // namespace

void *operator new(std::size_t size)
{
    if (void *block = countedAllocation(size))
        return block;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return countedAllocation(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return countedAllocation(size);
}

void operator delete(void *block) noexcept
{
    countedRelease(block);
}

void operator delete[](void *block) noexcept
{
    countedRelease(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    countedRelease(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    countedRelease(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept
{
    countedRelease(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    countedRelease(block);
}

using namespace Ostrel;
using namespace TunnelTest;
using TestSupport::runCoro;
using namespace std::chrono_literals;

namespace {

class TunnelRestartLoopTest : public TunnelFixture
{
};

TEST_F(TunnelRestartLoopTest, ManyLaunchesWithoutAnAddressNestNoAwait)
{
    TunnelOptions options = fastOptions();
    options.timings.stopChecks = 5;
    options.timings.stopCheckInterval = 2ms;
    options.timings.stalePause = 1ms;
    options.timings.hostnameWait = 40ms;
    options.timings.hostnameLookInterval = 5ms;
    options.timings.metricsTimeout = 20ms;
    options.timings.backoffScale = 0.001;
    constexpr int silentLaunches = 60;
    QStringList plan;
    for (int i = 0; i < silentLaunches; ++i)
        plan.append(QStringLiteral("silent"));
    plan.append(QStringLiteral("url host=last"));
    standIn.plan(plan);
    TunnelManager &m = makeManager(standInPath(), options);

    // The live blocks each time a launch begins, at the same point of every one.
    QList<long long> atLaunch;
    QObject sampler;
    m.states(&sampler, [&](const TunnelState &state) {
        if (state.kind() == TunnelState::Kind::Starting)
            atLaunch.append(liveBlocks.load());
        // What the fixture keeps of each state is not what is measured.
        states.clear();
    });
    EXPECT_TRUE(runCoro(m.start(), 120000)) << "one start() call, however many launches";
    EXPECT_EQ(standIn.launches(), silentLaunches + 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m.state().isRunning(); }, 10000));
    ASSERT_EQ(atLaunch.size(), silentLaunches + 1);

    // A restart awaited inside the start it belongs to keeps at least the frames
    // of both alive per launch: fifty launches would add a hundred blocks.
    const long long early = atLaunch[10];
    const long long late = atLaunch[silentLaunches];
    EXPECT_LT(late - early, 20) << "blocks at launch 10: " << early << ", at launch " << silentLaunches << ": " << late;
    EXPECT_TRUE(runCoro(m.stop()));
}

} // namespace
