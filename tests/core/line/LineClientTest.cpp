#include "core/line/LineClient.h"

#include "core/foundation/EventLog.h"
#include "core/util/Json.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "LineStandIn.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;

namespace {

// The result is moved out rather than copied. T may itself be a result holding an error, which the
// test then examines.
template<class T>
T run(QCoro::Task<T> task)
{
    auto result = TestSupport::runCoro(std::move(task));
    return std::move(result).value();
}

// Zero or a negative count gives an empty string.
QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

class LineClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // a place for its log.
        ASSERT_TRUE(m_logDir.isValid());
        // The log has to exist before makeClient(), which hands its raw pointer to the client.
        m_log = std::make_unique<EventLog>(m_logDir.path());
        m_client = makeClient(line.endpoints());
    }

    // The token callback reads m_token at the moment it is called and counts the call, so a test
    // can change the token under a living client. It captures this, so a client made here must not
    // outlive the fixture.
    std::unique_ptr<LineClient> makeClient(LineEndpoints endpoints)
    {
        return std::make_unique<LineClient>(
            [this]() -> std::optional<QString> {
                ++m_tokenCalls;
                return m_token;
            },
            std::move(endpoints), m_log.get());
    }

    // Filters by category and not by level, so a test that cares about the level has to check it
    // as well.
    QList<LogEntry> lineWarnings() const
    {
        QList<LogEntry> found;
        for (const auto &entry : m_log->recentEntries()) {
            if (entry.category == u"line")
                found.append(entry);
        }
        return found;
    }

    StandInRequest onlyRequest() const
    {
        const auto requests = line.requests();
        // ASSERT_EQ needs a function returning void, so this one can just record the failure and
        // go on; with no request at all, value(0) then returns a default one. Tests that loop call
        // clearRequests() first, or earlier requests would be counted here.
        EXPECT_EQ(requests.size(), 1);
        return requests.value(0);
    }

    LineStandIn line;
    QTemporaryDir m_logDir;
    std::unique_ptr<EventLog> m_log;
    // nullopt stands for no token set; an empty string is treated the same way by the client.
    std::optional<QString> m_token = QStringLiteral("test-token");
    int m_tokenCalls = 0;
    std::unique_ptr<LineClient> m_client;
};

// ---- the request frame --------------------------------------------------------------

TEST_F(LineClientTest, WithoutTokenNothingIsSent)
{
    // A missing token and an empty one must both stop the call before anything reaches the
    // network.
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(QString())}) {
        m_token = token;
        const auto result = run(m_client->reply(QStringLiteral("r"), {QStringLiteral("hi")}, {}));
        ASSERT_FALSE(result);
        // Status 0 marks an error found without an HTTP status to report. It differs from -1,
        // which the transport tests expect, so isNetworkError() is false.
        EXPECT_EQ(result.error(), (LineAPIError{0, QStringLiteral("尚未設定 Channel Access Token"), QString()}));
        EXPECT_FALSE(result.error().isNetworkError());
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("LINE API 0：尚未設定 Channel Access Token"));
    }
    EXPECT_EQ(line.requestCount(), 0);
    EXPECT_TRUE(lineWarnings().isEmpty());
    // validateReply() has no error type of its own: whatever goes wrong comes back as the text to
    // show.
    EXPECT_EQ(run(m_client->validateReply({LineOutgoing::text(QStringLiteral("x"))})),
              QStringLiteral("尚未設定 Channel Access Token"));
}

TEST_F(LineClientTest, AsksForTheTokenOnEveryRequest)
{
    line.setExpectedToken(QStringLiteral("first"));
    m_token = QStringLiteral("first");
    EXPECT_TRUE(run(m_client->startLoading(QStringLiteral("U1"), 5)));
    m_token = QStringLiteral("second");
    const auto refused = run(m_client->startLoading(QStringLiteral("U1"), 5));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().statusCode, 401);
    line.setExpectedToken(QStringLiteral("second"));
    EXPECT_TRUE(run(m_client->startLoading(QStringLiteral("U1"), 5)));
    EXPECT_EQ(m_tokenCalls, 3);
    const auto requests = line.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer first");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer second");
}

struct FailureCase
{
    // Also used as the test's name, so it has to be unique and made of ASCII letters, digits or
    // underscores, as GoogleTest demands.
    const char *name;
    int status;
    QByteArray body;
    int statusCode;
    // The text taken from the answer: a string "message" if the JSON has one, otherwise the body
    // itself.
    QString message;
    // The whole body as text, empty when the bytes are not valid UTF-8.
    QString bodyText;
    bool invalidReplyToken;
    bool quotaExceeded;
    bool alreadyAccepted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}


class LineClientFailures : public LineClientTest, public ::testing::WithParamInterface<FailureCase>
{
};

