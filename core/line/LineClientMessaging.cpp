// The operations that talk with customers: replies, pushes, multicasts,
// broadcasts, validation, message content, the loading indicator and profiles.

#include "core/line/LineClient.h"

#include "core/util/Json.h"

namespace Ostrel {

namespace {

// The canonical 36-character form without braces, in upper case. It holds nothing but hex digits,
// letters A to F and hyphens, so the Latin-1 conversion loses nothing.
QByteArray retryKeyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

// The header depends on the key alone, so a caller that repeats a request with the same QUuid
// sends the same header again. That is how LINE recognises the repeat and does not deliver twice;
// a fresh key would make it a new message.
QList<QPair<QByteArray, QByteArray>> retryKeyHeader(const QUuid &key)
{
    return {{QByteArrayLiteral("X-Line-Retry-Key"), retryKeyText(key)}};
}

// Changes the body in place, so it has to run before the body is copied into request.json. Without
// a unit the member is left out rather than sent as null.
void insertAggregationUnit(QJsonObject &body, const std::optional<QString> &unit)
{
    // An empty unit is still sent: the caller chose it.
    if (unit)
        body.insert(QStringLiteral("customAggregationUnits"), QJsonArray{*unit});
}

// The id goes into the path as given. The suffix brings its own slash: id "123" with u"/preview"
// gives "/v2/bot/message/123/content/preview", and an empty suffix addresses the content itself.
QString contentPath(const QString &messageId, QStringView suffix)
{
    return QStringLiteral("/v2/bot/message/") + messageId + QStringLiteral("/content") + suffix;
}

} // namespace

// Builds the "messages" array for the overloads that take plain texts. Texts beyond the
// per-request limit are dropped without an error, so a caller with more has to split them first.
QJsonArray LineClient::messages(const QStringList &texts, const QList<QuickReply> &quickReplies)
{
    QJsonArray array;
    const qsizetype count = std::min<qsizetype>(texts.size(), LineOutgoing::maxMessagesPerRequest);
    for (qsizetype i = 0; i < count; ++i)
        array.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), texts[i]}});
    const QList<QuickReply> buttons = QuickReply::sanitized(quickReplies);
    // With no texts there is no message to carry the buttons, and last() must not be called on an
    // empty array.
    if (!buttons.isEmpty() && !array.isEmpty()) {
        QJsonArray items;
        for (const auto &button : buttons)
            items.append(button.lineJson());
        // LINE shows the quick reply of the last message, so the buttons go there. last() hands
        // back a copy, which is why the changed object has to be written back: with three texts it
        // replaces index 2.
        QJsonObject last = array.last().toObject();
        last.insert(QStringLiteral("quickReply"), QJsonObject{{QStringLiteral("items"), items}});
        array.replace(array.size() - 1, last);
    }
    return array;
}

// Puts the error's message and the details in its body into one line for the user; validateReply()
// and richMenuValidate() share it.
QString LineClient::describeValidation(const LineAPIError &error)
{
    // A body that is not a JSON object has no details to add, so the plain message is returned.
    const auto object = Json::parseObject(error.body.toUtf8());
    if (!object)
        return error.message;
    QStringList parts{error.message};
    const QJsonValue details = object->value(QStringLiteral("details"));
    // The details are used as a whole or not at all: a single element that is no object drops
    // them, and only the general message remains.
    bool usable = details.isArray();
    if (usable) {
        for (const auto &detail : details.toArray())
            usable = usable && detail.isObject();
    }
    if (usable) {
        for (const auto &detail : details.toArray()) {
            const Json::Lenient d(detail);
            const QString message = d.string(u"message").value_or(QString());
            const QString property = d.string(u"property").value_or(QString());
            // With the message "Invalid", a detail with property "messages[0].text" and message
            // "Empty" gives "Invalid；messages[0].text：Empty". Without a property the detail's
            // message stands alone.
            parts.append(property.isEmpty() ? message : property + QStringLiteral("：") + message);
        }
    }
    return parts.join(QStringLiteral("；"));
}

// Integer division rounds down to a multiple of five before the clamp: 23 gives 20, 3 gives 0 and
// then 5, 100 gives 60. Both limits are multiples of five themselves, so the clamp cannot break
// the step.
int LineClient::loadingSeconds(int seconds)
{
    return std::clamp(seconds / 5 * 5, 5, 60);
}

// The parameters are taken by value because a coroutine keeps its own copies across co_await;
// references could outlive the caller's objects. The other coroutines here follow the same rule.
QCoro::Task<LineResult<void>> LineClient::reply(QString replyToken, QStringList texts, QList<QuickReply> quickReplies)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/reply")};
    request.json = QJsonObject{{QStringLiteral("replyToken"), replyToken},
                               {QStringLiteral("messages"), messages(texts, quickReplies)}};
    // The caller learns only whether the call succeeded; the content of the answer is not passed
    // on.
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// The retry key comes from the caller and is not made here, so that a second attempt at the same
// push can carry the same key.
QCoro::Task<LineResult<void>> LineClient::push(QString to, QStringList texts, QList<QuickReply> quickReplies, QUuid retryKey)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/push")};
    request.extraHeaders = retryKeyHeader(retryKey);
    request.json = QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("messages"), messages(texts, quickReplies)}};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// In this overload the parameter hides the member function messages(), so the array comes from
