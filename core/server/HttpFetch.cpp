#include "core/server/HttpFetch.h"

#include "core/util/LowDelayNetwork.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace Ostrel::HttpFetch {

namespace {

// Resumes the coroutine when the reply finishes or is destroyed (for example with
// its manager), whichever comes first. QCoro 0.8's own awaiter does not survive
// the manager going away mid-request. The resumption is delivered to a waker
// object of its own, never inside the reply's own event handling: the resumed
// coroutine may well destroy the reply and its manager.
//
// The awaiter is trivially destructible and awaited as a named local: g++ 12
// destroys an aggregate built inside a co_await expression twice.
struct ReplyDone
{
    QNetworkReply *reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *waker = new QObject;
        auto resumed = std::make_shared<bool>(false);
        auto wake = [handle, resumed, waker] {
            if (!std::exchange(*resumed, true))
                handle.resume();
            waker->deleteLater();
        };
        QObject::connect(reply, &QNetworkReply::finished, waker, wake, Qt::QueuedConnection);
        QObject::connect(reply, &QObject::destroyed, waker, wake, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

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
                         std::chrono::milliseconds timeout)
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

    ReplyDone done{reply};
    co_await done;

    Result result;
    result.elapsedMs = clock.elapsed();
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