// An answer with an error status has to show up in three places that agree: the fields of the
// error, its description, and one warning in the log.
TEST_P(LineClientFailures, MapsAnswersToErrors)
{
    const FailureCase &c = GetParam();
    line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::text(c.status, c.body));
    const auto result = run(m_client->reply(QStringLiteral("token"), {QStringLiteral("hi")}, {}));
    ASSERT_FALSE(result);
    const LineAPIError &e = result.error();
    EXPECT_EQ(e.statusCode, c.statusCode);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.body, c.bodyText);
    EXPECT_EQ(e.isInvalidReplyToken(), c.invalidReplyToken);
    EXPECT_EQ(e.isQuotaExceeded(), c.quotaExceeded);
    EXPECT_EQ(e.isAlreadyAccepted(), c.alreadyAccepted);
    EXPECT_FALSE(e.isNetworkError());
    EXPECT_EQ(e.errorDescription(), QStringLiteral("LINE API %1：").arg(c.statusCode) + c.message);

    const auto warnings = lineWarnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].level, LogLevel::Warning);
    // The space after the status is there even when the message is empty, so the EmptyBody case
    // expects "-> 502 " with nothing behind it.
    EXPECT_EQ(warnings[0].message, QStringLiteral("POST /v2/bot/message/reply -> %1 ").arg(c.statusCode) + c.message);
}

// The flags need both status and text. "reply token" counts on 400 but not on 401, and 429 means
// an exhausted quota with "monthly limit" but not with "Too Many Requests"; the 409 case is
// flagged as already accepted. A missing or numeric "message" falls back to the whole body.
// NotUtf8 does contain the words "reply token", yet bytes that cannot be decoded leave the text
// empty and the flag unset. A redirect is reported as an error with status 302.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineClientFailures,
    ::testing::Values(
        FailureCase{"InvalidReplyToken", 400, R"({"message":"Invalid reply token"})", 400, QStringLiteral("Invalid reply token"),
                    QStringLiteral(R"({"message":"Invalid reply token"})"), true, false, false},
        FailureCase{"ReplyTokenLowerCase", 400, R"({"message":"The reply token has expired"})", 400,
                    QStringLiteral("The reply token has expired"), QStringLiteral(R"({"message":"The reply token has expired"})"),
                    true, false, false},
        FailureCase{"ReplyTokenOn401", 401, R"({"message":"Invalid reply token"})", 401, QStringLiteral("Invalid reply token"),
                    QStringLiteral(R"({"message":"Invalid reply token"})"), false, false, false},
        FailureCase{"MonthlyLimit", 429, R"({"message":"You have reached your monthly limit."})", 429,
                    QStringLiteral("You have reached your monthly limit."),
                    QStringLiteral(R"({"message":"You have reached your monthly limit."})"), false, true, false},
        FailureCase{"TooManyRequests", 429, R"({"message":"Too Many Requests"})", 429, QStringLiteral("Too Many Requests"),
                    QStringLiteral(R"({"message":"Too Many Requests"})"), false, false, false},
        FailureCase{"Conflict", 409, R"({"message":"The retry key is already accepted"})", 409,
                    QStringLiteral("The retry key is already accepted"),
                    QStringLiteral(R"({"message":"The retry key is already accepted"})"), false, false, true},
        FailureCase{"PlainText", 502, "Bad Gateway from upstream", 502, QStringLiteral("Bad Gateway from upstream"),
                    QStringLiteral("Bad Gateway from upstream"), false, false, false},
        FailureCase{"EmptyBody", 502, "", 502, QString(), QString(), false, false, false},
        FailureCase{"JsonWithoutMessage", 500, R"({"error":"x"})", 500, QStringLiteral(R"({"error":"x"})"),
                    QStringLiteral(R"({"error":"x"})"), false, false, false},
        FailureCase{"NumericMessage", 500, R"({"message":5})", 500, QStringLiteral(R"({"message":5})"),
                    QStringLiteral(R"({"message":5})"), false, false, false},
        FailureCase{"NotUtf8", 400, QByteArray("\xff\xfe reply token", 14), 400, QString(), QString(), false, false, false},
        FailureCase{"RedirectIsNotFollowed", 302, "", 302, QString(), QString(), false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Failures without a readable HTTP answer get status -1 and stay out of the log, whether the
// connection is refused, dropped or answered with something that is not HTTP.
TEST_F(LineClientTest, TransportFailuresAreNetworkErrorsAndNotLogged)
{
    // Listening on port 0 lets the system pick a free port; closing the server again leaves an
    // address where nobody answers, so connecting is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    // Both hosts point at the dead port, so it does not matter which of them the call uses.
    auto client = makeClient({unreachable, unreachable});
    const auto refused = run(client->startLoading(QStringLiteral("U1"), 5));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().statusCode, -1);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("網路錯誤：")));
    // The prefix is five characters long, so a longer message shows that a reason follows it.
    EXPECT_GT(refused.error().message.size(), 5);
    EXPECT_TRUE(refused.error().body.isEmpty());
    EXPECT_TRUE(refused.error().isNetworkError());

    line.on("POST", QStringLiteral("/v2/bot/chat/loading/start"), StandInAnswer::drop());
    const auto dropped = run(m_client->startLoading(QStringLiteral("U1"), 5));
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().isNetworkError());

    // These bytes are no HTTP status line, so there is no status to report even though the server
    // did answer.
    line.on("POST", QStringLiteral("/v2/bot/chat/loading/start"), StandInAnswer::raw("SSH-2.0-OpenSSH\r\n\r\n"));
    const auto garbage = run(m_client->startLoading(QStringLiteral("U1"), 5));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().statusCode, -1);
    EXPECT_TRUE(lineWarnings().isEmpty());
}

