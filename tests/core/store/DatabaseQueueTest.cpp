// The account database's unit of work on a real file: what a failing unit leaves
// behind, and how long a write waits for another writer of the same file.

#include "core/store/DatabaseQueue.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Ostrel;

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

} // namespace
