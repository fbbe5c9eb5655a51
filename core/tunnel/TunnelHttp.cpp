/*
 * Performs single GET requests for coroutines. get sends the request, arms a timer that aborts it
 * and awaits its finish, then reduces the reply to a status and body or to nothing.
 */
#include "core/tunnel/TunnelHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace Ostrel::TunnelHttp {

QNetworkAccessManager &sharedNetwork()
{
    // Deliberately never destroyed: see the header.
    thread_local QNetworkAccessManager *manager = [] {
        auto *created = new QNetworkAccessManager;
        created->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return created;
    }();
    return *manager;
}

QCoro::Task<std::optional<Answer>> get(QNetworkRequest request, std::chrono::milliseconds timeout)
{
    // The callers ask the same address repeatedly while they wait for a change, which a cached
    // answer would hide.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    QPointer<QNetworkReply> reply = sharedNetwork().get(request);
    // The reply is the timer's context, so its destruction also cancels the time-out. Aborting
    // finishes the reply, which resumes the wait below.
    QTimer::singleShot(timeout, reply.data(), [reply] {
        if (reply)
            reply->abort();
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return std::nullopt;
    const QNetworkReply::NetworkError error = reply->error();
    // An abort can come after the status but before the whole body. Other errors pass, since a 404
    // sets one too and is still an answer.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        co_return std::nullopt;
    co_return Answer{status.toInt(), reply->readAll()};
}

} // namespace Ostrel::TunnelHttp
