#include "core/server/WebhookForwarder.h"

#include "core/line/LineSignature.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "TempHome.h"

#include <QNetworkAccessManager>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which is not the global one when Qt is built with a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using TestSupport::HttpStandIn;
using Event = WebhookForwarder::Event;

namespace {

const QByteArray webhookBody = R"({"destination":"U0","events":[{"type":"unfollow"}]})";
// Not computed from webhookBody: the tests compare it as plain text, since the forwarder hands it
// on as it came.
const QString lineSignature = QStringLiteral("c2lnbmF0dXJlIGFzIExJTkUgc2VudCBpdA==");

// A script that leaves every request unanswered until releaseHeld() supplies the reply. It keeps a
// delivery under way for as long as a test needs, or lets a send run into its time-out.
HttpStandIn::Script holding()
{
    return [](const HttpStandIn::Received &) {
        HttpStandIn::Reply reply;
        reply.hold = true;
        return reply;
    };
}

class WebhookForwarderTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        m_log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
        m_session = std::make_unique<QNetworkAccessManager>();
        // The delays are seconds between attempts: two pauses of 20 ms allow three attempts per
        // delivery and keep the failing tests short.
        makeForwarder({0.02, 0.02}, QStringLiteral("小店"));
    }

    void TearDown() override
    {
        // The forwarder was given the session's pointer and a reference to the log, so it has to
        // go before either of them.
        m_forwarder.reset();
        m_session.reset();
        m_log.reset();
        TempHome::TearDown();
    }

    void makeForwarder(QList<double> delays, const QString &name)
    {
        // The new forwarder starts with an empty status table and without handlers, so they are
        // set again each time. m_statusCalls and m_events belong to the fixture and keep what they
        // already hold.
        m_forwarder = std::make_unique<WebhookForwarder>(m_session.get(), *m_log, delays, name);
        // The threshold is read through the member at each call, so a test may change m_threshold
        // after the forwarder is built.
        m_forwarder->setHandlers([this] { return m_threshold; },
                                 [this](const WebhookForwarder::Statuses &table) {
                                     ++m_statusCalls;
                                     m_lastTable = table;
                                 },
                                 [this](const Event &event) { m_events.append(event); });
    }

    // One forwarded webhook, awaited until it is recorded.
    void forwardAndWait(const QList<QUrl> &urls, const std::optional<QString> &signature = lineSignature)
    {
        // Taken before forward(), so that results of earlier deliveries do not end the wait. The
        // handler is expected once per URL: with 2 calls so far and one URL, the wait ends at 3.
        const int before = m_statusCalls;
        m_forwarder->forward(webhookBody, signature, urls);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_statusCalls >= before + urls.size(); }));
    }

    ForwardTargetStatus statusOf(const HttpStandIn &target) const
    {
        // A target without a row yields a default status with zero counts, so this can be polled
        // before the first result. The key is the fully encoded URL, the same form the forwarder
        // uses.
        return m_forwarder->currentStatuses().value(target.url().toString(QUrl::FullyEncoded));
    }

    QStringList messages(LogLevel level) const
    {
        QStringList out;
        for (const LogEntry &e : m_log->recentEntries()) {
            // Checked for entries of every level, before the filter, so a line logged under
            // another category fails whichever test asks for messages.
            EXPECT_EQ(e.category, QStringLiteral("forward"));
            if (e.level == level)
                out.append(e.message);
        }
        return out;
    }

    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<QNetworkAccessManager> m_session;
    std::unique_ptr<WebhookForwarder> m_forwarder;
    // Failed deliveries in a row before a Failing event is raised.
    int m_threshold = 3;
    // Goes up once per recorded delivery, not per attempt; forwardAndWait() relies on that.
    int m_statusCalls = 0;
    WebhookForwarder::Statuses m_lastTable;
    QList<Event> m_events;
};

