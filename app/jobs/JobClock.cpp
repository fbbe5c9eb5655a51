/*
 * Parks the waiting coroutine in m_waiter until the timer fires or interrupt() is called; both end
 * in resumeWaiter(). There is room for one handle, so a second wait may begin only after the first
 * has ended.
 */
#include "app/jobs/JobClock.h"

#include <utility>

namespace OstrelApp {

struct SystemJobClock::Suspend
{
    SystemJobClock *clock;
    std::chrono::milliseconds period;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        Q_ASSERT(!clock->m_waiter);
        clock->m_waiter = handle;
        clock->m_timer.start(period);
    }
    void await_resume() const noexcept {}
};

SystemJobClock::SystemJobClock(QObject *parent)
    : JobClock(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SystemJobClock::resumeWaiter);
}

QCoro::Task<> SystemJobClock::wait(std::chrono::milliseconds period)
{
    co_await Suspend{this, period};
}

void SystemJobClock::interrupt()
{
    // Stopped before the resume: stopping afterwards would kill the timer of a wait the coroutine
    // has just begun.
    m_timer.stop();
    resumeWaiter();
}

void SystemJobClock::resumeWaiter()
{
    // Taken first: the resumed coroutine may begin the next wait at once.
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

} // namespace OstrelApp
