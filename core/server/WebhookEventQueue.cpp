#include "core/server/WebhookEventQueue.h"

#include <QPointer>

namespace Ostrel {

WebhookEventQueue::WebhookEventQueue() : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("webhook-handover"));
    moveToThread(m_thread.get());
    m_thread->start();
}

WebhookEventQueue::~WebhookEventQueue()
{
    if (m_thread->isRunning()) {
        QMetaObject::invokeMethod(this, [this] {
            m_closing = true;
            quitWhenIdle();
        });
        if (!m_thread->wait(QDeadlineTimer(drainTime))) {
            // A handler that never finishes must not hold the application up;
            // whatever it still awaits is abandoned with the thread.
            m_thread->quit();
            m_thread->wait();
        }
    }
}

void WebhookEventQueue::submit(const QString &key, WebhookTarget::Handler handler, LineWebhookBody body)
{
    // Queued calls to one object run in the order they were posted, so bodies
    // keep their order of arrival.
    QMetaObject::invokeMethod(
        this,
        [this, key, pending = Pending{std::move(handler), std::move(body)}]() mutable {
            enqueue(key, std::move(pending));
        },
        Qt::QueuedConnection);
}

void WebhookEventQueue::enqueue(const QString &key, Pending pending)
{
    const bool idle = !m_queues.contains(key);
    m_queues[key].enqueue(std::move(pending));
    if (idle)
        drain(key); // runs until its first wait; the queue entry marks it busy
}

QCoro::Task<void> WebhookEventQueue::drain(QString key)
{
    while (true) {
        auto it = m_queues.find(key);
        if (it == m_queues.end())
            break;
        if (it->isEmpty()) {
            m_queues.erase(it);
            break;
        }
        Pending next = it->dequeue();
        if (!next.handler)
            continue;
        try {
            auto handling = next.handler(std::move(next.body));
            co_await handling;
        } catch (...) {
            // The answer has gone out already; nothing to report it to.
        }
    }
    quitWhenIdle();
}

void WebhookEventQueue::quitWhenIdle()
{
    if (m_closing && m_queues.isEmpty())
        m_thread->quit();
}

} // namespace Ostrel
