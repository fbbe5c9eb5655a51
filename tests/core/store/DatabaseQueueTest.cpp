// The account database's unit of work on a real file: what a failing unit leaves
// behind, how long a write waits for another writer of the same file, and when
// a commit waits for the disk.

#include "core/store/DatabaseQueue.h"

#include "FileLayerShim.h"
#include "FileQuery.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Ostrel;
using TestSupport::FileLayerShim;
using TestSupport::ShimFile;

namespace {

class DatabaseQueueTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        auto opened = DatabaseQueue::open(path(QStringLiteral("queue.sqlite")));
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        queue = std::move(opened).value();
        ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE t (v INTEGER)")); }));
    }

    qint64 rows()
    {
        auto count = queue->read([](SqlConnection &db) {
            SqlStatement statement = db.prepare(QStringLiteral("SELECT count(*) FROM t"));
            return statement.step() ? statement.int64(0) : qint64(-1);
        });
        EXPECT_TRUE(count) << count.error().message.toStdString();
        return count.valueOr(-1);
    }

    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(DatabaseQueueTest, AnyExceptionRollsTheUnitBackAndLeavesTheConnectionUsable)
{
    // Not a database failure: the work itself throws after its first statement.
    EXPECT_THROW((void)queue->write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        throw std::runtime_error("the work gave up");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows(), 0) << "the half-done unit is rolled back";

    // The connection is outside any transaction again: the next units commit.
    ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (2)")); }));
    EXPECT_EQ(rows(), 1);

    // A read unit that throws leaves the connection writable.
    EXPECT_THROW((void)queue->read([](SqlConnection &) -> int { throw std::logic_error("reader gave up"); }),
                 std::logic_error);
    ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (3)")); }));
    EXPECT_EQ(rows(), 2);
}

