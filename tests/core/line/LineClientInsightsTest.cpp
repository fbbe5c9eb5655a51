#include "core/line/LineClient.h"

#include "core/foundation/EventLog.h"

#include "Coro.h"
#include "LineStandIn.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;

namespace {

// Waits for the task and unwraps the runner's own result. What remains is often a second wrapper,
// the client's success or error, which is why tests go on with -> or another .value(). The task is
// moved because QCoro tasks cannot be copied.
template<class T>
T run(QCoro::Task<T> task)
{
    return TestSupport::runCoro(std::move(task)).value();
}

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// A literal that is not a valid JSON object silently becomes an empty object, so a typo in one
// shows up as a missing field in the test.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

class LineClientInsightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<EventLog>(m_logDir.path());
        m_client = std::make_unique<LineClient>([] { return QStringLiteral("token"); }, line.endpoints(), m_log.get());
    }

    // value() yields a default request when none has been recorded, so a silent client fails the
    // comparison instead of crashing the test.
    StandInRequest last() const { return line.requests().value(line.requestCount() - 1); }

    LineStandIn line;
    QTemporaryDir m_logDir;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<LineClient> m_client;
};

TEST(LineClientJstDay, JapanCalendarDays)
{
    // Japan is nine hours ahead of UTC, so its day changes at 15:00 UTC: 14:59:59 is still the
    // 9th, 15:00:00 is midnight of the 10th, and 15:00 on 31 December already belongs to the new
    // year.
    EXPECT_EQ(LineClient::jstDay(utc(2024, 3, 9, 16, 30)), QStringLiteral("20240310"));
    EXPECT_EQ(LineClient::jstDay(utc(2024, 3, 9, 14, 59, 59)), QStringLiteral("20240309"));
    EXPECT_EQ(LineClient::jstDay(utc(2024, 3, 9, 15, 0, 0)), QStringLiteral("20240310"));
    EXPECT_EQ(LineClient::jstDay(utc(2023, 12, 31, 15)), QStringLiteral("20240101"));
}