TEST_F(LineClientTest, AnAcceptedAnswerWhoseBodyBrokeOffIsANetworkError)
{
    // The status line and the length of the whole body arrive, then the
    // connection closes halfway: half a photo is no photo.
    QByteArray photo(4096, '\0');
    // 7 is odd, so the values run through all 256 bytes before they repeat. Zero bytes are among
    // them, and a lost or shifted byte would show in the comparison at the end.
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 7);
    line.on("GET", QStringLiteral("/v2/bot/message/77/content"), StandInAnswer::bytes(photo, "image/jpeg").truncated());
    const auto cut = run(m_client->messageContent(QStringLiteral("77")));
    // The streamed text is evaluated just when the assertion fails, which is when cut does hold a
    // value.
    ASSERT_FALSE(cut) << "got " << cut.value().size() << " bytes";
    EXPECT_EQ(cut.error().statusCode, -1);
    EXPECT_TRUE(cut.error().isNetworkError());
    EXPECT_TRUE(cut.error().message.startsWith(QStringLiteral("網路錯誤："))) << cut.error().message.toStdString();

    // The same for an answer that carries JSON.
    line.on("GET", QStringLiteral("/v2/bot/message/77/content/transcoding"),
            StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("succeeded")},
                                      {QStringLiteral("padding"), repeated(QStringLiteral("x"), 400)}})
                .truncated());
    // Half a JSON text does not parse, and this call reads unparseable JSON as "processing".
    // Without the network error, the broken answer would pass for an ordinary status.
    const auto status = run(m_client->contentTranscodingStatus(QStringLiteral("77")));
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().isNetworkError()) << status.error().message.toStdString();

    // A whole answer still arrives whole.
    line.on("GET", QStringLiteral("/v2/bot/message/78/content"), StandInAnswer::bytes(photo, "image/jpeg"));
    EXPECT_EQ(run(m_client->messageContent(QStringLiteral("78"))).value(), photo);
}

// A reply has nothing to read from its answer, so a 204 without a body must not fail for want of
// JSON.
TEST_F(LineClientTest, EmptyAcceptedAnswerIsSuccess)
{
    line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::empty(204));
    EXPECT_TRUE(run(m_client->reply(QStringLiteral("r"), {QStringLiteral("hi")}, {})));
}

TEST_F(LineClientTest, BearerTokenNeverFollowsARedirect)
{
    // The Messaging API host redirects to the data host; the token must not go there.
    line.on("GET", QStringLiteral("/v2/bot/profile/U1"),
            StandInAnswer::empty(302).withHeader("Location", line.dataUrl().toString().toLatin1() + "/steal"));
    const auto result = run(m_client->profile(QStringLiteral("U1")));
    ASSERT_FALSE(result);
    // An error from profile() is either an API error or a decoding error. apiError() is a null
    // pointer for the latter, so it is checked before the next line dereferences it.
    ASSERT_TRUE(result.error().apiError());
    EXPECT_EQ(result.error().apiError()->statusCode, 302);
    // The loop shows that the data host was not contacted, and the count below that the API host
    // was not asked again.
    for (const auto &request : line.requests())
        EXPECT_EQ(request.host, StandInRequest::Host::Api) << request.path.toStdString();
    EXPECT_EQ(line.requestCount(), 1);
}

TEST_F(LineClientTest, CookiesAreNeverStoredOrSent)
{
    // Path=/ makes the cookie valid for any path on the host, so a client with a cookie jar would
    // send it back with the second request.
    line.onNext("POST", QStringLiteral("/v2/bot/chat/loading/start"),
                StandInAnswer::empty(202).withHeader("Set-Cookie", "session=abc; Path=/"));
    EXPECT_TRUE(run(m_client->startLoading(QStringLiteral("U1"), 5)));
    EXPECT_TRUE(run(m_client->startLoading(QStringLiteral("U1"), 5)));
    const auto requests = line.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].hasHeader("Cookie"));
}

// When the host closes a kept-alive connection as a request goes out on it,
// only a request that cannot arrive twice goes out again: one under a retry key
// (a repeat gets 409) and a reply (its token is good for one reply).
TEST_F(LineClientTest, OnlyWhatCannotArriveTwiceGoesOutAgainAfterAClose)
{
    const QString push = QStringLiteral("/v2/bot/message/push");
    const QString reply = QStringLiteral("/v2/bot/message/reply");
    const QString loading = QStringLiteral("/v2/bot/chat/loading/start");
    // This first call opens the connection that is then kept alive, so the push below goes out on
    // a connection already in use.
    EXPECT_TRUE(run(m_client->startLoading(QStringLiteral("U1"), 5)));
    line.onNext("POST", push, StandInAnswer::drop());
    EXPECT_TRUE(run(m_client->push(QStringLiteral("U1"), {QStringLiteral("hi")}, {}, QUuid::createUuid())));
    EXPECT_EQ(line.requestsTo("POST", push).size(), 2);
    line.onNext("POST", reply, StandInAnswer::drop());
    EXPECT_TRUE(run(m_client->reply(QStringLiteral("r"), {QStringLiteral("hi")}, {})));
    EXPECT_EQ(line.requestsTo("POST", reply).size(), 2);
    line.onNext("POST", loading, StandInAnswer::drop());
    const auto cut = run(m_client->startLoading(QStringLiteral("U1"), 5));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().isNetworkError());
    // The opening call and the dropped one. A third would mean that a request without protection
    // against arriving twice had been repeated.
    EXPECT_EQ(line.requestsTo("POST", loading).size(), 2);
}

