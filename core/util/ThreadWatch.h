#pragma once

// What a test sees of the storage work that runs on one thread it watches: the
// units of an account's database (DatabaseQueue), the intake journal's
// statements, the settings files' reads and writes, the account list's writes
// and the autostart entry's, each with a label that
// leads a reader to its caller (the unit's first statement, the file's name).
// The program never watches a thread: every unit pays one relaxed load of a
// null pointer. Tests watch the GUI thread, which must never wait for a disk
// or another thread's transaction (tests/support/GuiThreadDatabaseWatch.h).

#include <QString>
#include <QStringList>

#include <atomic>

class QThread;

namespace Ostrel {

class ThreadWatch final
{
public:
    // Watches `thread` from now on (null: none) and forgets what was seen.
    static void watch(QThread *thread);

    // The calling thread is the watched one.
    static bool onWatchedThread() noexcept
    {
        QThread *watched = s_watched.load(std::memory_order_relaxed);
        return watched && isCurrent(watched);
    }

    // A unit of work of `kind` ran on the watched thread. Without a `label`,
    // the first statement noted after it (other than the transaction's own)
    // becomes its label.
    static void unitRan(const char *kind, const QString &label = {});
    // A statement prepared on the watched thread: labels the latest unit that
    // has none yet.
    static void statement(const QString &sql);

    // What was seen, as "kind: label", in the order it ran.
    static QStringList seen();

private:
    static bool isCurrent(QThread *thread) noexcept;
    static std::atomic<QThread *> s_watched;
};

} // namespace Ostrel
