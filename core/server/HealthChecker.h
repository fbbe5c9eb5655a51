#pragma once

// Watches the public reachability of the webhook endpoint: calls the local
// server's health route through the tunnel's public address, the way LINE
// reaches the webhook, keeps the last result, logs every failure and, after a
// number of consecutive counted failures, calls its unhealthy handler (the
// application restarts the tunnel). A fresh public address gets a warm-up in
// which failures are logged but not counted.
//
// Before it calls the unhealthy handler it can probe the local server (see
// setLocalServerCheck): when the local server itself is down, restarting the
// tunnel cannot help, so that is reported instead, every time the threshold is
// reached, and the tunnel is left alone.
//
// A serialized service: a QObject whose operations run on its own thread and
// interleave only while a probe or a handler is awaited. Destroying it ends the
// loop and any probe of its own under way at once.

#include "core/foundation/EventLog.h"
#include "core/server/HealthResult.h"
#include "core/util/Waits.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace Ostrel {

class HealthChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HealthChecker)

public:
    using Handler = std::function<QCoro::Task<void>(QString reason)>;
    using LocalProbe = std::function<QCoro::Task<bool>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds requestTimeout{10000};

    HealthChecker(double intervalSeconds, int failureThreshold, Handler onUnhealthy, EventLog &log,
                  QObject *parent = nullptr);
    ~HealthChecker() override;

    double interval() const { return m_interval; }
    void setInterval(double seconds) { m_interval = seconds; }
    int failureThreshold() const { return m_failureThreshold; }
    void setFailureThreshold(int threshold) { m_failureThreshold = threshold; }
    std::optional<HealthResult> lastResult() const { return m_lastResult; }
    double warmupSeconds() const { return m_warmupSeconds; }
    void setWarmupSeconds(double seconds) { m_warmupSeconds = seconds; }

    // The public base address to probe, or nothing. A different address starts
    // the warm-up again; any call clears the failure count.
    void setPublicURL(const std::optional<QUrl> &url);
    std::optional<QUrl> publicURL() const { return m_publicURL; }

    // Starts the periodic loop unless it runs already: the first probe comes one
    // interval after the start, and a changed interval counts from the next pass.
    void start();
    // Ends the loop; the address, the failure count and the last result stay.
    void stop();
    bool isLooping() const { return m_looping; }

    // One probe now; `trigger` is written into the log lines ("定時" for the
    // loop). True for a healthy answer: 200 with the service marker in the body.
    QCoro::Task<bool> checkNow(QString trigger);

    int consecutiveFailures() const { return m_consecutiveFailures; }

    // Consulted when the threshold is reached: when `probe` answers false, the
    // failure is logged as the local server's and `onLocalServerDown` (if any)
    // is awaited instead of the unhealthy handler.
    void setLocalServerCheck(LocalProbe probe, Handler onLocalServerDown);

    // The monotonic clock of the warm-up; tests move it.
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    QCoro::Task<void> runLoop(quint64 generation);
    std::chrono::steady_clock::time_point now() const { return m_clock(); }

    double m_interval;
    int m_failureThreshold;
    std::optional<QUrl> m_publicURL;
    bool m_looping = false;
    quint64 m_loopGeneration = 0;
    int m_consecutiveFailures = 0;
    std::optional<HealthResult> m_lastResult;
    Handler m_onUnhealthy;
    EventLog &m_log;
    QNetworkAccessManager *m_client;
    std::optional<std::chrono::steady_clock::time_point> m_urlSetAt; // nothing: the distant past
    double m_warmupSeconds = 90;
    LocalProbe m_localProbe;
    Handler m_onLocalServerDown;
    Clock m_clock;
    // The loop's pauses and the probes' replies; ended when the checker goes.
    Waits m_waits;
};

} // namespace Ostrel
