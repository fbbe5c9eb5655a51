// Statistics, narrowcasts, audiences, broadcast validation, the message quota,
// the bot's own information and the webhook endpoint.

#include "core/line/LineClient.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QTimeZone>

namespace Ostrel {

namespace {

// The key goes out as bare upper-case hex digits and hyphens, so one QUuid yields the same bytes
// on each attempt and a repeated delivery can be matched. All of those characters are ASCII, which
// makes the Latin-1 conversion lossless.
QList<QPair<QByteArray, QByteArray>> retryKeyHeader(const QUuid &key)
{
    return {{QByteArrayLiteral("X-Line-Retry-Key"), key.toString(QUuid::WithoutBraces).toUpper().toLatin1()}};
}

// Wraps one slice of the IDs as {"id": …} objects. The end is clipped to the list, so with 25,000
// IDs, `from` 20,000 and `count` 10,000 the loop stops at 25,000 and yields 5,000 entries. A
// `from` at or past the end yields an empty array.
QJsonArray audienceList(const QStringList &userIds, qsizetype from, qsizetype count)
{
    QJsonArray audiences;
    for (qsizetype i = from; i < std::min(userIds.size(), from + count); ++i)
        audiences.append(QJsonObject{{QStringLiteral("id"), userIds[i]}});
    return audiences;
}

// Status code 0 marks an answer LINE accepted but whose content is unusable, which keeps it apart
// from HTTP failures and from the -1 of transport failures.
LineAPIError unreadableQuota()
{
    return {0, QStringLiteral("LINE 回傳的訊息額度無法解讀"), QString()};
}

// T must offer a static fromJson that takes a JSON object and returns an optional. A body that is
// not a JSON object and an object that fromJson turns down end in the same LineDecodingError,
// which carries only `what`, the label of the thing being read.
template<class T>
Expected<T, LineFailure> decodeStrictly(const QByteArray &body, const QString &what)
{
    const auto object = Json::parseObject(body);
    auto record = object ? T::fromJson(*object) : std::nullopt;
    if (!record)
        return unexpected(LineFailure(LineDecodingError{what}));
    return std::move(*record);
}

} // namespace

QString LineClient::jstDay(const QDateTime &instant)
{
    // Japan keeps no daylight-saving time, so a fixed offset is Japan time without
    // depending on the system's time-zone data.
    static const QTimeZone japan = QTimeZone(9 * 3600);
    // The day can differ from the one in the instant's own zone: 15:30 UTC on 31 March is 00:30 on
    // 1 April in Japan, so the digits end in 0401.
    return instant.toTimeZone(japan).toString(u"yyyyMMdd");
}

QCoro::Task<LineResult<LineDemographics>> LineClient::demographics()
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/insight/demographic")};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineDemographics::parse(answer->body);
}

QCoro::Task<LineResult<LineDeliveryStats>> LineClient::messageDeliveries(QDateTime date)
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/insight/message/delivery")};
    // The time of day in `date` matters only through the conversion: it decides which Japanese
    // calendar day is asked for.
    request.query = {{QStringLiteral("date"), jstDay(date)}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineDeliveryStats::parse(answer->body);
}

QCoro::Task<LineResult<LineMessageStats>> LineClient::messageEvent(QString requestId)
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/insight/message/event")};
    request.query = {{QStringLiteral("requestId"), requestId}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineMessageStats::parse(answer->body);
}

