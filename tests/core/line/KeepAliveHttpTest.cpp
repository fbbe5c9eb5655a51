/*
 * Checks an HTTP/1.1 client that keeps connections to one origin open, against local servers and
 * mostly both in plain text and over TLS. A test sets the server's next answers, starts requests
 * with send() and runs the event loop through run() or answersOf(), then compares the answers with
 * what the server recorded. Covered are reuse, resending, queueing, warming up, time-outs and
 * certificate checks. The TLS tests change process-wide trust settings, so trust has to be
 * arranged before the client connects, and the guard classes put the former state back.
 */
#include "core/line/KeepAliveHttp.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "LineStandIn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTcpServer>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;

namespace {

// Runs the event loop until the task is done or timeoutMs has passed. Without a result the caller
// gets a default Answer, so its checks still have an object to look at instead of an empty
// optional.
KeepAliveHttp::Answer run(QCoro::Task<KeepAliveHttp::Answer> task, int timeoutMs = 10000)
{
    auto result = TestSupport::runCoro(std::move(task), timeoutMs);
    return result.value_or(KeepAliveHttp::Answer{});
}

// The transfer time-out is what the client takes as its limit for a request without progress. The
// default of 60 s lies beyond the 10 s that run() waits, so it plays no part unless a test passes
// a shorter one.
QNetworkRequest post(const QUrl &base, const QString &path, int timeoutMs = 60'000)
{
    QUrl url = base;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer T");
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(timeoutMs);
    return request;
}

const QString replyPath = QStringLiteral("/v2/bot/message/reply");

using Sending = std::vector<QCoro::Task<KeepAliveHttp::Answer>>;

// While it lives the process's default TLS configuration trusts `authorities`
// alone; the one before comes back when it goes, whatever the test did.
class TrustingOnly
{
public:
    explicit TrustingOnly(const QList<QSslCertificate> &authorities)
    {
        // m_before is initialized before this body runs, so it holds the configuration from before
        // the change. Starting from a copy of it leaves all settings but the authorities as they
        // were.
        QSslConfiguration configuration = m_before;
        configuration.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustingOnly() { QSslConfiguration::setDefaultConfiguration(m_before); }
    // A copy would put the old configuration back when it is destroyed, while the original is
    // still meant to be in force.
    TrustingOnly(const TrustingOnly &) = delete;
    TrustingOnly &operator=(const TrustingOnly &) = delete;

private:
    const QSslConfiguration m_before = QSslConfiguration::defaultConfiguration();
};

// While it lives OpenSSL takes `folder` for the system's certificate folder.
class CertificateFolder
{
public:
    // The former value is already in m_before at this point, as members are initialized before the
    // constructor's body.
    explicit CertificateFolder(const QString &folder) { qputenv("SSL_CERT_DIR", QFile::encodeName(folder)); }
    ~CertificateFolder()
    {
        // qgetenv() gives a null array for a variable that was not set. Such a variable is removed
        // again, since leaving it as an empty string would be a different state.
        if (m_before.isNull())
            qunsetenv("SSL_CERT_DIR");
        else
            qputenv("SSL_CERT_DIR", m_before);
    }
    CertificateFolder(const CertificateFolder &) = delete;
    CertificateFolder &operator=(const CertificateFolder &) = delete;

private:
    const QByteArray m_before = qgetenv("SSL_CERT_DIR");
};

// The answers of requests sent at once, in the order they were sent.
std::vector<KeepAliveHttp::Answer> answersOf(Sending &sending)
{
    // QCoro tasks start running when they are created, so awaiting them one after another only
    // collects the answers and does not put the requests in sequence. The lambda is kept in a
    // variable because its coroutine uses the captures after it suspends; called as a temporary,
    // it would leave them dangling.
    auto all = [&]() -> QCoro::Task<std::vector<KeepAliveHttp::Answer>> {
        std::vector<KeepAliveHttp::Answer> answers;
        for (auto &task : sending)
            answers.push_back(co_await task);
        co_return answers;
    };
    // If the time runs out the result is an empty vector, so callers that index into it check its
    // size first.
    return TestSupport::runCoro(all()).value_or(std::vector<KeepAliveHttp::Answer>{});
}

int answeredOk(Sending &sending)
{
    // Requests that failed or never finished are simply not counted, so a result below the number
    // sent covers both.
    const auto answers = answersOf(sending);
    return int(std::count_if(answers.begin(), answers.end(), [](const auto &answer) { return answer.statusCode == 200; }));
}

// The numbers ({"n": …}) of the requests the stand-in received, in their order.
std::vector<int> numbersReceived(const LineStandIn &line)
{
    // toInt() gives 0 for a body without "n", so every request of a test that compares the order
    // needs a number of its own.
    std::vector<int> numbers;
    for (const auto &request : line.requests())
        numbers.push_back(request.json().value(QStringLiteral("n")).toInt());
    return numbers;
}

constexpr LineStandIn::Transport transports[] = {LineStandIn::Transport::Plain, LineStandIn::Transport::Tls};

const char *named(LineStandIn::Transport transport)
{
    return transport == LineStandIn::Transport::Tls ? "TLS" : "plain";
}

TEST(KeepAliveHttp, SendsTheRequestAsGivenAndKeepsTheConnection)
{
    LineStandIn line;
    KeepAliveHttp http(line.apiUrl());
    for (int i = 0; i < 3; ++i) {
        // Each request is awaited before the next is sent, so the connection is idle again every
        // time and one is enough for all three. The number in the body lets the check further down
        // tell that the last one recorded is the third.
        const auto answer = run(http.send("POST", post(line.apiUrl(), replyPath), QByteArray(R"({"n":)") + QByteArray::number(i) + '}'));
        EXPECT_EQ(answer.statusCode, 200);
        EXPECT_EQ(answer.body, "{}");
        EXPECT_FALSE(answer.failure);
        bool hasId = false;
        // Header names are compared without regard to case, as HTTP requires.
        for (const auto &[name, value] : answer.headers)
            hasId = hasId || (name.compare("x-line-request-id", Qt::CaseInsensitive) == 0 && !value.isEmpty());
        EXPECT_TRUE(hasId);
    }
    EXPECT_EQ(http.connectionCount(), 1);
    const auto requests = line.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, replyPath);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer T");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    // The port belongs in the Host header because it is not the default one for the scheme.
    EXPECT_EQ(requests[2].header("Host"), "127.0.0.1:" + QByteArray::number(line.apiUrl().port()));
    EXPECT_EQ(requests[2].json().value(QStringLiteral("n")).toInt(), 2);

    // A GET carries no body and no length; the query goes as encoded.
    QUrl url = line.apiUrl();
    url.setPath(QStringLiteral("/v2/bot/insight/followers"));
    url.setQuery(QStringLiteral("date=20240102"));
    QNetworkRequest get(url);
    get.setRawHeader("Authorization", "Bearer T");
    EXPECT_EQ(run(http.send("GET", get, {})).statusCode, 200);
    EXPECT_EQ(line.requests().last().rawQuery, "date=20240102");
    EXPECT_FALSE(line.requests().last().hasHeader("Content-Length"));
}

TEST(KeepAliveHttp, ReadsChunkedAnswersAndFailures)
{
    // Needed before the TLS round of the loop, as the client would otherwise refuse the server's
    // certificate.
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    for (const auto transport : transports) {
        SCOPED_TRACE(named(transport));
        LineStandIn line(transport);
        KeepAliveHttp http(line.apiUrl());
        // Over TLS both are many records.
        const QByteArray big(200'000, 'x');
        // onNext() sets the answer for one matching request only; after that the usual 200 applies
        // again.
        line.onNext("POST", replyPath, StandInAnswer::text(200, big).inChunks());
        const QByteArray bigRequest = R"({"padding":")" + QByteArray(100'000, 'y') + R"("})";
        const auto chunked = run(http.send("POST", post(line.apiUrl(), replyPath), bigRequest));
        EXPECT_EQ(chunked.statusCode, 200);
        EXPECT_EQ(chunked.body, big);
        EXPECT_FALSE(chunked.failure);
        ASSERT_EQ(line.requestCount(), 1);
        EXPECT_EQ(line.requests().last().body, bigRequest);

        line.onNext("POST", replyPath, StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("Invalid reply token")}}));
        const auto refused = run(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
        // An error status is still a complete answer, so failure stays empty. It is set only when
        // no whole answer was received.
        EXPECT_EQ(refused.statusCode, 400);
        EXPECT_EQ(refused.body, R"({"message":"Invalid reply token"})");
        EXPECT_FALSE(refused.failure);

        // A redirect comes back as it is.
        line.onNext("POST", replyPath, StandInAnswer::empty(302).withHeader("Location", line.dataUrl().toString().toLatin1()));
        EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath), "{}")).statusCode, 302);
        EXPECT_EQ(line.requestCount(), 3);
        // None of the three answers spoils the connection: a chunked body, an error and a redirect
        // are each read exactly to their end, so the next request can follow on it.
        EXPECT_EQ(http.connectionCount(), 1);
    }
}

