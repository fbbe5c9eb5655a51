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

void WebhookEventQueue::submit(const QString &key, quint64 ticket, WebhookTarget::Handler handler,
                               LineWebhookBody body)
{
    QMetaObject::invokeMethod(
        this,
        [this, key, ticket, pending = Pending{std::move(handler), std::move(body)}]() mutable {
            settle(key, ticket, std::move(pending));
        },
        Qt::QueuedConnection);
}

void WebhookEventQueue::pass(const QString &key, quint64 ticket)
{
    QMetaObject::invokeMethod(this, [this, key, ticket] { settle(key, ticket, std::nullopt); }, Qt::QueuedConnection);
}

void WebhookEventQueue::settle(const QString &key, quint64 ticket, std::optional<Pending> pending)
{
    Line &line = m_lines[key];
    line.early.emplace(ticket, std::move(pending));
    // Release what is now in turn.
    for (auto it = line.early.find(line.next); it != line.early.end(); it = line.early.find(line.next)) {
        if (it->second)
            line.ready.enqueue(std::move(*it->second));
        line.early.erase(it);
        ++line.next;
    }
    if (!line.ready.isEmpty() && !line.draining) {
        line.draining = true;
        drain(key); // runs until its first wait
    }
    quitWhenIdle();
}

QCoro::Task<void> WebhookEventQueue::drain(QString key)
{
    while (true) {
        Line &line = m_lines[key];
        if (line.ready.isEmpty()) {
            line.draining = false;
            break;
        }
        Pending next = line.ready.dequeue();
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

bool WebhookEventQueue::idle() const
{
    for (const Line &line : m_lines) {
        if (line.draining || !line.ready.isEmpty())
            return false;
    }
    return true;
}

void WebhookEventQueue::quitWhenIdle()
{
    if (m_closing && idle())
        m_thread->quit();
}

} // namespace Ostrel
