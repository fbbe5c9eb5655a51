#include "core/foundation/EventLog.h"

#include "core/foundation/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <syslog.h>

#include <utility>

namespace Ostrel {

namespace {

void writeSystemLog(LogLevel level, const QString &category, const QString &message)
{
    static const bool opened = [] {
        static const QByteArray ident = AppPaths::bundleIdentifier.toUtf8();
        openlog(ident.constData(), LOG_PID, LOG_USER);
        return true;
    }();
    Q_UNUSED(opened);
    int priority = LOG_ERR; // warning and error are both error-type records
    switch (level) {
    case LogLevel::Debug:
        priority = LOG_DEBUG;
        break;
    case LogLevel::Info:
        priority = LOG_INFO;
        break;
    case LogLevel::Warning:
    case LogLevel::Error:
        priority = LOG_ERR;
        break;
    }
    const QByteArray c = category.toUtf8();
    const QByteArray m = message.toUtf8();
    syslog(priority, "[%s] %s", c.constData(), m.constData());
}

} // namespace

EventLog &EventLog::shared()
{
    static EventLog *const instance = [] {
        auto *log = new EventLog(AppPaths::logsDirectory());
        // Closed from the application object's destructor: a drain still
        // gathering when main() returns would lose its entries, or format them
        // while exit() destroys what formatting uses.
        qAddPostRoutine([] { EventLog::shared().close(); });
        return log;
    }();
    return *instance;
}

EventLog::EventLog(QString directory, QObject *parent) : QObject(parent), m_directory(std::move(directory))
{
    qRegisterMetaType<Ostrel::LogEntry>();
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(5000);
    m_queue.start([this] { pruneOldFiles(pruneDays); });
}

EventLog::~EventLog()
{
    flush();
}

void EventLog::log(LogLevel level, const QString &category, const QString &message)
{
    // The instant in UTC: the local time would cost the caller a look at the
    // zone's file (tzset) several times over, and whoever shows the date turns
    // it into local time itself (the day file's name and line on the worker,
    // the pages on the GUI thread).
    const LogEntry entry = LogEntry::make(level, category, message, QDateTime::currentDateTimeUtc());
    {
        QMutexLocker locker(&m_lock);
        m_recent.append(entry);
        if (m_recent.size() > maxRecent)
            m_recent.remove(0, m_recent.size() - maxRecent);
        m_unwritten.append(entry);
        if (m_closed && !m_draining) {
            // No worker runs or will: the entry is written here, under the
            // lock, so that entries of several threads keep their order.
            write(std::exchange(m_unwritten, {}));
        } else if (!std::exchange(m_draining, true)) {
            // The system log and the day file are written on the worker: a
            // call of syslog costs a socket's opening and closing where no
            // daemon listens, and entries logged close together share one
            // wake-up of the worker (waking a thread costs the caller more
            // than the entry itself) and one opening of their file. Submitted
            // under the lock, so that close() never misses a drain about to
            // start.
            m_queue.start([this] { drain(); });
        }
    }
    Q_EMIT entryLogged(entry);
}

void EventLog::drain()
{
    for (;;) {
        QList<LogEntry> entries;
        {
            QMutexLocker locker(&m_lock);
            // The entries that follow the one that woke the worker come with it.
            if (m_flushing == 0)
                m_flushWanted.wait(&m_lock, QDeadlineTimer(gatherMs));
            if (m_unwritten.isEmpty()) {
                m_draining = false;
                return;
            }
            entries.swap(m_unwritten);
        }
        write(entries);
    }
}

void EventLog::write(const QList<LogEntry> &entries) const
{
    for (const LogEntry &entry : entries)
        writeSystemLog(entry.level, entry.category, entry.message);
    appendToFiles(entries);
}

QList<LogEntry> EventLog::recentEntries() const
{
    QMutexLocker locker(&m_lock);
    return m_recent;
}

void EventLog::flush()
{
    {
        QMutexLocker locker(&m_lock);
        ++m_flushing;
        m_flushWanted.wakeAll();
    }
    m_queue.waitForDone();
    QMutexLocker locker(&m_lock);
    --m_flushing;
}

void EventLog::close()
{
    {
        QMutexLocker locker(&m_lock);
        m_closed = true;
    }
    // A drain submitted before this point runs to the end, taking what is
    // logged meanwhile with it; no drain starts after it.
    flush();
}

QString EventLog::dayFileName(const QDateTime &date)
{
    return QLocale::c().toString(date.toLocalTime(), u"yyyy-MM-dd") + u".log";
}

QByteArray EventLog::formatLine(const LogEntry &entry)
{
    const QString time = QLocale::c().toString(entry.date.toLocalTime(), u"HH:mm:ss.zzz");
    const QString line = time + u" [" + logLevelLabel(entry.level) + u"] [" + entry.category + u"] " + entry.message
        + u'\n';
    return line.toUtf8();
}

void EventLog::appendToFiles(const QList<LogEntry> &entries) const
{
    // Consecutive entries of one day go to their file together; the file's
    // name and the line give each date in local time.
    qsizetype i = 0;
    while (i < entries.size()) {
        const QString name = dayFileName(entries.at(i).date);
        QByteArray lines;
        for (; i < entries.size(); ++i) {
            if (i > 0 && dayFileName(entries.at(i).date) != name)
                break;
            lines += formatLine(entries.at(i));
        }
        appendToFile(m_directory + u'/' + name, lines);
    }
}

void EventLog::appendToFile(const QString &path, const QByteArray &lines)
{
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(lines);
        return;
    }
    // The day's first entry creates the file (the folder is never created here).
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(lines);
    } else if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(lines);
    }
}

void EventLog::pruneOldFiles(int days) const
{
    QDir dir(m_directory);
    if (!dir.exists())
        return;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-qint64(days) * 86400);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        if (info.suffix() != u"log")
            continue;
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        if (!modified.isValid())
            continue;
        if (modified < cutoff) {
            if (info.isDir())
                QDir(info.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(info.absoluteFilePath());
        }
    }
}

} // namespace Ostrel
