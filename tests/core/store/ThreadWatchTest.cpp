// The watch tests keep on the GUI thread: a unit of an account's database, a
// statement of the intake journal and a settings file's write that run on the
// watched thread are seen with a label that leads to their caller; the same
// work on another thread, or once the watch has ended, is not.

#include "core/processor/WebhookJournal.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/store/DatabaseQueue.h"

#include "GuiThreadDatabaseWatch.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Ostrel;

namespace {

class ThreadWatchTest : public TestSupport::TempHome
{
protected:
    static void readOne(DatabaseQueue &queue)
    {
        const auto read = queue.read([](SqlConnection &c) {
            auto statement = c.prepare(QStringLiteral("SELECT  count(*)\n FROM watched"));
            return statement.step() ? statement.int64(0) : -1;
        });
        ASSERT_TRUE(read.hasValue());
    }

    std::unique_ptr<DatabaseQueue> openQueue()
    {
        auto queue = DatabaseQueue::open(path(QStringLiteral("watched.sqlite")));
        EXPECT_TRUE(queue.hasValue());
        if (!queue)
            return nullptr;
        const auto created = (*queue)->write([](SqlConnection &c) {
            c.execute(QStringLiteral("CREATE TABLE watched (id INTEGER PRIMARY KEY)"));
        });
        EXPECT_TRUE(created.hasValue());
        return std::move(*queue);
    }
};

TEST_F(ThreadWatchTest, aUnitOnTheWatchedThreadIsSeenWithItsFirstStatement)
{
    auto queue = openQueue();
    ASSERT_TRUE(queue);
    TestSupport::GuiThreadDatabaseWatch watch;
    readOne(*queue);
    const auto written = queue->write([](SqlConnection &c) {
        c.prepare(QStringLiteral("INSERT INTO watched DEFAULT VALUES")).run();
        c.prepare(QStringLiteral("DELETE FROM watched")).run();
    });
    ASSERT_TRUE(written.hasValue());
    EXPECT_EQ(watch.seen(), (QStringList{QStringLiteral("database read: SELECT count(*) FROM watched"),
                                         QStringLiteral("database write: INSERT INTO watched DEFAULT VALUES")}));
    EXPECT_EQ(watch.seenExcept({QStringLiteral("INSERT")}),
              QStringList{QStringLiteral("database read: SELECT count(*) FROM watched")});
}

TEST_F(ThreadWatchTest, aUnitOnAnotherThreadOrAfterTheWatchIsNotSeen)
{
    auto queue = openQueue();
    ASSERT_TRUE(queue);
    {
        TestSupport::GuiThreadDatabaseWatch watch;
        std::thread other([&] { readOne(*queue); });
        other.join();
        EXPECT_TRUE(watch.seen().isEmpty()) << watch.seen().join(u'\n').toStdString();
        readOne(*queue);
        EXPECT_EQ(watch.seen().size(), 1);
        watch.clear();
        EXPECT_TRUE(watch.seen().isEmpty());
    }
    readOne(*queue);
    TestSupport::GuiThreadDatabaseWatch later;
    EXPECT_TRUE(later.seen().isEmpty()) << later.seen().join(u'\n').toStdString();
}

TEST_F(ThreadWatchTest, aSettingsFileAndTheJournalOnTheWatchedThreadAreSeen)
{
    TestSupport::GuiThreadDatabaseWatch watch;
    GlobalSettingsStore store(path(QStringLiteral("settings.json")));
    ASSERT_TRUE(store.save(GlobalSettings{}).hasValue());
    EXPECT_EQ(watch.seen(), (QStringList{QStringLiteral("settings file read: settings.json"),
                                         QStringLiteral("settings file write: settings.json")}));

    watch.clear();
    auto journal = WebhookJournal::open(path(QStringLiteral("intake.sqlite")));
    ASSERT_TRUE(journal.hasValue());
    const QStringList seen = watch.seen();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().startsWith(u"journal: ")) << seen.join(u'\n').toStdString();
}

} // namespace