TEST(KeepAliveHttp, BrokenAnswersFail)
{
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    for (const auto transport : transports) {
        SCOPED_TRACE(named(transport));
        LineStandIn line(transport);
        KeepAliveHttp http(line.apiUrl());

        // The whole length announced, half the body sent, the connection closed.
        line.onNext("POST", replyPath,
                    StandInAnswer::json(200, {{QStringLiteral("padding"), QString(400, u'x')}}).truncated());
        const auto cut = run(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
        // The status line arrived before the cut, so the status reads 200 although the answer is
        // incomplete. A caller has to look at failure too and cannot go by the status alone.
        EXPECT_EQ(cut.statusCode, 200);
        ASSERT_TRUE(cut.failure);
        EXPECT_FALSE(cut.failure->isEmpty());

        line.onNext("POST", replyPath, StandInAnswer::raw("SSH-2.0-OpenSSH\r\n\r\n"));
        const auto garbage = run(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
        EXPECT_EQ(garbage.statusCode, 0);
        // notHttp tells a peer that speaks something else from one that said nothing: it is set
        // here and stays false for the dropped connection below.
        EXPECT_TRUE(garbage.notHttp);
        EXPECT_TRUE(garbage.failure);

        // A new connection that closes unanswered is not tried again.
        line.onNext("POST", replyPath, StandInAnswer::drop());
        const auto dropped = run(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
        EXPECT_EQ(dropped.statusCode, 0);
        EXPECT_FALSE(dropped.notHttp);
        ASSERT_TRUE(dropped.failure);
        EXPECT_FALSE(dropped.failure->isEmpty());
        EXPECT_EQ(line.requestCount(), 3);

        // Headers that would split the request are refused before anything is sent.
        QNetworkRequest split = post(line.apiUrl(), replyPath);
        // The line break would end this header and start another. The unchanged request count
        // afterwards shows that the refusal happens on the client's side.
        split.setRawHeader("Authorization", "Bearer T\r\nX-Other: 1");
        const auto refused = run(http.send("POST", split, "{}"));
        EXPECT_EQ(refused.statusCode, 0);
        EXPECT_TRUE(refused.failure);
        EXPECT_EQ(line.requestCount(), 3);

        // Nothing is listening.
        QTcpServer closed;
        // Port 0 makes the system pick a free port. Closing the server right away leaves a port
        // number on which a connection is refused.
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        QUrl nowhere = line.apiUrl();
        nowhere.setPort(closed.serverPort());
        closed.close();
        KeepAliveHttp unreachable(nowhere);
        const auto refusedConnection = run(unreachable.send("POST", post(nowhere, replyPath), "{}"));
        EXPECT_EQ(refusedConnection.statusCode, 0);
        ASSERT_TRUE(refusedConnection.failure);
        EXPECT_FALSE(refusedConnection.failure->isEmpty());
    }
}

// A kept-alive connection that the host closes as the next request goes out on
// it (no byte of an answer came) gets a request that may go twice once more, on
// a new connection; any other fails.
TEST(KeepAliveHttp, AKeptAliveConnectionClosedUnansweredResendsWhatMayGoTwice)
{
    LineStandIn line;
    KeepAliveHttp http(line.apiUrl());
    const auto resendable = KeepAliveHttp::Resend::Allowed;
    // This plain exchange is what makes the connection a kept-alive one; the drop that follows
    // then hits a connection already in use.
    EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath), "{}")).statusCode, 200);
    line.onNext("POST", replyPath, StandInAnswer::drop());
    const auto again = run(http.send("POST", post(line.apiUrl(), replyPath), "{}", resendable));
    EXPECT_EQ(again.statusCode, 200);
    EXPECT_FALSE(again.failure);
    // The opening request, the dropped one and its repetition.
    EXPECT_EQ(line.requestCount(), 3);

    // Only once.
    line.onNext("POST", replyPath, StandInAnswer::drop());
    line.onNext("POST", replyPath, StandInAnswer::drop());
    // The first drop hits the kept-alive connection and leads to a repetition; the second hits the
    // new connection and ends the request. Both attempts reach the server, which takes the count
    // from 3 to 5.
    const auto twice = run(http.send("POST", post(line.apiUrl(), replyPath), "{}", resendable));
    EXPECT_EQ(twice.statusCode, 0);
    EXPECT_TRUE(twice.failure);
    EXPECT_EQ(line.requestCount(), 5);

    // A POST that may not go twice fails at once.
    EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath), "{}")).statusCode, 200);
    line.onNext("POST", replyPath, StandInAnswer::drop());
    const auto once = run(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
    EXPECT_EQ(once.statusCode, 0);
    EXPECT_TRUE(once.failure);
    EXPECT_EQ(line.requestCount(), 7);

    // A GET may go twice.
    EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath), "{}")).statusCode, 200);
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::drop());
    QUrl info = line.apiUrl();
    info.setPath(QStringLiteral("/v2/bot/info"));
    QNetworkRequest get(info);
    get.setRawHeader("Authorization", "Bearer T");
    // No Resend argument is given here: for a GET the method alone is enough. One POST, the
    // dropped GET and its repetition take the count from 7 to 10.
    EXPECT_EQ(run(http.send("GET", get, {})).statusCode, 200);
    EXPECT_EQ(line.requestCount(), 10);
}

