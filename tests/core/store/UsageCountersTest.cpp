#include "core/store/KnowledgeStore.h"
#include "core/store/SqlConnection.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <sqlite3.h>

#include <ctime>

using namespace Ostrel;

namespace {

// Counter keys are local time; the tests pin the zone so that they read the same
// everywhere.
class UsageCountersTest : public TestSupport::StoreFixture
{
protected:
    void SetUp() override
    {
        m_savedZone = qgetenv("TZ");
        qputenv("TZ", "Asia/Taipei");
        tzset();
        StoreFixture::SetUp();
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Asia/Taipei"));
    }

    void TearDown() override
    {
        StoreFixture::TearDown();
        if (m_savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedZone);
        tzset();
    }

    static QDateTime taipei(int month, int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute, second), QTimeZone("Asia/Taipei"));
    }

    QStringList rows(const QString &table)
    {
        auto found = store->dbQueue().read([&](SqlConnection &db) {
            QStringList list;
            SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY 1, 2"));
            while (select.step())
                list.append(select.text(0) + QLatin1Char('|') + select.text(1) + QLatin1Char('|')
                            + QString::number(select.int64(2)));
            return list;
        });
        EXPECT_TRUE(found);
        return found.valueOr({});
    }

    // The table's rows as another connection to the file sees them: what is committed.
    QStringList committedRows(const QString &table)
    {
        QStringList list;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *select = nullptr;
            const QByteArray sql = "SELECT * FROM " + table.toUtf8() + " ORDER BY 1, 2";
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &select, nullptr) == SQLITE_OK) {
                while (sqlite3_step(select) == SQLITE_ROW)
                    list.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)))
                                + QLatin1Char('|')
                                + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 1)))
                                + QLatin1Char('|') + QString::number(sqlite3_column_int64(select, 2)));
            }
            sqlite3_finalize(select);
        }
        sqlite3_close(db);
        return list;
    }

private:
    QByteArray m_savedZone;
};

TEST_F(UsageCountersTest, AnIncrementAddsToTheDayAndTheHourOfItsTime)
{
    store->increment(QStringLiteral("received"), 0, taipei(5, 6, 10, 0)); // nothing at all
    EXPECT_TRUE(rows(QStringLiteral("stat_event")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("stat_hour")).isEmpty());

    store->increment(QStringLiteral("received"), 1, taipei(5, 6, 10, 5));
    store->increment(QStringLiteral("received"), 2, taipei(5, 6, 10, 55));
    store->increment(QStringLiteral("received"), 1, taipei(5, 6, 23, 59, 59));
    store->increment(QStringLiteral("received"), 1, taipei(5, 7, 0, 0, 0));
    EXPECT_EQ(rows(QStringLiteral("stat_event")),
              (QStringList{QStringLiteral("2024-05-06|received|4"), QStringLiteral("2024-05-07|received|1")}));
    EXPECT_EQ(rows(QStringLiteral("stat_hour")),
              (QStringList{QStringLiteral("2024-05-06 10|received|3"), QStringLiteral("2024-05-06 23|received|1"),
                           QStringLiteral("2024-05-07 00|received|1")}));
}

// An event's counters go in together: each kind as a single increment would add
// it, kinds of zero left out.
TEST_F(UsageCountersTest, SeveralKindsAtOnceAddAsSingleIncrementsWould)
{
    store->increment({{QStringLiteral("replied"), 1}, {QStringLiteral("elapsedMs"), 0}}, taipei(5, 6, 10, 5));
    store->increment({{QStringLiteral("replied"), 1},
                      {QStringLiteral("viaReply"), 1},
                      {QStringLiteral("elapsedMs"), 840},
                      {QStringLiteral("faq"), 1}},
                     taipei(5, 6, 23, 59, 59));
    store->increment({{QStringLiteral("faq"), 0}}, taipei(5, 7, 0, 0)); // nothing at all
    EXPECT_EQ(rows(QStringLiteral("stat_event")),
              (QStringList{QStringLiteral("2024-05-06|elapsedMs|840"), QStringLiteral("2024-05-06|faq|1"),
                           QStringLiteral("2024-05-06|replied|2"), QStringLiteral("2024-05-06|viaReply|1")}));
    EXPECT_EQ(rows(QStringLiteral("stat_hour")),
              (QStringList{QStringLiteral("2024-05-06 10|replied|1"), QStringLiteral("2024-05-06 23|elapsedMs|840"),
                           QStringLiteral("2024-05-06 23|faq|1"), QStringLiteral("2024-05-06 23|replied|1"),
                           QStringLiteral("2024-05-06 23|viaReply|1")}));
}

