#pragma once

// The one log of the application. Every subsystem reports through
// EventLog::shared().log(level, category, message). Each entry goes to the system
// log (syslog/journal, identifier "com.quarmel.vorsk"), to the newest 500 kept in
// memory for the pages, to every subscriber, and to a day file "yyyy-MM-dd.log" in
// the logs folder. Logging never fails for the caller and, while the application
// runs, never does file I/O on the caller's thread: the system log and the files
// are written on one serial worker, in submission order. The process-wide log is
// closed when the application object goes (see close()), so that no entry is
// lost at a quit and the worker never runs while the process's statics are
// being destroyed.

#include "core/foundation/LogEntry.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QWaitCondition>

namespace Ostrel {

class EventLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EventLog)

public:
    static constexpr int maxRecent = 500;
    static constexpr int pruneDays = 30;
    // How long the worker, woken by an entry, waits for the entries that
    // follow it before it writes them all.
    static constexpr int gatherMs = 10;

    // The process-wide log, created on first use in AppPaths::logsDirectory(),
    // and closed by the destructor of the application object.
    static EventLog &shared();

    // A log writing its day files into `directory` (not created here). Submits the
    // pruning of day files last modified more than 30 days ago.
    explicit EventLog(QString directory, QObject *parent = nullptr);
    ~EventLog() override;

    void log(LogLevel level, const QString &category, const QString &message);
    void debug(const QString &category, const QString &message) { log(LogLevel::Debug, category, message); }
    void info(const QString &category, const QString &message) { log(LogLevel::Info, category, message); }
    void warning(const QString &category, const QString &message) { log(LogLevel::Warning, category, message); }
    void error(const QString &category, const QString &message) { log(LogLevel::Error, category, message); }

    // The newest entries, oldest first.
    QList<LogEntry> recentEntries() const;

    QString directory() const { return m_directory; }

    // Waits until every file job submitted so far has run (tests and shutdown).
    void flush();

    // Writes what is pending and ends the worker: entries logged afterwards are
    // written on the caller's thread before log() returns. The process-wide log
    // is closed when the application object is destroyed; after that the
    // process's exit destroys the statics (Qt's calendars and locales among
    // them) that writing a line uses, which no other thread may be doing then.
    void close();

    // The day file line of an entry, with its trailing line feed.
    static QByteArray formatLine(const LogEntry &entry);
    static QString dayFileName(const QDateTime &date);

Q_SIGNALS:
    // Every entry logged after a subscriber connects, in order. Subscribers on
    // other threads receive it queued; the subscription ends with the receiver.
    void entryLogged(const Ostrel::LogEntry &entry);

private:
    // On the worker: the entries not yet written, to the system log and their day files.
    void drain();
    // The entries, in order, to the system log and their day files.
    void write(const QList<LogEntry> &entries) const;
    void appendToFiles(const QList<LogEntry> &entries) const;
    static void appendToFile(const QString &path, const QByteArray &lines);
    void pruneOldFiles(int days) const;

    mutable QMutex m_lock;
    QList<LogEntry> m_recent;
    QList<LogEntry> m_unwritten; // for the worker, in order
    bool m_draining = false;     // a drain is submitted and has not seen the list empty
    int m_flushing = 0;          // flushes waiting: the drain gathers no longer
    bool m_closed = false;       // no drain is submitted any more
    QWaitCondition m_flushWanted;
    QString m_directory;
    QThreadPool m_queue;
};

} // namespace Ostrel
