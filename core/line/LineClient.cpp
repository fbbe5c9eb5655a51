#include "core/line/LineClient.h"

#include "core/util/ReplyDone.h"

#include "core/foundation/EventLog.h"
#include "core/line/EphemeralNetwork.h"
#include "core/line/KeepAliveHttp.h"
#include "core/util/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <memory>

namespace Ostrel {

namespace {

// Whether a request may go out again when its first went out on a kept-alive
// connection that the host closed before any of its answer came: those under a
// retry key (LINE answers a repeat with 409) and replies (a reply token is good
// for one reply only, so LINE refuses a repeat; and the processor pushes after
// any failed reply, so not sending it again would not spare the customer a
// second message either).
KeepAliveHttp::Resend resendOf(const LineClient::Request &request)
{
    if (request.method == "POST" && request.path == u"/v2/bot/message/reply")
        return KeepAliveHttp::Resend::Allowed;
    for (const auto &header : request.extraHeaders) {
        if (header.first.compare("X-Line-Retry-Key", Qt::CaseInsensitive) == 0)
            return KeepAliveHttp::Resend::Allowed;
    }
    return KeepAliveHttp::Resend::IfIdempotent;
}

} // namespace

void LineClient::ReplyDeleter::operator()(QNetworkReply *reply) const
{
    reply->deleteLater();
}

std::optional<QByteArray> LineAnswer::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

LineEndpoints LineEndpoints::production()
{
    return {LineClient::apiBase(), LineClient::dataBase()};
}

QUrl LineClient::apiBase()
{
    static const QUrl url(QStringLiteral("https://api.line.me"));
    return url;
}

QUrl LineClient::dataBase()
{
    static const QUrl url(QStringLiteral("https://api-data.line.me"));
    return url;
}

LineClient::LineClient(TokenProvider tokenProvider, LineEndpoints endpoints, EventLog *log, QObject *parent)
    : QObject(parent)
    , m_tokenProvider(std::move(tokenProvider))
    , m_endpoints(std::move(endpoints))
    , m_log(log ? log : &EventLog::shared())
{
    const QString scheme = m_endpoints.api.scheme().toLower();
    if ((scheme == u"https" || scheme == u"http") && !m_endpoints.api.host().isEmpty())
        m_api = new KeepAliveHttp(m_endpoints.api, maxNetworks * requestsPerNetwork, this);
}

LineClient::~LineClient()
{
    m_alive->store(false);
}

void LineClient::prepareConnections(int count)
{
    if (m_api)
        m_api->warmUp(count, requestTimeoutMs);
}

LineClient::Prepared LineClient::prepare(const Request &request, const QUrl &base, const QString &token)
{
    QUrl url = base;
    // Decoded mode: whatever a path may not hold (spaces, "?", "#", "%") is
    // percent-encoded, so an identifier can never change the request's shape.
    QString basePath = base.path(QUrl::FullyDecoded);
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + request.path, QUrl::DecodedMode);
    if (!request.query.isEmpty()) {
        // Every character outside the unreserved set is percent-encoded, so "&",
        // "=" and "+" inside a value stay part of that value.
        QByteArrayList items;
        for (const auto &[name, value] : request.query)
            items.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
        QUrl withQuery = url;
        withQuery.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
        if (withQuery.isValid())
            url = withQuery;
    }

    Prepared prepared;
    QNetworkRequest &r = prepared.request;
    r.setUrl(url);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    int timeout = requestTimeoutMs;
    if (request.rawBody) {
        prepared.body = *request.rawBody;
        r.setRawHeader("Content-Type", request.contentType.value_or(QByteArrayLiteral("application/octet-stream")));
    }
    // Content downloads from the data host may take up to three minutes; uploads
    // to it keep the ordinary time-out.
    if (request.host == Host::Data && request.method == "GET")
        timeout = contentDownloadTimeoutMs;
    if (request.timeoutMs)
        timeout = *request.timeoutMs;
    r.setTransferTimeout(timeout);
    r.setPriority(request.priority);

    r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &[name, value] : request.extraHeaders)
        r.setRawHeader(name, value);
    if (request.json) {
        r.setRawHeader("Content-Type", "application/json");
        prepared.body = Json::compact(*request.json);
    }
    return prepared;
}

