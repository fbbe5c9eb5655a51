#include "core/server/HealthChecker.h"

#include "core/server/WebhookServer.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "TempHome.h"

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using TestSupport::HttpStandIn;
using Clock = std::chrono::steady_clock;

namespace {

class HealthCheckerTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the log and the checker live entirely
        // within its setup.
        TempHome::SetUp();
        m_log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
        m_checker = std::make_unique<HealthChecker>(
            60, 3,
            [this](QString reason) -> QCoro::Task<void> {
                m_unhealthy.append(reason);
                co_return;
            },
            *m_log);
        // The lambda reads m_now at each call, so a later addition to it is seen by the next
        // check.
        m_checker->setClock([this] { return m_now; });
    }

    void TearDown() override
    {
        // The checker writes to *m_log, so it has to go before the log does.
        m_checker.reset();
        m_log.reset();
        TempHome::TearDown();
    }

    // Drives one probe to its end. No value from runCoro() also becomes false, so a test that
    // expects false should look at lastResult() or the log as well.
    bool check(const QString &trigger = QStringLiteral("手動"))
    {
        return TestSupport::runCoro(m_checker->checkNow(trigger)).value_or(false);
    }

    // Points the checker at the stand-in and lets the warm-up pass.
    void pointAt(const HttpStandIn &standIn, const QString &path = QStringLiteral("/"))
    {
        // A new address starts the 90 s warm-up at the current m_now, so the clock moves
        // afterwards; 91 s is just past the end.
        m_checker->setPublicURL(standIn.url(path));
        m_now += std::chrono::seconds(91);
    }

    // Keeps level and message only, so expected lists need no times, and checks on the way that
    // every entry has the health category.
    QList<std::pair<LogLevel, QString>> lines() const
    {
        QList<std::pair<LogLevel, QString>> out;
        for (const LogEntry &e : m_log->recentEntries()) {
            EXPECT_EQ(e.category, QStringLiteral("health"));
            out.append({e.level, e.message});
        }
        return out;
    }

    // Takes the body from WebhookServer itself, so the marker is not spelled out a second time
    // here.
    static HttpStandIn::Script healthy() { return HttpStandIn::always(200, WebhookServer::healthBody()); }

    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<HealthChecker> m_checker;
    QStringList m_unhealthy;
    Clock::time_point m_now = Clock::time_point() + std::chrono::hours(1000);
};

TEST_F(HealthCheckerTest, WithoutAddressNothingHappens)
{
    EXPECT_FALSE(check());
    EXPECT_FALSE(m_checker->lastResult());
    EXPECT_TRUE(m_log->recentEntries().isEmpty());
}

TEST_F(HealthCheckerTest, ProbesTheHealthPathAndReadsTheMarker)
{
    HttpStandIn publicSide(healthy());
    pointAt(publicSide, QStringLiteral("/base"));
    EXPECT_TRUE(check());
    ASSERT_EQ(publicSide.count(), 1);
    EXPECT_EQ(publicSide.received()[0].method, "GET");
    // The health path is appended to the path of the public address: "/base" becomes
    // "/base/health".
    EXPECT_EQ(publicSide.received()[0].target, "/base/health");
    ASSERT_TRUE(m_checker->lastResult());
    EXPECT_TRUE(m_checker->lastResult()->ok);
    EXPECT_EQ(m_checker->lastResult()->detail, QStringLiteral("HTTP 200"));
    EXPECT_TRUE(m_log->recentEntries().isEmpty()); // a success with no failure before logs nothing

    struct Case
    {
        const char *name;
        HttpStandIn::Script script;
        QString detail;
    };
    // The detail carries only the status, so a 200 without the marker reads the same as a success;
    // ok is what tells them apart.
    const Case cases[] = {
        {"200 without the marker", HttpStandIn::always(200, R"({"status":"ok"})"), QStringLiteral("HTTP 200")},
        {"a server error", HttpStandIn::always(502), QStringLiteral("HTTP 502")},
        {"a redirect, not followed", HttpStandIn::always(302), QStringLiteral("HTTP 302")},
    };
    for (const Case &c : cases) {
        publicSide.setScript(c.script);
        EXPECT_FALSE(check()) << c.name;
        EXPECT_FALSE(m_checker->lastResult()->ok) << c.name;
        EXPECT_EQ(m_checker->lastResult()->detail, c.detail) << c.name;
    }
    // One request for the first success and one for each of the three cases: a failed probe is not
    // repeated.
    EXPECT_EQ(publicSide.count(), 4);
}

