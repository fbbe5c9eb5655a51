#pragma once

// Hands verified webhook bodies to their accounts off the request path. The
// server answers LINE first and submits the body here; a thread of its own then
// awaits each account's handler with its bodies one after another, in the order
// they arrived, while different accounts do not wait for each other. A handler
// that fails cannot change an answer that has been sent already.

#include "core/server/WebhookTarget.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QThread>

#include <chrono>
#include <memory>

namespace Ostrel {

class WebhookEventQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebhookEventQueue)

public:
    WebhookEventQueue();
    // Waits (at most the drain time) for the bodies already submitted.
    ~WebhookEventQueue() override;

    // Any thread; returns at once. `key` names the account (its path identifier).
    void submit(const QString &key, WebhookTarget::Handler handler, LineWebhookBody body);

    static constexpr std::chrono::milliseconds drainTime{5000};

private:
    struct Pending
    {
        WebhookTarget::Handler handler;
        LineWebhookBody body;
    };

    void enqueue(const QString &key, Pending pending);
    QCoro::Task<void> drain(QString key);
    void quitWhenIdle();

    std::unique_ptr<QThread> m_thread;
    QHash<QString, QQueue<Pending>> m_queues; // touched only on m_thread
    bool m_closing = false;
};

} // namespace Ostrel
