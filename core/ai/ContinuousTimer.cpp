/*
 * Runs a single timeout on either of two sources, a kernel timer or a QTimer, that both end in
 * handleExpiry(). Each start first stops both, so at most one is armed. The active flag decides
 * whether an expiry is reported.
 */
#include "core/ai/ContinuousTimer.h"

#include <QSocketNotifier>

#include <cmath>

#include <sys/timerfd.h>
#include <unistd.h>

namespace Ostrel {

namespace {

// Far beyond any inference limit, and safely inside time_t and QTimer's int range
// once converted.
constexpr double maxSeconds = 365.0 * 24 * 3600;

} // namespace

ContinuousTimer::ContinuousTimer(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        // The notifier listens only while start() has armed the descriptor.
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            // Reading takes the expiry count off the descriptor; left unread, it would stay
            // readable and wake the notifier again.
            [[maybe_unused]] const auto n = ::read(m_fd, &expirations, sizeof expirations);
            handleExpiry();
        });
    }
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &ContinuousTimer::handleExpiry);
}

ContinuousTimer::~ContinuousTimer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ContinuousTimer::start(double seconds)
{
    stop();
    if (std::isnan(seconds))
        return;
    m_active = true;
    // No source is armed here, yet isActive() stays true until stop().
    if (seconds == INFINITY)
        return; // running, without a limit
    if (seconds <= 0) {
        m_fallback.start(0);
        return;
    }
    seconds = std::min(seconds, maxSeconds);
    if (m_fd >= 0) {
        itimerspec expiry{};
        const double whole = std::floor(seconds);
        expiry.it_value.tv_sec = time_t(whole);
        // 1.25 s becomes 1 second and 250,000,000 nanoseconds. The interval stays zero, so the
        // timer fires once.
        expiry.it_value.tv_nsec = long((seconds - whole) * 1e9);
        if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0)
            expiry.it_value.tv_nsec = 1; // all zero would disarm the timer
        if (::timerfd_settime(m_fd, 0, &expiry, nullptr) == 0) {
            m_notifier->setEnabled(true);
            return;
        }
    }
    // Rounded up so the fallback does not cut the limit short: 0.0004 s becomes 1 ms.
    m_fallback.start(std::chrono::milliseconds(qint64(std::ceil(seconds * 1000))));
}

void ContinuousTimer::stop()
{
    m_active = false;
    m_fallback.stop();
    if (m_fd >= 0) {
        itimerspec disarm{};
        ::timerfd_settime(m_fd, 0, &disarm, nullptr);
        m_notifier->setEnabled(false);
    }
}

void ContinuousTimer::handleExpiry()
{
    if (!m_active)
        return;
    // Stopping comes before the signal, so a slot may call start() again without having its new
    // run cancelled.
    stop();
    Q_EMIT timedOut();
}

} // namespace Ostrel