TEST(KeepAliveHttp, NoProgressForTheTimeOutEndsTheRequest)
{
    LineStandIn line;
    KeepAliveHttp http(line.apiUrl());
    // The server receives the request but withholds the answer until releaseHeld(), so nothing
    // moves on the connection while the client's 300 ms run down.
    line.onNext("POST", replyPath, StandInAnswer::empty(200).heldBack());
    QElapsedTimer clock;
    clock.start();
    const auto late = run(http.send("POST", post(line.apiUrl(), replyPath, 300), "{}"));
    // The lower bound is a little under 300 ms to leave room for timer precision; the upper one
    // only rules out that some longer limit ended the request.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(late.statusCode, 0);
    ASSERT_TRUE(late.failure);
    // Looks for the word for "time-out" in the message, so rewording that message means changing
    // this test and the one on the stalled handshake.
    EXPECT_TRUE(late.failure->contains(QStringLiteral("逾時"))) << late.failure->toStdString();
    // The connection is given up with the request. If it were kept, a late answer could be taken
    // for the answer to the next request.
    EXPECT_EQ(http.connectionCount(), 0);
    line.releaseHeld();

    // An answer slower than the time-out overall but never idle that long arrives.
    line.onNext("POST", replyPath, StandInAnswer::empty(200).after(150));
    EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath, 300), "{}")).statusCode, 200);
}