TEST_F(WebhookForwarderTest, PassesTheBodyAndSignatureOnUnchanged)
{
    HttpStandIn target;
    forwardAndWait({target.url(QStringLiteral("/hook?k=1"))});
    ASSERT_EQ(target.count(), 1);
    const auto &received = target.received()[0];
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/hook?k=1");
    EXPECT_EQ(received.body, webhookBody);
    EXPECT_EQ(received.headers.value("x-line-signature"), lineSignature.toLatin1());
    EXPECT_EQ(received.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(received.headers.value("user-agent"), "DozeVarEzodevo/2.0");

    // Without a signature the header is left out.
    forwardAndWait({target.url()}, std::nullopt);
    ASSERT_EQ(target.count(), 2);
    EXPECT_FALSE(target.received()[1].headers.contains("x-line-signature"));
    EXPECT_TRUE(messages(LogLevel::Warning).isEmpty());
}

TEST_F(WebhookForwarderTest, TargetsAreIndependent)
{
    HttpStandIn down(holding());
    HttpStandIn up;
    m_forwarder->forward(webhookBody, lineSignature, {down.url(), up.url()});
    // The target that answers is recorded while the other still hangs.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return statusOf(up).forwardedToday == 1; }));
    EXPECT_EQ(down.heldCount(), 1);
    // Asked with contains(), because statusOf() would return a default row and hide whether one
    // exists.
    EXPECT_FALSE(m_forwarder->currentStatuses().contains(down.url().toString(QUrl::FullyEncoded)));
    // 204 has no body and still counts as a success: any wait for 200 alone would miss it.
    down.releaseHeld(HttpStandIn::Reply{204, {}, {}, false, false});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return statusOf(down).forwardedToday == 1; }));
    // The handler gets the whole table, not just the row that changed last.
    EXPECT_EQ(m_lastTable.size(), 2);
}

// The receipt of one webhook: unsettled while a delivery is under way, marked
// once a service accepted the body, settled without it when every delivery failed.
TEST_F(WebhookForwarderTest, TheReceiptTellsWhetherAServiceAcceptedTheBody)
{
    HttpStandIn down(HttpStandIn::sequence({503, 503, 503}));
    HttpStandIn slow(holding());

    auto receipt = std::make_shared<ForwardReceipt>();
    m_forwarder->forward(webhookBody, lineSignature, {down.url(), slow.url()}, receipt);
    // No event loop runs between the two lines, so the deliveries must be counted inside forward()
    // itself. Otherwise a reader looking right away would find nothing pending and take the
    // webhook for refused.
    EXPECT_FALSE(receipt->settled()) << "counted before forward() returns";
    // failedToday rises only after the last attempt, so reaching 1 means that the retries are used
    // up.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return statusOf(down).failedToday == 1; }));
    EXPECT_EQ(down.count(), 3) << "the first try and both retries";
    EXPECT_FALSE(receipt->settled()) << "the slow service may still accept it";
    EXPECT_FALSE(receipt->delivered());
    slow.releaseHeld(HttpStandIn::Reply{200, {}, {}, false, false});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return receipt->delivered(); }));
    EXPECT_TRUE(receipt->settled());

    // Every service refused: settled, not delivered.
    auto refused = std::make_shared<ForwardReceipt>();
    m_forwarder->forward(webhookBody, lineSignature, {down.url()}, refused);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refused->settled(); }));
    EXPECT_FALSE(refused->delivered());

    // Nothing to forward to: settled at once.
    auto nowhere = std::make_shared<ForwardReceipt>();
    m_forwarder->forward(webhookBody, lineSignature, {}, nowhere);
    EXPECT_TRUE(nowhere->settled());
    EXPECT_FALSE(nowhere->delivered());

    // A forwarder that goes away ends its deliveries as given up.
    HttpStandIn hanging(holding());
    auto orphaned = std::make_shared<ForwardReceipt>();
    m_forwarder->forward(webhookBody, lineSignature, {hanging.url()}, orphaned);
    // The request has to be under way before the forwarder is destroyed, or the test would not
    // cover a delivery cut off in the middle.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hanging.heldCount() == 1; }));
    m_forwarder.reset();
    // A 500 would normally lead to a retry. With the forwarder gone, the delivery must end here
    // and settle the receipt instead.
    hanging.releaseHeld(HttpStandIn::Reply{500, {}, {}, false, false});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return orphaned->settled(); }));
    EXPECT_FALSE(orphaned->delivered());
}

// A reader of the receipt waits as long as the forwarder may still be trying:
// every attempt's time-out and every pause of the schedule.
TEST_F(WebhookForwarderTest, TheReceiptsPatienceCoversTheWholeRetrySchedule)
{
    using std::chrono::milliseconds;
    struct Case
    {
        QList<double> delays;
        milliseconds pauses;
    };
    // With pauses of 3 and 15 seconds there are three attempts, so the sum is three time-outs plus
    // 18,000 ms plus the slack. A negative pause counts as zero but still brings its attempt:
    // {0.5, -1} gives three time-outs and 500 ms.
    for (const Case &c : {Case{{}, milliseconds(0)}, Case{{3, 15}, milliseconds(18000)},
                          Case{{0.5, -1}, milliseconds(500)}}) {
        WebhookForwarder forwarder(m_session.get(), *m_log, c.delays, QString());
        const milliseconds expected = WebhookForwarder::requestTimeout * (c.delays.size() + 1) + c.pauses
                                      + WebhookForwarder::scheduleSlack;
        EXPECT_EQ(forwarder.longestDelivery(), expected);
        auto receipt = std::make_shared<ForwardReceipt>();
        // Even with no target the receipt is given its patience, so the value can be read without
        // any network traffic.
        forwarder.forward(webhookBody, lineSignature, {}, receipt);
        EXPECT_EQ(receipt->patience(), expected);
    }
}