TEST_F(LineClientInsightsTest, StatisticsRequests)
{
    line.on("GET", QStringLiteral("/v2/bot/insight/demographic"), StandInAnswer::json(200, object(R"({"available":true})")));
    line.on("GET", QStringLiteral("/v2/bot/insight/message/delivery"), StandInAnswer::json(200, object(R"({"status":"ready","apiPush":3})")));
    line.on("GET", QStringLiteral("/v2/bot/insight/message/event"), StandInAnswer::json(200, object(R"({"overview":{"delivered":9}})")));
    line.on("GET", QStringLiteral("/v2/bot/insight/followers"), StandInAnswer::json(200, object(R"({"status":"ready","followers":"9"})")));

    EXPECT_TRUE(run(m_client->demographics())->available);
    EXPECT_EQ(last().path, QStringLiteral("/v2/bot/insight/demographic"));
    EXPECT_TRUE(last().queryItems.isEmpty());

    // 16:00 UTC on 1 May is 01:00 on 2 May in Japan, hence 20240502. The follower query below
    // starts from midnight UTC, 09:00 in Japan, and stays on 1 May.
    EXPECT_EQ(run(m_client->messageDeliveries(utc(2024, 5, 1, 16)))->apiPush, 3);
    EXPECT_EQ(last().queryItems, (QList<QPair<QString, QString>>{{QStringLiteral("date"), QStringLiteral("20240502")}}));

    EXPECT_EQ(run(m_client->messageEvent(QStringLiteral("req-1/2")))->delivered, 9);
    EXPECT_EQ(last().queryValue(QStringLiteral("requestId")), QStringLiteral("req-1/2"));

    const auto followers = run(m_client->followerStats(utc(2024, 5, 1)));
    EXPECT_TRUE(followers->isReady());
    EXPECT_EQ(followers->followers, std::nullopt) << "a count given as text is absent, not a failure";
    EXPECT_EQ(last().queryValue(QStringLiteral("date")), QStringLiteral("20240501"));

    for (const auto &r : line.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.host, StandInRequest::Host::Api);
        EXPECT_FALSE(r.hasHeader("Content-Type")) << r.path.toStdString();
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(LineClientInsightsTest, UnitStatsWindowIsAtMost29Days)
{
    // The end is capped at the start plus 29 days: 1 March is 60 days after 1 January and is cut
    // to 30 January, while 10 days and exactly 29 days pass unchanged. The cap works in one
    // direction, so an end three days before the start is sent as 20231229.
    const QDateTime from = utc(2024, 1, 1);
    const struct
    {
        QDateTime to;
        const char *sentTo;
    } cases[] = {
        {utc(2024, 3, 1), "20240130"},
        {from.addDays(10), "20240111"},
        {from.addDays(29), "20240130"},
        {from.addDays(-3), "20231229"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(run(m_client->unitStats(QStringLiteral("spring-sale"), from, c.to)));
        const StandInRequest r = last();
        EXPECT_EQ(r.path, QStringLiteral("/v2/bot/insight/message/event/aggregation"));
        EXPECT_EQ(r.queryItems, (QList<QPair<QString, QString>>{{QStringLiteral("customAggregationUnit"), QStringLiteral("spring-sale")},
                                                               {QStringLiteral("from"), QStringLiteral("20240101")},
                                                               {QStringLiteral("to"), QString::fromLatin1(c.sentTo)}}));
    }
}

TEST_F(LineClientInsightsTest, NarrowcastBodies)
{
    const QList<LineOutgoing> messages{LineOutgoing::text(QStringLiteral("新品上市"))};
    const QJsonObject recipient = object(R"({"type":"audience","audienceGroupId":5})");
    const QJsonObject demographic = object(R"({"type":"gender","oneOf":["female"]})");
    const QJsonObject limit = object(R"({"max":100,"upToRemainingQuota":true})");
    const QUuid key = QUuid::createUuid();

    // The send is accepted with an empty body; the id that narrowcastProgress() needs later comes
    // from the response header.
    line.onNext("POST", QStringLiteral("/v2/bot/message/narrowcast"), StandInAnswer::empty(202).withHeader("X-Line-Request-Id", "nc-1"));
    EXPECT_EQ(run(m_client->narrowcast(messages, std::nullopt, std::nullopt, std::nullopt, key)).value(), QStringLiteral("nc-1"));
    EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}}));
    // The retry key goes out as the caller's UUID in capitals without braces, so a caller can
    // repeat a send under the same key.
    EXPECT_EQ(last().header("X-Line-Retry-Key"), key.toString(QUuid::WithoutBraces).toUpper().toLatin1());

    // A missing request id does not turn an accepted send into a failure: the call succeeds and
    // holds an absent id.
    line.onNext("POST", QStringLiteral("/v2/bot/message/narrowcast"), StandInAnswer::empty(202).withoutRequestId());
    EXPECT_EQ(run(m_client->narrowcast(messages, recipient, demographic, limit, QUuid::createUuid())).value(), std::nullopt);
    // The demographic condition is wrapped in filter, whereas recipient and limit go in as given.
    // The first send above had none of the three, and their keys were then left out of the body.
    EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)},
                                          {QStringLiteral("recipient"), recipient},
                                          {QStringLiteral("filter"), QJsonObject{{QStringLiteral("demographic"), demographic}}},
                                          {QStringLiteral("limit"), limit}}));

    line.on("GET", QStringLiteral("/v2/bot/message/progress/narrowcast"), StandInAnswer::json(200, object(R"({"phase":"sending"})")));
    EXPECT_EQ(run(m_client->narrowcastProgress(QStringLiteral("nc-1")))->phase, QStringLiteral("sending"));
    EXPECT_EQ(last().queryValue(QStringLiteral("requestId")), QStringLiteral("nc-1"));
}

// Builds distinct ids of the letter U and 32 hexadecimal digits padded with zeros; 10 becomes U,
// 31 zeros and a. Because no two are alike, tests can check where a part starts and ends.
QStringList userIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("U%1").arg(i, 32, 16, QLatin1Char('0')));
    return ids;
}