TEST_F(LineClientTest, SeveralRequestsAreInFlightAtOnce)
{
    // The delay of 300 ms keeps the first answer back long enough for the other requests to
    // arrive; without it they might be answered in turn and never overlap.
    line.on("GET", QStringLiteral("/v2/bot/message/*"), StandInAnswer::bytes("x").after(300));
    // The captures live in the lambda object and not in the coroutine's frame, so all must outlive
    // the task it returns.
    auto all = [this]() -> QCoro::Task<int> {
        // A QCoro task starts running when it is called, so all three requests are under way
        // before the first co_await. Awaiting each call directly would send them one after
        // another.
        auto a = m_client->messageContent(QStringLiteral("1"));
        auto b = m_client->messageContent(QStringLiteral("2"));
        auto c = m_client->messageContent(QStringLiteral("3"));
        int ok = 0;
        ok += (co_await a).hasValue();
        ok += (co_await b).hasValue();
        ok += (co_await c).hasValue();
        co_return ok;
    };
    EXPECT_EQ(run(all()), 3);
    EXPECT_EQ(line.peakConcurrentRequests(), 3);
}

// Many customers' replies at once are not held to the six connections Qt's
// HTTP code keeps to a host for one manager: those beyond them go out over
// further connections at once.
TEST_F(LineClientTest, RequestsBeyondSixConnectionsDoNotWaitForThem)
{
    // Three full shares of requestsPerNetwork and two requests over, so the burst does not divide
    // evenly.
    constexpr int atOnce = 3 * LineClient::requestsPerNetwork + 2;
    line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::empty(200).heldBack());
    // Tasks can be moved but not copied; the vector keeps them until they are awaited below.
    std::vector<QCoro::Task<LineResult<void>>> sending;
    for (int i = 0; i < atOnce; ++i)
        sending.push_back(m_client->reply(QStringLiteral("token-%1").arg(i), QStringList{QStringLiteral("hi")}, {}));
    // Every one of them reached LINE while none has been answered.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return line.heldCount() == atOnce; }));
    EXPECT_EQ(line.peakConcurrentRequests(), atOnce);
    // Has to come before the tasks are awaited: while the answers are held back, none of the
    // replies can finish.
    line.releaseHeld();
    auto all = [&]() -> QCoro::Task<int> {
        int ok = 0;
        for (auto &task : sending)
            ok += (co_await task).hasValue();
        co_return ok;
    };
    EXPECT_EQ(run(all()), atOnce);
}

