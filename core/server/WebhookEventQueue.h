#pragma once

// Hands verified webhook bodies to their accounts off the request path. The
// server answers LINE first and submits the body here; a thread of its own then
// awaits each account's handler with its bodies one after another, while
// different accounts do not wait for each other. A handler that fails cannot
// change an answer that has been sent already.
//
// Requests are checked on several threads at once, so they may finish out of
// order. Each request of an account takes a ticket when it has fully arrived
// (1, 2, 3 … per account), and bodies are handed over in ticket order: every
// ticket is either submitted or passed (nothing to hand over), and a body waits
// for the tickets before it.

#include "core/server/WebhookTarget.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QThread>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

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
    void submit(const QString &key, quint64 ticket, WebhookTarget::Handler handler, LineWebhookBody body);
    // The ticket's request has nothing to hand over. Any thread.
    void pass(const QString &key, quint64 ticket);

    static constexpr std::chrono::milliseconds drainTime{5000};

private:
    struct Pending
    {
        WebhookTarget::Handler handler;
        LineWebhookBody body;
    };

    struct Line
    {
        quint64 next = 1;
        std::map<quint64, std::optional<Pending>> early; // tickets that finished before their turn
        QQueue<Pending> ready;
        bool draining = false;
    };

    void settle(const QString &key, quint64 ticket, std::optional<Pending> pending);
    QCoro::Task<void> drain(QString key);
    void quitWhenIdle();
    bool idle() const;

    std::unique_ptr<QThread> m_thread;
    QHash<QString, Line> m_lines; // touched only on m_thread
    bool m_closing = false;
};

} // namespace Ostrel
