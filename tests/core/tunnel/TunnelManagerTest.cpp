#include "core/tunnel/TunnelManager.h"

#include "core/foundation/AppPaths.h"

#include "Coro.h"
#include "TunnelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

using namespace Ostrel;
using namespace TunnelTest;
using TestSupport::runCoro;
using TestSupport::waitUntil;
using Answer = DohStandIn::Answer;
using namespace std::chrono_literals;

namespace {

// Two log categories: the supervisor's own messages go under the first, lines passed on from the
// child's output under the second.
const QString kTunnel = QStringLiteral("tunnel");
const QString kTool = QStringLiteral("cloudflared");
// The 60 in this text is fixed. Tests that shorten the address wait, to 1000 ms for instance,
// still expect it.
const QString kNoAddress = QStringLiteral("60 秒內未取得 Quick Tunnel 網址");

// The seconds are the delay before scaling: with a scale of 0.1 the real wait is 200 ms, but the
// message still says 2.
QString exitMessage(int code, int seconds)
{
    return QStringLiteral("cloudflared 結束（代碼 %1），%2 秒後重試").arg(code).arg(seconds);
}

QString rateLimitMessage(int minutes)
{
    return QStringLiteral("Cloudflare 暫時限制建立新 Tunnel（429），%1 分鐘後重試").arg(minutes);
}

// Spins the event loop for a while (lets late reports arrive); not an assertion.
void settle(int ms)
{
    // The condition is never met, so the loop runs for the full time and the result is of no
    // interest.
    waitUntil([] { return false; }, ms);
}

class TunnelManagerTest : public TunnelFixture
{
protected:
    // Looks at the current state, not at the history. A state that is soon replaced can be missed
    // here and is better looked up in the recorded list.
    bool reaches(const TunnelState &state, int timeoutMs = 10000)
    {
        return waitUntil([&] { return manager->state() == state; }, timeoutMs);
    }
    // Launches count from 1. The check on the identifier matters because kill() with 0 would
    // signal the test's own process group.
    void signalLaunch(int launch, int signal)
    {
        const qint64 pid = standIn.pid(launch);
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), signal);
    }
};

TEST_F(TunnelManagerTest, AddressAtOnceRunsWithTheLaunchLineEnvironmentAndPidFile)
{
    // These must be set before the child starts. The third name contains TUNNEL_ but does not
    // begin with it, so it tells a prefix test from a search anywhere in the name.
    qputenv("TUNNEL_TOKEN", "secret");
    qputenv("TUNNEL_ORIGIN_CERT", "/tmp/cert.pem");
    qputenv("VORSK_TUNNEL_KEPT", "kept");
    standIn.plan({QStringLiteral("url host=alpha")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    const auto url = quickTunnel(QStringLiteral("alpha"));
    // start() returns once the address wait is over, which may be before the name resolves, so the
    // running state needs a wait of its own.
    EXPECT_TRUE(reaches(TunnelState::running(url)));
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(), TunnelState::running(url)}));
    EXPECT_EQ(m.state().publicURL(), url);

    EXPECT_EQ(standIn.launches(), 1);
    const qint64 pid = standIn.pid(1);
    EXPECT_EQ(m.childProcessId(), pid);
    EXPECT_EQ(pidFileText(), QString::number(pid));
    EXPECT_EQ(standIn.args(1), (QStringList{QStringLiteral("tunnel"), QStringLiteral("--no-autoupdate"),
                                            QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:%1").arg(localPort),
                                            QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metricsPort)}));

    // The child's environment: ours, without TUNNEL_*, with HOME at the tool home.
    QSet<QString> expected;
    // Read while the three variables are still set; after their removal the kept one would be
    // missing from the expected set. Sets are compared because the order of an environment carries
    // no meaning.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &name : own.keys()) {
        if (!name.startsWith(u"TUNNEL_") && name != u"HOME")
            expected.insert(name + u'=' + own.value(name));
    }
    expected.insert(QStringLiteral("HOME=") + AppPaths::cloudflaredHomeDirectory());
    const QStringList env = standIn.env(1);
    EXPECT_EQ(QSet<QString>(env.begin(), env.end()), expected);
    EXPECT_TRUE(env.contains(QStringLiteral("VORSK_TUNNEL_KEPT=kept")));
    EXPECT_TRUE(QDir(AppPaths::cloudflaredHomeDirectory()).exists());
    qunsetenv("TUNNEL_TOKEN");
    qunsetenv("TUNNEL_ORIGIN_CERT");
    qunsetenv("VORSK_TUNNEL_KEPT");

    const QStringList tunnelInfo = logged(kTunnel, LogLevel::Info);
    EXPECT_TRUE(tunnelInfo.contains(QStringLiteral("cloudflared 已啟動 pid ") + QString::number(pid)));
    EXPECT_EQ(loggedContaining(QStringLiteral("Quick Tunnel 網址：")),
              QStringList{QStringLiteral("Quick Tunnel 網址：https://alpha.trycloudflare.com，等待 DNS 生效…")});
    EXPECT_TRUE(tunnelInfo.contains(QStringLiteral("DNS 已生效，Tunnel 運作中：alpha.trycloudflare.com")));
    const QStringList toolInfo = logged(kTool, LogLevel::Info);
    // The size is asserted first since the next line indexes the list. Of the child's output, one
    // line is expected in the log at this level.
    ASSERT_EQ(toolInfo.size(), 1);
    EXPECT_TRUE(toolInfo[0].startsWith(QStringLiteral("Registered tunnel connection"))) << toolInfo[0].toStdString();
    // Two positive answers in a row are needed before a name counts as resolved, so fewer than two
    // queries would mean the wait was skipped.
    EXPECT_GE(doh->queriesFor(QStringLiteral("alpha.trycloudflare.com")), 2);
    EXPECT_EQ(m.restartAttempt(), 0);

    // State, PID file and child identifier must be settled when stop() returns, so they are
    // checked without waiting. The end of the process itself is given some time to become visible.
    EXPECT_TRUE(runCoro(m.stop()));
    EXPECT_EQ(states.last(), TunnelState::stopped());
    EXPECT_FALSE(pidFileExists());
    EXPECT_EQ(m.childProcessId(), 0);
    EXPECT_TRUE(waitUntil([&] { return !isAlive(pid); }));
    EXPECT_EQ(standIn.terms(1), 1);
    EXPECT_TRUE(logged(kTunnel, LogLevel::Info).contains(QStringLiteral("cloudflared 已停止")));
}

