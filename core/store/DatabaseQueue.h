#pragma once

// One account's database connection with its serialization: one unit of work at a
// time, synchronous for the caller, from any thread. A read unit runs in one
// transaction that may only read and sees one consistent state; a write unit runs
// in one transaction that commits when the work returns and is rolled back
// entirely when any of its statements fails. Units never nest: work that needs
// the database inside a unit takes the SqlConnection it is given.
//
// When a unit's commit reaches the disk. A write unit waits for the disk before
// it returns (synchronous=FULL) unless it runs on the thread given to
// deferSyncOn (an account's message processor, whose commits would otherwise
// hold up every customer's answer): such a unit returns once it is in the
// write-ahead log in the system's file cache (synchronous=NORMAL), which a crash
// of the process does not lose and a power cut may, and syncWrites() puts it on
// disk later, together with whatever else was committed by then. A unit that
// waits for the disk also puts every earlier unit there.
//
// After a sync that failed. The system may have dropped the log's pages that
// it could not write, and a later sync of the log then succeeds without them:
// the commits after the hole are no more on disk than those before it (a log
// is read back only up to its first frame that does not follow). So once a
// sync has failed, neither a later sync nor a unit that waits for the disk
// counts anything as on disk until the log has been folded into the database
// file, which is synced, and the emptied log synced after it (syncWrites
// does that first, and fails as long as it cannot).
//
// Units that share a transaction. On the thread given to groupOn, the units of
// one turn of its event loop run in one transaction (each unit in a savepoint
// of its own, so a failing unit still leaves nothing of itself): the begin, the
// commit and the log's writes of the pages they share are paid once, not for
// every unit. The transaction commits when the turn is over, and before any
// unit of another thread, any syncWrites() (so whatever waits for the disk
// finds these units there), a unit with work for after its commit, and the
// end of grouping. Until then another connection to the file does not see
// them, and a crash of the process loses them; a caller that needs a step on
// disk before it acts (a mark in the intake journal, a reply) asks for
// syncWrites() first, as it does for the deferred syncs. A commit of the group
// that fails rolls back every unit of it.
//
// What a group gathers in memory. Work that would cost a statement per unit
// (a counter bumped for every event) may instead be gathered, on the grouping
// thread, into the owner's memory while the group is open (gatherIntoGroup),
// and written once by the group's commit work, which runs inside the group's
// transaction just before every commit of it: what was gathered is on disk
// with the units it goes with, never before or after them.
//
// Where the log is folded into the database file. Once the log holds 1,000
// frames a connection and thread of the queue's own checkpoint it passively
// (with synchronous=NORMAL that syncs the log before the copy and the database
// file after it), beside the units' commits instead of inside the commit that
// filled the log: the processor's commits would otherwise wait, every few
// hundred events, for two syncs and the copy. SQLite starts the log over at the
// first commit after a checkpoint that copied all of it; past 8,000 frames the
// checkpoints are falling behind and the committing unit runs one itself.

#include "core/store/SqlConnection.h"
#include "core/util/ThreadWatch.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QObject;
class QThread;
struct sqlite3;

namespace Ostrel {

class LogCheckpointer;

class DatabaseQueue final
{
public:
    // Opens the connection with foreign keys enforced and write-ahead logging on
    // (readers of the file never wait for a writer; ":memory:" keeps its own journal).
    static DatabaseExpected<std::unique_ptr<DatabaseQueue>> open(const QString &path);

    // How long a unit waits for another connection's lock on the file before it
    // fails as busy.
    static constexpr int busyTimeoutMs = 5000;

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;
    ~DatabaseQueue();

    // Write units on `thread` commit without waiting for the disk; null: every
    // unit waits. Without a write-ahead log of its own on disk (":memory:"),
    // or when the log could not be opened for syncing, every unit waits.
    void deferSyncOn(QThread *thread);
    // Leaves deferral off unless `thread` is the one deferSyncOn was given.
    void endDeferralOn(QThread *thread);
    // Puts on disk every write unit committed before the call, with one sync of
    // the write-ahead log that callers arriving together share; returns at once
    // when they are there already. From any thread; waits for a unit only after
    // a failed sync (to fold the log into the database file).
    DatabaseResult syncWrites();
    // Some committed write unit is not known to be on disk, or a group of
    // units has not committed yet.
    bool hasUnsyncedWrites() const { return m_groupOpen.load() || m_durable.load() < m_committed.load(); }