TEST_F(HealthCheckerTest, WarmUpCountingAndTheUnhealthyHandler)
{
    HttpStandIn publicSide(HttpStandIn::always(500));
    m_checker->setPublicURL(publicSide.url());
    m_now += std::chrono::seconds(30);
    // 30 s into a 90 s warm-up: logged, not counted.
    EXPECT_FALSE(check(QStringLiteral("喚醒")));
    EXPECT_EQ(m_checker->consecutiveFailures(), 0);
    // 30 + 61 = 91 s since the address was set, so this failure is the first to count.
    m_now += std::chrono::seconds(61);
    EXPECT_FALSE(check());
    EXPECT_EQ(m_checker->consecutiveFailures(), 1);
    // The same address again: no new warm-up, but the count starts over.
    m_checker->setPublicURL(publicSide.url());
    EXPECT_EQ(m_checker->consecutiveFailures(), 0);
    // Four failures from zero: 1/3, 2/3, 3/3 with a call to the handler, then 1/3 again because
    // the count restarts after the call.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(check(QStringLiteral("定時")));
    // A success after counted failures is logged.
    publicSide.setScript(healthy());
    EXPECT_TRUE(check(QStringLiteral("定時")));

    const QList<std::pair<LogLevel, QString>> expected = {
        {LogLevel::Info, QStringLiteral("健康檢查暫時失敗（新網址暖機中，喚醒）：HTTP 500")},
        {LogLevel::Warning, QStringLiteral("健康檢查失敗 1/3（手動）：HTTP 500")},
        {LogLevel::Warning, QStringLiteral("健康檢查失敗 1/3（定時）：HTTP 500")},
        {LogLevel::Warning, QStringLiteral("健康檢查失敗 2/3（定時）：HTTP 500")},
        {LogLevel::Warning, QStringLiteral("健康檢查失敗 3/3（定時）：HTTP 500")},
        {LogLevel::Warning, QStringLiteral("健康檢查失敗 1/3（定時）：HTTP 500")},
        {LogLevel::Info, QStringLiteral("健康檢查恢復正常（定時）")},
    };
    EXPECT_EQ(lines(), expected);
    // Five failures were counted but the handler ran once: the first was dropped when the address
    // was set again, and the last began a new run.
    EXPECT_EQ(m_unhealthy, QStringList{QStringLiteral("健康檢查連續 3 次失敗：HTTP 500")});
    EXPECT_EQ(m_checker->consecutiveFailures(), 0);

    // A new address starts a new warm-up.
    HttpStandIn other(HttpStandIn::always(500));
    // The clock stands still from here, so the next check falls at the very start of the warm-up
    // and is logged as Info.
    m_checker->setPublicURL(other.url());
    EXPECT_FALSE(check());
    EXPECT_EQ(lines().last().first, LogLevel::Info);
}