TEST_F(TunnelManagerTest, AddressOnlyThroughTheMetricsEndpoint)
{
    // In this scenario the address is available from the metrics endpoint alone, so reaching the
    // running state shows that the endpoint is asked as well as the output read.
    standIn.plan({QStringLiteral("metrics host=beta")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("beta")))));
    EXPECT_EQ(loggedContaining(QStringLiteral("Quick Tunnel 網址：")).size(), 1);
    EXPECT_EQ(standIn.launches(), 1);
}

TEST_F(TunnelManagerTest, AddressThatComesLate)
{
    // The metrics endpoint answers an empty host name until the address exists.
    standIn.plan({QStringLiteral("late delay=300 host=delta")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("delta")))));
    // The empty host names answered in the meantime must leave no trace: no failure and no running
    // state without a proper address.
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(),
                                          TunnelState::running(quickTunnel(QStringLiteral("delta")))}));
    EXPECT_EQ(standIn.launches(), 1);
}

TEST_F(TunnelManagerTest, SilentChildIsRestartedWhenNoAddressComes)
{
    // The first launch gives no address at all and the second one does, so a single start() has to
    // cover the failure, the restart and the new launch.
    standIn.plan({QStringLiteral("silent"), QStringLiteral("url host=gamma")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start())) << "returns once the second launch's wait has ended";
    const auto url = quickTunnel(QStringLiteral("gamma"));
    EXPECT_TRUE(reaches(TunnelState::running(url)));
    // A missing address takes the full restart path, with a stopped state before the restarting
    // one, because the child is still alive and has to be ended first. After an exit of the child
    // there is no such stopped state.
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(), TunnelState::failed(kNoAddress),
                                          TunnelState::stopped(), TunnelState::restarting(QStringLiteral("未取得網址")),
                                          TunnelState::starting(), TunnelState::running(url)}));
    // Nothing follows the colon because the silent child wrote no output to quote.
    EXPECT_EQ(logged(kTunnel, LogLevel::Error), QStringList{QStringLiteral("未取得網址，最後輸出：")});
    EXPECT_TRUE(logged(kTunnel, LogLevel::Warning).contains(QStringLiteral("重新啟動 cloudflared：未取得網址")));
    EXPECT_EQ(standIn.launches(), 2);
    EXPECT_TRUE(waitUntil([&] { return !isAlive(standIn.pid(1)); }));
    // The file must name the second child; the clean-up of the first must not remove or overwrite
    // it.
    EXPECT_EQ(pidFileText(), QString::number(standIn.pid(2)));
}

