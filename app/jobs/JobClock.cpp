#include "app/jobs/JobClock.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

namespace OstrelApp {

namespace {

// Fires once, at the timer or at the interruption, whichever comes first.
class WaitLatch final : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void fired();
};

} // namespace

QCoro::Task<> SystemJobClock::wait(std::chrono::milliseconds period)
{
    // Both objects live in this frame: the timer always resumes the wait, even
    // when the clock is destroyed meanwhile.
    WaitLatch latch;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer, &QTimer::timeout, &latch, &WaitLatch::fired);
    QObject::connect(this, &SystemJobClock::interrupted, &latch, &WaitLatch::fired);
    timer.start(period);
    co_await qCoro(&latch, &WaitLatch::fired);
}

} // namespace OstrelApp

#include "JobClock.moc"