// prepare() builds the request and body without sending them, so headers, time-outs and encoding
// that depend on each other can be checked without a server.
TEST(LineClientPrepare, TimeoutsHeadersAndBodies)
{
    const QUrl base(QStringLiteral("https://api.example"));
    // Times are in milliseconds. Host and method decide together: a GET from the data host, which
    // fetches content, gets three minutes, while an upload to the same host keeps the ordinary
    // one.
    const struct
    {
        LineClient::Host host;
        QByteArray method;
        int timeout;
    } timeouts[] = {
        {LineClient::Host::Data, "GET", 180'000},
        {LineClient::Host::Data, "POST", 60'000},
        {LineClient::Host::Api, "GET", 60'000},
        {LineClient::Host::Api, "DELETE", 60'000},
    };
    for (const auto &t : timeouts) {
        const auto prepared = LineClient::prepare({.method = t.method, .path = QStringLiteral("/x"), .host = t.host}, base, QStringLiteral("T"));
        EXPECT_EQ(prepared.request.transferTimeout(), t.timeout) << t.method.constData();
        EXPECT_EQ(prepared.request.rawHeader("Authorization"), "Bearer T");
    }

    // A raw body without a content type is labelled as plain bytes.
    const auto raw = LineClient::prepare({.method = "POST", .path = QStringLiteral("/u"), .rawBody = QByteArray("\x89PNG")}, base, QStringLiteral("T"));
    EXPECT_EQ(raw.request.rawHeader("Content-Type"), "application/octet-stream");
    EXPECT_EQ(raw.body, QByteArray("\x89PNG"));

    // When both bodies are given, the JSON wins and brings its own content type; the raw body and
    // "image/png" are ignored.
    const auto both = LineClient::prepare({.method = "POST",
                                           .path = QStringLiteral("/u"),
                                           .json = QJsonObject{{QStringLiteral("a"), 1}},
                                           .rawBody = QByteArray("raw"),
                                           .contentType = QByteArray("image/png")},
                                          base, QStringLiteral("T"));
    EXPECT_EQ(both.request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(both.body, R"({"a":1})");

    // An extra header replaces the one of the same name that the client sets, and that includes
    // Authorization.
    const auto overridden = LineClient::prepare(
        {.method = "GET", .path = QStringLiteral("/x"), .extraHeaders = {{"Authorization", "Other"}}}, base, QStringLiteral("T"));
    EXPECT_EQ(overridden.request.rawHeader("Authorization"), "Other");

    // Path and query are passed as plain text and encoded here. "?" and "#" must become %3F and
    // %23, or they would end the path early; "&" and "+" in a value must become %26 and %2B, or
    // they would split it or be read as a space. A path that is already encoded would be encoded
    // twice, since "%" becomes %25.
    const auto encoded = LineClient::prepare({.method = "GET",
                                              .path = QStringLiteral("/v2/bot/profile/a b?c#d%"),
                                              .query = {{QStringLiteral("date"), QStringLiteral("20240102")},
                                                        {QStringLiteral("unit"), QStringLiteral("春 節&x=1+2")}}},
                                             base, QStringLiteral("T"));
    const QUrl url = encoded.request.url();
    EXPECT_EQ(url.path(QUrl::FullyEncoded), QStringLiteral("/v2/bot/profile/a%20b%3Fc%23d%25"));
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("date=20240102&unit=%E6%98%A5%20%E7%AF%80%26x%3D1%2B2"));
    EXPECT_EQ(url.host(), QStringLiteral("api.example"));
}

// ---- messages and content -----------------------------------------------------------

QList<QuickReply> buttons(int count)
{
    // Labels and texts are numbered from 0, so a test can tell which buttons are left after some
    // were dropped.
    QList<QuickReply> list;
    for (int i = 0; i < count; ++i)
        list.append(QuickReply::make(QStringLiteral("按鈕%1").arg(i), QStringLiteral("文字%1").arg(i)));
    return list;
}

// Seven texts are cut to five messages. The buttons must sit on the last message that is sent,
// index 4, and not be lost with the seventh text.
TEST_F(LineClientTest, ReplyWithTextsSendsFiveAndQuickRepliesOnTheLast)
{
    QStringList texts;
    for (int i = 0; i < 7; ++i)
        texts.append(QStringLiteral("第%1則").arg(i));
    ASSERT_TRUE(run(m_client->reply(QStringLiteral("RT"), texts, buttons(2))));
    const StandInRequest r = onlyRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/v2/bot/message/reply"));
    EXPECT_EQ(r.host, StandInRequest::Host::Api);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // A reply goes without a retry key; the token it answers to is good for one use anyway.
    EXPECT_FALSE(r.hasHeader("X-Line-Retry-Key"));
    EXPECT_EQ(r.json().value(QStringLiteral("replyToken")).toString(), QStringLiteral("RT"));
    const QJsonArray messages = r.json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(messages[i].toObject().contains(QStringLiteral("quickReply")), i == 4);
}

// Buttons with a blank label are dropped before the list is limited: 15 less the two blank ones
// leaves 13. Limiting to 13 first and dropping afterwards would leave 11. Long labels are
// shortened to 20 characters instead of being dropped.
TEST_F(LineClientTest, ReplyWithTextsSanitizesButtons)
{
    QList<QuickReply> list = buttons(15);
    // One label of spaces and one empty one, since both count as blank.
    list[1].label = QStringLiteral("  ");
    list[6].label = QString();
    list[0].label = repeated(QStringLiteral("長"), 25);
    ASSERT_TRUE(run(m_client->reply(QStringLiteral("RT"), {QStringLiteral("a"), QStringLiteral("b")}, list)));
    const QJsonArray messages = onlyRequest().json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_FALSE(messages[0].toObject().contains(QStringLiteral("quickReply")));
    const QJsonArray items = messages[1].toObject().value(QStringLiteral("quickReply")).toObject().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(),
              repeated(QStringLiteral("長"), 20));
    // Button 1 was dropped, so button 2 moves up to index 1; with button 6 gone as well, button 14
    // lands on index 12.
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(),
              QStringLiteral("按鈕2"));
    EXPECT_EQ(items[12].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(),
              QStringLiteral("按鈕14"));
}

TEST_F(LineClientTest, PushWithTextsCarriesTheRetryKey)
{
    // Here the labels are fine but the texts are blank, which also rules a button out. With no
    // button left, the message must have no "quickReply" key at all rather than an empty one.
    QList<QuickReply> blank = buttons(2);
    for (auto &b : blank)
        b.text = QStringLiteral("\t");
    const QUuid key = QUuid::createUuid();
    const QString longText = repeated(QStringLiteral("字"), 6000);
    ASSERT_TRUE(run(m_client->push(QStringLiteral("Uabc"), {longText}, blank, key)));
    const StandInRequest r = onlyRequest();
    EXPECT_EQ(r.path, QStringLiteral("/v2/bot/message/push"));
    // The key is sent in upper case without braces, unlike QUuid's default form, which is lower
    // case with braces.
    EXPECT_EQ(r.header("X-Line-Retry-Key"), key.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    EXPECT_EQ(r.json().value(QStringLiteral("to")).toString(), QStringLiteral("Uabc"));
    const QJsonObject message = r.json().value(QStringLiteral("messages")).toArray().at(0).toObject();
    EXPECT_EQ(message.value(QStringLiteral("text")).toString(), longText) << "texts are sent whole";
    EXPECT_FALSE(message.contains(QStringLiteral("quickReply")));

    // The same key again: the platform had already accepted it.
    const auto again = run(m_client->push(QStringLiteral("Uabc"), {longText}, blank, key));
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().isAlreadyAccepted());
}

TEST_F(LineClientTest, ReplyWithNoTextsStillSends)
{
    // QStringList{} is spelled out to choose the overload taking texts, as a bare {} could also
    // mean a list of messages.
    ASSERT_TRUE(run(m_client->reply(QStringLiteral("RT"), QStringList{}, buttons(3))));
    // Comparing with an empty array also rules out a missing key, which would give an undefined
    // value. The buttons vanish because there is no message to carry them.
    EXPECT_EQ(onlyRequest().json().value(QStringLiteral("messages")), QJsonValue(QJsonArray{}));
}

// Messages that are already built go out just as LineOutgoing::payload() renders them, for replies
// and pushes alike.
TEST_F(LineClientTest, ReplyAndPushWithMessages)
{
    const QList<LineOutgoing> messages{LineOutgoing::text(QStringLiteral("一"), buttons(1)),
                                       LineOutgoing::flex(QStringLiteral("卡片"), R"({"type":"bubble"})", buttons(2))};
    ASSERT_TRUE(run(m_client->reply(QStringLiteral("RT"), messages)));
    const QJsonObject replyBody = line.requests().last().json();
    EXPECT_EQ(replyBody.value(QStringLiteral("messages")).toArray(), LineOutgoing::payload(messages));

    // No unit leaves the key out of the body, but an empty unit is still sent as an array holding
    // one empty string. A caller that wants no unit must pass nullopt.
    const struct
    {
        std::optional<QString> unit;
        std::optional<QJsonArray> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), QJsonArray{QString()}},
        {QStringLiteral("bc-1"), QJsonArray{QStringLiteral("bc-1")}},
    };
    for (const auto &c : cases) {
        line.clearRequests();
        ASSERT_TRUE(run(m_client->push(QStringLiteral("U1"), messages, QUuid::createUuid(), c.unit)));
        const QJsonObject body = onlyRequest().json();
        EXPECT_EQ(body.contains(QStringLiteral("customAggregationUnits")), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(body.value(QStringLiteral("customAggregationUnits")).toArray(), *c.expected);
        }
        EXPECT_EQ(body.value(QStringLiteral("messages")).toArray(), LineOutgoing::payload(messages));
    }
}

