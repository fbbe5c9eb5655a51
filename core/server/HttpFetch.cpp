#include "core/server/HttpFetch.h"

#include "core/util/LowDelayNetwork.h"
#include "core/util/ReplyDone.h"
#include "core/util/Waits.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace Ostrel::HttpFetch {

namespace {

struct ReplyState
{
    bool gone = false;
    bool timedOut = false;
};

} // namespace

std::optional<QByteArray> Result::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

TransientClient::TransientClient() : m_client(new LowDelayNetwork)
{
    m_client->setProxy(QNetworkProxy::NoProxy);
}

TransientClient::~TransientClient()
{
    m_client->deleteLater();
}

QString timeoutText()
{
    return QStringLiteral("要求已逾時。");
}

QCoro::Task<Result> send(QNetworkAccessManager &client, QByteArray verb, QNetworkRequest request, QByteArray body,
                         std::chrono::milliseconds timeout, Waits *waits)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = client.sendCustomRequest(request, verb, body);
    auto state = std::make_shared<ReplyState>();
    QObject::connect(reply, &QObject::destroyed, [state] { state->gone = true; });
    // The timer belongs to the reply, so the reply exists whenever it fires.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state] {
        auto *pending = static_cast<QNetworkReply *>(timer->parent());
        if (!pending->isFinished()) {
            state->timedOut = true;
            pending->abort();
        }
    });
    timer->start(timeout);

    bool awaited = true;
    if (waits) {
        auto waiting = waits->reply(reply);
        awaited = co_await waiting;
    } else {
        ReplyDone done{reply};
        co_await done;
    }

    Result result;
    result.elapsedMs = clock.elapsed();
    if (!awaited) {
        result.ended = true;
        result.error = QNetworkReply::OperationCanceledError;
        result.errorText = QStringLiteral("連線已中止");
        co_return result;
    }
    if (state->gone) {
        result.error = QNetworkReply::OperationCanceledError;
        result.errorText = QStringLiteral("連線已中止");
        co_return result;
    }
    timer->stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (state->timedOut) {
        result.error = QNetworkReply::TimeoutError;
        result.errorText = timeoutText();
    } else if (status.isValid()) {
        result.status = status.toInt();
        result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
    } else if (reply->error() == QNetworkReply::NoError) {
        result.status = 0; // an answer without an HTTP status line
        result.body = reply->readAll();
    } else {
        result.error = reply->error();
        result.errorText = reply->errorString();
    }
    // Deleted here rather than later: this runs in the waker's event, not the
    // reply's, so nothing of Qt's is under way on the reply.
    delete reply;
    co_return result;
}

} // namespace Ostrel::HttpFetch