std::optional<QString> LineClient::currentToken() const
{
    std::optional<QString> token = m_tokenProvider ? m_tokenProvider() : std::nullopt;
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

LineAPIError LineClient::missingTokenError()
{
    return {0, QStringLiteral("尚未設定 Channel Access Token"), QString()};
}

QNetworkAccessManager *LineClient::network()
{
    QNetworkAccessManager *leastBusy = nullptr;
    qsizetype fewest = 0;
    for (QNetworkAccessManager *manager : m_networks) {
        // A manager's replies are its children until they are deleted; those
        // finished no longer hold a connection.
        const auto replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        const auto busy = std::count_if(replies.cbegin(), replies.cend(), [](const QNetworkReply *reply) { return !reply->isFinished(); });
        if (busy < requestsPerNetwork)
            return manager;
        if (!leastBusy || busy < fewest) {
            leastBusy = manager;
            fewest = busy;
        }
    }
    if (m_networks.size() < size_t(maxNetworks))
        return m_networks.emplace_back(EphemeralNetwork::create(this));
    return leastBusy;
}

QNetworkReply *LineClient::start(const Request &request, const QString &token)
{
    const QUrl &base = request.host == Host::Data ? m_endpoints.data : m_endpoints.api;
    const Prepared prepared = prepare(request, base, token);
    return network()->sendCustomRequest(prepared.request, request.method, prepared.body);
}

std::optional<LineAPIError> LineClient::transportFailure(QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    if (reply->error() != QNetworkReply::NoError)
        return LineAPIError{-1, QStringLiteral("網路錯誤：") + reply->errorString(), QString()};
    return LineAPIError{-1, QStringLiteral("非 HTTP 回應"), QString()};
}

LineAPIError LineClient::httpFailure(const Request &request, int statusCode, const QByteArray &body) const
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString bodyText = decoder(body);
    if (decoder.hasError())
        bodyText.clear(); // not valid UTF-8
    QString message = bodyText;
    if (const auto object = Json::parseObject(body)) {
        const QJsonValue value = object->value(QStringLiteral("message"));
        if (value.isString())
            message = value.toString();
    }
    m_log->warning(QStringLiteral("line"), QString::fromLatin1(request.method) + u' ' + request.path + QStringLiteral(" -> ")
                                              + QString::number(statusCode) + u' ' + message);
    return {statusCode, message, bodyText};
}

LineResult<LineAnswer> LineClient::classify(const Request &request, LineAnswer answer,
                                            const std::optional<QString> &failure) const
{
    if (answer.statusCode >= 200 && answer.statusCode <= 299) {
        // The connection broke off after the answer began: the body is incomplete.
        if (failure)
            return unexpected(LineAPIError{-1, QStringLiteral("網路錯誤：") + *failure, QString()});
        return answer;
    }
    LineAPIError error = httpFailure(request, answer.statusCode, answer.body);
    if (const auto accepted = answer.header("x-line-accepted-request-id"))
        error.acceptedRequestId = QString::fromLatin1(*accepted);
    return unexpected(std::move(error));
}

QCoro::Task<LineResult<LineAnswer>> LineClient::sendKeptAlive(const Request &request, const QString &token)
{
    Prepared prepared = prepare(request, m_endpoints.api, token);
    // Destroyed with the client while awaited: it never resumes.
    KeepAliveHttp::Answer got
        = co_await m_api->send(request.method, std::move(prepared.request), std::move(prepared.body), resendOf(request));
    if (got.statusCode == 0) {
        if (got.notHttp)
            co_return unexpected(LineAPIError{-1, QStringLiteral("非 HTTP 回應"), QString()});
        co_return unexpected(LineAPIError{-1, QStringLiteral("網路錯誤：") + got.failure.value_or(QString()), QString()});
    }
    LineAnswer answer{got.statusCode, std::move(got.body), std::move(got.headers)};
    co_return classify(request, std::move(answer), got.failure);
}

QCoro::Task<LineResult<LineAnswer>> LineClient::send(Request request)
{
    const std::optional<QString> token = currentToken();
    if (!token)
        co_return unexpected(missingTokenError());
    if (request.host == Host::Api && m_api)
        co_return co_await sendKeptAlive(request, *token);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(request, *token));
    auto waiting = awaitReply(reply.get(), m_alive);
    const bool finished = co_await waiting;
    if (!finished) {
        // Deleted by someone else while the client lives on: the caller hears
        // of a failed connection.
        (void)reply.release();
        co_return unexpected(LineAPIError{-1, QStringLiteral("連線已中止"), QString()});
    }

    if (auto failure = transportFailure(reply.get()))
        co_return unexpected(std::move(*failure));
    LineAnswer answer;
    answer.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    std::optional<QString> failure;
    if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    co_return classify(request, std::move(answer), failure);
}

QCoro::Task<LineResult<void>> LineClient::sendIgnoringAnswer(Request request)
{
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    co_return LineResult<void>{};
}

} // namespace Ostrel