TEST_F(LineClientTest, MulticastSendsTheListUnchanged)
{
    // U1 is listed twice on purpose: the client neither removes duplicates nor reorders, so that
    // is up to the caller.
    const QStringList to{QStringLiteral("U1"), QStringLiteral("U2"), QStringLiteral("U1")};
    const QUuid key = QUuid::createUuid();
    ASSERT_TRUE(run(m_client->multicast(to, {LineOutgoing::text(QStringLiteral("hi"))}, key, QStringLiteral("u"))));
    const StandInRequest r = onlyRequest();
    EXPECT_EQ(r.path, QStringLiteral("/v2/bot/message/multicast"));
    EXPECT_EQ(r.header("X-Line-Retry-Key"), key.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    EXPECT_EQ(r.json().value(QStringLiteral("to")).toArray(), Json::stringArray(to));
    EXPECT_EQ(r.json().value(QStringLiteral("customAggregationUnits")).toArray(), QJsonArray{QStringLiteral("u")});
}

// The request ID is read from a response header, whose name is matched regardless of case. An
// answer without it is still a success, with nullopt in place of the ID.
TEST_F(LineClientTest, BroadcastReturnsTheRequestId)
{
    const struct
    {
        StandInAnswer answer;
        std::optional<QString> expected;
    } cases[] = {
        {StandInAnswer::json(200, {}).withHeader("X-Line-Request-Id", "req-1"), QStringLiteral("req-1")},
        {StandInAnswer::json(200, {}).withHeader("x-line-request-id", "req-2"), QStringLiteral("req-2")},
        {StandInAnswer::json(200, {}).withoutRequestId(), std::nullopt},
    };
    for (const auto &c : cases) {
        line.clearRequests();
        line.onNext("POST", QStringLiteral("/v2/bot/message/broadcast"), c.answer);
        const auto id = run(m_client->broadcast({LineOutgoing::text(QStringLiteral("優惠"))}, QUuid::createUuid()));
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, c.expected);
        const StandInRequest r = onlyRequest();
        EXPECT_TRUE(r.hasHeader("X-Line-Retry-Key"));
        // A broadcast names no recipients, so "messages" is the single key; neither "to" nor an
        // aggregation unit may appear.
        EXPECT_EQ(r.json().keys(), QStringList{QStringLiteral("messages")});
    }
}