    // Units on `thread` share a transaction for the rest of each turn of its
    // event loop; `context` is an object of that thread (the turn's end is
    // posted to it), which must call endGroupingOn before it goes, and which
    // the queue must outlive.
    void groupOn(QThread *thread, QObject *context);
    // Commits the open group and groups no more (unless `thread` is not the one
    // grouping). The group's failure, if its commit failed.
    DatabaseResult endGroupingOn(QThread *thread);
    // Whether units of the calling thread are grouped.
    bool groupsOnThisThread() const;
    // Runs before each commit of a group, in a savepoint of its own inside the
    // group's transaction, under the queue's lock, on the committing thread (a
    // failure rolls back only what it wrote). Empty: none. Its owner clears it
    // before it goes.
    void setGroupCommitWork(std::function<void(SqlConnection &)> work);
    // On the grouping thread: runs `gather` under the queue's lock with the
    // group's transaction open (opening it when none is, which schedules its
    // commit as a unit does), so that the next commit's work finds what it
    // gathered. False, running nothing, on any other thread.
    bool gatherIntoGroup(const std::function<void()> &gather);

    // How the log is synced: 0 or the errno of the failure. Empty: fdatasync.
    // For tests (a disk that fails, a sync held).
    using LogSync = std::function<int(int fd)>;
    void setLogSync(LogSync sync);

    template<class Work>
    auto read(Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        return unit(false, std::forward<Work>(work));
    }

    template<class Work>
    auto write(Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        return unit(true, std::forward<Work>(work));
    }

    // A write unit whose work runs one statement, and after it nothing that
    // can fail. In a group it takes no savepoint of its own: SQLite leaves
    // nothing of a statement that fails (it undoes the statement, or the whole
    // transaction), so the unit still leaves nothing of itself, and the group
    // is spared the savepoint's statements and its copy of every page the
    // statement changes. Elsewhere it is an ordinary write unit.
    template<class Work>
    auto writeStatement(Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        return unit(true, std::forward<Work>(work), true);
    }

    // Runs work on the connection outside any transaction, serialized with the
    // units (the migrations manage their own transactions and pragmas).
    template<class Work>
    auto exclusive(Work &&work) -> std::invoke_result_t<Work, SqlConnection &>
    {
        if (ThreadWatch::onWatchedThread())
            ThreadWatch::unitRan("database exclusive");
        QMutexLocker lock(&m_mutex);
        (void)closeGroup();
        return std::forward<Work>(work)(*m_connection);
    }

private:
    DatabaseQueue(std::unique_ptr<SqlConnection> connection, int walFd);

    void begin(bool writing);
    void commit();
    void rollback() noexcept;
    // The connection's synchronous setting for the write unit about to begin;
    // whether the unit's commit waits for the disk.
    bool prepareWrite();
    void committed(bool waitedForDisk);
    // The first `upTo` write units are on disk (never lowers the count).
    void markDurable(quint64 upTo);
    // Under m_syncMutex: the sync of the log, and what a failure of it says.
    DatabaseResult syncLog();
    // Under m_mutex and m_syncMutex, after a failed sync: the log folded into
    // the database file and emptied, then synced; every committed unit on disk.
    DatabaseResult repair();
    static int logWritten(void *queue, sqlite3 *db, const char *name, int frames);
    // Inside a commit whose log holds enough frames: asks the checkpoint
    // thread (started on the first call) for a pass. False when it has none
    // (no file, or its connection could not be opened): the commit checkpoints.
    bool wantCheckpoint(int frames);
    void stopCheckpointer();