TEST_F(UsageCountersTest, TodaysFiguresComeFromTodaysDayCounters)
{
    // The fixture's now is 2024-05-06 20:00 in Taipei.
    EXPECT_EQ(store->todayStats().value(), DailyStats());
    const QDateTime today = now();
    const std::pair<const char16_t *, qint64> counts[] = {
        {u"received", 7}, {u"replied", 6},   {u"faq", 3},          {u"generated", 2},   {u"handoff", 1},
        {u"error", 4},    {u"urlChange", 5}, {u"viaReply", 8},     {u"pushAuto", 9},    {u"pushManual", 10},
        {u"pushNotify", 11}, {u"pushBroadcast", 12}, {u"booking", 99},
    };
    for (const auto &[kind, count] : counts)
        store->increment(QString::fromUtf16(kind), count, today);
    store->increment(QStringLiteral("received"), 100, today.addDays(-1));
    // A withdrawn rating can leave a count below zero; it is reported unchanged.
    store->increment(QStringLiteral("error"), -6, today);

    const DailyStats expected{7, 6, 3, 2, 1, -2, 5, 8, 9, 10, 11, 12};
    EXPECT_EQ(store->todayStats().value(), expected);
    EXPECT_EQ(expected.pushTotal(), 42);
    EXPECT_EQ(store->usageCounts(UsageGranularity::Day, QStringLiteral("2024-05-06"), QStringLiteral("2024-05-07"))
                  ->value(QStringLiteral("2024-05-06"))
                  .value(QStringLiteral("booking")),
              99);
}

TEST_F(UsageCountersTest, AFailedReadOfTodaysFiguresIsReportedNotReadAsZeros)
{
    store->increment(QStringLiteral("received"), 7, now());
    ASSERT_EQ(store->todayStats()->received, 7);
    // The day counters cannot be read (here: another connection took the table away).
    {
        auto raw = SqlConnection::open(databasePath());
        ASSERT_TRUE(raw.hasValue());
        (*raw)->execute(QStringLiteral("ALTER TABLE stat_event RENAME TO stat_event_away"));
    }
    const DatabaseExpected<DailyStats> failed = store->todayStats();
    ASSERT_FALSE(failed.hasValue()) << "a day of zeros would read as a quiet day";
    EXPECT_EQ(failed.error().code & 0xff, SQLITE_ERROR);
    EXPECT_TRUE(failed.error().message.contains(QStringLiteral("讀不出來"))) << failed.error().message.toStdString();
}

// Where units share a transaction (an account's processor), counts are added
// up in memory and written by the group's commit: the file holds them only
// with the group and then exactly once; the figures read on that thread
// include them before; a store that goes writes them.
TEST_F(UsageCountersTest, CountsOfAGroupAddUpAndReachTheFileWithIt)
{
    QObject context;
    store->dbQueue().groupOn(QThread::currentThread(), &context);
    const QDateTime today = now(); // 20:00 in Taipei
    store->increment(QStringLiteral("received"), 1, today);
    store->increment({{QStringLiteral("replied"), 1}, {QStringLiteral("faq"), 1}, {QStringLiteral("error"), 0}}, today);
    store->increment(QStringLiteral("received"), 2, today.addSecs(3600));
    store->increment(QStringLiteral("received"), 5, today.addDays(-1));
    EXPECT_TRUE(committedRows(QStringLiteral("stat_event")).isEmpty()) << "nothing before the group commits";
    DailyStats expected;
    expected.received = 3;
    expected.replied = 1;
    expected.faqHits = 1;
    EXPECT_EQ(store->todayStats().value(), expected) << "the thread's own figures include what it gathered";
    EXPECT_EQ(store->usageCounts(UsageGranularity::Hour, QStringLiteral("2024-05-06 20"), QStringLiteral("2024-05-06 22"))
                  ->value(QStringLiteral("2024-05-06 21"))
                  .value(QStringLiteral("received")),
              2);

    store->increment(QStringLiteral("faq"), 1, today);
    QCoreApplication::processEvents(); // the turn ends
    const QStringList days{QStringLiteral("2024-05-05|received|5"), QStringLiteral("2024-05-06|faq|2"),
                           QStringLiteral("2024-05-06|received|3"), QStringLiteral("2024-05-06|replied|1")};
    const QStringList hours{QStringLiteral("2024-05-05 20|received|5"), QStringLiteral("2024-05-06 20|faq|2"),
                            QStringLiteral("2024-05-06 20|received|1"), QStringLiteral("2024-05-06 20|replied|1"),
                            QStringLiteral("2024-05-06 21|received|2")};
    EXPECT_EQ(committedRows(QStringLiteral("stat_event")), days);
    EXPECT_EQ(committedRows(QStringLiteral("stat_hour")), hours);

    store->increment(QStringLiteral("replied"), 4, today);
    store.reset();
    QCoreApplication::removePostedEvents(&context); // the turn's end of a queue that has gone
    QStringList after = days;
    after[3] = QStringLiteral("2024-05-06|replied|5");
    EXPECT_EQ(committedRows(QStringLiteral("stat_event")), after) << "the store's end wrote the last of them";
}