TEST_F(WebhookForwarderTest, RetriesAreNotCountedWhenTheyMakeGood)
{
    HttpStandIn target(HttpStandIn::sequence({500, 500, 200}));
    forwardAndWait({target.url()});
    EXPECT_EQ(target.count(), 3); // every attempt carries the same bytes
    for (const auto &received : target.received())
        EXPECT_EQ(received.body, webhookBody);
    const ForwardTargetStatus status = statusOf(target);
    EXPECT_EQ(status.forwardedToday, 1);
    EXPECT_EQ(status.failedToday, 0);
    EXPECT_EQ(status.consecutiveFailures, 0);
    EXPECT_TRUE(status.lastSuccessAt);
    EXPECT_EQ(status.lastError, std::nullopt);
    EXPECT_TRUE(status.lastLatencyMs);
    EXPECT_EQ(status.day, WebhookForwarder::dayString(QDateTime::currentDateTime()));
    // Three attempts make one delivery and therefore one status call; the two failed tries leave
    // no log line and no event either.
    EXPECT_EQ(m_statusCalls, 1);
    EXPECT_TRUE(m_log->recentEntries().isEmpty());
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(WebhookForwarderTest, FailingAtTheThresholdThenRecovered)
{
    HttpStandIn target(HttpStandIn::always(500));
    for (int i = 0; i < 4; ++i)
        forwardAndWait({target.url()});
    // Four deliveries with three attempts each.
    EXPECT_EQ(target.count(), 12); // three attempts per delivery
    ForwardTargetStatus status = statusOf(target);
    EXPECT_EQ(status.failedToday, 4);
    EXPECT_EQ(status.consecutiveFailures, 4);
    EXPECT_EQ(status.lastError, QStringLiteral("對方回應 HTTP 500"));
    const QString url = target.url().toString(QUrl::FullyEncoded);
    // The event is raised when the run of failures reaches 3; the fourth failure does not raise it
    // again.
    EXPECT_EQ(m_events, QList<Event>({Event{Event::Kind::Failing, url, 3, QStringLiteral("對方回應 HTTP 500")}}));

    target.setScript(HttpStandIn::always(200));
    forwardAndWait({target.url()});
    status = statusOf(target);
    EXPECT_EQ(status.forwardedToday, 1);
    // A success ends the run of failures but leaves the day's failure count as it was.
    EXPECT_EQ(status.failedToday, 4);
    EXPECT_EQ(status.consecutiveFailures, 0);
    EXPECT_EQ(status.lastError, std::nullopt);
    EXPECT_EQ(m_events.size(), 2);
    EXPECT_EQ(m_events.last(), (Event{Event::Kind::Recovered, url, 0, {}}));

    QStringList expected;
    // Every failed delivery gets a warning with its place in the run, also below and above the
    // threshold.
    for (int i = 1; i <= 4; ++i)
        expected.append(QStringLiteral("[小店] 轉發失敗（連續 %1 次）%2：對方回應 HTTP 500").arg(i).arg(url));
    EXPECT_EQ(messages(LogLevel::Warning), expected);
    EXPECT_EQ(messages(LogLevel::Info), QStringList{QStringLiteral("[小店] 轉發恢復正常：") + url});
}

TEST_F(WebhookForwarderTest, ThresholdBelowOneActsAsOne)
{
    // An empty list of delays means no retry, and an empty name leaves out the bracketed tag at
    // the start of the log lines.
    makeForwarder({}, QString()); // one attempt, no tag
    m_threshold = 0;
    HttpStandIn target(HttpStandIn::always(503));
    forwardAndWait({target.url()});
    forwardAndWait({target.url()});
    const QString url = target.url().toString(QUrl::FullyEncoded);
    EXPECT_EQ(target.count(), 2);
    // With the threshold at 0 the first failure already raises the event, with a count of 1, and
    // the second raises none.
    EXPECT_EQ(m_events, QList<Event>({Event{Event::Kind::Failing, url, 1, QStringLiteral("對方回應 HTTP 503")}}));
    // value(0) gives an empty text when nothing was logged, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(messages(LogLevel::Warning).value(0), QStringLiteral("轉發失敗（連續 1 次）") + url + QStringLiteral("：對方回應 HTTP 503"));
    // A recovery after a single failure counts with the threshold of one.
    target.setScript(HttpStandIn::always(200));
    forwardAndWait({target.url()});
    EXPECT_EQ(m_events.last().kind, Event::Kind::Recovered);
}

TEST_F(WebhookForwarderTest, CountersStartOverOnANewLocalDay)
{
    makeForwarder({}, QString());
    QDateTime now(QDate(2026, 1, 5), QTime(23, 59, 0));
    // The clock captures `now` by reference, so assigning to it later moves the forwarder's time.
    m_forwarder->setClock([&now] { return now; });
    HttpStandIn target;
    forwardAndWait({target.url()});
    target.setScript(HttpStandIn::always(500));
    forwardAndWait({target.url()});
    ForwardTargetStatus status = statusOf(target);
    EXPECT_EQ(status.day, QStringLiteral("2026-1-5"));
    EXPECT_EQ(status.forwardedToday, 1);
    EXPECT_EQ(status.failedToday, 1);
    // Two minutes on, but past midnight. The next failure finds a row of another day, clears both
    // daily counts and then adds itself: forwarded goes from 1 to 0, failed from 1 to 0 and back
    // to 1, while the run of failures grows from 1 to 2.
    now = QDateTime(QDate(2026, 1, 6), QTime(0, 1, 0));
    forwardAndWait({target.url()});
    status = statusOf(target);
    EXPECT_EQ(status.day, QStringLiteral("2026-1-6"));
    EXPECT_EQ(status.forwardedToday, 0);
    EXPECT_EQ(status.failedToday, 1);
    EXPECT_EQ(status.consecutiveFailures, 2); // not reset by the new day
    EXPECT_EQ(status.lastFailureAt, now);
}

TEST_F(WebhookForwarderTest, SendDescribesEveryKindOfOutcome)
{
    HttpStandIn target;
    quint16 closedPort;
    {
        // Borrows a port that was just in use and gives it up at the end of the block, so that a
        // later connection to it is refused.
        HttpStandIn gone;
        closedPort = gone.port();
    }
    struct Case
    {
        const char *name;
        HttpStandIn::Script script;
        std::chrono::milliseconds timeout;
        bool ok;
        // Empty when no HTTP answer arrived at all, as after a time-out or a refused connection.
        std::optional<int> status;
        QString message;
    };
    const Case cases[] = {
        {"success", HttpStandIn::always(200), std::chrono::milliseconds(5000), true, 200, QStringLiteral("HTTP 200")},
        {"not found", HttpStandIn::always(404), std::chrono::milliseconds(5000), false, 404,
         QStringLiteral("對方回應 HTTP 404")},
        {"redirect, not followed", HttpStandIn::always(302), std::chrono::milliseconds(5000), false, 302,
         QStringLiteral("對方回應 HTTP 302")},
        {"time-out", holding(), std::chrono::milliseconds(200), false, std::nullopt, QStringLiteral("逾時沒有回應")},
    };
    for (const Case &c : cases) {
        target.setScript(c.script);
        // send() makes a single attempt with the time-out it is given; the retry schedule is not
        // part of it.
        const auto result = TestSupport::runCoro(
            WebhookForwarder::send(webhookBody, lineSignature, target.url(), m_session.get(), c.timeout));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->ok, c.ok) << c.name;
        EXPECT_EQ(result->statusCode, c.status) << c.name;
        EXPECT_EQ(result->message, c.message) << c.name;
        EXPECT_GE(result->latencyMs, 0) << c.name;
    }
    EXPECT_EQ(target.count(), 4); // the redirect was not followed

    const auto refused = TestSupport::runCoro(WebhookForwarder::send(
        webhookBody, std::nullopt, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), m_session.get(),
        std::chrono::milliseconds(5000)));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->statusCode, std::nullopt);
    EXPECT_EQ(refused->message, QStringLiteral("無法連線到對方主機"));
}

