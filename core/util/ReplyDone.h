#pragma once

// Awaits a network reply until it finishes or is destroyed (with its manager,
// for example), whichever comes first. QCoro 0.8's own awaiter of a reply never
// resumes when the reply is deleted without emitting finished(), which leaves
// the caller waiting for ever. The resumption is delivered to a waker object of
// its own, never inside the reply's own event handling: the resumed coroutine
// may well destroy the reply and its manager. When the awaiting thread has
// ended, nothing resumes.
//
// Awaited as a named local (`ReplyDone done{reply}; co_await done;`): g++ 12
// destroys an aggregate built inside a co_await expression twice. Afterwards, a
// QPointer taken before the await tells whether the reply still exists.

#include "core/util/Abandon.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <coroutine>
#include <memory>
#include <utility>

namespace Ostrel {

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

// Awaits a reply that a client sent, for the client. True once it finished;
// false when it was deleted while the client lives on (its owner must not
// delete it again). When the client itself is being destroyed (`clientAlive`
// false), it never returns: neither the client's frames nor its callers' may
// run on what is gone.
inline QCoro::Task<bool> awaitReply(QNetworkReply *reply, std::shared_ptr<const std::atomic<bool>> clientAlive)
{
    const QPointer<QNetworkReply> watched(reply);
    if (!reply->isFinished()) {
        ReplyDone done{reply};
        co_await done;
    }
    if (!clientAlive->load())
        co_await Abandon{};
    co_return !watched.isNull();
}

} // namespace Ostrel