TEST_F(TunnelManagerTest, RateLimitBacksOffInMinutesUntilRunning)
{
    TunnelOptions options = fastOptions();
    options.timings.backoffScale = 0.0002; // 300 s → 60 ms, 1800 s → 360 ms
    standIn.plan({QStringLiteral("ratelimit"), QStringLiteral("ratelimit"), QStringLiteral("ratelimit"),
                  QStringLiteral("ratelimit"), QStringLiteral("url host=epsilon")});
    TunnelManager &m = makeManager(standInPath(), options);
    // The task is kept in a variable but not awaited, so the test can follow the states through
    // all five launches.
    auto running = m.start();
    const auto url = quickTunnel(QStringLiteral("epsilon"));
    EXPECT_TRUE(reaches(TunnelState::running(url), 20000));
    // The delay doubles from 5 to 10 to 20 minutes. The next step would be 40 and is held at 30.
    const QList<TunnelState> expected{
        TunnelState::stopped(),           TunnelState::starting(), TunnelState::failed(rateLimitMessage(5)),
        TunnelState::starting(),          TunnelState::failed(rateLimitMessage(10)),
        TunnelState::starting(),          TunnelState::failed(rateLimitMessage(20)),
        TunnelState::starting(),          TunnelState::failed(rateLimitMessage(30)),
        TunnelState::starting(),          TunnelState::running(url)};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(logged(kTunnel, LogLevel::Error), (QStringList{rateLimitMessage(5), rateLimitMessage(10),
                                                             rateLimitMessage(20), rateLimitMessage(30)}));
    EXPECT_EQ(m.rateLimitAttempt(), 0) << "reaching running resets the counters";
    EXPECT_EQ(m.restartAttempt(), 0);
}

TEST_F(TunnelManagerTest, PortConflictRetriesAfterThreeSeconds)
{
    QTcpServer blocker;
    // Holding the metrics port makes the first child fail when it binds, which is a different case
    // from an ordinary exit.
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, quint16(metricsPort)));
    const QString message = QStringLiteral("port %1 被佔用，清理後重試").arg(metricsPort);
    standIn.plan({QStringLiteral("url host=zeta")});
    TunnelManager &m = makeManager();
    // Stays at -1 if the conflict is never reported, which sets that case apart from a count of 0.
    qint64 attemptsAtConflict = -1;
    QObject watcher;
    // The count has to be read inside the callback, since reaching the running state sets it back
    // to 0. Closing the blocker there as well makes the conflict happen once.
    m.states(&watcher, [&](const TunnelState &state) {
        if (state == TunnelState::restarting(message)) {
            attemptsAtConflict = m.restartAttempt();
            blocker.close(); // the next launch finds the port free
        }
    });
    auto running = m.start();
    const auto url = quickTunnel(QStringLiteral("zeta"));
    EXPECT_TRUE(reaches(TunnelState::running(url)));
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(), TunnelState::restarting(message),
                                          TunnelState::starting(), TunnelState::running(url)}));
    EXPECT_EQ(attemptsAtConflict, 1) << "a port conflict counts towards the restart attempts";
    EXPECT_EQ(logged(kTunnel, LogLevel::Warning), QStringList{message});
    EXPECT_TRUE(logged(kTool, LogLevel::Warning).first().contains(QStringLiteral("bind: address already in use")));
    // The first launch counts although it failed: the process did start and found the port taken.
    EXPECT_EQ(standIn.launches(), 2);
}

TEST_F(TunnelManagerTest, ExitBackoffGrowsAndStartsOverAfterRunning)
{
    // Two crashes lead up to a launch that runs and is then told to exit, so the plan covers both
    // the growth of the delay and its reset.
    standIn.plan({QStringLiteral("crash code=7"), QStringLiteral("crash code=9"), QStringLiteral("url host=eta code=3"),
                  QStringLiteral("url host=theta")});
    TunnelManager &m = makeManager();
    auto running = m.start();
    const auto eta = quickTunnel(QStringLiteral("eta"));
    EXPECT_TRUE(reaches(TunnelState::running(eta)));
    signalLaunch(3, SIGUSR1); // exits with code 3
    const auto theta = quickTunnel(QStringLiteral("theta"));
    EXPECT_TRUE(reaches(TunnelState::running(theta)));
    // The delays go 2 s, then 4 s for the second exit in a row. Running in between resets the
    // count, so the exit with code 3 starts again at 2 s instead of reaching 8 s.
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(),
                                          TunnelState::restarting(exitMessage(7, 2)), TunnelState::starting(),
                                          TunnelState::restarting(exitMessage(9, 4)), TunnelState::starting(),
                                          TunnelState::running(eta), TunnelState::restarting(exitMessage(3, 2)),
                                          TunnelState::starting(), TunnelState::running(theta)}));
    const QStringList warnings = logged(kTunnel, LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 3);
    // The last output lines of the child that exited, joined by " | ".
    const QRegularExpression first(QStringLiteral(
        R"(^cloudflared 結束（代碼 7），2 秒後重試；最後輸出：\S+ INF Requesting new quick Tunnel on trycloudflare\.com\.\.\. \| \S+ ERR stand-in crash 7$)"));
    // The pattern is anchored at both ends, so exactly these two output lines may be quoted. The
    // time stamps vary and are matched as any run of characters without blanks.
    EXPECT_TRUE(first.match(warnings[0]).hasMatch()) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith(exitMessage(9, 4) + QStringLiteral("；最後輸出：")));
    EXPECT_TRUE(warnings[2].contains(QStringLiteral(" ERR stand-in asked to exit")));
}