// Seconds are rounded down to a multiple of 5 and kept within 5 to 60: 12 becomes 10 and 59
// becomes 55, while 0 and -3 are raised to 5 and 100 is lowered to 60.
TEST_F(LineClientTest, StartLoadingRoundsTheSeconds)
{
    const std::pair<int, int> cases[] = {{7, 5}, {0, 5}, {100, 60}, {45, 45}, {12, 10}, {59, 55}, {60, 60}, {-3, 5}};
    for (const auto &[given, sent] : cases) {
        line.clearRequests();
        ASSERT_TRUE(run(m_client->startLoading(QStringLiteral("U9"), given)));
        const StandInRequest r = onlyRequest();
        EXPECT_EQ(r.path, QStringLiteral("/v2/bot/chat/loading/start"));
        EXPECT_EQ(r.json(), (QJsonObject{{QStringLiteral("chatId"), QStringLiteral("U9")}, {QStringLiteral("loadingSeconds"), sent}}))
            << given;
    }
}

TEST_F(LineClientTest, ContentComesFromTheDataHostByteForByte)
{
    // The length is given because the bytes contain NULs; otherwise the array would end after 4 of
    // its 12 bytes.
    const QByteArray jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12);
    line.on("GET", QStringLiteral("/v2/bot/message/1234/content"), StandInAnswer::bytes(jpeg, "image/jpeg"));
    line.on("GET", QStringLiteral("/v2/bot/message/1234/content/preview"), StandInAnswer::bytes("preview", "image/jpeg"));
    EXPECT_EQ(run(m_client->messageContent(QStringLiteral("1234"))).value(), jpeg);
    EXPECT_EQ(run(m_client->messageContentPreview(QStringLiteral("1234"))).value(), QByteArray("preview"));
    for (const auto &r : line.requests()) {
        EXPECT_EQ(r.host, StandInRequest::Host::Data);
        EXPECT_EQ(r.method, "GET");
        EXPECT_TRUE(r.body.isEmpty());
    }
    // The 404 in the path is a message ID; the one that matters to the check below is the status.
    line.on("GET", QStringLiteral("/v2/bot/message/404/content"), StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
    const auto missing = run(m_client->messageContent(QStringLiteral("404")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().statusCode, 404);
}

// A 200 without a readable status string counts as "processing", be the body empty, not JSON, or
// holding a number, so the caller sees a job not yet finished. "failed" is the outcome of the
// transcoding, not of the call, and so comes back as a value.
TEST_F(LineClientTest, TranscodingStatus)
{
    const struct
    {
        StandInAnswer answer;
        QString expected;
    } cases[] = {
        {StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("processing")}}), QStringLiteral("processing")},
        {StandInAnswer::json(200, {}), QStringLiteral("processing")},
        {StandInAnswer::empty(200), QStringLiteral("processing")},
        {StandInAnswer::text(200, "not json"), QStringLiteral("processing")},
        {StandInAnswer::json(200, {{QStringLiteral("status"), 3}}), QStringLiteral("processing")},
        {StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("succeeded")}}), QStringLiteral("succeeded")},
        {StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("failed")}}), QStringLiteral("failed")},
    };
    for (const auto &c : cases) {
        line.onNext("GET", QStringLiteral("/v2/bot/message/77/content/transcoding"), c.answer);
        EXPECT_EQ(run(m_client->contentTranscodingStatus(QStringLiteral("77"))).value(), c.expected);
    }
    for (const auto &r : line.requests())
        EXPECT_EQ(r.host, StandInRequest::Host::Data);
}

// nullopt means the messages were accepted. The body holds the same payload a reply would, but no
// reply token.
TEST_F(LineClientTest, ValidateReply)
{
    const QList<LineOutgoing> messages{LineOutgoing::text(QStringLiteral("ok"))};
    EXPECT_EQ(run(m_client->validateReply(messages)), std::nullopt);
    EXPECT_EQ(onlyRequest().path, QStringLiteral("/v2/bot/message/validate/reply"));
    EXPECT_EQ(onlyRequest().json(), (QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}}));

    // The raw string needs its own delimiter j because the JSON contains )" after "error(s", which
    // would end a plain one.
    line.on("POST", QStringLiteral("/v2/bot/message/validate/reply"),
            StandInAnswer::text(400, R"j({"message":"The request body has 1 error(s)","details":[{"message":"May not be empty","property":"messages[0].text"}]})j"));
    EXPECT_EQ(run(m_client->validateReply(messages)),
              QStringLiteral("The request body has 1 error(s)；messages[0].text：May not be empty"));
}