TEST_F(HealthCheckerTest, NoAnswerGivesTheFailureText)
{
    quint16 closedPort;
    {
        HttpStandIn gone;
        closedPort = gone.port();
    }
    m_checker->setPublicURL(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    m_now += std::chrono::seconds(91);
    EXPECT_FALSE(check());
    ASSERT_TRUE(m_checker->lastResult());
    EXPECT_FALSE(m_checker->lastResult()->ok);
    EXPECT_FALSE(m_checker->lastResult()->detail.isEmpty());
    // With no reply there is no status to show, so the detail must be some other text; its wording
    // is left open.
    EXPECT_FALSE(m_checker->lastResult()->detail.startsWith(QStringLiteral("HTTP ")));
}

TEST_F(HealthCheckerTest, ALocalServerThatIsDownIsReportedInsteadOfRestartingTheTunnel)
{
    HttpStandIn publicSide(HttpStandIn::always(502));
    pointAt(publicSide);
    // The local server gets a log of its own, because lines() expects nothing but health entries
    // in m_log.
    EventLog serverLog(path(QStringLiteral("server-logs")));
    WebhookServer local(0, [](const std::optional<QString> &) { return std::optional<WebhookTarget>(); }, serverLog);
    ASSERT_TRUE(TestSupport::runCoro(local.start()).value_or(unexpected(WebhookServerError{})).hasValue());
    const quint16 port = local.port();
    QStringList localDown;
    // The first callback tells whether the local server answers, the second takes the report when
    // it does not. The port is captured by value, so the probe still works after local.stop().
    m_checker->setLocalServerCheck([port] { return WebhookServer::probeLocal(port); },
                                   [&localDown](QString reason) -> QCoro::Task<void> {
                                       localDown.append(reason);
                                       co_return;
                                   });
    m_checker->setFailureThreshold(2);
    // The local server answers: the tunnel is to blame.
    for (int i = 0; i < 2; ++i)
        check();
    EXPECT_EQ(m_unhealthy, QStringList{QStringLiteral("健康檢查連續 2 次失敗：HTTP 502")});
    EXPECT_TRUE(localDown.isEmpty());
    // The local server is down: reported every time, and the tunnel is left alone.
    local.stop();
    // Four failures at a threshold of 2 make two full runs, hence two reports, while m_unhealthy
    // keeps its single entry.
    for (int i = 0; i < 4; ++i)
        check();
    EXPECT_EQ(m_unhealthy.size(), 1);
    const QString reported = QStringLiteral("本機 HTTP 服務沒有回應，不重啟通道（健康檢查連續 2 次失敗：HTTP 502）");
    EXPECT_EQ(localDown, QStringList({reported, reported}));
    int errors = 0;
    for (const auto &[level, message] : lines()) {
        if (level == LogLevel::Error) {
            ++errors;
            EXPECT_EQ(message, reported);
        }
    }
    EXPECT_EQ(errors, 2);
}

TEST_F(HealthCheckerTest, TheLoopProbesOnScheduleAndRunsOnce)
{
    HttpStandIn publicSide(HttpStandIn::always(500));
    pointAt(publicSide);
    m_checker->setInterval(0.05);
    m_checker->start();
    m_checker->start(); // a second start does not add a loop
    // The fixture clock is not moved here, so the loop's 0.05 s waits pass in real time.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_unhealthy.size() == 1; }));
    m_checker->stop();
    EXPECT_FALSE(m_checker->isLooping());
    const QStringList warnings = [&] {
        QStringList out;
        for (const auto &[level, message] : lines())
            out.append(message);
        return out;
    }();
    // Only the first three entries are compared, since the loop may have probed again before
    // stop().
    EXPECT_EQ(warnings.mid(0, 3), QStringList({QStringLiteral("健康檢查失敗 1/3（定時）：HTTP 500"),
                                               QStringLiteral("健康檢查失敗 2/3（定時）：HTTP 500"),
                                               QStringLiteral("健康檢查失敗 3/3（定時）：HTTP 500")}));

    // One loop means one probe at a time: held requests pile up only with two loops.
    publicSide.setScript([](const HttpStandIn::Received &) {
        HttpStandIn::Reply reply;
        reply.hold = true;
        return reply;
    });
    m_checker->start();
    m_checker->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return publicSide.heldCount() == 1; }));
    // 400 ms is eight intervals of 50 ms, time enough for a second loop to send its own probe.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return publicSide.heldCount() > 1; }, 400));
    m_checker->stop();
    // stop() then start() runs a new loop, which probes although the old probe still hangs.
    m_checker->start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return publicSide.heldCount() == 2; }));
    m_checker->stop();
    publicSide.releaseHeld(HttpStandIn::Reply{200, WebhookServer::healthBody(), {}, false, false});
    // The loop is already stopped, yet a probe still under way records its result once it is
    // answered.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_checker->lastResult() && m_checker->lastResult()->ok; }));
}

} // namespace