TEST_F(TunnelManagerTest, ChildKilledBySignalIsRestarted)
{
    standIn.plan({QStringLiteral("url host=tau"), QStringLiteral("url host=upsilon")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("tau")))));
    signalLaunch(1, SIGKILL);
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("upsilon")))));
    // A child ended by a signal has no exit code of its own; the signal number, 9 here, takes its
    // place in the message. The recorded list is searched because this state has already passed.
    EXPECT_TRUE(sawState(TunnelState::restarting(exitMessage(SIGKILL, 2))));
    EXPECT_EQ(pidFileText(), QString::number(standIn.pid(2)));
}

TEST_F(TunnelManagerTest, ChildThatIgnoresSigtermIsKilled)
{
    standIn.plan({QStringLiteral("ignoreterm host=iota")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("iota")))));
    const qint64 pid = standIn.pid(1);
    EXPECT_TRUE(runCoro(m.stop()));
    // At least one, because the count of polite requests is not the point: the process has to be
    // gone although it ignores them.
    EXPECT_GE(standIn.terms(1), 1);
    EXPECT_TRUE(waitUntil([&] { return !isAlive(pid); }));
    EXPECT_EQ(m.state(), TunnelState::stopped());
    EXPECT_FALSE(pidFileExists());
    // Gives the exit report of the killed child time to arrive. Without this pause the launch
    // count would be checked before a wrong restart could happen.
    settle(100);
    EXPECT_EQ(standIn.launches(), 1) << "the killed child's exit report starts nothing";
}

TEST_F(TunnelManagerTest, AddressChangesMidRun)
{
    standIn.plan({QStringLiteral("change host=kappa host2=lambda")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    const auto kappa = quickTunnel(QStringLiteral("kappa"));
    const auto lambda = quickTunnel(QStringLiteral("lambda"));
    EXPECT_TRUE(reaches(TunnelState::running(kappa)));
    signalLaunch(1, SIGUSR2);
    EXPECT_TRUE(reaches(TunnelState::running(lambda)));
    // Running follows running directly. A new address from the same child is no restart, so
    // neither a starting nor a restarting state may come between them.
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(), TunnelState::running(kappa),
                                          TunnelState::running(lambda)}));
    EXPECT_EQ(loggedContaining(QStringLiteral("Quick Tunnel 網址：")).size(), 2);
}

TEST_F(TunnelManagerTest, RepeatedAddressIsAnnouncedOnce)
{
    standIn.plan({QStringLiteral("change host=mu host2=mu repeat=2")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    const auto mu = quickTunnel(QStringLiteral("mu"));
    EXPECT_TRUE(reaches(TunnelState::running(mu)));
    signalLaunch(1, SIGUSR2);
    // Waits until the fourth line with this address has been read. Checked earlier, the single
    // announcement would prove nothing, because the repeats might still be on their way.
    EXPECT_TRUE(waitUntil([&] { return m.outputTail().filter(QStringLiteral("https://mu.")).size() == 4; }));
    EXPECT_EQ(loggedContaining(QStringLiteral("Quick Tunnel 網址：")).size(), 1);
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::starting(), TunnelState::running(mu)}));
}

