// The file layer that writes a commit's log frames with one call, on real
// files: every commit, whatever its size, is in the file by the time another
// connection can see it, a transaction that spills pages into the log before
// its commit reads them back, and a process that dies after its commits
// leaves them all behind.

#include "core/store/LogWriteBatching.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Ostrel;

namespace {

sqlite3 *openDb(const QString &file, const char *layer)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, layer)
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

int exec(sqlite3 *db, const std::string &sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// count(*) and sum(length(v)) of t, or -1 each.
std::pair<qint64, qint64> contents(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    std::pair<qint64, qint64> result{-1, -1};
    if (sqlite3_prepare_v2(db, "SELECT count(*), coalesce(sum(length(v)), 0) FROM t", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        result = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
    sqlite3_finalize(statement);
    return result;
}

std::string integrity(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    std::string result = "none";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return result;
}

struct Commit
{
    const char *what;
    int rows;
    int bytes; // of each row's blob
};

class LogWriteBatchingTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        ASSERT_NE(LogWriteBatching::fileLayer(), nullptr);
        file = path(QStringLiteral("batched.sqlite"));
        writer = openDb(file, LogWriteBatching::fileLayer());
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(exec(writer, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (v BLOB)"), SQLITE_OK);
        // A plain connection of the system's layer, as the checkpoint's.
        reader = openDb(file, nullptr);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override
    {
        sqlite3_close(reader);
        sqlite3_close(writer);
        TempHome::TearDown();
    }

    // Commits `commit` on the writer; what the table then holds.
    void run(const Commit &commit, qint64 &rows, qint64 &bytes)
    {
        std::string sql = "BEGIN;";
        for (int i = 0; i < commit.rows; ++i)
            sql += "INSERT INTO t VALUES (randomblob(" + std::to_string(commit.bytes) + "));";
        sql += "COMMIT;";
        ASSERT_EQ(exec(writer, sql), SQLITE_OK) << commit.what << ": " << sqlite3_errmsg(writer);
        rows += commit.rows;
        bytes += qint64(commit.rows) * commit.bytes;
    }

    QString file;
    sqlite3 *writer = nullptr;
    sqlite3 *reader = nullptr;
};

// Commits of one page, of a few, of more than one write of the system's layer
// takes (128 KiB), and of far more: each is whole in the file for the other
// connection as soon as it has ended, and so are the log's restarts after a
// checkpoint of that connection.
TEST_F(LogWriteBatchingTest, EveryCommitIsInTheFileWhenAnotherConnectionLooks)
{
    const std::vector<Commit> commits{
        {"one small row", 1, 10},        {"a page's worth", 3, 1000},    {"a few pages", 8, 3000},
        {"past one write", 60, 3000},    {"many writes", 400, 3000},     {"overflow pages", 5, 20000},
        {"one small row again", 1, 10},
    };
    qint64 rows = 0;
    qint64 bytes = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Commit &commit : commits) {
            run(commit, rows, bytes);
            EXPECT_EQ(contents(reader), std::make_pair(rows, bytes)) << commit.what << ", round " << round;
        }
        // The other connection folds the log into the file; the writer's
        // next commit starts it over from its first frame.
        ASSERT_EQ(sqlite3_wal_checkpoint_v2(reader, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_EQ(integrity(reader), "ok");
    EXPECT_EQ(integrity(writer), "ok");
}

// A transaction larger than its page cache writes pages into the log before
// its commit and reads them back: the reads find them, and a rollback leaves
// nothing of them.
TEST_F(LogWriteBatchingTest, PagesSpilledBeforeTheCommitAreReadBack)
{
    ASSERT_EQ(exec(writer, "PRAGMA cache_size = 10"), SQLITE_OK);
    qint64 rows = 0;
    qint64 bytes = 0;
    run({"spilled", 300, 2000}, rows, bytes);
    EXPECT_EQ(contents(writer), std::make_pair(rows, bytes));
    EXPECT_EQ(contents(reader), std::make_pair(rows, bytes));

    ASSERT_EQ(exec(writer, "BEGIN; UPDATE t SET v = randomblob(2500); DELETE FROM t WHERE rowid % 3 = 0"), SQLITE_OK);
    ASSERT_EQ(exec(writer, "ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(contents(writer), std::make_pair(rows, bytes));
    run({"after the rollback", 20, 2000}, rows, bytes);
    EXPECT_EQ(contents(reader), std::make_pair(rows, bytes));
    EXPECT_EQ(integrity(reader), "ok");
}

// A process that dies after its commits, without closing anything, leaves
// every one of them in the file for the next.
TEST_F(LogWriteBatchingTest, ACrashAfterTheCommitsLosesNoneOfThem)
{
    sqlite3_close(reader);
    reader = nullptr;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3 *db = openDb(file, LogWriteBatching::fileLayer());
        if (!db || exec(db, "PRAGMA synchronous = NORMAL") != SQLITE_OK)
            ::_exit(2);
        for (int i = 0; i < 50; ++i) {
            if (exec(db, "INSERT INTO t VALUES (randomblob(" + std::to_string(100 + 997 * i % 9000) + "))") != SQLITE_OK)
                ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    sqlite3_close(writer);
    writer = openDb(file, nullptr);
    ASSERT_NE(writer, nullptr);
    qint64 bytes = 0;
    for (int i = 0; i < 50; ++i)
        bytes += 100 + 997 * i % 9000;
    EXPECT_EQ(contents(writer), std::make_pair(qint64(50), bytes));
    EXPECT_EQ(integrity(writer), "ok");
}

} // namespace
