#include "core/store/DatabaseQueue.h"

#include "core/errors/ErrorText.h"

#include "core/store/LogCheckpointer.h"
#include "core/store/LogWriteBatching.h"
#include "core/store/WriteAheadLog.h"

#include <QMetaObject>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Ostrel {

namespace {

// SQLite's own checkpoint policy (its default hook, which a hook of our own
// replaces): fold the log into the database once it holds 1,000 frames. Past
// eight times that, the checkpoint thread's passes are falling behind the
// commits, and the committing unit runs one itself.
constexpr int checkpointFrames = 1000;
constexpr int checkpointFramesBehind = 8 * checkpointFrames;

} // namespace

int DatabaseQueue::logWritten(void *queue, sqlite3 *db, const char *name, int frames)
{
    // Inside the commit, on the committing thread, under the unit's lock.
    auto *self = static_cast<DatabaseQueue *>(queue);
    self->m_wroteLog = true;
    if (frames < checkpointFrames)
        return SQLITE_OK;
    if (frames < checkpointFramesBehind && self->wantCheckpoint(frames))
        return SQLITE_OK;
    (void)sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

bool DatabaseQueue::wantCheckpoint(int frames)
{
    std::lock_guard lock(m_checkpointLock);
    if (m_checkpointerFailed || m_checkpointerStopping)
        return false;
    if (!m_checkpointer) {
        const char *file = sqlite3_db_filename(m_connection->handle(), "main");
        if (file && *file)
            m_checkpointer = LogCheckpointer::open(QByteArray(file), "account-ckpt", checkpointFrames);
        if (!m_checkpointer) {
            m_checkpointerFailed = true; // this commit and the next full log's checkpoint themselves
            return false;
        }
    }
    m_checkpointer->want(frames);
    return true;
}

void DatabaseQueue::stopCheckpointer()
{
    std::unique_ptr<LogCheckpointer> stopped;
    {
        std::lock_guard lock(m_checkpointLock);
        m_checkpointerStopping = true;
        stopped = std::move(m_checkpointer);
    }
}

DatabaseExpected<std::unique_ptr<DatabaseQueue>> DatabaseQueue::open(const QString &path)
{
    // The processor's commits are small and many: their log frames are
    // written with one call for each commit instead of two for each frame.
    auto connection = SqlConnection::open(path, LogWriteBatching::fileLayer());
    if (!connection)
        return unexpected(connection.error());
    // Another writer of the file (a backup, a second connection) holds the lock
    // for a moment: wait for it rather than fail every write at once.
    sqlite3_busy_timeout((*connection)->handle(), busyTimeoutMs);
    try {
        (*connection)->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A row that INSERT OR REPLACE (or UPDATE OR REPLACE) removes to make room
        // fires the delete triggers too, so the tables the triggers keep (each
        // customer's latest delivery) follow such writes as well.
        (*connection)->execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
        // SQLite's default page cache is 2 MiB. A large shop's customer list seeks
        // into a recipients index of a million rows, and a broadcast plan rewrites
        // a hundred thousand; with the default nearly every page is read or
        // written through the file again. The cache grows only as pages are used.
        (*connection)->execute(QStringLiteral("PRAGMA cache_size = -65536"));
        // The journal mode answers with a row; it also reads the file, so a file that
        // is no database fails here.
        SqlStatement journal = (*connection)->prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
        journal.run();
        // Every unit waits for the disk unless it runs where deferSyncOn says.
        (*connection)->execute(QStringLiteral("PRAGMA synchronous = FULL"));
    } catch (const SqlException &failure) {
        return unexpected(failure.error());
    }
    const int walFd = WriteAheadLog::open((*connection)->handle());
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(std::move(connection).value(), walFd));
}

DatabaseQueue::DatabaseQueue(std::unique_ptr<SqlConnection> connection, int walFd)
    : m_connection(std::move(connection)), m_walFd(walFd)
{
    // Tells which commits wrote to the log (a unit that changed nothing writes
    // no frame, and so does not sync the log either when it waits for the disk).
    sqlite3_wal_hook(m_connection->handle(), &DatabaseQueue::logWritten, this);
}

DatabaseQueue::~DatabaseQueue()
{
    {
        QMutexLocker lock(&m_mutex);
        (void)closeGroup();
    }
    stopCheckpointer();
    // The connection's close checkpoints the log, and syncs it, first.
    m_connection.reset();
    if (const int fd = m_walFd.load(); fd >= 0)
        ::close(fd);
}

void DatabaseQueue::deferSyncOn(QThread *thread)
{
    {
        // A new file gets its log with its first write (the migrations').
        QMutexLocker units(&m_mutex);
        QMutexLocker lock(&m_syncMutex);
        if (m_walFd.load() < 0)
            m_walFd.store(WriteAheadLog::open(m_connection->handle()));
    }
    if (m_walFd.load() >= 0)
        m_deferredThread.store(thread);
}