    // Under m_mutex: commits the open group, if any (rolls it back when the
    // commit fails).
    DatabaseResult closeGroup();
    bool groupsHere() const;
    // Under m_mutex, on the grouping thread: the unit's savepoint inside the
    // group's transaction, which this opens when none is; none for a unit of
    // one statement (`single`).
    void beginGrouped(bool writing, bool single);
    void endGrouped(bool writing, bool single);
    void rollbackGrouped(bool writing, bool single) noexcept;
    // Under m_mutex, on the grouping thread: the group's transaction, opened
    // when none is (with its commit at the turn's end).
    void openGroup();
    // Under m_mutex, with the group open: the commit work, before its commit.
    void runGroupCommitWork() noexcept;

    template<class Work>
    auto grouped(bool writing, bool single, Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        using Value = std::invoke_result_t<Work, SqlConnection &>;
        try {
            beginGrouped(writing, single);
            if constexpr (std::is_void_v<Value>) {
                std::forward<Work>(work)(*m_connection);
                endGrouped(writing, single);
                return {};
            } else {
                Value value = std::forward<Work>(work)(*m_connection);
                endGrouped(writing, single);
                return value;
            }
        } catch (const SqlException &failure) {
            rollbackGrouped(writing, single);
            return unexpected(writing ? failure.error() : failure.error().ofRead());
        } catch (...) {
            rollbackGrouped(writing, single);
            throw;
        }
    }

    template<class Work>
    auto unit(bool writing, Work &&work, bool single = false)
        -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        using Value = std::invoke_result_t<Work, SqlConnection &>;
        if (ThreadWatch::onWatchedThread())
            ThreadWatch::unitRan(writing ? "database write" : "database read");
        QMutexLocker lock(&m_mutex);
        if (groupsHere())
            return grouped(writing, single, std::forward<Work>(work));
        // Another thread's unit comes after the group's units, and sees them.
        (void)closeGroup();
        try {
            const bool waits = writing ? prepareWrite() : false;
            begin(writing);
            if constexpr (std::is_void_v<Value>) {
                std::forward<Work>(work)(*m_connection);
                commit();
                if (writing)
                    committed(waits);
                return {};
            } else {
                Value value = std::forward<Work>(work)(*m_connection);
                commit();
                if (writing)
                    committed(waits);
                return value;
            }
        } catch (const SqlException &failure) {
            rollback();
            return unexpected(writing ? failure.error() : failure.error().ofRead());
        } catch (...) {
            // Whatever else the work throws, the connection must leave the
            // transaction, or every later unit fails to begin.
            rollback();
            throw;
        }
    }

    mutable QMutex m_mutex;
    std::unique_ptr<SqlConnection> m_connection;
    bool m_deferring = false; // the connection's setting now (under m_mutex)
    bool m_wroteLog = false;  // the unit's commit wrote frames (under m_mutex)

    // The write-ahead log, open for syncing; -1: none (every unit waits). Set
    // once, under m_syncMutex.
    std::atomic<int> m_walFd;
    std::atomic<QThread *> m_deferredThread{nullptr};
    // Write units committed, and how many of the first of them are on disk.
    std::atomic<quint64> m_committed{0};
    std::atomic<quint64> m_durable{0};
    QMutex m_syncMutex; // one sync at a time
    // A sync of the log failed and no repair has succeeded since: nothing
    // committed counts as on disk. Written under m_syncMutex.
    std::atomic<bool> m_suspect{false};
    LogSync m_logSync; // under m_syncMutex

    // Grouping (under m_mutex, but for the atomics' reads).
    std::atomic<QThread *> m_groupThread{nullptr};
    QObject *m_groupContext = nullptr;
    std::atomic<bool> m_groupOpen{false}; // a group's transaction is open
    bool m_groupWaits = false;            // its commit waits for the disk
    std::function<void(SqlConnection &)> m_groupCommitWork;

    // The checkpoint thread (under m_checkpointLock), started with the first
    // full log; a repair's checkpoint takes its pass lock.
    std::mutex m_checkpointLock;
    bool m_checkpointerStopping = false;
    bool m_checkpointerFailed = false; // none can run: commits checkpoint
    std::unique_ptr<LogCheckpointer> m_checkpointer;
};

} // namespace Ostrel