// Work for after the commit runs once the unit's transaction has ended with
// its writes in the file, in the order given, and never for a unit that rolls
// back, whether its work fails or its commit does (a deferred foreign key
// checked only there).
TEST_F(DatabaseQueueTest, WorkAfterTheCommitRunsOnlyForACommittedUnit)
{
    ASSERT_TRUE(queue->write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                                  "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    }));
    QStringList ran;
    const auto note = [&](SqlConnection &db, const QString &what) {
        db.afterCommit([&ran, &db, what] {
            // Outside the transaction: the commit is done.
            ran.append(what + (sqlite3_get_autocommit(db.handle()) ? QString() : QStringLiteral(" inside")));
        });
    };

    ASSERT_TRUE(queue->write([&](SqlConnection &db) {
        note(db, QStringLiteral("first"));
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        note(db, QStringLiteral("second"));
        EXPECT_TRUE(ran.isEmpty()) << "nothing runs before the commit";
    }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(rows(), 1);

    ran.clear();
    EXPECT_FALSE(queue->write([&](SqlConnection &db) {
        note(db, QStringLiteral("failed work"));
        db.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
        db.fail(SQLITE_CONSTRAINT);
    }));
    const auto commitFails = queue->write([&](SqlConnection &db) {
        note(db, QStringLiteral("failed commit"));
        db.execute(QStringLiteral("INSERT INTO child VALUES (5)"));
    });
    ASSERT_FALSE(commitFails);
    EXPECT_EQ(commitFails.error().code & 0xff, SQLITE_CONSTRAINT);
    // The next units neither run the dropped work nor are kept from committing.
    ASSERT_TRUE(queue->write([&](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (3)")); }));
    ASSERT_TRUE(queue->read([&](SqlConnection &db) { note(db, QStringLiteral("read")); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("read")});
    EXPECT_EQ(rows(), 2);
}

TEST_F(DatabaseQueueTest, AWriteWaitsSecondsForAnotherWriterOfTheFile)
{
    // A backup or a second connection holding the write lock for a moment must
    // not fail every write at once.
    const qint64 waited = queue->exclusive([](SqlConnection &db) {
        SqlStatement statement = db.prepare(QStringLiteral("PRAGMA busy_timeout"));
        return statement.step() ? statement.int64(0) : qint64(-1);
    });
    EXPECT_GE(waited, 2000);
    EXPECT_LE(waited, 10000);
}

TEST_F(DatabaseQueueTest, AWriteWaitsForASecondWritersLockAndThenSucceeds)
{
    // Another connection of the file holds the write lock, with a row of its
    // own not yet committed, and lets go a moment later.
    std::atomic<bool> holding{false};
    std::atomic<int> holderResult{-1};
    const QByteArray file = QFile::encodeName(path(QStringLiteral("queue.sqlite")));
    std::thread holder([&] {
        sqlite3 *db = nullptr;
        if (sqlite3_open(file.constData(), &db) != SQLITE_OK) {
            holderResult = 1;
            holding = true;
            sqlite3_close(db);
            return;
        }
        const bool began = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) == SQLITE_OK;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        holderResult = began && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 2;
        sqlite3_close(db);
    });
    while (!holding)
        std::this_thread::yield();
    const auto written = queue->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (2)")); });
    holder.join();
    ASSERT_EQ(holderResult.load(), 0);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    // Ours came after the holder's commit: it waited for the lock instead of failing.
    auto order = queue->read([](SqlConnection &db) {
        QList<qint64> values;
        SqlStatement statement = db.prepare(QStringLiteral("SELECT v FROM t ORDER BY rowid"));
        while (statement.step())
            values.append(statement.int64(0));
        return values;
    });
    ASSERT_TRUE(order);
    EXPECT_EQ(*order, (QList<qint64>{1, 2}));
}

// The synchronous setting the connection commits a write unit with.
qint64 synchronousInAWrite(DatabaseQueue &queue)
{
    auto level = queue.write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        SqlStatement statement = db.prepare(QStringLiteral("PRAGMA synchronous"));
        return statement.step() ? statement.int64(0) : qint64(-1);
    });
    EXPECT_TRUE(level) << level.error().message.toStdString();
    return level.valueOr(-1);
}

// The message processor's units commit without waiting for the disk (1 is
// NORMAL, 2 FULL); what they wrote is on disk after a sync, or after any unit
// of another thread, which waits for the disk and syncs the whole log.
TEST_F(DatabaseQueueTest, OnlyTheDeferredThreadsUnitsLeaveTheirSyncForLater)
{
    EXPECT_EQ(synchronousInAWrite(*queue), 2) << "units wait for the disk unless told otherwise";
    EXPECT_FALSE(queue->hasUnsyncedWrites());

    queue->deferSyncOn(QThread::currentThread());
    EXPECT_EQ(synchronousInAWrite(*queue), 1);
    EXPECT_TRUE(queue->hasUnsyncedWrites());
    ASSERT_TRUE(queue->syncWrites());
    EXPECT_FALSE(queue->hasUnsyncedWrites());

    // A unit that changes nothing writes nothing to sync.
    ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("DELETE FROM t WHERE v < 0")); }));
    EXPECT_FALSE(queue->hasUnsyncedWrites());

    EXPECT_EQ(synchronousInAWrite(*queue), 1);
    EXPECT_TRUE(queue->hasUnsyncedWrites());
    qint64 elsewhere = -1;
    std::thread other([&] { elsewhere = synchronousInAWrite(*queue); });
    other.join();
    EXPECT_EQ(elsewhere, 2);
    EXPECT_FALSE(queue->hasUnsyncedWrites()) << "the other thread's commit synced the earlier units too";

    // Another thread's end of deferral leaves this one's alone; its own ends it.
    std::thread ending([&] { queue->endDeferralOn(QThread::currentThread()); });
    ending.join();
    EXPECT_EQ(synchronousInAWrite(*queue), 1);
    queue->endDeferralOn(QThread::currentThread());
    EXPECT_EQ(synchronousInAWrite(*queue), 2);
    EXPECT_FALSE(queue->hasUnsyncedWrites());
    EXPECT_EQ(rows(), 6);
}

