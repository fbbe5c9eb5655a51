#pragma once

// Keeps exactly one child process of the `cloudflared` tool running as a quick
// tunnel in front of the local webhook server, finds the public address the vendor
// gives it, and publishes what it is doing as TunnelState values.
//
// A serialized service: a QObject confined to the thread it was created on, whose
// operations are coroutines that interleave only at co_await. Every report about a
// child (its output, its exit, the waits started for it) carries the child's launch
// generation, and anything that belongs to a child other than the one now owned is
// ignored, so a late exit report of an earlier child can neither clear the current
// one nor schedule another launch.
//
// Destroying the supervisor ends a child still running (its owner calls stop()
// first) and ends its own waits at once: a start(), stop() or restart() still
// under way then returns without touching the supervisor again.

#include "core/tunnel/OutputLineSplitter.h"
#include "core/tunnel/TunnelOptions.h"
#include "core/tunnel/TunnelState.h"
#include "core/util/Waits.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QProcess;

namespace Ostrel {

class EventLog;

class TunnelManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelManager)

public:
    using StateHandler = std::function<void(const TunnelState &)>;

    static constexpr int maxOutputTail = 50;

    TunnelManager(qint64 localPort, qint64 metricsPort, QString executableOverride, EventLog &log,
                  TunnelOptions options = {}, QObject *parent = nullptr);
    ~TunnelManager() override;

    qint64 localPort() const { return m_localPort; }
    qint64 metricsPort() const { return m_metricsPort; }
    const TunnelState &state() const { return m_state; }

    // Subscribes `receiver`: the handler first receives the current state, then every
    // change, on the receiver's thread; the subscription ends with the receiver.
    // Call on the supervisor's thread.
    QMetaObject::Connection states(QObject *receiver, StateHandler handler);

    // The tool this supervisor would launch.
    std::optional<QString> executableURL() const { return locateCloudflared(m_executableOverride); }

    // Launches the tool unless a child is owned; returns when the wait for its
    // public address has ended. When that wait gives up, the tunnel is stopped and
    // launched again by this same call, in a loop, and it returns after the wait
    // that ends otherwise.
    QCoro::Task<> start();
    // Ends the child (SIGTERM, SIGKILL after the grace period) and publishes stopped.
    QCoro::Task<> stop();
    // Stop, publish restarting with the reason, start.
    QCoro::Task<> restart(QString reason);
    // For an owner that goes without a stop: ends this supervisor's waits at once,
    // so a start() that holds it returns and lets it go (its child goes with it).
    void abandon();

    // The newest output lines of the current child, oldest first.
    const QStringList &outputTail() const { return m_stderrTail; }
    // The current child's process identifier; 0 when none is owned.
    qint64 childProcessId() const;
    qint64 restartAttempt() const { return m_restartAttempt; }
    qint64 rateLimitAttempt() const { return m_rateLimitAttempt; }

    // The paths searched for the tool, in order: the override (when not empty), the
    // support folder's "bin/cloudflared", every absolute folder on PATH,
    // "~/.local/bin/cloudflared" and "/usr/bin/cloudflared".
    static QStringList cloudflaredCandidates(const QString &override);
    // The first candidate that is an executable file.
    static std::optional<QString> locateCloudflared(const QString &override);
    // The state message when no tool is found.
    static QString notFoundMessage();

    // Ends the child named in the PID file when it is still the tool (the
    // application's termination clean-up). Needs no supervisor; any thread.
    static void terminateFromPIDFile();

Q_SIGNALS:
    void stateChanged(const Ostrel::TunnelState &state);

private:
    void setState(TunnelState state);
    bool ownsRunningChild(quint64 generation) const;
    // False when the supervisor is being destroyed: the caller returns at once.
    QCoro::Task<bool> pause(std::chrono::milliseconds duration);

    // Sweeps leftover tool processes before a launch; false when a stop() or another
    // launch came in during the pause, so this start() must not launch.
    QCoro::Task<bool> killStaleProcesses();
    void readOutput(QProcess *process, quint64 generation);
    QCoro::Task<> handleTermination(quint64 generation, int code);

    void consumeLogLine(const QString &line);
    // The launch itself: the generation of the new child, or absent when nothing
    // was launched.
    QCoro::Task<std::optional<quint64>> launch();
    // Stops the child for a restart and publishes restarting; false when a later
    // start() has already launched the next child meanwhile.
    QCoro::Task<bool> stopForRestart(QString reason);
    // True when the wait gave up on the child, which is then to be restarted.
    QCoro::Task<bool> waitForHostname(quint64 generation);
    QCoro::Task<std::optional<QString>> fetchHostnameFromMetrics();
    void becameRunning(const QUrl &url);
    void finishBecomingRunning(const QUrl &url, bool dnsReady);

    const qint64 m_localPort;
    const qint64 m_metricsPort;
    const QString m_executableOverride;
    EventLog &m_log;
    const TunnelOptions m_options;

    QPointer<QProcess> m_process;
    quint64 m_generation = 0;     // launch generation of the owned (or last owned) child
    quint64 m_launchCounter = 0;
    bool m_intentionalStop = false;
    qint64 m_restartAttempt = 0;
    qint64 m_rateLimitAttempt = 0;
    QStringList m_stderrTail;
    OutputLineSplitter m_splitter;
    bool m_sawRateLimit = false;
    bool m_sawPortConflict = false;
    bool m_metricsReady = false;
    std::optional<QUrl> m_pendingURL;
    TunnelState m_state;
    Waits m_waits; // ended first thing in the destructor
};

} // namespace Ostrel