void DatabaseQueue::endDeferralOn(QThread *thread)
{
    QThread *expected = thread;
    m_deferredThread.compare_exchange_strong(expected, nullptr);
}

bool DatabaseQueue::prepareWrite()
{
    const bool deferring = m_walFd.load() >= 0 && m_deferredThread.load() == QThread::currentThread();
    if (deferring != m_deferring) {
        // Outside any transaction: SQLite takes the setting for the next commit.
        m_connection->execute(deferring ? QStringLiteral("PRAGMA synchronous = NORMAL")
                                        : QStringLiteral("PRAGMA synchronous = FULL"));
        m_deferring = deferring;
    }
    m_wroteLog = false;
    return !deferring;
}

void DatabaseQueue::committed(bool waitedForDisk)
{
    if (!m_wroteLog)
        return;
    // Under the unit's lock: the numbers follow the commits' order.
    const quint64 number = m_committed.fetch_add(1) + 1;
    // The commit synced the whole log, the earlier units' frames with it; not
    // after a failed sync, whose pages the system may have dropped since.
    if (!waitedForDisk || m_suspect.load())
        return;
    markDurable(number);
}

void DatabaseQueue::markDurable(quint64 upTo)
{
    quint64 durable = m_durable.load();
    while (durable < upTo && !m_durable.compare_exchange_weak(durable, upTo)) {
    }
}

void DatabaseQueue::setLogSync(LogSync sync)
{
    QMutexLocker lock(&m_syncMutex);
    m_logSync = std::move(sync);
}

DatabaseResult DatabaseQueue::syncLog()
{
    const int fd = m_walFd.load();
    if (const int code = m_logSync ? m_logSync(fd) : WriteAheadLog::sync(fd); code != 0) {
        // Set before any caller is told: a later sync must not count on it.
        m_suspect.store(true);
        return unexpected(DatabaseError{SQLITE_IOERR_FSYNC,
                                        ErrorText::store(code == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_FSYNC),
                                        QStringLiteral("帳號資料無法寫入磁碟：") + QString::fromLocal8Bit(std::strerror(code))});
    }
    return {};
}

DatabaseResult DatabaseQueue::syncWrites()
{
    if (m_groupOpen.load() || m_suspect.load()) {
        // What is to reach the disk must first be committed; after a failed
        // sync no unit may run while the log is folded into the file.
        QMutexLocker units(&m_mutex);
        if (auto closed = closeGroup(); !closed)
            return closed;
        if (m_suspect.load()) {
            QMutexLocker lock(&m_syncMutex);
            if (m_suspect.load())
                return repair();
        }
    }
    if (m_walFd.load() < 0 || !hasUnsyncedWrites())
        return {};
    // A caller that waited here for another's sync mostly finds its units
    // synced by it.
    QMutexLocker lock(&m_syncMutex);
    const quint64 target = m_committed.load();
    if (m_durable.load() >= target)
        return {};
    if (m_suspect.load())
        return unexpected(DatabaseError{SQLITE_IOERR_FSYNC, ErrorText::store(SQLITE_IOERR_FSYNC),
                                        QStringLiteral("帳號資料無法寫入磁碟：上一次寫入失敗")});
    if (auto synced = syncLog(); !synced)
        return synced;
    markDurable(target);
    return {};
}

DatabaseResult DatabaseQueue::repair()
{
    // No unit runs meanwhile, so every committed one is in the log now. The
    // checkpoint copies every frame of it into the database file (reading them
    // back from the system's file cache, which keeps what the disk refused),
    // syncs that file and empties the log; the sync after it puts the emptied
    // log on disk, so that no older frame outlives it there.
    const quint64 target = m_committed.load();
    sqlite3 *db = m_connection->handle();
    std::unique_lock<std::mutex> pass; // not beside the checkpoint thread's pass
    {
        std::lock_guard lock(m_checkpointLock);
        if (m_checkpointer)
            pass = std::unique_lock(m_checkpointer->passLock());
    }
    const int code = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (pass)
        pass.unlock();
    if (code != SQLITE_OK)
        return unexpected(DatabaseError::fromSqlite(code, QStringLiteral("帳號資料無法寫入磁碟：")
                                                              + QString::fromUtf8(sqlite3_errmsg(db))));
    if (m_walFd.load() >= 0) {
        if (auto synced = syncLog(); !synced)
            return synced;
    }
    m_suspect.store(false);
    markDurable(target);
    return {};
}

void DatabaseQueue::groupOn(QThread *thread, QObject *context)
{
    QMutexLocker lock(&m_mutex);
    (void)closeGroup();
    m_groupContext = context;
    m_groupThread.store(thread);
}

DatabaseResult DatabaseQueue::endGroupingOn(QThread *thread)
{
    QMutexLocker lock(&m_mutex);
    if (m_groupThread.load() != thread)
        return {};
    auto closed = closeGroup();
    m_groupThread.store(nullptr);
    m_groupContext = nullptr;
    return closed;
}