TEST(KeepAliveHttp, RequestsBeyondTheConnectionsWaitInOrder)
{
    // Over TLS the handshakes' steps run on other threads, and the connections
    // still take the requests in the same order.
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    for (const auto transport : transports) {
        SCOPED_TRACE(named(transport));
        LineStandIn line(transport);
        KeepAliveHttp http(line.apiUrl(), 2);
        line.on("POST", replyPath, StandInAnswer::empty(200).heldBack());
        Sending sending;
        for (int i = 0; i < 5; ++i)
            sending.push_back(http.send("POST", post(line.apiUrl(), replyPath), QByteArray(R"({"n":)") + QByteArray::number(i) + '}'));
        // Goes through the five requests in waves as wide as the connection limit. With seen at 0,
        // 2 and 4 the server must have received 2, 4 and 5 requests and be holding 2, 2 and 1 of
        // them. Only then are the held answers released, which frees the connections for the next
        // wave.
        for (int seen = 0; seen < 5;) {
            const int expected = std::min(5, seen + 2);
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] { return line.requestCount() == expected && line.heldCount() == expected - seen; }));
            EXPECT_LE(http.connectionCount(), 2);
            seen = expected;
            line.releaseHeld();
        }
        EXPECT_EQ(answeredOk(sending), 5);
        EXPECT_EQ(line.peakConcurrentRequests(), 2);
        // The first two went out first; each of the rest once.
        std::vector<int> order = numbersReceived(line);
        ASSERT_EQ(order.size(), 5u);
        // The two connections race, so requests 0 and 1 may arrive in either order. A maximum of 1
        // over the first two entries accepts both orders and nothing else, given that the numbers
        // are shown to be distinct below.
        EXPECT_EQ(std::max(order[0], order[1]), 1);
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}
}