// A crash of the process loses nothing a deferred unit committed: the commit is
// in the log, in the system's file cache. The child writes and ends at once,
// without closing the database (no checkpoint, no sync).
TEST_F(DatabaseQueueTest, ADeferredCommitSurvivesACrashOfTheProcess)
{
    const QString file = path(QStringLiteral("crash.sqlite"));
    {
        auto opened = DatabaseQueue::open(file);
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->write([](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE t (v INTEGER)")); }));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto opened = DatabaseQueue::open(file);
        if (!opened)
            ::_exit(2);
        std::unique_ptr<DatabaseQueue> crashing = std::move(opened).value();
        crashing->deferSyncOn(QThread::currentThread());
        const auto written = crashing->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (42)")); });
        ::_exit(written && crashing->hasUnsyncedWrites() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child's unit was committed without a sync";

    auto reopened = DatabaseQueue::open(file);
    ASSERT_TRUE(reopened);
    auto value = (*reopened)->read([](SqlConnection &db) {
        SqlStatement statement = db.prepare(QStringLiteral("SELECT v FROM t"));
        return statement.step() ? statement.int64(0) : qint64(-1);
    });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);
}

// Rows of t as another connection to the file sees them: what is committed.
qint64 committedRows(const QString &file)
{
    return TestSupport::fileCount(file, "SELECT count(*) FROM t");
}

DatabaseResult insert(DatabaseQueue &queue, int value)
{
    return queue.write([value](SqlConnection &db) { db.prepare(QStringLiteral("INSERT INTO t VALUES (?)")).bind(qint64(value)).run(); });
}

// What `sql` reads from the database file by itself, as a power cut would
// leave it if the log had not reached the disk: a copy of the file without
// its log.
qint64 fromTheFileAlone(const QString &file, const char *sql)
{
    const QString alone = file + QStringLiteral(".alone");
    QFile::remove(alone);
    if (!QFile::copy(file, alone))
        return -3;
    return TestSupport::fileCount(alone, sql);
}

qint64 rowsOfTheFileAlone(const QString &file)
{
    return fromTheFileAlone(file, "SELECT count(*) FROM t");
}

// A sync of the log that fails may leave a hole in it on disk, and a later sync
// (the queue's own, or SQLite's in a unit that waits for the disk) succeeds
// without filling it: until the log has been folded into the database file,
// nothing counts as on disk, and the repair that fails is reported as well.
TEST_F(DatabaseQueueTest, AfterAFailedSyncNothingCountsAsOnDiskUntilTheLogIsFoldedIntoTheFile)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    const std::vector<int> failures{0, EIO, EIO}; // the queue's syncs in turn (0: a real one)
    std::atomic<int> calls{0};
    queue->setLogSync([&](int fd) {
        const std::size_t n = std::size_t(calls++);
        if (n < failures.size() && failures[n] != 0)
            return failures[n];
        return ::fdatasync(fd) == 0 ? 0 : errno;
    });
    queue->deferSyncOn(QThread::currentThread());
    ASSERT_TRUE(insert(*queue, 1));
    ASSERT_TRUE(queue->syncWrites());
    ASSERT_TRUE(insert(*queue, 2));
    const auto failed = queue->syncWrites();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, SQLITE_IOERR_FSYNC);
    EXPECT_FALSE(failed.error().message.isEmpty());
    EXPECT_TRUE(queue->hasUnsyncedWrites());

    std::thread other([&] { EXPECT_TRUE(insert(*queue, 3)); });
    other.join();
    EXPECT_TRUE(queue->hasUnsyncedWrites()) << "a unit that waited for the disk after the failure vouches for nothing";
    ASSERT_TRUE(insert(*queue, 4));

    const auto unrepaired = queue->syncWrites();
    ASSERT_FALSE(unrepaired) << "the emptied log could not be synced";
    EXPECT_TRUE(queue->hasUnsyncedWrites());

    const int before = calls.load();
    ASSERT_TRUE(queue->syncWrites());
    EXPECT_EQ(calls.load(), before + 1);
    EXPECT_FALSE(queue->hasUnsyncedWrites());
    EXPECT_EQ(rowsOfTheFileAlone(file), 4) << "the database file itself holds every row, without its log";

    // Then the log is synced as before, and a unit that waits for the disk
    // counts again.
    ASSERT_TRUE(insert(*queue, 5));
    ASSERT_TRUE(queue->syncWrites());
    EXPECT_EQ(calls.load(), before + 2);
    ASSERT_TRUE(insert(*queue, 6));
    std::thread again([&] { EXPECT_TRUE(insert(*queue, 7)); });
    again.join();
    EXPECT_FALSE(queue->hasUnsyncedWrites());
    EXPECT_EQ(rows(), 7);
}

// A log that has filled up is folded into the database file while the units
// go on committing (none of their commits waits for it), the log starts over
// instead of growing without end, by then the file alone holds every row
// committed before that commit, and a repair after a failed sync still folds
// the whole log in. A pass copies what was committed before it began; under
// commits that follow each other at once no pass copies all of the log, and
// the unit whose commit finds eight checkpoints' worth in it folds the rest in
// itself (a pass may also have met no commit and started it over earlier), so
// the commits go on, a frame each, until one no longer grows the log.
TEST_F(DatabaseQueueTest, AFullLogIsFoldedIntoTheFileWhileUnitsGoOn)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    const QString log = file + QStringLiteral("-wal");
    queue->deferSyncOn(QThread::currentThread());
    constexpr int checkpointFrames = 1000;
    constexpr int checkpointFramesBehind = 8 * checkpointFrames;
    int value = 0;
    qint64 logSize = QFileInfo(log).size();
    bool startedOver = false;
    while (!startedOver && value < checkpointFramesBehind + 2 * checkpointFrames) {
        ASSERT_TRUE(insert(*queue, ++value));
        const qint64 size = QFileInfo(log).size();
        // Before a checkpoint's worth no pass has run, and the log of the
        // table's creation may have been folded already.
        startedOver = value > checkpointFrames && size == logSize;
        logSize = size;
        // The unit's own checkpoint gives way to a pass still under way
        // (its syncs may be slow on a busy disk): time for that to end.
        if (!startedOver && value >= checkpointFramesBehind)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(startedOver) << "the log grew by every commit";
    EXPECT_EQ(rowsOfTheFileAlone(file), value - 1) << "the log was not folded into the database file";

    // Then the next commits (fewer than a checkpoint's worth) reuse its start.
    const int all = value + 900;
    while (value < all)
        ASSERT_TRUE(insert(*queue, ++value));
    EXPECT_EQ(QFileInfo(log).size(), logSize) << "the log grew again before it was full";

    std::atomic<int> calls{0};
    queue->setLogSync([&](int fd) { return calls++ == 0 ? EIO : (::fdatasync(fd) == 0 ? 0 : errno); });
    ASSERT_TRUE(insert(*queue, 0));
    ASSERT_FALSE(queue->syncWrites());
    ASSERT_TRUE(queue->syncWrites()) << "the repair could not fold the log in";
    EXPECT_EQ(rowsOfTheFileAlone(file), all + 1);
    EXPECT_EQ(rows(), all + 1);
}

std::atomic<int> s_databaseFileWrites{0};

int countDatabaseFileWrites(ShimFile &file, const void *data, int amount, sqlite3_int64 offset)
{
    if (file.flags & SQLITE_OPEN_MAIN_DB)
        ++s_databaseFileWrites;
    sqlite3_file *real = TestSupport::realFile(&file.base);
    return real->pMethods->xWrite(real, data, amount, offset);
}

// Past a full log the checkpoint thread folds it in once a checkpoint's worth
// of frames has been committed past its last copy, not after every commit: a
// pass copies each page the commits since the last one changed once (and
// syncs the log and the file once for them), where a pass a commit would copy
// every commit's pages and cost two syncs each time. Each commit here changes
// the one page of a one-row table, and leaves the thread time for a pass
// before the next.
TEST_F(DatabaseQueueTest, APassFoldsInAThousandFramesNotEachCommitPastAFullLog)
{
    // The checkpoint thread's connection, opened with the first full log,
    // writes the database file through the counting layer.
    s_databaseFileWrites = 0;
    const FileLayerShim<&countDatabaseFileWrites> layer("counted-file-writes", true);
    const QString file = path(QStringLiteral("queue.sqlite"));
    queue->deferSyncOn(QThread::currentThread());
    ASSERT_TRUE(insert(*queue, 0));
    constexpr int commits = 2600; // a frame each, past two checkpoints' worth
    for (int value = 1; value <= commits; ++value) {
        ASSERT_TRUE(queue->write([value](SqlConnection &db) {
            db.prepare(QStringLiteral("UPDATE t SET v = ?")).bind(qint64(value)).run();
        }));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Two passes, about a thousand frames apart (one more where a pass could
    // not copy all it was asked for), each writing the table's page and
    // perhaps the file's header; a pass a commit wrote a hundred and more.
    EXPECT_LE(s_databaseFileWrites.load(), 8);
    EXPECT_GE(fromTheFileAlone(file, "SELECT v FROM t"), 1000)
        << "the log was not folded into the database file";
    EXPECT_EQ(TestSupport::fileCount(file, "SELECT v FROM t"), commits);
    // Closed while the layer its checkpoint thread's connection uses is there.
    queue.reset();
}

// The units of one turn of the grouping thread's event loop commit together:
// until the turn is over, another connection sees none of them, while the
// thread's own units see them all; a failing unit leaves nothing of itself.
// The group commits early for a unit of another thread (which then sees it),
// for a sync (whatever waits for the disk finds it there) and at the end of
// grouping.
TEST_F(DatabaseQueueTest, UnitsOfOneTurnCommitTogetherAndBeforeAnythingThatNeedsThem)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    QObject context;
    queue->groupOn(QThread::currentThread(), &context);

    ASSERT_TRUE(insert(*queue, 1));
    ASSERT_TRUE(insert(*queue, 2));
    EXPECT_FALSE(queue->write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
        db.fail(SQLITE_CONSTRAINT);
    }));
    EXPECT_EQ(rows(), 2) << "the thread's own reads see the group, without the failed unit";
    EXPECT_EQ(committedRows(file), 0) << "nothing is committed before the turn ends";
    EXPECT_TRUE(queue->hasUnsyncedWrites());
    QCoreApplication::processEvents();
    EXPECT_EQ(committedRows(file), 2) << "the turn's end committed the group";

    ASSERT_TRUE(insert(*queue, 4));
    qint64 seenElsewhere = -1;
    std::thread other([&] { seenElsewhere = rows(); });
    other.join();
    EXPECT_EQ(seenElsewhere, 3) << "another thread's unit comes after the group";
    EXPECT_EQ(committedRows(file), 3);

    ASSERT_TRUE(insert(*queue, 5));
    ASSERT_TRUE(queue->syncWrites());
    EXPECT_EQ(committedRows(file), 4) << "a sync commits the group first";
    EXPECT_FALSE(queue->hasUnsyncedWrites());

    ASSERT_TRUE(insert(*queue, 6));
    ASSERT_TRUE(queue->endGroupingOn(QThread::currentThread()));
    EXPECT_EQ(committedRows(file), 5);
    ASSERT_TRUE(insert(*queue, 7));
    EXPECT_EQ(committedRows(file), 6) << "without grouping every unit commits by itself";
    QCoreApplication::processEvents(); // the turn's end of the last group finds nothing open
    EXPECT_EQ(rows(), 6);
}

