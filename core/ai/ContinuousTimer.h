#pragma once

// A one-shot timer on the boot-time clock: monotonic, and unlike QTimer's clock it
// keeps running while the machine is suspended, so a limit of 15 s means 15 s of
// wall time even when the laptop lid was closed in between. Built on a timerfd of
// CLOCK_BOOTTIME watched by a QSocketNotifier; falls back to QTimer where the
// kernel refuses the timerfd.

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace Ostrel {

class ContinuousTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContinuousTimer)

public:
    explicit ContinuousTimer(QObject *parent = nullptr);
    ~ContinuousTimer() override;

    // Starts (or restarts) the timer. A limit of 0 or less fires on the next
    // turn of the event loop; an infinite limit (or NaN) never fires.
    void start(double seconds);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timedOut();

private:
    void handleExpiry();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_fallback;
    bool m_active = false;
};

} // namespace Ostrel
