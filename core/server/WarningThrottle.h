#pragma once

// Keeps warnings (or lines of another level) that outside traffic can cause
// from flooding the event log.
// Per kind, the first `burst` warnings of a window are logged as they come; the
// rest of that window are only counted, and one summary line with the count is
// logged when the window ends. warn() may be called from any thread; the
// window timers run on the thread the throttle lives on.

#include "core/foundation/EventLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace Ostrel {

class WarningThrottle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningThrottle)

public:
    WarningThrottle(EventLog &log, QString category, int burst, std::chrono::milliseconds window,
                    QObject *parent = nullptr);
    WarningThrottle(EventLog &log, QString category, int burst, std::chrono::milliseconds window, LogLevel level,
                    QObject *parent = nullptr);
    // Logs the summaries still owed.
    ~WarningThrottle() override;

    // `kind` groups warnings; `label` names the kind in the summary line.
    void warn(const QString &kind, const QString &label, const QString &message);

    // The summary line: "<label>：<window> 秒內另有 <count> 筆未逐筆記錄".
    QString summaryText(const QString &label, qint64 suppressed) const;

    // A caller-supplied text made safe for one log line: control, format and
    // line-breaking characters and the backslash are written as \uXXXX or \\,
    // and the result is cut after `maxCharacters` characters, marked with "…".
    static QString sanitized(const QString &text, qsizetype maxCharacters = 64);

private:
    struct Window
    {
        QElapsedTimer started;
        int logged = 0;
        qint64 suppressed = 0;
        QString label;
        quint64 serial = 0;
    };

    // Ends the kind's window (only the one with that serial, unless 0) and
    // gives its summary line, if one is owed. Called under the lock.
    std::optional<QString> close(const QString &kind, quint64 serial);
    void flush(const QString &kind, quint64 serial);

    EventLog &m_log;
    QMutex m_lock;
    quint64 m_serial = 0;
    QString m_category;
    LogLevel m_level = LogLevel::Warning;
    int m_burst;
    std::chrono::milliseconds m_window;
    QHash<QString, Window> m_windows;
};

} // namespace Ostrel
