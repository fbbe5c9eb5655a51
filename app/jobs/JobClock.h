#pragma once

// The clock of the background jobs: the current time, and the wait between two
// ticks of the job loop. The wait must keep counting while the computer sleeps,
// and a plain QTimer does not (it follows CLOCK_MONOTONIC, which stops in
// suspend), so a wait that spans a sleep is ended by the wake: interrupt() ends
// the wait under way at once. Tests drive the loop through a clock of their own.

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>

namespace OstrelApp {

class JobClock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~JobClock() override = default;

    // Local time.
    virtual QDateTime now() const = 0;
    // Ends after `period`, or earlier at interrupt().
    virtual QCoro::Task<> wait(std::chrono::milliseconds period) = 0;
    // Ends the wait under way, if any.
    virtual void interrupt() = 0;
};

// The computer's clock, with QTimer waits.
class SystemJobClock final : public JobClock
{
    Q_OBJECT

public:
    using JobClock::JobClock;

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QCoro::Task<> wait(std::chrono::milliseconds period) override;
    void interrupt() override { Q_EMIT interrupted(); }

Q_SIGNALS:
    void interrupted();
};

} // namespace OstrelApp
