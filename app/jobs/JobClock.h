#pragma once

// The clock of the background jobs: the current time, and the wait between two
// ticks of the job loop. The wait must keep counting while the computer sleeps,
// and a plain QTimer does not (it follows CLOCK_MONOTONIC, which stops in
// suspend), so a wait that spans a sleep is ended by the wake: interrupt() ends
// the wait under way at once. The model's end interrupts it too, so the loop
// never stays suspended after its model. Tests drive the loop through a clock
// of their own.

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>

namespace OstrelApp {

class JobClock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~JobClock() override = default;

    // Local time.
    virtual QDateTime now() const = 0;
    // Ends after `period`, or earlier at interrupt(). One wait at a time.
    virtual QCoro::Task<> wait(std::chrono::milliseconds period) = 0;
    // Ends the wait under way, if any, before it returns: the waiting
    // coroutine resumes inside this call.
    virtual void interrupt() = 0;
};

// The computer's clock, with QTimer waits.
class SystemJobClock final : public JobClock
{
    Q_OBJECT

public:
    explicit SystemJobClock(QObject *parent = nullptr);
    // A wait still under way is left suspended: whoever waits holds the clock.
    ~SystemJobClock() override = default;

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QCoro::Task<> wait(std::chrono::milliseconds period) override;
    void interrupt() override;

    bool isWaiting() const { return bool(m_waiter); }

private:
    struct Suspend;
    void resumeWaiter();

    // A member, not a local of the wait: the timeout resumes the waiter inside
    // the timer's own signal, and the timer must outlive that.
    QTimer m_timer;
    std::coroutine_handle<> m_waiter;
};

} // namespace OstrelApp