TEST(WebhookForwarderTexts, FailureTextsAndDayKeys)
{
    // The last code has no text of its own and falls back to the localized text passed in.
    const std::pair<QNetworkReply::NetworkError, QString> texts[] = {
        {QNetworkReply::SslHandshakeFailedError, QStringLiteral("對方的 https 憑證有問題")},
        {QNetworkReply::TemporaryNetworkFailureError, QStringLiteral("這台電腦沒有網路")},
        {QNetworkReply::NetworkSessionFailedError, QStringLiteral("這台電腦沒有網路")},
        {QNetworkReply::HostNotFoundError, QStringLiteral("找不到這個網址的主機")},
        {QNetworkReply::ConnectionRefusedError, QStringLiteral("無法連線到對方主機")},
        {QNetworkReply::TimeoutError, QStringLiteral("逾時沒有回應")},
        {QNetworkReply::RemoteHostClosedError, QStringLiteral("the localized text")},
    };
    for (const auto &[code, text] : texts)
        EXPECT_EQ(WebhookForwarder::describe(code, QStringLiteral("the localized text")), text) << int(code);

    EXPECT_EQ(WebhookForwarder::dayString(QDateTime(QDate(2026, 1, 5), QTime(8, 0))), QStringLiteral("2026-1-5"));
    EXPECT_EQ(WebhookForwarder::dayString(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("2025-12-31"));
    // The key is the local day of the instant, whatever zone it was given in.
    const QDateTime utc(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    // Compared with the converted instant rather than a fixed date, so the test holds in whatever
    // time zone it runs.
    EXPECT_EQ(WebhookForwarder::dayString(utc), WebhookForwarder::dayString(utc.toLocalTime()));
}

TEST_F(WebhookForwarderTest, TheTestRequestIsSignedEvenWithoutDestination)
{
    HttpStandIn target;
    const QString secret = QStringLiteral("channel-secret");
    // A null destination has to appear in the body as an empty string, not be left out or written
    // as null.
    for (const QString &destination : {QString(), QStringLiteral("Ubot")}) {
        const auto result = TestSupport::runCoro(
            WebhookForwarder::test(target.url(QStringLiteral("/test")), secret, destination, m_session.get()));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok);
    }
    ASSERT_EQ(target.count(), 2);
    EXPECT_EQ(target.received()[0].body, R"({"destination":"","events":[]})");
    EXPECT_EQ(target.received()[1].body, R"({"destination":"Ubot","events":[]})");
    for (const auto &received : target.received()) {
        // Verified over the bytes that arrived, so a body serialized differently after signing
        // would fail here.
        EXPECT_TRUE(LineSignature::verify(received.body, secret,
                                          QString::fromLatin1(received.headers.value("x-line-signature"))));
    }
    // Nothing recorded, nothing logged.
    EXPECT_TRUE(m_forwarder->currentStatuses().isEmpty());
    EXPECT_TRUE(m_log->recentEntries().isEmpty());
}

TEST_F(WebhookForwarderTest, ForwardFromAnotherThreadReturnsAtOnce)
{
    HttpStandIn slow(holding());
    QThread caller;
    caller.start();
    QObject onCaller;
    // The object lives on the other thread, so invokeMethod() queues the call there instead of
    // running it here.
    onCaller.moveToThread(&caller);
    std::atomic<bool> returned = false;
    QMetaObject::invokeMethod(&onCaller, [&] {
        m_forwarder->forward(webhookBody, lineSignature, {slow.url()});
        returned = true;
    });
    // The target holds its answer at this point, so forward() can only have returned without
    // waiting for the delivery. Waiting on the test's thread matters as well: the network session
    // belongs to this thread, and the request has to be made here.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return returned.load(); }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return slow.heldCount() == 1; }));
    // The calling thread ends before the answer is released, which shows that the delivery does
    // not depend on it. It must also have stopped before onCaller and the QThread are destroyed.
    caller.quit();
    caller.wait();
    slow.releaseHeld(HttpStandIn::Reply{200, {}, {}, false, false});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return statusOf(slow).forwardedToday == 1; }));
}

TEST_F(WebhookForwarderTest, PasswordsInForwardingURLsStayOutOfTheLog)
{
    HttpStandIn target(HttpStandIn::always(500));
    makeForwarder({}, QString());
    QUrl url = target.url(QStringLiteral("/hook"));
    url.setUserInfo(QStringLiteral("user:topsecret"));
    forwardAndWait({url});
    const QStringList warnings = messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("topsecret"))) << warnings[0].toStdString();
    // Only the password is dropped; the user name stays, so the log still tells which URL failed.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("user@127.0.0.1"))) << warnings[0].toStdString();
}

} // namespace
