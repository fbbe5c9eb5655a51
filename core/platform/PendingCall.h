#pragma once

// Runs a callback when an asynchronous D-Bus call has its answer, on the context
// object's thread, never before the caller has returned. A call made while there
// is no bus connection is finished (with an error) from the start and has no
// pending state a QDBusPendingCallWatcher could report on, so it is handed to the
// callback through the event loop as well.

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>

namespace Ostrel::PendingCall {

template<class Callback>
void onFinished(const QDBusPendingCall &call, QObject *context, Callback callback)
{
    if (call.isFinished()) {
        QMetaObject::invokeMethod(context, [call, callback = std::move(callback)]() mutable { callback(call); },
                                  Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [callback = std::move(callback)](QDBusPendingCallWatcher *finished) mutable {
                         finished->deleteLater();
                         callback(*finished);
                     });
}

} // namespace Ostrel::PendingCall