TEST_F(TunnelManagerTest, NoisyAndMalformedOutput)
{
    TunnelOptions options = fastOptions();
    // A small limit, so that the over-long line of this scenario is cut at a length that is easy
    // to compare.
    options.maxLineBytes = 4096;
    standIn.plan({QStringLiteral("noisy host=nu")});
    TunnelManager &m = makeManager(standInPath(), options);
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("nu")))));
    const QStringList tail = m.outputTail();
    // The kept output follows line feeds alone: bytes that are not UTF-8 are left out, a carriage
    // return stays part of its line, a line that arrives in two pieces is joined, and a rest
    // without a line feed is not taken as a line.
    EXPECT_TRUE(tail.filter(QStringLiteral("not UTF-8")).isEmpty());
    EXPECT_TRUE(tail.contains(QString(4096, u'x'))) << "a long line is kept up to the cap";
    EXPECT_FALSE(tail.filter(QStringLiteral("carriage return ends this line\r")).isEmpty());
    EXPECT_TRUE(tail.contains(QStringLiteral("half a line on standard output finished later")));
    EXPECT_TRUE(tail.filter(QStringLiteral("bytes after the last line feed")).isEmpty());

    // An exact match, so the logged text has neither a time stamp nor a level in front of the
    // message.
    EXPECT_TRUE(logged(kTool, LogLevel::Info).contains(QStringLiteral("Retrying connection in up to 1s connIndex=0")));
    const QStringList warnings = logged(kTool, LogLevel::Warning);
    EXPECT_TRUE(warnings.contains(QStringLiteral("carriage return ends this line\r")));
    EXPECT_TRUE(warnings.contains(QStringLiteral("no time stamp: dial failed")));
    // Being kept in the tail does not mean being logged: the long line of x is in the tail above
    // but must not show up here.
    EXPECT_TRUE(loggedContaining(QStringLiteral("plain debug chatter")).isEmpty());
    EXPECT_TRUE(loggedContaining(QStringLiteral("xxxxxxxx")).isEmpty());
}

TEST_F(TunnelManagerTest, OutputTailKeepsTheNewestFifty)
{
    standIn.plan({QStringLiteral("count n=60")});
    TunnelManager &m = makeManager();
    // Not awaited yet: this scenario gives no address, so the start is still waiting while the
    // output is examined. It is awaited after stop() has ended that wait.
    auto starting = m.start();
    // The empty check comes first because last() must not be called on an empty list.
    EXPECT_TRUE(waitUntil([&] { return !m.outputTail().isEmpty() && m.outputTail().last() == u"line 60"; }));
    EXPECT_EQ(m.outputTail().size(), 50);
    EXPECT_EQ(m.outputTail().first(), QStringLiteral("line 11"));
    EXPECT_TRUE(runCoro(m.stop()));
    EXPECT_TRUE(runCoro(std::move(starting))) << "the address wait ends with the child";
}

TEST_F(TunnelManagerTest, StartTwiceLaunchesOneChild)
{
    standIn.plan({QStringLiteral("url host=xi")});
    TunnelManager &m = makeManager();
    auto first = m.start();
    // The first start is still pending here. The second must not wait along with it or launch a
    // child of its own.
    EXPECT_TRUE(runCoro(m.start())) << "the second call returns at once";
    EXPECT_TRUE(runCoro(std::move(first)));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("xi")))));
    EXPECT_EQ(standIn.launches(), 1);
    EXPECT_EQ(liveStandIns(localPort).size(), 1);
}

TEST_F(TunnelManagerTest, StopWithoutChildStillReportsStopped)
{
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.stop()));
    EXPECT_TRUE(runCoro(m.stop()));
    EXPECT_EQ(states, QList<TunnelState>{TunnelState::stopped()}) << "an equal state is not yielded again";
    // States are reported once when they do not change, but the log line is written on each stop,
    // so two calls leave two entries.
    EXPECT_EQ(logged(kTunnel, LogLevel::Info), (QStringList{QStringLiteral("cloudflared 已停止"), QStringLiteral("cloudflared 已停止")}));
    EXPECT_FALSE(pidFileExists());
}