TEST(KeepAliveHttp, RequestsOfLowPriorityWaitBehindTheOthers)
{
    LineStandIn line;
    // With a single connection the order in which the server receives requests is exactly the
    // order in which the client takes them from its queue.
    KeepAliveHttp http(line.apiUrl(), 1);
    line.onNext("POST", replyPath, StandInAnswer::empty(200).heldBack());
    const auto request = [&](int n, QNetworkRequest::Priority priority) {
        QNetworkRequest r = post(line.apiUrl(), replyPath);
        r.setPriority(priority);
        return http.send("POST", r, QByteArray(R"({"n":)") + QByteArray::number(n) + '}');
    };
    Sending sending;
    sending.push_back(request(0, QNetworkRequest::NormalPriority)); // holds the one connection
    // Request 0 has to be on the connection before the others are queued. The held answer then
    // keeps all four waiting together, so the order really comes from the queue.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return line.heldCount() == 1; }));
    sending.push_back(request(1, QNetworkRequest::LowPriority));
    sending.push_back(request(2, QNetworkRequest::NormalPriority));
    sending.push_back(request(3, QNetworkRequest::LowPriority));
    // High priority gains nothing over normal: request 4 still goes after request 2, which was
    // sent earlier. Only low priority makes a difference.
    sending.push_back(request(4, QNetworkRequest::HighPriority));
    line.releaseHeld();
    EXPECT_EQ(answeredOk(sending), 5);
    const std::vector<int> order = numbersReceived(line);
    // The others in the order sent, then those of low priority in theirs.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 1, 3}));
}