// LineOutgoing::payload(), which takes messages that are already built.
QCoro::Task<LineResult<void>> LineClient::reply(QString replyToken, QList<LineOutgoing> messages)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/reply")};
    request.json = QJsonObject{{QStringLiteral("replyToken"), replyToken},
                               {QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// Like the text overload, but for prepared messages and with an optional unit for LINE's
// aggregated statistics.
QCoro::Task<LineResult<void>> LineClient::push(QString to, QList<LineOutgoing> messages, QUuid retryKey,
                                               std::optional<QString> aggregationUnit)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/push")};
    request.extraHeaders = retryKeyHeader(retryKey);
    QJsonObject body{{QStringLiteral("to"), to}, {QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    // Must come before the body is assigned to the request, since that assignment copies the
    // object.
    insertAggregationUnit(body, aggregationUnit);
    request.json = body;
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// An empty result means LINE accepted the messages; a string is the reason to show. An error from
// send() ends up as text whatever its cause, so the caller cannot tell the kinds apart.
QCoro::Task<std::optional<QString>> LineClient::validateReply(QList<LineOutgoing> messages)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/validate/reply")};
    request.json = QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    auto answer = co_await send(std::move(request));
    if (answer)
        co_return std::nullopt;
    co_return describeValidation(answer.error());
}

// Content is fetched from the data host, not the one the other message calls use. The bytes are
// returned as received, without their content type.
QCoro::Task<LineResult<QByteArray>> LineClient::messageContent(QString messageId)
{
    Request request{.method = "GET", .path = contentPath(messageId, u""), .host = Host::Data};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // The answer is local and not used again, so its body is moved out instead of copied.
    co_return std::move(answer.value().body);
}

// Differs from messageContent() only in the path suffix; the same host and error handling apply.
QCoro::Task<LineResult<QByteArray>> LineClient::messageContentPreview(QString messageId)
{
    Request request{.method = "GET", .path = contentPath(messageId, u"/preview"), .host = Host::Data};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return std::move(answer.value().body);
}

// A failed request is still returned as an error. Only an answer that arrived but has no readable
// status turns into "processing", so a poller needs a limit of its own.
QCoro::Task<LineResult<QString>> LineClient::contentTranscodingStatus(QString messageId)
{
    Request request{.method = "GET", .path = contentPath(messageId, u"/transcoding"), .host = Host::Data};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // An answer that cannot be read keeps a polling caller waiting.
    co_return Json::Lenient(answer->body).string(u"status").value_or(QStringLiteral("processing"));
}

// The whole recipient list goes into one request; nothing here splits it or removes duplicates.
// One retry key therefore covers all recipients together.
QCoro::Task<LineResult<void>> LineClient::multicast(QStringList to, QList<LineOutgoing> messages, QUuid retryKey,
                                                    std::optional<QString> aggregationUnit)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/multicast")};
    request.extraHeaders = retryKeyHeader(retryKey);
    QJsonObject body{{QStringLiteral("to"), Json::stringArray(to)}, {QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    insertAggregationUnit(body, aggregationUnit);
    request.json = body;
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// On success returns LINE's request id, which later identifies this broadcast when asking for its
// statistics.
QCoro::Task<LineResult<std::optional<QString>>> LineClient::broadcast(QList<LineOutgoing> messages, QUuid retryKey)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/message/broadcast")};
    request.extraHeaders = retryKeyHeader(retryKey);
    request.json = QJsonObject{{QStringLiteral("messages"), LineOutgoing::payload(messages)}};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // The id is in a response header, not in the body. If the header is missing the broadcast
    // still counts as sent, and the result is a success without an id.
    const auto id = answer->header("x-line-request-id");
    co_return id ? std::optional<QString>(QString::fromLatin1(*id)) : std::nullopt;
}

// The duration passes through loadingSeconds(), so a caller may give a number of seconds that LINE
// would not take as it is.
QCoro::Task<LineResult<void>> LineClient::startLoading(QString chatId, int seconds)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/chat/loading/start")};
    request.json = QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("loadingSeconds"), loadingSeconds(seconds)}};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// Two kinds of failure share the LineFailure type: the API error of the request, and a decoding
// error when LINE answered but the profile could not be read.
QCoro::Task<Expected<LineProfile, LineFailure>> LineClient::profile(QString userId)
{
    // Asked for beside an answer on its way: the answer goes first.
    Request request{.method = "GET",
                    .path = QStringLiteral("/v2/bot/profile/") + userId,
                    .priority = QNetworkRequest::LowPriority};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(LineFailure(std::move(answer).error()));
    const auto object = Json::parseObject(answer->body);
    // A body that is no JSON object and an object that fromJson() rejects both leave this empty
    // and end in the same decoding error.
    auto profile = object ? LineProfile::fromJson(*object) : std::nullopt;
    if (!profile)
        co_return unexpected(LineFailure(LineDecodingError{QStringLiteral("使用者資料")}));
    co_return std::move(*profile);
}

} // namespace Ostrel