TEST_F(LineClientInsightsTest, AudiencesAboveTenThousandAreAddedInParts)
{
    // This id does not fit in 32 bits, so the test also checks that it keeps its full width from
    // the answer through to the PUT request.
    line.on("POST", QStringLiteral("/v2/bot/audienceGroup/upload"), StandInAnswer::json(202, object(R"({"audienceGroupId":4389303728991})")));
    line.on("PUT", QStringLiteral("/v2/bot/audienceGroup/upload"), StandInAnswer::json(202, {}));
    // 22,000 ids make one POST with 10,000 that creates the audience, then PUT requests with
    // 10,000 and 2,000 that add to it. The description of 150 characters is cut to 120.
    const QStringList ids = userIds(22'000);
    QString description;
    for (int i = 0; i < 150; ++i)
        description += u'名';
    EXPECT_EQ(run(m_client->createAudience(description, ids)).value(), 4389303728991);

    const auto created = line.requestsTo("POST", QStringLiteral("/v2/bot/audienceGroup/upload"));
    ASSERT_EQ(created.size(), 1);
    const QJsonObject body = created[0].json();
    EXPECT_EQ(body.value(QStringLiteral("description")).toString().size(), 120);
    // Comparing with a JSON false catches a missing key too, since that would read as undefined;
    // toBool() would hide the difference.
    EXPECT_EQ(body.value(QStringLiteral("isIfaAudience")), QJsonValue(false));
    const QJsonArray first = body.value(QStringLiteral("audiences")).toArray();
    ASSERT_EQ(first.size(), 10'000);
    EXPECT_EQ(first[0].toObject(), (QJsonObject{{QStringLiteral("id"), ids[0]}}));

    const auto added = line.requestsTo("PUT", QStringLiteral("/v2/bot/audienceGroup/upload"));
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].json().value(QStringLiteral("audienceGroupId")).toInteger(), 4389303728991);
    const QJsonArray second = added[0].json().value(QStringLiteral("audiences")).toArray();
    ASSERT_EQ(second.size(), 10'000);
    EXPECT_EQ(second[0].toObject().value(QStringLiteral("id")).toString(), ids[10'000]);
    const QJsonArray third = added[1].json().value(QStringLiteral("audiences")).toArray();
    ASSERT_EQ(third.size(), 2'000);
    EXPECT_EQ(third.last().toObject().value(QStringLiteral("id")).toString(), ids.last());
}

TEST_F(LineClientInsightsTest, AudienceFailures)
{
    // A 202 without an audience id is a failure, as adding parts, asking the status and deleting
    // all need the id. It is reported with status 0, which must not make it look like a network
    // error.
    line.on("POST", QStringLiteral("/v2/bot/audienceGroup/upload"), StandInAnswer::json(202, {}));
    const auto noId = run(m_client->createAudience(QStringLiteral("名單"), userIds(3)));
    ASSERT_FALSE(noId);
    EXPECT_EQ(noId.error(), (LineAPIError{0, QStringLiteral("LINE 沒有回傳名單代碼"), QString()}));
    EXPECT_FALSE(noId.error().isNetworkError());
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/audienceGroup/upload"))[0].json()
                  .value(QStringLiteral("audiences")).toArray().size(), 3);

    // A part that cannot be added takes the half-made audience with it.
    line.on("POST", QStringLiteral("/v2/bot/audienceGroup/upload"), StandInAnswer::json(202, object(R"({"audienceGroupId":77})")));
    // 10,001 ids leave one for the PUT, the smallest case that needs a second part. When it is
    // refused, audience 77 is deleted and the caller gets the 400 of the PUT, not the outcome of
    // the deletion.
    line.on("PUT", QStringLiteral("/v2/bot/audienceGroup/upload"), StandInAnswer::json(400, object(R"({"message":"audience is not ready"})")));
    const auto partial = run(m_client->createAudience(QStringLiteral("名單"), userIds(10'001)));
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().statusCode, 400);
    EXPECT_EQ(partial.error().message, QStringLiteral("audience is not ready"));
    EXPECT_EQ(line.requestsTo("DELETE", QStringLiteral("/v2/bot/audienceGroup/77")).size(), 1);

    // An empty list still creates an audience, and audiences is sent as an empty array instead of
    // being left out.
    const auto empty = run(m_client->createAudience(QString(), {}));
    EXPECT_TRUE(empty);
    EXPECT_EQ(line.requests().last().json().value(QStringLiteral("audiences")), QJsonValue(QJsonArray{}));
}

TEST_F(LineClientInsightsTest, AudienceStatusAndDeletion)
{
    // An answer without the group's details reads as IN_PROGRESS, so it passes neither for a
    // finished audience nor for a failed one.
    line.onNext("GET", QStringLiteral("/v2/bot/audienceGroup/42"), StandInAnswer::json(200, {}));
    line.onNext("GET", QStringLiteral("/v2/bot/audienceGroup/42"),
                StandInAnswer::json(200, object(R"({"audienceGroup":{"status":"FAILED","failedType":"AUDIENCE_GROUP_AUDIENCE_INSUFFICIENT"}})")));
    EXPECT_EQ(run(m_client->audienceStatus(42)).value(), (LineAudienceStatus{QStringLiteral("IN_PROGRESS"), std::nullopt}));
    EXPECT_EQ(run(m_client->audienceStatus(42)).value(),
              (LineAudienceStatus{QStringLiteral("FAILED"), QStringLiteral("AUDIENCE_GROUP_AUDIENCE_INSUFFICIENT")}));
    EXPECT_TRUE(run(m_client->deleteAudience(42)));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().path, QStringLiteral("/v2/bot/audienceGroup/42"));
}

TEST_F(LineClientInsightsTest, BroadcastValidationPaths)
{
    // Narrowcast takes precedence over allFriends, as the last row shows; push is used when
    // neither is set.
    const struct
    {
        bool allFriends;
        bool narrowcast;
        const char *path;
    } cases[] = {
        {false, false, "/v2/bot/message/validate/push"},
        {true, false, "/v2/bot/message/validate/broadcast"},
        {false, true, "/v2/bot/message/validate/narrowcast"},
        {true, true, "/v2/bot/message/validate/narrowcast"},
    };
    const QList<LineOutgoing> messages{LineOutgoing::text(QStringLiteral("x"))};
    for (const auto &c : cases) {
        EXPECT_EQ(run(m_client->validateBroadcastMessages(messages, c.allFriends, c.narrowcast)), std::nullopt);
        EXPECT_EQ(last().path, QString::fromLatin1(c.path));
        EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}}));
    }
    // The raw string needs its delimiter j because error(s) is followed by a quote, which would
    // end a plain raw literal there. The result joins the main message with the detail, written as
    // property and then message.
    line.on("POST", QStringLiteral("/v2/bot/message/validate/broadcast"),
            StandInAnswer::json(400, object(R"j({"message":"The request body has 1 error(s)","details":[{"message":"Length must be between 0 and 5000","property":"messages[0].text"}]})j")));
    EXPECT_EQ(run(m_client->validateBroadcastMessages(messages, true, false)),
              QStringLiteral("The request body has 1 error(s)；messages[0].text：Length must be between 0 and 5000"));
}

