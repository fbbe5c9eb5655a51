#pragma once

// Holds an account database's lock on a thread of its own until released, as
// the processor's transaction may: an operation that waited for the database on
// the GUI thread would stop the event loop until then. `ticksDuring` tells.

#include "core/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <future>
#include <thread>

namespace TestSupport {

class HeldDatabase
{
public:
    explicit HeldDatabase(Ostrel::KnowledgeStore &store)
    {
        std::promise<void> taken;
        std::future<void> isTaken = taken.get_future();
        std::shared_future<void> release = m_release.get_future().share();
        m_thread = std::thread([&store, taken = std::move(taken), release]() mutable {
            const auto held = store.dbQueue().exclusive([&](Ostrel::SqlConnection &) {
                taken.set_value();
                release.wait();
                return 0;
            });
            Q_UNUSED(held)
        });
        isTaken.wait();
    }
    HeldDatabase(const HeldDatabase &) = delete;
    HeldDatabase &operator=(const HeldDatabase &) = delete;
    ~HeldDatabase() { release(); }

    void release()
    {
        if (m_thread.joinable()) {
            m_release.set_value();
            m_thread.join();
        }
    }

private:
    std::promise<void> m_release;
    std::thread m_thread;
};

// Runs the event loop for `ms` and counts the ticks of a 5 ms timer: a GUI
// thread that waited for the database would tick (almost) never.
inline int ticksDuring(int ms)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ticks;
}

} // namespace TestSupport
