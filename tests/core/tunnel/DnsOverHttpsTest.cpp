/*
 * Exercises host name lookup over HTTPS at three levels: judging a reply body, sending one query,
 * and polling until a name resolves. The network tests create a loopback server first, put its
 * endpoint into the settings, run the coroutine to its end, and then read back what the server
 * recorded. Scripted answers decide what each poll sees, so the outcome and, where the script
 * fixes it, the number of queries can be checked.
 */
#include "core/tunnel/DnsOverHttps.h"

#include "Coro.h"
#include "DohStandIn.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Ostrel;
using TunnelTest::DohStandIn;
using Answer = DohStandIn::Answer;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("abc-def.trycloudflare.com");

TEST(DnsOverHttpsTest, AnswerBodies)
{
    struct Case
    {
        const char *body;
        bool resolved;
    };
    // The second body has a type-1 record without data and still counts, so the record's type
    // decides, not its content. Status and type must be JSON numbers: "0" and "1" as strings give
    // false, and 0.5 must not be cut down to 0.
    const Case cases[] = {
        {R"({"Status":0,"Answer":[{"type":1,"data":"198.51.100.1"}]})", true},
        {R"({"Status":0,"Answer":[{"type":5},{"type":1}]})", true},
        {R"({"Status":0,"Answer":[{"type":5,"data":"x."}]})", false},
        {R"({"Status":3,"Answer":[{"type":1}]})", false},
        {R"({"Status":0})", false},
        {R"({"Status":0,"Answer":{"type":1}})", false},
        {R"({"Status":"0","Answer":[{"type":1}]})", false},
        {R"({"Status":0,"Answer":[{"type":"1"}]})", false},
        {R"({"Status":0.5,"Answer":[{"type":1}]})", false},
        {R"({"Answer":[{"type":1}]})", false},
        {R"([{"Status":0}])", false},
        {"not json", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DnsOverHttps::answerHasARecord(QByteArray(c.body)), c.resolved);
    }
}

TEST(DnsOverHttpsTest, QueryHasNameThenTypeAndAcceptHeader)
{
    DohStandIn doh;
    const DnsOverHttps::Settings settings{doh.endpoint(), 1000ms, 10ms};
    const auto found = TestSupport::runCoro(DnsOverHttps::dohHasARecord(settings, kHost));
    EXPECT_EQ(found, true);
    // An assertion that ends the test here, because first() on an empty list is not allowed.
    ASSERT_EQ(doh.queries().size(), 1);
    const auto query = doh.queries().first();
    EXPECT_EQ(query.path, QStringLiteral("/dns-query"));
    // Comparing the raw string pins the order of the items and their encoding, which a parsed
    // comparison would hide.
    EXPECT_EQ(query.query, QStringLiteral("name=abc-def.trycloudflare.com&type=A"));
    EXPECT_EQ(query.accept, QByteArray("application/dns-json"));
}

TEST(DnsOverHttpsTest, EveryFailureCountsAsNotResolved)
{
    DohStandIn doh;
    const DnsOverHttps::Settings settings{doh.endpoint(), 200ms, 10ms};
    // NxDomain carries a type-1 record and ServerError a positive body, so the DNS status and the
    // HTTP status must each be able to turn the result to false. Stalled ends only when the lookup
    // gives up by itself.
    for (const Answer answer : {Answer::NotYet, Answer::OnlyCname, Answer::NxDomain, Answer::ServerError,
                                Answer::NotJson, Answer::Stalled}) {
        SCOPED_TRACE(int(answer));
        doh.setDefault(answer);
        EXPECT_EQ(TestSupport::runCoro(DnsOverHttps::dohHasARecord(settings, kHost)), false);
    }
    // Nothing listening at all.
    const quint16 closedPort = [] {
        // Port 0 lets the system pick a free port. The server closes when the lambda returns,
        // which leaves a port number that nobody listens on.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }();
    const DnsOverHttps::Settings nowhere{QUrl(QStringLiteral("http://127.0.0.1:%1/dns-query").arg(closedPort)), 200ms, 10ms};
    EXPECT_EQ(TestSupport::runCoro(DnsOverHttps::dohHasARecord(nowhere, kHost)), false);
}

TEST(DnsOverHttpsTest, WaitNeedsTwoPositiveAnswersInARow)
{
    DohStandIn doh;
    // The run of positives goes 1, 0, 1, 2. The closing NotYet would be played and repeated if
    // polling went on past the fourth query.
    doh.script(kHost, {Answer::Resolved, Answer::NotYet, Answer::Resolved, Answer::Resolved, Answer::NotYet});
    const DnsOverHttps::Settings settings{doh.endpoint(), 500ms, 10ms};
    EXPECT_EQ(TestSupport::runCoro(DnsOverHttps::waitForDNS(settings, kHost, 5000ms)), true);
    EXPECT_EQ(doh.queriesFor(kHost), 4) << "positive, negative, positive, positive ends at the fourth";
}

TEST(DnsOverHttpsTest, WaitGivesUpAtItsDeadline)
{
    DohStandIn doh;
    doh.setDefault(Answer::NotYet);
    const DnsOverHttps::Settings settings{doh.endpoint(), 500ms, 20ms};
    EXPECT_EQ(TestSupport::runCoro(DnsOverHttps::waitForDNS(settings, kHost, 300ms)), false);
    // A lower bound, since the exact number of polls within 300 ms depends on timing.
    EXPECT_GE(doh.queriesFor(kHost), 2);
}

TEST(DnsOverHttpsTest, EmptyHostIsFalseWithoutAQuery)
{
    DohStandIn doh;
    const DnsOverHttps::Settings settings{doh.endpoint(), 500ms, 10ms};
    EXPECT_EQ(TestSupport::runCoro(DnsOverHttps::waitForDNS(settings, QString(), 1000ms)), false);
    EXPECT_TRUE(doh.queries().isEmpty());
}

} // namespace