TEST_F(TunnelManagerTest, NewSubscriberFirstGetsTheCurrentState)
{
    standIn.plan({QStringLiteral("url host=omega")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    const auto url = quickTunnel(QStringLiteral("omega"));
    EXPECT_TRUE(reaches(TunnelState::running(url)));
    // Declared outside the block because it has to outlive the subscriber and be checked after the
    // subscriber is gone.
    QList<TunnelState> late;
    {
        QObject subscriber;
        m.states(&subscriber, [&](const TunnelState &state) { late.append(state); });
        // Checked with no event loop run in between, so the current state must be delivered within
        // the states() call itself.
        EXPECT_EQ(late, QList<TunnelState>{TunnelState::running(url)});
        EXPECT_TRUE(runCoro(m.stop()));
        EXPECT_EQ(late, (QList<TunnelState>{TunnelState::running(url), TunnelState::stopped()}));
    }
    EXPECT_TRUE(runCoro(m.restart(QStringLiteral("使用者手動重啟"))));
    EXPECT_EQ(late.size(), 2) << "the subscription ended with its receiver";
    EXPECT_TRUE(sawState(TunnelState::restarting(QStringLiteral("使用者手動重啟"))));
}

TEST_F(TunnelManagerTest, MissingToolTellsWhereToSetIt)
{
    // This path is a candidate whatever PATH holds, so an installed tool there would be found and
    // the case could not be tested.
    if (QFileInfo(QStringLiteral("/usr/bin/cloudflared")).isExecutable())
        GTEST_SKIP() << "a real cloudflared is installed in /usr/bin";
    // PATH belongs to the whole test process and is put back at the end, so that later tests find
    // it unchanged.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("empty-bin"))));
    TunnelManager &m = makeManager(path(QStringLiteral("nowhere/cloudflared")), fastOptions());
    EXPECT_EQ(m.executableURL(), std::nullopt);
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_EQ(states, (QList<TunnelState>{TunnelState::stopped(), TunnelState::failed(TunnelManager::notFoundMessage())}));
    EXPECT_TRUE(TunnelManager::notFoundMessage().contains(QStringLiteral("設定")));
    EXPECT_EQ(logged(kTunnel, LogLevel::Error), QStringList{QStringLiteral("找不到 cloudflared")});
    EXPECT_TRUE(runCoro(m.restart(QStringLiteral("再試"))));
    // Skips the two states of the first attempt. A restart passes through stopped even with no
    // child, and the failure comes before any starting state because there is nothing to launch.
    EXPECT_EQ(states.mid(2), (QList<TunnelState>{TunnelState::stopped(), TunnelState::restarting(QStringLiteral("再試")),
                                                 TunnelState::failed(TunnelManager::notFoundMessage())}));
    EXPECT_EQ(standIn.launches(), 0);
    qputenv("PATH", savedPath);
}

TEST_F(TunnelManagerTest, LocatesTheToolInOrder)
{
    const auto makeTool = [this](const QString &relative, bool executable) {
        const QString file = path(relative);
        writeFile(file, "#!/bin/sh\n");
        QFile::setPermissions(file, executable ? QFileDevice::ReadOwner | QFileDevice::ExeOwner : QFileDevice::ReadOwner);
        return file;
    };
    const QByteArray savedPath = qgetenv("PATH");
    // The relative entry comes first on purpose: it must not appear among the candidates, while
    // the two absolute ones keep their order.
    qputenv("PATH", QFile::encodeName(QStringLiteral("relative/bin:") + path(QStringLiteral("path-a")) + u':'
                                      + path(QStringLiteral("path-b"))));
    // Created without the right to execute, so it is listed as a candidate but must be passed over
    // when one is chosen.
    const QString override = makeTool(QStringLiteral("override/cloudflared"), false);
    const QString support = AppPaths::supportDirectory() + QStringLiteral("/bin/cloudflared");
    const QString inPath = path(QStringLiteral("path-b/cloudflared"));
    const QString local = QDir::homePath() + QStringLiteral("/.local/bin/cloudflared");

    // The list is put together from paths alone; apart from the override, none of the tools
    // created by this test exist yet.
    EXPECT_EQ(TunnelManager::cloudflaredCandidates(override),
              (QStringList{override, support, path(QStringLiteral("path-a/cloudflared")), inPath, local,
                           QStringLiteral("/usr/bin/cloudflared")}));
    EXPECT_EQ(TunnelManager::cloudflaredCandidates(QString()).first(), support) << "an empty override is skipped";

    // Tools are added from the lowest rank upwards, so each new one has to win over those already
    // there. This first one is found because the fixture's folder is also the home directory.
    makeTool(QStringLiteral(".local/bin/cloudflared"), true);
    EXPECT_EQ(TunnelManager::locateCloudflared(override), local) << "the override is not executable";
    makeTool(QStringLiteral("path-b/cloudflared"), true);
    EXPECT_EQ(TunnelManager::locateCloudflared(override), inPath);
    QDir().mkpath(QFileInfo(support).path());
    QFile::copy(inPath, support);
    QFile::setPermissions(support, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(TunnelManager::locateCloudflared(override), support);
    // Gaining the right to execute is the one thing that changes here, and it puts the override
    // ahead of the rest.
    QFile::setPermissions(override, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(TunnelManager::locateCloudflared(override), override);
    qputenv("PATH", savedPath);
}

TEST_F(TunnelManagerTest, LaunchFailureIsReportedWithoutRetry)
{
    const QString broken = path(QStringLiteral("broken/cloudflared"));
    // The mark of an ELF program followed by zeros: the file counts as executable and is chosen,
    // but the system cannot run it. The literal is split after \x7f because the E would otherwise
    // be read as part of the escape, and the length of 7 covers exactly the bytes given.
    writeFile(broken, QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'));
    QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TunnelManager &m = makeManager(broken, fastOptions());
    EXPECT_TRUE(runCoro(m.start()));
    // Asserted because the next lines index the list.
    ASSERT_EQ(states.size(), 3);
    EXPECT_EQ(states[1], TunnelState::starting());
    EXPECT_EQ(states[2].kind(), TunnelState::Kind::Failed);
    EXPECT_TRUE(states[2].text().startsWith(QStringLiteral("cloudflared 啟動失敗："))) << states[2].text().toStdString();
    const QStringList errors = logged(kTunnel, LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    // State and log must carry the same reason after their different beginnings, so the reason is
    // cut out of the state's text and compared.
    EXPECT_EQ(errors[0], QStringLiteral("啟動失敗：") + states[2].text().mid(QStringLiteral("cloudflared 啟動失敗：").size()));
    EXPECT_EQ(m.childProcessId(), 0);
    EXPECT_FALSE(pidFileExists());
    settle(100);
    EXPECT_EQ(states.size(), 3) << "no child, so nothing retries";
}

TEST_F(TunnelManagerTest, StopDuringTheRestartDelayPreventsTheRelaunch)
{
    TunnelOptions options = fastOptions();
    options.timings.backoffScale = 0.1; // the 2 s delay becomes 200 ms
    standIn.plan({QStringLiteral("crash code=1"), QStringLiteral("url")});
    TunnelManager &m = makeManager(standInPath(), options);
    auto starting = m.start();
    // The message still says 2 s, but 200 ms are left in which stop() has to come before the
    // relaunch.
    EXPECT_TRUE(reaches(TunnelState::restarting(exitMessage(1, 2))));
    EXPECT_TRUE(runCoro(m.stop()));
    // Three times the scaled delay, long enough for a relaunch that was not cancelled to show up.
    settle(600);
    EXPECT_EQ(standIn.launches(), 1);
    EXPECT_EQ(m.state(), TunnelState::stopped());
    EXPECT_EQ(states.last(), TunnelState::stopped());
}

TEST_F(TunnelManagerTest, ExitDuringTheDnsWaitDiscardsItsAddress)
{
    // A script of one answer repeats it, so the first address stays unresolved for the whole test.
    // The second host has no script and gets the default, a positive answer.
    doh->script(QStringLiteral("standin-1.trycloudflare.com"), {Answer::NotYet});
    standIn.plan({QStringLiteral("url"), QStringLiteral("url")});
    TunnelManager &m = makeManager();
    EXPECT_TRUE(runCoro(m.start()));
    // The child may be ended only after a query has been seen; otherwise the exit could fall
    // before the DNS wait and test something else.
    EXPECT_TRUE(waitUntil([&] { return doh->queriesFor(QStringLiteral("standin-1.trycloudflare.com")) > 0; }));
    signalLaunch(1, SIGUSR1);
    const auto second = quickTunnel(QStringLiteral("standin-2"));
    EXPECT_TRUE(reaches(TunnelState::running(second)));
    settle(1800); // past the first address's whole DNS wait
    EXPECT_FALSE(sawState(TunnelState::running(quickTunnel(QStringLiteral("standin-1")))));
    EXPECT_EQ(m.state(), TunnelState::running(second));
    // This text would come from the first address's wait running out, so its absence shows that
    // the wait was dropped with its child.
    EXPECT_TRUE(loggedContaining(QStringLiteral("仍嘗試使用：standin-1")).isEmpty());
    EXPECT_TRUE(sawState(TunnelState::restarting(exitMessage(1, 2))));
}

TEST_F(TunnelManagerTest, NameThatNeverResolvesIsUsedAfterTheWait)
{
    // No query ever gets a positive answer here, so the running state can come only from the wait
    // running out. An unresolved name is no reason to restart.
    doh->setDefault(Answer::NotYet);
    TunnelOptions options = fastOptions();
    options.timings.dnsWait = 400ms;
    standIn.plan({QStringLiteral("url host=omicron")});
    TunnelManager &m = makeManager(standInPath(), options);
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("omicron")))));
    EXPECT_TRUE(logged(kTunnel, LogLevel::Info).contains(QStringLiteral("DNS 等待逾時，仍嘗試使用：omicron.trycloudflare.com")));
}

// Its owner going, the supervisor's waits end with it: nothing of it stays behind
// waiting for an address or for its name to resolve.
TEST_F(TunnelManagerTest, AnAbandonedSupervisorIsLetGoByTheStartThatHoldsIt)
{
    TunnelOptions options = fastOptions();
    // Far longer than the test, so the start is surely still waiting for an address when the
    // supervisor is abandoned.
    options.timings.hostnameWait = 60s;
    standIn.plan({QStringLiteral("silent")});
    // Built here instead of by the fixture, because the test must be able to give up its own
    // reference and see whether another one remains.
    auto held = std::make_shared<TunnelManager>(localPort, metricsPort, standInPath(), *log, options);
    // As the application starts it: not awaited, the task holding the supervisor.
    [](std::shared_ptr<TunnelManager> starting) -> QCoro::Task<> { co_await starting->start(); }(held);
    ASSERT_TRUE(waitUntil([&] { return standIn.pid(1) > 0; }));
    const qint64 child = standIn.pid(1);
    // Watches the object without keeping it alive.
    const std::weak_ptr<TunnelManager> watched = held;
    // The call has to come before the reference is given up. It ends the address wait, which lets
    // the start finish and drop the reference it holds.
    held->abandon();
    held.reset();
    // No event loop runs between the call and this check, so the release may not depend on a later
    // event.
    EXPECT_TRUE(watched.expired()) << "the start still holds the supervisor";
    EXPECT_TRUE(waitUntil([&] { return !isAlive(child); }));
}

TEST_F(TunnelManagerTest, ADestroyedSupervisorAsksForItsNameNoMore)
{
    doh->setDefault(Answer::NotYet);
    TunnelOptions options = fastOptions();
    // Long enough that the questions would go on through the whole test if destroying the manager
    // did not stop them.
    options.timings.dnsWait = 60s;
    standIn.plan({QStringLiteral("url host=sigma")});
    TunnelManager &m = makeManager(standInPath(), options);
    EXPECT_TRUE(runCoro(m.start()));
    const QString host = QStringLiteral("sigma.trycloudflare.com");
    ASSERT_TRUE(waitUntil([&] { return doh->queriesFor(host) > 0; }));
    // The reference m is invalid from here on; what follows uses the server's records and the list
    // of states.
    manager.reset();
    settle(100); // an answer already on its way may still arrive
    const int asked = doh->queriesFor(host);
    settle(300); // some ten query intervals
    EXPECT_EQ(doh->queriesFor(host), asked);
    // A wait cut short must not be taken for one that ran out, which would have reported the
    // unresolved address as running.
    EXPECT_TRUE(std::none_of(states.begin(), states.end(), [](const TunnelState &state) { return state.isRunning(); }));
}

// A metrics endpoint that is too slow or names no host gives no address: the wait
// runs out and the next launch is tried.
class MetricsWithoutAddressTest : public TunnelManagerTest, public ::testing::WithParamInterface<const char *>
{
};

// The parameter is the scenario of the first launch; the second launch gives a proper address, so
// each run ends in a running state after exactly one failure to get one.
TEST_P(MetricsWithoutAddressTest, CountsAsNoAddressYet)
{
    TunnelOptions options = fastOptions();
    options.timings.hostnameWait = 1000ms;
    // A single request gets 200 ms and the whole wait 1000 ms. The slow endpoint needs 2000 ms, so
    // its address comes too late for both limits.
    options.timings.metricsTimeout = 200ms;
    standIn.plan({QString::fromUtf8(GetParam()), QStringLiteral("url host=rho")});
    TunnelManager &m = makeManager(standInPath(), options);
    EXPECT_TRUE(runCoro(m.start()));
    EXPECT_TRUE(reaches(TunnelState::running(quickTunnel(QStringLiteral("rho")))));
    EXPECT_TRUE(sawState(TunnelState::failed(kNoAddress)));
    EXPECT_FALSE(sawState(TunnelState::running(quickTunnel(QStringLiteral("pi")))));
    EXPECT_EQ(standIn.launches(), 2);
}

// Three ways to end up without an address: a reply that comes too late, a reply with an empty host
// name, and a child that says nothing.
INSTANTIATE_TEST_SUITE_P(Endpoint, MetricsWithoutAddressTest,
                         ::testing::Values("slowmetrics delay=2000 host=pi", "emptyhost", "silent"));

} // namespace