QCoro::Task<LineResult<LineMessageStats>> LineClient::unitStats(QString unit, QDateTime from, QDateTime to)
{
    // Cuts the window from its end and keeps the start: with `from` on 1 March and `to` on 30
    // April, `latest` is 30 March at the same time of day and becomes the end. A shorter window
    // passes unchanged. The cut is made on instants, before either end is reduced to a Japanese
    // day.
    const QDateTime latest = from.addSecs(maxUnitStatsWindowSeconds);
    const QDateTime end = latest < to ? latest : to;
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/insight/message/event/aggregation")};
    request.query = {{QStringLiteral("customAggregationUnit"), unit},
                     {QStringLiteral("from"), jstDay(from)},
                     {QStringLiteral("to"), jstDay(end)}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineMessageStats::parse(answer->body);
}

QCoro::Task<LineResult<std::optional<QString>>> LineClient::narrowcast(QList<LineOutgoing> messages,
                                                                       std::optional<QJsonObject> recipient,
                                                                       std::optional<QJsonObject> demographic,
                                                                       std::optional<QJsonObject> limit, QUuid retryKey)
{
    // Optional parts that are absent are left out of the body altogether, not sent as null.
    QJsonObject body{{QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    if (recipient)
        body.insert(QStringLiteral("recipient"), *recipient);
    // The demographic object is not a top-level member like the other two: it has to sit inside
    // "filter".
    if (demographic)
        body.insert(QStringLiteral("filter"), QJsonObject{{QStringLiteral("demographic"), *demographic}});
    if (limit)
        body.insert(QStringLiteral("limit"), *limit);
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/narrowcast")};
    request.json = body;
    request.extraHeaders = retryKeyHeader(retryKey);
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // The id is in the answer's headers, not its body, and `narrowcastProgress` needs it later. A
    // missing header is still a success, because the messages have been accepted by then.
    const auto id = answer->header("x-line-request-id");
    co_return id ? std::optional<QString>(QString::fromLatin1(*id)) : std::nullopt;
}

QCoro::Task<LineResult<NarrowcastProgress>> LineClient::narrowcastProgress(QString requestId)
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/message/progress/narrowcast")};
    request.query = {{QStringLiteral("requestId"), requestId}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return NarrowcastProgress::parse(answer->body);
}

// The requests run strictly one after another, since each addition needs the id from the first
// answer. With 25,000 IDs the creation carries indexes 0 to 9,999, and two additions follow from
// 10,000 and 20,000. With 10,000 or fewer the loop never runs.
QCoro::Task<LineResult<qint64>> LineClient::createAudience(QString description, QStringList userIds)
{
    Request create{.method = "POST", .path = QStringLiteral("/v2/bot/audienceGroup/upload")};
    // The description is cut by graphemes, not by QChar, so a combined character or emoji at the
    // limit is not split in half.
    create.json = QJsonObject{
        {QStringLiteral("description"), Text::prefixGraphemes(description, maxAudienceDescriptionGraphemes)},
        {QStringLiteral("isIfaAudience"), false},
        {QStringLiteral("audiences"), audienceList(userIds, 0, maxAudienceIdsPerRequest)},
    };
    auto answer = co_await send(std::move(create));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // Without the id there is nothing to add the remaining users to and nothing to delete, so the
    // operation ends here.
    const auto id = Json::Lenient(answer->body).integer(u"audienceGroupId");
    if (!id)
        co_return unexpected(LineAPIError{0, QStringLiteral("LINE 沒有回傳名單代碼"), QString()});

    // LINE takes at most 10,000 IDs per request; the rest are added to the audience.
    for (qsizetype from = maxAudienceIdsPerRequest; from < userIds.size(); from += maxAudienceIdsPerRequest) {
        Request add{.method = "PUT", .path = QStringLiteral("/v2/bot/audienceGroup/upload")};
        add.json = QJsonObject{{QStringLiteral("audienceGroupId"), *id},
                               {QStringLiteral("audiences"), audienceList(userIds, from, maxAudienceIdsPerRequest)}};
        auto added = co_await send(std::move(add));
        if (!added) {
            // A half-filled audience would quietly reach only part of the list.
            auto removed = co_await deleteAudience(*id);
            (void)removed;
            // The caller gets the reason the addition failed. The outcome of the deletion is
            // dropped above so that it cannot hide that reason.
            co_return unexpected(std::move(added).error());
        }
    }
    co_return *id;
}

QCoro::Task<LineResult<LineAudienceStatus>> LineClient::audienceStatus(qint64 id)
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/audienceGroup/") + QString::number(id)};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // Both fields are read from the nested "audienceGroup" object, not from the top level. Falling
    // back to "IN_PROGRESS" means a missing status is never taken for a finished audience.
    const Json::Lenient group(Json::Lenient(answer->body).child(u"audienceGroup"));
    co_return LineAudienceStatus{group.string(u"status").value_or(QStringLiteral("IN_PROGRESS")), group.string(u"failedType")};
}

QCoro::Task<LineResult<void>> LineClient::deleteAudience(qint64 id)
{
    Request request{.method = "DELETE", .path = QStringLiteral("/v2/bot/audienceGroup/") + QString::number(id)};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

QCoro::Task<std::optional<QString>> LineClient::validateBroadcastMessages(QList<LineOutgoing> messages, bool allFriends,
                                                                          bool narrowcast)
{
    // `narrowcast` wins when both flags are set, and the push check serves when neither is.
    QString path = QStringLiteral("/v2/bot/message/validate/push");
    if (narrowcast)
        path = QStringLiteral("/v2/bot/message/validate/narrowcast");
    else if (allFriends)
        path = QStringLiteral("/v2/bot/message/validate/broadcast");
    Request request{.method = "POST", .path = path};
    request.json = QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    auto answer = co_await send(std::move(request));
    if (answer)
        co_return std::nullopt;
    // Every failure of `send` ends up here as text, a lost connection as well as a rejection by
    // LINE. Only an accepted answer gives an absent result.
    co_return describeValidation(answer.error());
}

QCoro::Task<LineResult<LineFollowerStats>> LineClient::followerStats(QDateTime date)
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/insight/followers")};
    request.query = {{QStringLiteral("date"), jstDay(date)}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineFollowerStats::parse(answer->body);
}

// Both answers are fetched before either is interpreted, and a failed first request means the
// second is not made. For example, type "limited" with value 1000 and a totalUsage of 240 gives a
// limit of 1000 and 240 used.
QCoro::Task<LineResult<LineQuota>> LineClient::quota()
{
    Request first{.method = "GET", .path = QStringLiteral("/v2/bot/message/quota")};
    auto quotaAnswer = co_await send(std::move(first));
    if (!quotaAnswer)
        co_return unexpected(std::move(quotaAnswer).error());
    Request second{.method = "GET", .path = QStringLiteral("/v2/bot/message/quota/consumption")};
    auto usageAnswer = co_await send(std::move(second));
    if (!usageAnswer)
        co_return unexpected(std::move(usageAnswer).error());

    // An answer that cannot be read must not pass for "no limit": broadcasts would
    // then spend messages the account does not have.
    const auto quotaObject = Json::parseObject(quotaAnswer->body);
    if (!quotaObject)
        co_return unexpected(unreadableQuota());
    const QJsonValue type = quotaObject->value(QStringLiteral("type"));
    if (!type.isString())
        co_return unexpected(unreadableQuota());
    LineQuota quota;
    // Only "limited" requires a value. Any other string leaves `limit` as LineQuota initialises
    // it, which is why a missing or non-string type has to be refused beforehand.
    if (type.toString() == u"limited") {
        quota.limit = Json::wholeNumber(quotaObject->value(QStringLiteral("value")));
        if (!quota.limit)
            co_return unexpected(unreadableQuota());
    }
    // An unreadable consumption fails the whole call. Counting it as 0 would make the full quota
    // look unspent.
    const auto usageObject = Json::parseObject(usageAnswer->body);
    const auto used = usageObject ? Json::wholeNumber(usageObject->value(QStringLiteral("totalUsage"))) : std::nullopt;
    if (!used)
        co_return unexpected(unreadableQuota());
    quota.used = *used;
    // Stamped once both answers are in, and in UTC, so the age of the figures does not depend on
    // the local time zone.
    quota.fetchedAt = QDateTime::currentDateTimeUtc();
    co_return quota;
}

QCoro::Task<Expected<LineBotInfo, LineFailure>> LineClient::botInfo()
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/info")};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(LineFailure(std::move(answer).error()));
    // LineFailure joins two kinds of error: the LineAPIError of a failed request above, and the
    // decoding error of an accepted answer that does not fit the record.
    co_return decodeStrictly<LineBotInfo>(answer->body, QStringLiteral("帳號資訊"));
}

QCoro::Task<Expected<std::optional<LineWebhookEndpointInfo>, LineFailure>> LineClient::webhookEndpoint()
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/channel/webhook/endpoint")};
    auto answer = co_await send(std::move(request));
    if (!answer) {
        // A 404 becomes a success holding an empty optional, so callers must check both layers:
        // first for failure, then for whether an endpoint exists.
        if (answer.error().statusCode == 404)
            co_return std::optional<LineWebhookEndpointInfo>();
        co_return unexpected(LineFailure(std::move(answer).error()));
    }
    auto info = decodeStrictly<LineWebhookEndpointInfo>(answer->body, QStringLiteral("Webhook 網址"));
    if (!info)
        co_return unexpected(std::move(info).error());
    co_return std::optional<LineWebhookEndpointInfo>(std::move(*info));
}

QCoro::Task<LineResult<void>> LineClient::setWebhookEndpoint(QUrl endpoint)
{
    Request request{.method = "PUT", .path = QStringLiteral("/v2/bot/channel/webhook/endpoint")};
    // The URL is sent percent-encoded. QUrl's default text form decodes some characters for
    // display and could differ from the address to be registered.
    request.json = QJsonObject{{QStringLiteral("endpoint"), endpoint.toString(QUrl::FullyEncoded)}};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

QCoro::Task<Expected<LineWebhookTestResult, LineFailure>> LineClient::testWebhook(std::optional<QUrl> endpoint)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/channel/webhook/test")};
    // With no endpoint given, an empty JSON object is still sent as the body, and LINE then tests
    // the endpoint already registered.
    request.json = endpoint ? QJsonObject{{QStringLiteral("endpoint"), endpoint->toString(QUrl::FullyEncoded)}} : QJsonObject{};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(LineFailure(std::move(answer).error()));
    co_return decodeStrictly<LineWebhookTestResult>(answer->body, QStringLiteral("Webhook 測試結果"));
}

} // namespace Ostrel