// A group that cannot commit (a deferred foreign key is checked only then)
// leaves none of its units, and the sync that committed it says so: a mark
// that waits for it is not written.
TEST_F(DatabaseQueueTest, AGroupThatCannotCommitLeavesNothingAndItsSyncFails)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    ASSERT_TRUE(queue->write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                                  "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    }));
    QObject context;
    queue->groupOn(QThread::currentThread(), &context);
    ASSERT_TRUE(insert(*queue, 1));
    ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO child VALUES (5)")); }));
    const auto synced = queue->syncWrites();
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().code & 0xff, SQLITE_CONSTRAINT);
    EXPECT_EQ(committedRows(file), 0);
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(queue->hasUnsyncedWrites());

    // The next group commits as usual.
    ASSERT_TRUE(insert(*queue, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(committedRows(file), 1);
    ASSERT_TRUE(queue->endGroupingOn(QThread::currentThread()));
}

// A unit of one statement takes no savepoint of its own in a group, and still
// leaves nothing of itself when its statement fails, whether the statement
// failed before it wrote a row or after it wrote some (SQLite undoes the
// statement), and the group's other units stay; outside a group it is a
// unit like any other.
TEST_F(DatabaseQueueTest, AFailedUnitOfOneStatementLeavesNothingOfItselfInAGroup)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    ASSERT_TRUE(queue->write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE limited (v INTEGER PRIMARY KEY CHECK (v < 10))"));
    }));
    const auto statement = [this](const char *sql) {
        return queue->writeStatement([sql](SqlConnection &db) { db.prepare(QString::fromUtf8(sql)).run(); });
    };
    const auto limitedRows = [this] {
        return queue
            ->read([](SqlConnection &db) {
                SqlStatement select = db.prepare(QStringLiteral("SELECT group_concat(v) FROM limited ORDER BY v"));
                return select.step() ? select.optText(0).value_or(QString()) : QStringLiteral("?");
            })
            .valueOr(QStringLiteral("failed"));
    };
    QObject context;
    queue->groupOn(QThread::currentThread(), &context);
    ASSERT_TRUE(insert(*queue, 1));
    ASSERT_TRUE(statement("INSERT INTO limited VALUES (1)"));
    EXPECT_FALSE(statement("INSERT INTO limited VALUES (2), (3), (30)")) << "the third row fails the check";
    EXPECT_FALSE(statement("INSERT INTO limited VALUES (1)")) << "the key is taken";
    ASSERT_TRUE(statement("INSERT INTO limited VALUES (4)"));
    EXPECT_EQ(limitedRows(), QStringLiteral("1,4")) << "the group's own reads see no row of the failed units";
    EXPECT_EQ(committedRows(file), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(committedRows(file), 1) << "the turn's end committed the group with the unit before them";
    EXPECT_EQ(limitedRows(), QStringLiteral("1,4"));

    ASSERT_TRUE(queue->endGroupingOn(QThread::currentThread()));
    EXPECT_FALSE(statement("INSERT INTO limited VALUES (5), (50)"));
    ASSERT_TRUE(statement("INSERT INTO limited VALUES (6)"));
    EXPECT_EQ(limitedRows(), QStringLiteral("1,4,6"));
}

