#pragma once

// A test's way to keep one of the model's writers (a one-thread pool whose
// work runs in the order asked) busy, to show that the GUI thread goes on
// while the writes asked meanwhile wait behind it.

#include <QFuture>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace TestSupport {

// Holds the writer with a task of its own until released (or 10 s, so that a
// GUI thread waiting for it fails the test instead of hanging it).
class WriterHold
{
public:
    explicit WriterHold(QThreadPool &writer)
    {
        m_task = QtConcurrent::run(&writer, [this] {
            m_started.release();
            m_release.tryAcquire(1, 10000);
        });
        m_started.acquire();
    }
    ~WriterHold()
    {
        release();
        m_task.waitForFinished();
    }
    WriterHold(const WriterHold &) = delete;
    WriterHold &operator=(const WriterHold &) = delete;

    void release()
    {
        if (!m_released.exchange(true))
            m_release.release();
    }

private:
    QFuture<void> m_task;
    QSemaphore m_started;
    QSemaphore m_release;
    std::atomic<bool> m_released{false};
};

} // namespace TestSupport