// The zone the keys are taken in follows a change of TZ at once, grouped or not.
TEST_F(UsageCountersTest, AChangeOfZoneMovesTheKeysAtOnce)
{
    const QDateTime lateUtc(QDate(2024, 5, 6), QTime(16, 30), QTimeZone::utc()); // 00:30 on the 7th in Taipei
    QObject context;
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "one unit each");
        if (grouped)
            store->dbQueue().groupOn(QThread::currentThread(), &context);
        qputenv("TZ", "Asia/Taipei");
        tzset();
        store->increment(QStringLiteral("received"), 1, lateUtc);
        qputenv("TZ", "UTC");
        tzset();
        store->increment(QStringLiteral("received"), 10, lateUtc);
        qputenv("TZ", "Asia/Taipei");
        tzset();
        store->increment(QStringLiteral("received"), 100, lateUtc);
        ASSERT_TRUE(store->dbQueue().endGroupingOn(QThread::currentThread()));
        const qint64 n = grouped ? 2 : 1;
        EXPECT_EQ(committedRows(QStringLiteral("stat_hour")),
                  (QStringList{u"2024-05-06 16|received|" + QString::number(10 * n),
                               u"2024-05-07 00|received|" + QString::number(101 * n)}));
    }
}

TEST_F(UsageCountersTest, RangesIncludeTheirStartAndExcludeTheirEnd)
{
    store->increment(QStringLiteral("received"), 1, taipei(2, 29, 12, 0));
    store->increment(QStringLiteral("received"), 2, taipei(3, 1, 0, 30));
    store->increment(QStringLiteral("received"), 3, taipei(3, 31, 23, 0));
    store->increment(QStringLiteral("replied"), 4, taipei(3, 31, 23, 30));
    store->increment(QStringLiteral("received"), 5, taipei(4, 1, 9, 0));

    const auto days = store->usageCounts(UsageGranularity::Day, QStringLiteral("2024-03-01"), QStringLiteral("2024-04-01"))
                          .value();
    EXPECT_EQ(days.keys(), (QStringList{QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31")}));
    EXPECT_EQ(days.value(QStringLiteral("2024-03-31")),
              (QMap<QString, qint64>{{QStringLiteral("received"), 3}, {QStringLiteral("replied"), 4}}));

    const auto months = store->usageCounts(UsageGranularity::Month, QStringLiteral("2024-02"), QStringLiteral("2024-04"))
                            .value();
    EXPECT_EQ(months.keys(), (QStringList{QStringLiteral("2024-02"), QStringLiteral("2024-03")}));
    EXPECT_EQ(months.value(QStringLiteral("2024-03")).value(QStringLiteral("received")), 5);

    const auto hours =
        store->usageCounts(UsageGranularity::Hour, QStringLiteral("2024-03-31 23"), QStringLiteral("2024-04-01 09"))
            .value();
    EXPECT_EQ(hours.keys(), QStringList{QStringLiteral("2024-03-31 23")});
    EXPECT_EQ(hours.value(QStringLiteral("2024-03-31 23")).value(QStringLiteral("replied")), 4);
}

TEST_F(UsageCountersTest, EveryURLChangeIsLoggedAndCounted)
{
    store->recordURLChange(QStringLiteral("abc.trycloudflare.com"));
    store->recordURLChange(QStringLiteral("abc.trycloudflare.com"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM url_change")), 2);
    EXPECT_EQ(store->todayStats()->urlChanges, 2);
}

TEST_F(UsageCountersTest, KeysAreLocalDaysAndHours)
{
    const QDateTime lateUtc(QDate(2024, 5, 6), QTime(16, 30), QTimeZone::utc()); // 00:30 on the 7th in Taipei
    EXPECT_EQ(KnowledgeStore::dayKey(lateUtc), QStringLiteral("2024-05-07"));
    EXPECT_EQ(KnowledgeStore::hourKey(lateUtc), QStringLiteral("2024-05-07 00"));
    EXPECT_EQ(KnowledgeStore::hourKey(lateUtc, QTimeZone::utc()), QStringLiteral("2024-05-06 16"));
}

} // namespace
