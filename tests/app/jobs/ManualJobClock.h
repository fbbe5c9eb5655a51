#pragma once

// A job clock the test drives: now() is what the test sets, and the job loop's
// wait ends only when the test releases it (or the model interrupts it at a
// wake). release() resumes the loop at once, so when it returns the loop is
// either waiting again (a tick that never suspended) or inside its tick.

#include "app/jobs/JobClock.h"

#include <coroutine>
#include <utility>

namespace TestSupport {

class ManualJobClock final : public OstrelApp::JobClock
{
public:
    explicit ManualJobClock(QDateTime now = QDateTime::currentDateTime())
        : m_now(std::move(now))
    {
    }

    // A loop still waiting ends (its model is gone by then).
    ~ManualJobClock() override { release(); }

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime &now) { m_now = now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

    QCoro::Task<> wait(std::chrono::milliseconds) override
    {
        ++m_waits;
        co_await Suspend{this};
    }
    void interrupt() override { release(); }

    bool isWaiting() const { return bool(m_waiter); }
    // How many waits have begun: one more than the ticks that have ended.
    int waits() const { return m_waits; }
    // Ends the wait under way; nothing when the loop is not waiting.
    void release()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    struct Suspend
    {
        ManualJobClock *clock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { clock->m_waiter = handle; }
        void await_resume() const noexcept {}
    };

    QDateTime m_now;
    std::coroutine_handle<> m_waiter;
    int m_waits = 0;
};

} // namespace TestSupport
