#include "core/tunnel/ProcessTable.h"
#include "core/tunnel/TunnelManager.h"

#include "Coro.h"
#include "TunnelTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

using namespace Ostrel;
using namespace TunnelTest;
using TestSupport::runCoro;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

class TunnelRestartStormTest : public TunnelFixture
{
protected:
    bool exitReactionSeen() const
    {
        for (const TunnelState &state : states) {
            if (state.text().startsWith(u"cloudflared 結束"))
                return true;
        }
        return false;
    }
};

// A child that ignores SIGTERM is killed at the end of the grace period and the next
// one is launched at once, so the killed child's exit report comes in only after
// the restart has moved on. It belongs to a child that is no longer owned: it must
// neither clear the new child and the PID file nor schedule a launch of its own.
TEST_F(TunnelRestartStormTest, LateExitReportOfAnEarlierChildIsIgnored)
{
    standIn.plan({QStringLiteral("ignoreterm host=first"), QStringLiteral("url host=second")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(waitUntil([&] { return m.state() == TunnelState::running(quickTunnel(QStringLiteral("first"))); }));
    const qint64 first = standIn.pid(1);

    EXPECT_TRUE(runCoro(m.restart(QStringLiteral("使用者手動重啟"))));
    const auto second = quickTunnel(QStringLiteral("second"));
    EXPECT_TRUE(waitUntil([&] { return m.state() == TunnelState::running(second); }));
    EXPECT_TRUE(waitUntil([&] { return !isAlive(first); }));
    waitUntil([] { return false; }, 300); // well past any relaunch delay (20 ms here)

    EXPECT_EQ(standIn.launches(), 2);
    const qint64 current = standIn.pid(2);
    EXPECT_EQ(m.childProcessId(), current);
    EXPECT_EQ(pidFileText(), QString::number(current));
    EXPECT_EQ(liveStandIns(localPort), QList<qint64>{current});
    EXPECT_EQ(m.state(), TunnelState::running(second));
    EXPECT_FALSE(exitReactionSeen()) << "the earlier child's exit scheduled a launch";
}

// Sees no processes at all: the supervisor's own bookkeeping then has to keep the
// count of children right, without the stale-process sweep mopping up after it.
class BlindProcessTable final : public ProcessTable
{
public:
    QList<qint32> listenersOnPort(qint64) const override { return {}; }
    QList<qint32> withCommandLine(const QString &) const override { return {}; }
    QString processName(qint32) const override { return {}; }
};

class RestartStormTest : public TunnelRestartStormTest, public ::testing::WithParamInterface<bool>
{
};

// Restarts in overlapping bursts, with the current child killed now and then so
// that exit reports arrive in the middle of them. Whatever the interleaving, one
// child is left: the one the supervisor owns and the PID file names.
TEST_P(RestartStormTest, ThousandQuickRestartsLeaveOneChild)
{
    TunnelOptions options = fastOptions();
    if (!GetParam())
        options.processes = std::make_shared<BlindProcessTable>();
    options.timings.stopChecks = 5;
    options.timings.stopCheckInterval = 2ms;
    options.timings.stalePause = 1ms;
    options.timings.hostnameWait = 3000ms;
    options.timings.hostnameLookInterval = 5ms;
    options.timings.dnsWait = 300ms;
    options.timings.dnsQueryInterval = 5ms;
    options.timings.backoffScale = 0.001;
    constexpr int restarts = 1000;
    // Every other child ignores SIGTERM: it is killed at the end of the grace period
    // and its exit report comes in after the next child has been launched.
    QStringList plan;
    for (int i = 0; i < 2 * restarts; ++i)
        plan.append(i % 2 ? QStringLiteral("url") : QStringLiteral("ignoreterm"));
    standIn.plan(plan);
    TunnelManager &m = makeManager(standInPath(), options);
    EXPECT_TRUE(runCoro(m.start()));

    std::vector<QCoro::Task<>> burst;
    int flushes = 0;
    std::size_t burstSize = 1;
    for (int i = 0; i < restarts; ++i) {
        burst.push_back(m.restart(QStringLiteral("測試")));
        if (i % 37 == 5 && m.childProcessId() > 0)
            ::kill(pid_t(m.childProcessId()), SIGKILL);
        if (burst.size() >= burstSize || i == restarts - 1) {
            for (auto &task : burst)
                EXPECT_TRUE(runCoro(std::move(task), 30000));
            burst.clear();
            burstSize = 1 + std::size_t(++flushes * 5 % 8); // 1 to 8 overlapping restarts
        }
    }

    EXPECT_TRUE(waitUntil([&] { return m.state().isRunning() && liveStandIns(localPort).size() == 1; }, 20000));
    const qint64 current = m.childProcessId();
    EXPECT_GT(current, 0);
    EXPECT_EQ(liveStandIns(localPort), QList<qint64>{current});
    EXPECT_EQ(pidFileText(), QString::number(current));
    EXPECT_GE(standIn.launches(), 2);
    EXPECT_TRUE(runCoro(m.stop()));
    EXPECT_TRUE(waitUntil([&] { return liveStandIns(localPort).isEmpty(); }));
    EXPECT_FALSE(pidFileExists());
}

INSTANTIATE_TEST_SUITE_P(Sweep, RestartStormTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WithSweep" : "WithoutSweep"; });

} // namespace
