// The checkpoint thread beside a writer that commits without a pause, on a
// real file. The writer's log hook asks as the webhook journal's does: below a
// checkpoint's worth it says so (logShort); past it the writer folds in what
// the last pass left (catchUp), or asks for a pass.

#include "core/store/LogCheckpointer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

using namespace Ostrel;

namespace {

constexpr int checkpointFrames = 1000;

int logWritten(void *checkpointer, sqlite3 *db, const char *name, int frames)
{
    auto *c = static_cast<LogCheckpointer *>(checkpointer);
    if (frames < checkpointFrames) {
        c->logShort();
        return SQLITE_OK;
    }
    if (!c->catchUp(db, name, frames))
        c->want();
    return SQLITE_OK;
}

// SQLite starts a log over only in a transaction that began after all of it
// was copied into the file. A writer that never pauses begins its next one
// while a pass is still copying, so the passes alone never let it: the log
// would grow for as long as the commits go on.
TEST(LogCheckpointerTest, TheLogOfAWriterThatNeverPausesStartsOverSoonAfterACheckpointsWorth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("steady.sqlite")));
    const QString log = dir.filePath(QStringLiteral("steady.sqlite-wal"));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    const auto closeDb = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>(db, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(v INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto checkpointer = LogCheckpointer::open(file, "test-ckpt", true);
    ASSERT_TRUE(checkpointer);
    sqlite3_wal_hook(db, &logWritten, checkpointer.get());

    sqlite3_stmt *insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
    const auto finalize = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>(insert, &sqlite3_finalize);
    // A frame each.
    constexpr int within = 6 * checkpointFrames;
    qint64 logSize = QFileInfo(log).size();
    bool startedOver = false;
    int value = 0;
    while (!startedOver && value < within) {
        sqlite3_bind_int(insert, 1, ++value);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        ASSERT_EQ(sqlite3_reset(insert), SQLITE_OK);
        const qint64 size = QFileInfo(log).size();
        startedOver = value > checkpointFrames && size == logSize;
        logSize = size;
    }
    EXPECT_TRUE(startedOver) << "the log grew by every commit";
    sqlite3_wal_hook(db, nullptr, nullptr);
    checkpointer.reset();

    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), value);
    sqlite3_finalize(count);
}

} // namespace
