#pragma once

// A test's way to keep an account's database busy, to show that the GUI
// thread goes on while work waits for it.

#include "core/store/KnowledgeStore.h"

#include "Coro.h"

#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <thread>

namespace TestSupport {

// Holds the account database's queue from a thread of its own, as the
// processor's transaction would, until released (or 10 s, so that a GUI
// thread waiting for it fails the test instead of hanging it).
class QueueHold
{
public:
    explicit QueueHold(Ostrel::KnowledgeStore &store)
    {
        m_thread = std::thread([this, &store] {
            const auto held = store.dbQueue().write([this](Ostrel::SqlConnection &) {
                m_holding = true;
                m_started.release();
                m_release.tryAcquire(1, 10000);
                m_holding = false;
            });
            Q_UNUSED(held)
        });
        m_started.acquire();
    }
    ~QueueHold()
    {
        release();
        m_thread.join();
    }
    QueueHold(const QueueHold &) = delete;
    QueueHold &operator=(const QueueHold &) = delete;

    void release() { m_release.release(); }
    bool holding() const { return m_holding; }

    // Whether the thread of `context` (the GUI thread) goes on with its
    // events while the database is held: a call posted to it now runs before
    // the hold ends. False also when it never runs within `timeoutMs`.
    bool eventsRunWhileHeld(QObject *context, int timeoutMs = 20000)
    {
        bool handled = false;
        bool heldThen = false;
        QMetaObject::invokeMethod(
            context,
            [&] {
                handled = true;
                heldThen = holding();
            },
            Qt::QueuedConnection);
        return waitUntil([&] { return handled; }, timeoutMs) && heldThen;
    }

private:
    std::thread m_thread;
    QSemaphore m_started;
    QSemaphore m_release;
    std::atomic<bool> m_holding{false};
};

} // namespace TestSupport