// The first part is the error's own message, M, even where the body has none; the details are then
// added with "；". They must form an array of objects: a single stray string drops them all. An
// object without usable fields still adds an empty part, hence "M；；D", and a numeric property is
// left out so that its message stands alone.
TEST(LineClientDescribeValidation, Cases)
{
    const struct
    {
        const char *body;
        QString expected;
    } cases[] = {
        {"not json", QStringLiteral("M")},
        {"[1]", QStringLiteral("M")},
        {R"({"message":"M","details":[]})", QStringLiteral("M")},
        {R"({"message":"M"})", QStringLiteral("M")},
        {R"({"details":[{"property":"P","message":"D"},{"message":"D2"}]})", QStringLiteral("M；P：D；D2")},
        {R"({"details":[{"property":"P","message":"D"},"x"]})", QStringLiteral("M")},
        {R"({"details":[{},{"property":5,"message":"D"}]})", QStringLiteral("M；；D")},
        {R"({"details":{"property":"P"}})", QStringLiteral("M")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineClient::describeValidation({400, QStringLiteral("M"), QString::fromUtf8(c.body)}), c.expected) << c.body;
    // A network error has no body to read details from, so its message comes back unchanged.
    EXPECT_EQ(LineClient::describeValidation({-1, QStringLiteral("網路錯誤：x"), QString()}), QStringLiteral("網路錯誤：x"));
}

TEST_F(LineClientTest, Profile)
{
    line.on("GET", QStringLiteral("/v2/bot/profile/U1"),
            StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U1")},
                                      {QStringLiteral("displayName"), QStringLiteral("小明")},
                                      {QStringLiteral("pictureUrl"), QStringLiteral("https://profile.line-scdn.net/x")},
                                      {QStringLiteral("language"), QStringLiteral("zh-TW")}}));
    const auto profile = run(m_client->profile(QStringLiteral("U1")));
    ASSERT_TRUE(profile);
    // The answer's "language" has no place in the result, and the last field stays nullopt because
    // the answer has nothing for it.
    EXPECT_EQ(*profile, (LineProfile{QStringLiteral("U1"), QStringLiteral("小明"), QStringLiteral("https://profile.line-scdn.net/x"), std::nullopt}));
    EXPECT_EQ(line.requests().last().method, "GET");

    // Without a display name the profile cannot be built, so even a 200 gives an error, of the
    // decoding kind.
    line.on("GET", QStringLiteral("/v2/bot/profile/U2"), StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U2")}}));
    const auto undecodable = run(m_client->profile(QStringLiteral("U2")));
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().apiError(), nullptr) << "an unreadable answer is no API error";
    EXPECT_NE(undecodable.error().decodingError(), nullptr);

    line.on("GET", QStringLiteral("/v2/bot/profile/U3"), StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
    const auto missing = run(m_client->profile(QStringLiteral("U3")));
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().apiError(), nullptr);
    EXPECT_EQ(missing.error().apiError()->statusCode, 404);
}

// The Messaging API is reached over HTTPS: a burst of replies and pushes,
// beyond one manager's six connections, each arrives once with its own body
// over TLS connections, each of them taken only once its handshake is done.
TEST(LineClientOverTls, EveryReplyAndPushOfABurstArrivesOnce)
{
    // The certificate has to be trusted before the first connection, as TLS would otherwise reject
    // one it does not know.
    TestSupport::HttpStandIn::trustLoopbackCertificate();
    LineStandIn line(LineStandIn::Transport::Tls);
    ASSERT_EQ(line.apiUrl().scheme(), u"https");
    // Declared in this order so that the client is destroyed first, then the log it points to,
    // then the directory.
    QTemporaryDir logDir;
    EventLog log(logDir.path());
    LineClient client([] { return std::optional<QString>(QStringLiteral("test-token")); }, line.endpoints(), &log);
    // Replies and pushes are each this many, so twice the number is started before any task is
    // awaited.
    constexpr int each = LineClient::requestsPerNetwork + 3;
    std::vector<QCoro::Task<LineResult<void>>> sending;
    for (int i = 0; i < each; ++i) {
        sending.push_back(client.reply(QStringLiteral("token-%1").arg(i), QStringList{QStringLiteral("答 %1").arg(i)}, {}));
        sending.push_back(client.push(QStringLiteral("U%1").arg(i), QStringList{QStringLiteral("推 %1").arg(i)}, {},
                                      QUuid::createUuid()));
    }
    auto all = [&]() -> QCoro::Task<int> {
        int ok = 0;
        for (auto &task : sending)
            ok += (co_await task).hasValue();
        co_return ok;
    };
    // Success alone does not show that nothing arrived twice, so the arrivals are counted below.
    EXPECT_EQ(run(all()), 2 * each);
    QHash<QString, int> replies;
    for (const StandInRequest &request : line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply"))) {
        const QJsonObject body = request.json();
        const QString token = body.value(QStringLiteral("replyToken")).toString();
        // A token not seen before starts at 0, so a request that arrived twice ends up as 2.
        ++replies[token];
        // "token-" is six characters, so mid(6) of "token-7" is "7" and the text must be "答 7".
        // That shows no request carried the body of another.
        EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("text")).toString(),
                  u"答 " + token.mid(6));
    }
    // As many different tokens as were sent means none is missing; the loop then rules out
    // repeats.
    EXPECT_EQ(replies.size(), each);
    for (auto it = replies.cbegin(); it != replies.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    // Pushes are counted by recipient, and as each went to its own user, a count of 1 means it was
    // delivered once.
    const QHash<QString, int> delivered = line.deliveredTo();
    EXPECT_EQ(delivered.size(), each);
    for (int i = 0; i < each; ++i)
        EXPECT_EQ(delivered.value(QStringLiteral("U%1").arg(i)), 1);
}

} // namespace
