#include "core/util/ThreadWatch.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace Ostrel {

std::atomic<QThread *> ThreadWatch::s_watched{nullptr};

namespace {

struct Seen
{
    QString kind;
    QString label;
    bool awaitsStatement = false;
};

QMutex g_lock;
QList<Seen> g_seen;

// The transaction's own statements say nothing about the caller.
bool isTransactionStatement(const QString &sql)
{
    for (const QLatin1StringView word : {QLatin1StringView("BEGIN"), QLatin1StringView("COMMIT"),
                                         QLatin1StringView("ROLLBACK"), QLatin1StringView("SAVEPOINT"),
                                         QLatin1StringView("RELEASE")}) {
        if (sql.startsWith(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void ThreadWatch::watch(QThread *thread)
{
    QMutexLocker locker(&g_lock);
    g_seen.clear();
    s_watched.store(thread, std::memory_order_relaxed);
}

bool ThreadWatch::isCurrent(QThread *thread) noexcept
{
    return QThread::currentThread() == thread;
}

void ThreadWatch::unitRan(const char *kind, const QString &label)
{
    QMutexLocker locker(&g_lock);
    g_seen.append(Seen{QString::fromUtf8(kind), label, label.isEmpty()});
}

void ThreadWatch::statement(const QString &sql)
{
    if (isTransactionStatement(sql))
        return;
    QMutexLocker locker(&g_lock);
    if (g_seen.isEmpty() || !g_seen.last().awaitsStatement)
        return;
    g_seen.last().label = sql.simplified();
    g_seen.last().awaitsStatement = false;
}

QStringList ThreadWatch::seen()
{
    QMutexLocker locker(&g_lock);
    QStringList lines;
    for (const Seen &one : std::as_const(g_seen))
        lines.append(one.kind + u": " + (one.label.isEmpty() ? QStringLiteral("(no statement)") : one.label));
    return lines;
}

} // namespace Ostrel