TEST(KeepAliveHttp, ConnectionsWarmedUpCarryTheNextRequests)
{
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    for (const auto transport : transports) {
        SCOPED_TRACE(named(transport));
        LineStandIn line(transport);
        KeepAliveHttp http(line.apiUrl(), 4);
        http.warmUp(3, 10'000);
        // Checked without running the event loop in between, so connections still being opened
        // count as well.
        EXPECT_EQ(http.connectionCount(), 3);
        // Up to the limit, counting those open.
        http.warmUp(9, 10'000);
        EXPECT_EQ(http.connectionCount(), 4);
        // The number asked for is a total and not an addition. With four already there, asking for
        // two neither opens nor closes any.
        http.warmUp(2, 10'000);
        EXPECT_EQ(http.connectionCount(), 4);
        // The server accepts only when the event loop runs, hence the wait before its side is
        // checked.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return line.apiConnectionsAccepted() == 4; }));
        EXPECT_EQ(line.requestCount(), 0) << "nothing is asked on a connection warmed up";

        Sending sending;
        for (int i = 0; i < 4; ++i)
            sending.push_back(http.send("POST", post(line.apiUrl(), replyPath), "{}"));
        EXPECT_EQ(answeredOk(sending), 4);
        EXPECT_EQ(line.apiConnectionsAccepted(), 4) << "the requests took the connections warmed up";
        EXPECT_EQ(http.connectionCount(), 4);
    }
}

// Connections warmed up that cannot be opened leave nothing behind: the next
// request opens a connection of its own (and fails with it here).
TEST(KeepAliveHttp, WarmUpsThatFailLeaveNothingBehind)
{
    quint16 port = 0;
    {
        // Takes a free port and gives it back at the end of this block, so that connecting to it
        // is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(port));
    KeepAliveHttp http(origin, 2);
    http.warmUp(2, 10'000);
    // The refusals are reported through the event loop, so the count falls back to zero only after
    // a while.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return http.connectionCount() == 0; }));
    const auto refused = run(http.send("POST", post(origin, replyPath), "{}"));
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_TRUE(refused.failure.has_value());
}

TEST(KeepAliveHttp, TlsVerifiesTheHost)
{
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    LineStandIn line(LineStandIn::Transport::Tls);
    KeepAliveHttp http(line.apiUrl());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run(http.send("POST", post(line.apiUrl(), replyPath), "{}")).statusCode, 200);
    EXPECT_EQ(http.connectionCount(), 1);
    EXPECT_EQ(line.requestCount(), 2);

    // Without the loopback certificate among the trusted authorities the host
    // is not trusted, and the request never leaves.
    {
        // Holds for this block only. The check for "localhost" further down needs the loopback
        // certificate trusted again, or it would fail for the wrong reason.
        const TrustingOnly untrusting(QSslConfiguration::systemCaCertificates());
        KeepAliveHttp unverified(line.apiUrl(), 2);
        // Each connection that fails fails one request: three fail on two.
        Sending sending;
        for (int i = 0; i < 3; ++i)
            sending.push_back(unverified.send("POST", post(line.apiUrl(), replyPath), "{}"));
        const auto refusals = answersOf(sending);
        ASSERT_EQ(refusals.size(), 3u);
        for (const auto &refused : refusals) {
            EXPECT_EQ(refused.statusCode, 0);
            ASSERT_TRUE(refused.failure);
            EXPECT_TRUE(refused.failure->contains(QStringLiteral("憑證驗證失敗"))) << refused.failure->toStdString();
        }
        // Still the two requests from the start of the test: the handshake fails before any of the
        // three is written.
        EXPECT_EQ(line.requestCount(), 2);
        EXPECT_EQ(unverified.connectionCount(), 0);
    }

    // The certificate names the address 127.0.0.1 only: a trusted certificate
    // for another host does not do for "localhost".
    QUrl byName = line.apiUrl();
    byName.setHost(QStringLiteral("localhost"));
    KeepAliveHttp misnamed(byName);
    const auto mismatch = run(misnamed.send("POST", post(byName, replyPath), "{}"));
    EXPECT_EQ(mismatch.statusCode, 0);
    ASSERT_TRUE(mismatch.failure);
    EXPECT_TRUE(mismatch.failure->contains(QStringLiteral("憑證驗證失敗"))) << mismatch.failure->toStdString();
    EXPECT_EQ(line.requestCount(), 2);
    EXPECT_EQ(misnamed.connectionCount(), 0);
}

// A TLS server that makes the handshake of its first connection only, and
// answers every request on it; the others it accepts and leaves in silence.
class OneReadyConnection final : public QTcpServer
{
public:
    int accepted = 0;
    int answered = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Only the first connection finds the counter at zero and goes on to the handshake. The
        // later ones get a plain socket that belongs to the server, so they stay open and silent
        // until the server goes.
        if (accepted++ > 0) {
            auto *silent = new QTcpSocket(this);
            silent->setSocketDescriptor(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(TestSupport::HttpStandIn::loopbackServerConfiguration());
        // Requests can arrive in pieces or several at once, so the bytes heard are gathered per
        // connection. The buffer sits behind a shared pointer because it must last from one signal
        // to the next, and the lambda is not mutable.
        connect(socket, &QIODevice::readyRead, socket, [this, socket, heard = std::make_shared<QByteArray>()] {
            *heard += socket->readAll();
            // Every request is a POST of "{}".
            for (qsizetype end; (end = heard->indexOf("\r\n\r\n{}")) >= 0;) {
                // Removes everything up to the end of one request: four bytes of blank line and
                // two of "{}". What follows stays for the next turn of the loop or the next read.
                heard->remove(0, end + 6);
                ++answered;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
            }
        });
        socket->startServerEncryption();
    }
};

// A request goes out on the first connection that is ready, not on the one
// opened when it was sent: a stalled handshake holds up no request while
// another connection is free.
TEST(KeepAliveHttp, RequestsTakeTheFirstConnectionReady)
{
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    OneReadyConnection server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QUrl origin(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    KeepAliveHttp http(origin, 3);
    Sending sending;
    // The 20 s limit is twice what the test allows in total, so a request tied to one of the
    // silent connections would show up as a failure instead of just a slow run.
    for (int i = 0; i < 3; ++i)
        sending.push_back(http.send("POST", post(origin, replyPath, 20'000), "{}"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(answeredOk(sending), 3);
    EXPECT_LT(clock.elapsed(), 10'000);
    // One connection was opened for each request, yet all three answers came over the only one
    // that finished its handshake.
    EXPECT_EQ(server.accepted, 3);
    EXPECT_EQ(server.answered, 3);
}

// The system's authorities are those of its certificate folder, as OpenSSL
// finds them there: by the hash of their subject.
TEST(KeepAliveHttp, TrustsTheSystemsCertificateFolder)
{
    LineStandIn line(LineStandIn::Transport::Tls);
    // With no authorities in the default configuration, trust can come only from the certificate
    // folder set below.
    const TrustingOnly untrusting({});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const CertificateFolder system(folder.path());

    // The folder is still empty, so this client must refuse the server. It is the counterpart that
    // shows the file written later is what makes the difference.
    KeepAliveHttp without(line.apiUrl());
    const auto refused = run(without.send("POST", post(line.apiUrl(), replyPath), "{}"));
    EXPECT_EQ(refused.statusCode, 0);

    const QSslCertificate authority = TestSupport::HttpStandIn::loopbackServerConfiguration().localCertificate();
    const QByteArray der = authority.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_X509() moves the pointer it is given past the data it read, so it gets a separate one
    // and not the array's own. The certificate it returns belongs to the caller and is freed once
    // its hash has been taken.
    X509 *certificate = d2i_X509(nullptr, &bytes, long(der.size()));
    ASSERT_NE(certificate, nullptr);
    // OpenSSL looks for the subject hash as eight lowercase hex digits followed by a running
    // number, which is 0 for the first certificate with that hash. A hash of 0x1a2b3c would give
    // "001a2b3c.0"; without the padding the file would not be found.
    const QString name = QStringLiteral("%1.0").arg(X509_subject_name_hash(certificate), 8, 16, QLatin1Char('0'));
    X509_free(certificate);
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(authority.toPem());
    file.close();
    KeepAliveHttp with(line.apiUrl());
    const auto answered = run(with.send("POST", post(line.apiUrl(), replyPath), "{}"));
    EXPECT_EQ(answered.statusCode, 200) << answered.failure.value_or(QString()).toStdString();
    // Only the second client's request is counted; the first was refused during its handshake.
    EXPECT_EQ(line.requestCount(), 1);
}

// Peers that are no TLS server: the request fails, nothing is sent in the clear.
TEST(KeepAliveHttp, AHandshakeWithNoTlsServerFails)
{
    enum class Peer { ClosesAtOnce, AnswersInTheClear };
    for (const Peer peer : {Peer::ClosesAtOnce, Peer::AnswersInTheClear}) {
        SCOPED_TRACE(peer == Peer::ClosesAtOnce ? "closes at once" : "answers in the clear");
        QTcpServer server;
        QByteArray heard;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                if (peer == Peer::ClosesAtOnce) {
                    socket->close();
                    continue;
                }
                // The socket pointer is captured by value because the loop variable is gone by the
                // time the signal fires, whereas the gathered bytes outlive the connection and are
                // captured by reference.
                QObject::connect(socket, &QIODevice::readyRead, socket, [&heard, socket] {
                    heard += socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                });
            }
        });
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        const QUrl origin(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
        KeepAliveHttp http(origin);
        // The body carries a word that can be searched for in what the server heard. The
        // handshake's own bytes do arrive there, so checking for an empty buffer would not do.
        const auto failed = run(http.send("POST", post(origin, replyPath), R"({"secret":"x"})"));
        EXPECT_EQ(failed.statusCode, 0);
        ASSERT_TRUE(failed.failure);
        EXPECT_FALSE(failed.failure->isEmpty());
        EXPECT_FALSE(heard.contains("secret"));
        EXPECT_FALSE(heard.contains("POST"));
        EXPECT_EQ(http.connectionCount(), 0);
    }
}

TEST(KeepAliveHttp, AStalledTlsHandshakeEndsWithTheTimeOut)
{
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    // Accepts and never answers the handshake.
    QTcpServer silent;
    int closed = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [&] { ++closed; });
        }
    });
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QUrl origin(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    KeepAliveHttp http(origin);
    QElapsedTimer clock;
    clock.start();
    // The limit covers the handshake as well: it runs out here before a single byte of the request
    // could be sent.
    const auto stalled = run(http.send("POST", post(origin, replyPath, 300), "{}"));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(stalled.statusCode, 0);
    ASSERT_TRUE(stalled.failure);
    EXPECT_TRUE(stalled.failure->contains(QStringLiteral("逾時"))) << stalled.failure->toStdString();
    EXPECT_EQ(http.connectionCount(), 0);
    // The connection away for its handshake was closed there.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed == 1; }));
}

} // namespace