bool DatabaseQueue::groupsHere() const
{
    return m_groupContext && m_groupThread.load() == QThread::currentThread();
}

bool DatabaseQueue::groupsOnThisThread() const
{
    QMutexLocker lock(&m_mutex);
    return groupsHere();
}

void DatabaseQueue::setGroupCommitWork(std::function<void(SqlConnection &)> work)
{
    QMutexLocker lock(&m_mutex);
    m_groupCommitWork = std::move(work);
}

bool DatabaseQueue::gatherIntoGroup(const std::function<void()> &gather)
{
    QMutexLocker lock(&m_mutex);
    if (!groupsHere())
        return false;
    if (!m_groupOpen.load()) {
        try {
            openGroup();
        } catch (const SqlException &) {
            rollback();
            return false;
        }
    }
    gather();
    return true;
}

void DatabaseQueue::runGroupCommitWork() noexcept
{
    if (!m_groupCommitWork)
        return;
    try {
        m_connection->setReadOnly(false);
        m_connection->prepare(QStringLiteral("SAVEPOINT unit")).run();
    } catch (const SqlException &) {
        return; // the commit that follows reports what is wrong
    }
    try {
        m_groupCommitWork(*m_connection);
        m_connection->prepare(QStringLiteral("RELEASE unit")).run();
    } catch (const SqlException &) {
        // Only what the work wrote is lost; the group's units stay.
        sqlite3_exec(m_connection->handle(), "ROLLBACK TO unit; RELEASE unit", nullptr, nullptr, nullptr);
    }
}

DatabaseResult DatabaseQueue::closeGroup()
{
    if (!m_groupOpen.load())
        return {};
    runGroupCommitWork();
    try {
        commit();
    } catch (const SqlException &failure) {
        rollback();
        m_groupOpen.store(false);
        return unexpected(failure.error());
    }
    m_groupOpen.store(false);
    committed(m_groupWaits);
    return {};
}

void DatabaseQueue::beginGrouped(bool writing, bool single)
{
    if (!m_groupOpen.load()) {
        if (!writing) {
            // Nothing to share yet: a read alone is an ordinary read unit.
            begin(false);
            return;
        }
        openGroup();
    }
    if (writing && !single)
        m_connection->prepare(QStringLiteral("SAVEPOINT unit")).run();
    m_connection->setReadOnly(!writing);
}

void DatabaseQueue::openGroup()
{
    m_groupWaits = prepareWrite();
    begin(true);
    m_connection->setReadOnly(false);
    m_groupOpen.store(true);
    // The turn ends once the events queued so far have run.
    QMetaObject::invokeMethod(
        m_groupContext,
        [this] {
            QMutexLocker lock(&m_mutex);
            (void)closeGroup();
        },
        Qt::QueuedConnection);
}

void DatabaseQueue::endGrouped(bool writing, bool single)
{
    if (!m_groupOpen.load()) {
        commit(); // the plain read unit of beginGrouped
        return;
    }
    m_connection->setReadOnly(false);
    if (!writing)
        return;
    if (!single)
        m_connection->prepare(QStringLiteral("RELEASE unit")).run();
    // Work for after the commit follows this unit's writes: it must see them
    // committed, so the group commits now.
    if (m_connection->hasAfterCommit()) {
        if (auto closed = closeGroup(); !closed)
            throw SqlException(closed.error());
    }
}

void DatabaseQueue::rollbackGrouped(bool writing, bool single) noexcept
{
    if (!m_groupOpen.load()) {
        rollback();
        return;
    }
    m_connection->setReadOnly(false);
    if (!writing)
        return;
    m_connection->dropAfterCommit();
    if (single) {
        // SQLite undid the failed statement; when it undid the whole
        // transaction instead, the group is gone with it.
        if (sqlite3_get_autocommit(m_connection->handle())) {
            rollback();
            m_groupOpen.store(false);
        }
        return;
    }
    if (sqlite3_exec(m_connection->handle(), "ROLLBACK TO unit; RELEASE unit", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The savepoint is gone (SQLite rolled the whole transaction back after
        // an error of its own kind): so is the group.
        rollback();
        m_groupOpen.store(false);
    }
}

void DatabaseQueue::begin(bool writing)
{
    m_connection->dropAfterCommit();
    // Prepared once and kept, as every statement of the units: parsing the
    // text again for every unit costs more than running it.
    m_connection->setReadOnly(false);
    m_connection->prepare(writing ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")).run();
    m_connection->setReadOnly(!writing);
}

void DatabaseQueue::commit()
{
    m_connection->setReadOnly(false);
    m_connection->prepare(QStringLiteral("COMMIT")).run();
    m_connection->runAfterCommit();
}

void DatabaseQueue::rollback() noexcept
{
    m_connection->dropAfterCommit();
    m_connection->setReadOnly(false);
    if (!sqlite3_get_autocommit(m_connection->handle()))
        sqlite3_exec(m_connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace Ostrel
