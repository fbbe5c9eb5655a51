/*
 * Sends the image space's operations to one HTTP endpoint and turns the JSON answers into typed
 * results or a MediaError. The constructor judges the endpoint once and keeps its objection in
 * m_unavailable, which call() consults before it builds a request. Each operation fills a Call,
 * awaits call(), passes a failure on unchanged and then picks its members out of the answer.
 * registerStore() yields the credential that the other operations take as an argument; the client
 * does not keep it.
 */
#include "core/line/MediaClient.h"

#include "core/errors/ErrorText.h"

#include "core/line/EphemeralNetwork.h"
#include "core/util/Json.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkReply>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace Ostrel {

namespace {

// Hands the reply to the event loop instead of deleting it at once, because the coroutine may be
// resumed from the reply's own finished signal, where a direct delete would destroy the sender.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

bool isLoopback(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

MediaError badResponse()
{
    return {QStringLiteral("bad_response"), QStringLiteral("圖片服務回應格式不正確")};
}

qint64 integerOr(const QJsonObject &object, const QString &key, qint64 fallback)
{
    return Json::wholeNumber(object.value(key)).value_or(fallback);
}

// Does not convert: a number, a null or a missing key gives nothing, where toString() alone would
// give an empty string. An empty string in the answer still counts as present.
std::optional<QString> stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

MediaClient::MediaClient(const QString &endpoint, QObject *parent)
    : QObject(parent), m_endpoint(endpoint.trimmed(), QUrl::StrictMode), m_network(EphemeralNetwork::create(this))
{
    const QString scheme = m_endpoint.scheme().toLower();
    // An address without a scheme is relative and ends up here. The object can still be
    // constructed; it just answers every operation with this error.
    if (endpoint.trimmed().isEmpty() || !m_endpoint.isValid() || m_endpoint.isRelative() || m_endpoint.host().isEmpty()
        || (scheme != u"https" && scheme != u"http")) {
        m_unavailable = MediaError{QStringLiteral("unavailable"), QStringLiteral("尚未設定圖片服務位址，圖片空間無法使用")};
    } else if (scheme == u"http" && !isLoopback(m_endpoint.host())) {
        // The credential must never cross the network in the clear.
        m_unavailable = MediaError{QStringLiteral("unavailable"), QStringLiteral("圖片服務位址必須使用 HTTPS，圖片空間無法使用")};
    }
}

MediaClient::~MediaClient() = default;

QByteArray MediaClient::userAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return "Vorsk/" + (version.isEmpty() ? QByteArrayLiteral("dev") : version.toUtf8());
}

// Takes the Call by value so that the coroutine owns it across the suspension. Gives the answer
// object only when its "ok" member is the JSON value true; everything else becomes a MediaError.
QCoro::Task<Expected<QJsonObject, MediaError>> MediaClient::call(Call call)
{
    if (m_unavailable)
        co_return unexpected(*m_unavailable);

    QUrl url = m_endpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("a"), call.action);
    url.setQuery(query);