TEST_F(LineClientInsightsTest, QuotaReadsBothAnswers)
{
    // In the second row the type none decides: the value 9 beside it is ignored and the limit
    // stays absent.
    const struct
    {
        const char *name;
        StandInAnswer quota;
        StandInAnswer usage;
        std::optional<qint64> limit;
        qint64 used;
    } readable[] = {
        {"limited", StandInAnswer::json(200, object(R"({"type":"limited","value":500})")),
         StandInAnswer::json(200, object(R"({"totalUsage":20})")), 500, 20},
        {"none", StandInAnswer::json(200, object(R"({"type":"none","value":9})")),
         StandInAnswer::json(200, object(R"({"totalUsage":3})")), std::nullopt, 3},
    };
    for (const auto &c : readable) {
        line.onNext("GET", QStringLiteral("/v2/bot/message/quota"), c.quota);
        line.onNext("GET", QStringLiteral("/v2/bot/message/quota/consumption"), c.usage);
        const auto quota = run(m_client->quota());
        ASSERT_TRUE(quota) << c.name;
        EXPECT_EQ(quota->limit, c.limit) << c.name;
        EXPECT_EQ(quota->used, c.used) << c.name;
        EXPECT_TRUE(quota->fetchedAt.isValid());
    }
    const auto paths = line.requests();
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths[0].path, QStringLiteral("/v2/bot/message/quota"));
    EXPECT_EQ(paths[1].path, QStringLiteral("/v2/bot/message/quota/consumption"));
}

TEST_F(LineClientInsightsTest, UnreadableQuotaIsAFailureNotNoLimit)
{
    // An absent limit means unlimited sending, so an answer that cannot be read must become an
    // error and not an absent limit. A limit of 10.5 or a usage of "5" as text is refused outright
    // instead of being cut or converted.
    const struct
    {
        const char *name;
        QByteArray quota;
        QByteArray usage;
    } cases[] = {
        {"EmptyQuota", "{}", R"({"totalUsage":1})"},
        {"QuotaNotJson", "<html>", R"({"totalUsage":1})"},
        {"TypeNumber", R"({"type":1})", R"({"totalUsage":1})"},
        {"LimitedWithoutValue", R"({"type":"limited"})", R"({"totalUsage":1})"},
        {"LimitedFraction", R"({"type":"limited","value":10.5})", R"({"totalUsage":1})"},
        {"EmptyUsage", R"({"type":"limited","value":500})", "{}"},
        {"UsageText", R"({"type":"none"})", R"({"totalUsage":"5"})"},
    };
    for (const auto &c : cases) {
        line.onNext("GET", QStringLiteral("/v2/bot/message/quota"), StandInAnswer::text(200, c.quota, "application/json"));
        line.onNext("GET", QStringLiteral("/v2/bot/message/quota/consumption"), StandInAnswer::text(200, c.usage, "application/json"));
        const auto quota = run(m_client->quota());
        ASSERT_FALSE(quota) << c.name;
        EXPECT_EQ(quota.error(), (LineAPIError{0, QStringLiteral("LINE 回傳的訊息額度無法解讀"), QString()})) << c.name;
    }
}

