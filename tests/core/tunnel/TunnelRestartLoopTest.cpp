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
#include <optional>

#include <QProcess>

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
    // Time enough for a stand-in to end on its terminate signal even on a busy
    // machine: one killed at the end of the checks stays an object until its
    // exit is reaped.
    options.timings.stopChecks = 50;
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

    // The live blocks each time a launch begins, at the same point of every one,
    // beside the children of earlier launches whose objects are still alive: a
    // child killed at the end of the stop's checks goes only once its exit has
    // been reaped, and on a busy machine a few such objects (a dozen blocks
    // each) may still wait at any one launch.
    struct Sample
    {
        long long blocks = 0;
        qsizetype children = 0;
    };
    QList<Sample> atLaunch;
    // Only the launches of the one start() call: on a slow machine the last
    // child may still miss a check after it gave its address and be restarted.
    bool sampling = true;
    QObject sampler;
    m.states(&sampler, [&](const TunnelState &state) {
        if (sampling && state.kind() == TunnelState::Kind::Starting)
            atLaunch.append({liveBlocks.load(), m.findChildren<QProcess *>().size()});
        // What the fixture keeps of each state is not what is measured.
        states.clear();
    });
    EXPECT_TRUE(runCoro(m.start(), 120000)) << "one start() call, however many launches";
    sampling = false;
    EXPECT_EQ(standIn.launches(), silentLaunches + 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m.state().isRunning(); }, 10000));
    // A launch whose child was killed before it took its number (a busy machine
    // can keep a new process from running for longer than the address wait) is
    // one more launch than the stand-in counted.
    ASSERT_GE(atLaunch.size(), silentLaunches + 1);
    const qsizetype last = atLaunch.size() - 1;

    // A restart awaited inside the start it belongs to keeps at least the frames
    // of both alive per launch: forty launches would add eighty blocks. Compared
    // are the fewest blocks among the early launches and among the late ones at
    // the same count of children still alive, so that waiting child objects are
    // not taken for frames.
    const auto fewest = [&](qsizetype from, qsizetype to, qsizetype children) {
        std::optional<long long> least;
        for (qsizetype i = from; i <= to; ++i) {
            if (atLaunch[i].children == children && (!least || atLaunch[i].blocks < *least))
                least = atLaunch[i].blocks;
        }
        return least;
    };
    std::optional<long long> early;
    std::optional<long long> late;
    qsizetype children = 0;
    for (; children <= last && !(early && late); ++children) {
        early = fewest(5, 20, children);
        late = fewest(last - 15, last, children);
    }
    ASSERT_TRUE(early && late) << "no count of waiting children is common to the early and the late launches";
    EXPECT_LT(*late - *early, 20) << "fewest blocks at launches 5-20: " << *early << ", at launches "
                                  << last - 15 << "-" << last << ": " << *late
                                  << ", with " << children - 1 << " earlier children alive";
    EXPECT_TRUE(runCoro(m.stop()));
}

} // namespace