// What the grouping thread gathers in memory is written by the group's commit,
// whichever commit it is (the turn's end, another thread's unit, a sync), so it
// reaches the file together with the units of its group and never later; the
// commit's work failing loses only what it wrote. Elsewhere nothing is gathered.
TEST_F(DatabaseQueueTest, WhatAGroupGathersIsWrittenByEachOfItsCommits)
{
    const QString file = path(QStringLiteral("queue.sqlite"));
    QList<int> gathered;
    bool failWork = false;
    queue->setGroupCommitWork([&](SqlConnection &db) {
        const QList<int> values = std::exchange(gathered, {});
        for (const int value : values)
            db.prepare(QStringLiteral("INSERT INTO t VALUES (?)")).bind(qint64(value)).run();
        if (failWork)
            db.execute(QStringLiteral("INSERT INTO missing VALUES (1)"));
    });
    const auto gather = [&](int value) { return queue->gatherIntoGroup([&] { gathered.append(value); }); };
    EXPECT_FALSE(gather(0)) << "no thread groups yet";
    EXPECT_TRUE(gathered.isEmpty());

    QObject context;
    queue->groupOn(QThread::currentThread(), &context);
    EXPECT_TRUE(queue->groupsOnThisThread());
    ASSERT_TRUE(gather(1));
    EXPECT_TRUE(queue->hasUnsyncedWrites()) << "gathering opens the group";
    QCoreApplication::processEvents();
    EXPECT_EQ(committedRows(file), 1) << "the turn's end wrote what was gathered";

    const struct
    {
        const char *name;
        std::function<void()> commit;
    } commits[] = {
        {"the turn's end", [] { QCoreApplication::processEvents(); }},
        {"another thread's unit", [&] { std::thread([&] { (void)rows(); }).join(); }},
        {"a sync", [&] { ASSERT_TRUE(queue->syncWrites()); }},
    };
    qint64 expected = 1;
    for (const auto &c : commits) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(insert(*queue, 10));
        ASSERT_TRUE(gather(11));
        ASSERT_TRUE(gather(12));
        EXPECT_EQ(committedRows(file), expected);
        c.commit();
        expected += 3;
        EXPECT_EQ(committedRows(file), expected) << "the unit and both gathered values, together";
    }

    bool gatheredElsewhere = true;
    std::thread([&] { gatheredElsewhere = gather(13); }).join();
    EXPECT_FALSE(gatheredElsewhere) << "only the grouping thread gathers";

    failWork = true;
    ASSERT_TRUE(insert(*queue, 20));
    ASSERT_TRUE(gather(21));
    ASSERT_TRUE(queue->syncWrites()) << "the work's failure is not the group's";
    EXPECT_EQ(committedRows(file), expected + 1) << "the unit stays, what the work wrote does not";
    failWork = false;

    ASSERT_TRUE(queue->endGroupingOn(QThread::currentThread()));
    EXPECT_FALSE(queue->groupsOnThisThread());
    EXPECT_FALSE(gather(30));
    queue->setGroupCommitWork({});
}

// Without a log file of its own nothing is deferred.
TEST(DatabaseQueueInMemoryTest, EveryUnitWaits)
{
    auto opened = DatabaseQueue::open(QStringLiteral(":memory:"));
    ASSERT_TRUE(opened);
    auto queue = std::move(opened).value();
    ASSERT_TRUE(queue->write([](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE t (v INTEGER)")); }));
    queue->deferSyncOn(QThread::currentThread());
    EXPECT_NE(synchronousInAWrite(*queue), 1);
    EXPECT_FALSE(queue->hasUnsyncedWrites());
    EXPECT_TRUE(queue->syncWrites());
}

} // namespace