TEST_F(LineClientInsightsTest, QuotaFailsAsAWhole)
{
    line.onNext("GET", QStringLiteral("/v2/bot/message/quota"), StandInAnswer::json(500, object(R"({"message":"down"})")));
    const auto first = run(m_client->quota());
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().statusCode, 500);
    EXPECT_EQ(line.requestCount(), 1) << "the consumption is asked only after the quota";

    // The quota is readable here, but the failed consumption still fails the call: no half-filled
    // LineQuota is returned.
    line.onNext("GET", QStringLiteral("/v2/bot/message/quota"), StandInAnswer::json(200, object(R"({"type":"none"})")));
    line.onNext("GET", QStringLiteral("/v2/bot/message/quota/consumption"), StandInAnswer::json(503, {}));
    const auto second = run(m_client->quota());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().statusCode, 503);
}

TEST_F(LineClientInsightsTest, BotInfo)
{
    line.onNext("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, object(R"({"userId":"Ub9","basicId":"@528xyz","displayName":"測試店","chatMode":"bot","markAsReadMode":"auto"})")));
    // botInfo() can fail in two ways that callers can tell apart: decodingError() is set when a
    // 200 answer lacks a required field, here basicId, and apiError() when LINE refuses the
    // request.
    const auto info = run(m_client->botInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->basicId, QStringLiteral("@528xyz"));
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, object(R"({"userId":"Ub9","displayName":"x"})")));
    const auto broken = run(m_client->botInfo());
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().decodingError(), nullptr);
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(401, object(R"({"message":"Authentication failed"})")));
    const auto refused = run(m_client->botInfo());
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().apiError(), nullptr);
    EXPECT_EQ(refused.error().apiError()->statusCode, 401);
}

TEST_F(LineClientInsightsTest, WebhookEndpoint)
{
    const QString path = QStringLiteral("/v2/bot/channel/webhook/endpoint");
    // Four answers wait on one path and are taken in this order by the four calls below:
    // registered, not found, refused, incomplete.
    line.onNext("GET", path, StandInAnswer::json(200, object(R"({"endpoint":"https://x.trycloudflare.com/webhook","active":true})")));
    line.onNext("GET", path, StandInAnswer::json(404, object(R"({"message":"Not found"})")));
    line.onNext("GET", path, StandInAnswer::json(401, object(R"({"message":"Authentication failed"})")));
    line.onNext("GET", path, StandInAnswer::json(200, object(R"({"endpoint":"https://x"})")));

    const auto registered = run(m_client->webhookEndpoint());
    ASSERT_TRUE(registered);
    EXPECT_EQ(*registered, (LineWebhookEndpointInfo{QStringLiteral("https://x.trycloudflare.com/webhook"), true}));
    // A 404 means that no endpoint is registered, so the call succeeds with an absent value, while
    // a 401 stays an error. The two checks look at different layers, success first and then the
    // optional inside it.
    const auto none = run(m_client->webhookEndpoint());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    const auto refused = run(m_client->webhookEndpoint());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().apiError()->statusCode, 401);
    const auto broken = run(m_client->webhookEndpoint());
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().decodingError(), nullptr);

    const QUrl endpoint(QStringLiteral("https://abc-def.trycloudflare.com/webhook/shop1"));
    EXPECT_TRUE(run(m_client->setWebhookEndpoint(endpoint)));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("endpoint"), endpoint.toString()}}));

    line.on("POST", QStringLiteral("/v2/bot/channel/webhook/test"),
            StandInAnswer::json(200, object(R"({"success":true,"timestamp":"2024-01-01T00:00:00Z","statusCode":200,"reason":"OK","detail":"200"})")));
    const auto tested = run(m_client->testWebhook(endpoint));
    ASSERT_TRUE(tested);
    EXPECT_TRUE(tested->success);
    EXPECT_EQ(tested->statusCode, 200);
    EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("endpoint"), endpoint.toString()}}));
    // Without an endpoint the key is left out, but the body is still an empty JSON object sent
    // with its content type, not an empty body.
    ASSERT_TRUE(run(m_client->testWebhook(std::nullopt)));
    EXPECT_EQ(last().body, "{}");
    EXPECT_EQ(last().header("Content-Type"), "application/json");
}

} // namespace