    QNetworkRequest request(url);
    // Qt expects milliseconds: an upload's 60 seconds become 60000.
    request.setTransferTimeout(call.timeoutSeconds * 1000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", userAgent());
    if (call.bearer)
        request.setRawHeader("Authorization", "Bearer " + call.bearer->toUtf8());
    QByteArray body;
    // Raw bytes win over json when both are set. With neither set, an empty JSON object is posted.
    if (call.body) {
        body = *call.body;
        request.setRawHeader("Content-Type", call.contentType.value_or(QByteArrayLiteral("application/octet-stream")));
    } else {
        body = Json::compact(call.json.value_or(QJsonObject{}));
        request.setRawHeader("Content-Type", "application/json");
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_network->post(request, body));
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a failure without any HTTP status is a network error. A 404 also sets reply->error(),
    // but it has a status, so its body is still read for the service's own code and message.
    if (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError)
        co_return unexpected(MediaError{QStringLiteral("network"), QStringLiteral("連不到圖片服務：") + ErrorText::network(reply->error())});
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // A body that does not parse becomes an empty object and takes the error path below: an HTML
    // page sent with status 502 is reported as "http_502".
    const QJsonObject answer = Json::parseObject(reply->readAll()).value_or(QJsonObject{});
    const QJsonValue ok = answer.value(QStringLiteral("ok"));
    if (ok.isBool() && ok.toBool())
        co_return answer;
    const QString code = stringOf(answer, QStringLiteral("code")).value_or(QStringLiteral("http_") + QString::number(status));
    const QString message = stringOf(answer, QStringLiteral("error"))
                                .value_or(QStringLiteral("圖片服務發生錯誤（HTTP ") + QString::number(status) + QStringLiteral("）"));
    co_return unexpected(MediaError{code, message});
}

QCoro::Task<Expected<MediaClient::Registered, MediaError>> MediaClient::registerStore(QString storeName, QString lineBasicId)
{
    Call request{.action = QStringLiteral("register")};
    request.json = QJsonObject{{QStringLiteral("name"), storeName}, {QStringLiteral("basicId"), lineBasicId}};
    auto answer = co_await call(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    const auto storeId = stringOf(*answer, QStringLiteral("storeId"));
    const auto credential = stringOf(*answer, QStringLiteral("credential"));
    if (!storeId || !credential)
        co_return unexpected(badResponse());
    // The quota is optional here, unlike the id and the credential: without a usable number it is
    // 0.
    co_return Registered{*storeId, *credential, integerOr(*answer, QStringLiteral("quotaBytes"), 0)};
}

QCoro::Task<Expected<MediaClient::Uploaded, MediaError>> MediaClient::upload(QByteArray data, std::optional<QByteArray> contentType,
                                                                             QString credential)
{
    Call request{.action = QStringLiteral("upload"), .body = data, .contentType = contentType, .bearer = credential,
                 .timeoutSeconds = uploadTimeoutSeconds};
    auto answer = co_await call(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    const auto url = stringOf(*answer, QStringLiteral("url"));
    const auto key = stringOf(*answer, QStringLiteral("key"));
    if (!url || !key)
        co_return unexpected(badResponse());
    // The size falls back to that of the bytes sent. This works after the await because the Call
    // got its own copy of data, which was not moved from.
    co_return Uploaded{*url, *key, integerOr(*answer, QStringLiteral("bytes"), data.size()),
                       integerOr(*answer, QStringLiteral("width"), 0), integerOr(*answer, QStringLiteral("height"), 0)};
}

// A successful answer never fails here: missing figures become 0 and a missing status becomes an
// empty string.
QCoro::Task<Expected<MediaClient::Usage, MediaError>> MediaClient::usage(QString credential)
{
    Call request{.action = QStringLiteral("usage"), .json = QJsonObject{}, .bearer = credential};
    auto answer = co_await call(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return Usage{integerOr(*answer, QStringLiteral("usedBytes"), 0), integerOr(*answer, QStringLiteral("quotaBytes"), 0),
                    integerOr(*answer, QStringLiteral("count"), 0), stringOf(*answer, QStringLiteral("status")).value_or(QString())};
}

QCoro::Task<Expected<QList<MediaClient::Item>, MediaError>> MediaClient::list(QString credential)
{
    Call request{.action = QStringLiteral("list"), .json = QJsonObject{}, .bearer = credential};
    auto answer = co_await call(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    const QJsonValue items = answer->value(QStringLiteral("items"));
    QList<Item> result;
    // An answer without an "items" array counts as an empty image space, not as an error.
    if (!items.isArray())
        co_return result;
    // Checks every entry before any is converted, so one entry that is not an object empties the
    // whole result instead of leaving a partial list.
    for (const auto &entry : items.toArray()) {
        if (!entry.isObject())
            co_return QList<Item>{}; // "items" must be an array of objects
    }
    for (const auto &entry : items.toArray()) {
        const QJsonObject object = entry.toObject();
        const auto url = stringOf(object, QStringLiteral("url"));
        const auto key = stringOf(object, QStringLiteral("key"));
        // An object without a url or key is dropped alone: of three objects with one lacking its
        // key, two are returned.
        if (url && key)
            result.append({*url, *key, integerOr(object, QStringLiteral("bytes"), 0)});
    }
    co_return result;
}

QCoro::Task<Expected<void, MediaError>> MediaClient::deleteItem(QString key, QString credential)
{
    Call request{.action = QStringLiteral("delete"), .json = QJsonObject{{QStringLiteral("key"), key}}, .bearer = credential};
    auto answer = co_await call(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    // Success rests on call() alone; no member of the answer is read.
    co_return Expected<void, MediaError>{};
}

} // namespace Ostrel
