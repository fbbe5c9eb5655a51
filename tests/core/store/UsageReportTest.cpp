#include "core/store/KnowledgeStore.h"
#include "core/errors/ErrorText.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

using namespace Ostrel;

namespace {

const QTimeZone zone("Asia/Taipei");

QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}

class UsageReportTest : public TestSupport::StoreFixture
{
protected:
    // Counters written straight under their keys, independent of the machine's zone.
    void count(const QString &hour, const QString &kind, qint64 n)
    {
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
            db.prepare(QStringLiteral("INSERT INTO stat_hour(hour, kind, count) VALUES (?, ?, ?)")).bindAll(hour, kind, n).run();
            db.prepare(QStringLiteral("INSERT INTO stat_event(day, kind, count) VALUES (?, ?, ?) "
                                      "ON CONFLICT(day, kind) DO UPDATE SET count = count + excluded.count"))
                .bindAll(hour.left(10), kind, n)
                .run();
        }));
    }

    static QStringList keys(const UsageReport &report)
    {
        QStringList list;
        for (const UsageBucket &bucket : report.buckets)
            list.append(bucket.key);
        return list;
    }

    static QList<int> futureIndexes(const UsageReport &report)
    {
        QList<int> list;
        for (int i = 0; i < report.buckets.size(); ++i) {
            if (report.buckets.at(i).isFuture)
                list.append(i);
        }
        return list;
    }
};

TEST_F(UsageReportTest, TodayHasTwentyFourHoursAndComparesWithYesterdayUpToThisHour)
{
    count(QStringLiteral("2024-03-14 09"), QStringLiteral("received"), 3);
    count(QStringLiteral("2024-03-14 14"), QStringLiteral("received"), 2);
    count(QStringLiteral("2024-03-13 00"), QStringLiteral("received"), 1);
    count(QStringLiteral("2024-03-13 14"), QStringLiteral("received"), 10); // yesterday's 14:00–15:00 in full
    count(QStringLiteral("2024-03-13 15"), QStringLiteral("received"), 100); // after the stretch
    const QDateTime now = at(2024, 3, 14, 14, 35);
    const UsageReport report = store->usageReport(UsagePeriod::Today, now, zone).value();

    ASSERT_EQ(report.buckets.size(), 24);
    EXPECT_EQ(report.buckets.first().key, QStringLiteral("2024-03-14 00"));
    EXPECT_EQ(report.buckets.last().key, QStringLiteral("2024-03-14 23"));
    EXPECT_EQ(report.buckets.at(14).start, at(2024, 3, 14, 14, 0));
    EXPECT_EQ(futureIndexes(report), (QList<int>{15, 16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(report.buckets.at(9).label, QStringLiteral("9"));
    EXPECT_EQ(report.buckets.at(9).fullLabel, QStringLiteral("09:00–10:00"));
    EXPECT_EQ(report.buckets.at(23).fullLabel, QStringLiteral("23:00–00:00"));
    EXPECT_EQ(report.buckets.at(9).counts, (QMap<QString, qint64>{{QStringLiteral("received"), 3}}));
    EXPECT_EQ(report.totals, (QMap<QString, qint64>{{QStringLiteral("received"), 5}}));
    EXPECT_EQ(report.previousTotals, (QMap<QString, qint64>{{QStringLiteral("received"), 11}}));
    EXPECT_NEAR(*report.change(UsageMetric::Received), (5.0 - 11.0) / 11.0, 1e-12);
}

TEST_F(UsageReportTest, TheWeekRunsMondayToSundayAndComparesUpToTheSameWeekday)
{
    // Wednesday 13 March 2024.
    count(QStringLiteral("2024-03-04 10"), QStringLiteral("replied"), 1); // last Monday
    count(QStringLiteral("2024-03-06 22"), QStringLiteral("replied"), 2); // last Wednesday
    count(QStringLiteral("2024-03-07 08"), QStringLiteral("replied"), 50); // last Thursday: outside
    count(QStringLiteral("2024-03-17 08"), QStringLiteral("replied"), 4); // this Sunday
    const UsageReport report = store->usageReport(UsagePeriod::Week, at(2024, 3, 13, 9, 0), zone).value();
    EXPECT_EQ(keys(report), (QStringList{QStringLiteral("2024-03-11"), QStringLiteral("2024-03-12"),
                                         QStringLiteral("2024-03-13"), QStringLiteral("2024-03-14"),
                                         QStringLiteral("2024-03-15"), QStringLiteral("2024-03-16"),
                                         QStringLiteral("2024-03-17")}));
    EXPECT_EQ(report.buckets.first().label, QStringLiteral("週一"));
    EXPECT_EQ(report.buckets.last().label, QStringLiteral("週日"));
    EXPECT_EQ(report.buckets.at(2).fullLabel, QStringLiteral("3/13（三）"));
    EXPECT_EQ(futureIndexes(report), (QList<int>{3, 4, 5, 6}));
    EXPECT_EQ(report.previousTotals.value(QStringLiteral("replied")), 3);
    EXPECT_EQ(report.totals.value(QStringLiteral("replied")), 4);
}

struct MonthCase
{
    const char *name;
    int day;
    qint64 previous; // the February counters that compare
};

class MonthReportTest : public UsageReportTest, public ::testing::WithParamInterface<MonthCase>
{
};

TEST_P(MonthReportTest, ComparesWithTheSameStretchOfTheShorterPreviousMonth)
{
    count(QStringLiteral("2024-02-01 08"), QStringLiteral("received"), 1);
    count(QStringLiteral("2024-02-15 08"), QStringLiteral("received"), 10);
    count(QStringLiteral("2024-02-16 08"), QStringLiteral("received"), 100);
    count(QStringLiteral("2024-02-29 23"), QStringLiteral("received"), 1000);
    const UsageReport report = store->usageReport(UsagePeriod::Month, at(2024, 3, GetParam().day, 12, 0), zone).value();
    ASSERT_EQ(report.buckets.size(), 31);
    EXPECT_EQ(report.buckets.at(9).label, QStringLiteral("10"));
    EXPECT_EQ(report.buckets.at(9).fullLabel, QStringLiteral("3/10（日）"));
    EXPECT_EQ(report.previousTotals.value(QStringLiteral("received")), GetParam().previous);
}

INSTANTIATE_TEST_SUITE_P(UsageReport, MonthReportTest,
                         ::testing::Values(MonthCase{"midMonth", 15, 11}, MonthCase{"lastDay", 31, 1111}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsageReportTest, TheYearHasTwelveMonthsAndComparesFromDayCounters)
{
    count(QStringLiteral("2024-02-10 10"), QStringLiteral("received"), 7);
    count(QStringLiteral("2024-02-11 10"), QStringLiteral("received"), 1);
    count(QStringLiteral("2023-01-01 00"), QStringLiteral("received"), 1);
    count(QStringLiteral("2023-03-15 23"), QStringLiteral("received"), 10);
    count(QStringLiteral("2023-03-16 00"), QStringLiteral("received"), 100);
    const UsageReport report = store->usageReport(UsagePeriod::Year, at(2024, 3, 15, 12, 0), zone).value();
    ASSERT_EQ(report.buckets.size(), 12);
    EXPECT_EQ(report.buckets.first().key, QStringLiteral("2024-01"));
    EXPECT_EQ(report.buckets.at(1).counts.value(QStringLiteral("received")), 8);
    EXPECT_EQ(report.buckets.at(3).label, QStringLiteral("4月"));
    EXPECT_EQ(report.buckets.at(3).fullLabel, QStringLiteral("2024 年 4 月"));
    EXPECT_EQ(futureIndexes(report), (QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(report.previousTotals.value(QStringLiteral("received")), 11);
}

TEST_F(UsageReportTest, APeriodWithoutCountersHasBucketsButNoValuesToCompare)
{
    const UsageReport report = store->usageReport(UsagePeriod::Week, at(2024, 3, 13, 9, 0), zone).value();
    EXPECT_EQ(report.buckets.size(), 7);
    EXPECT_TRUE(report.totals.isEmpty());
    EXPECT_TRUE(report.previousTotals.isEmpty());
    for (UsageMetric metric : enumValues<UsageMetric>()) {
        if (metric == UsageMetric::ResponseTime)
            EXPECT_EQ(report.total(metric), std::nullopt);
        else
            EXPECT_EQ(report.total(metric), 0.0);
        EXPECT_EQ(report.change(metric), std::nullopt);
    }
    EXPECT_EQ(report.automationRate(), std::nullopt);
}

TEST(UsageReportValues, MetricsRatesAndChanges)
{
    UsageReport report;
    report.totals = {{QStringLiteral("received"), 10}, {QStringLiteral("faq"), 4}, {QStringLiteral("generated"), 3},
                     {QStringLiteral("greeting"), 5}, {QStringLiteral("handoff"), 2},
                     {QStringLiteral("pushAuto"), 1}, {QStringLiteral("pushBroadcast"), 100}};
    EXPECT_EQ(report.automationRate(), 1.0); // 12 of 10, capped
    EXPECT_EQ(report.total(UsageMetric::ReplyTypes), 14.0);
    EXPECT_EQ(report.total(UsageMetric::Push), 101.0);
    EXPECT_EQ(report.change(UsageMetric::Received), std::nullopt); // previous total 0
    report.previousTotals = {{QStringLiteral("received"), 8}};
    EXPECT_DOUBLE_EQ(*report.change(UsageMetric::Received), 0.25);

    UsageBucket bucket;
    bucket.counts = {{QStringLiteral("elapsedMs"), 4500}, {QStringLiteral("elapsedCount"), 3}};
    EXPECT_DOUBLE_EQ(*bucket.value(UsageMetric::ResponseTime), 1.5);
    bucket.counts = {{QStringLiteral("elapsedMs"), 4500}};
    EXPECT_EQ(bucket.value(UsageMetric::ResponseTime), std::nullopt);

    EXPECT_TRUE(isStacked(UsageMetric::Push));
    EXPECT_FALSE(isStacked(UsageMetric::ResponseTime));
    EXPECT_EQ(series(UsageMetric::ReplyTypes).at(4), std::make_pair(QStringLiteral("noAnswer"), QStringLiteral("查無資料")));
    EXPECT_EQ(label(UsagePeriod::Today), QStringLiteral("本日"));
    EXPECT_EQ(previousLabel(UsagePeriod::Year), QStringLiteral("去年同期"));
    EXPECT_EQ(enumFromString<UsageMetric>(u"replyTypes"), UsageMetric::ReplyTypes);
    EXPECT_EQ(enumFromString<UsageMetric>(u"speed"), std::nullopt);
}

TEST(UsageReportValues, MergingAddsBucketsByPositionAndTotalsByKind)
{
    EXPECT_EQ(UsageReport::merged({}), std::nullopt);
    UsageReport first;
    first.period = UsagePeriod::Week;
    first.buckets = {UsageBucket{QStringLiteral("k1"), QStringLiteral("週一"), {}, {}, false, {{QStringLiteral("received"), 1}}},
                     UsageBucket{QStringLiteral("k2"), QStringLiteral("週二"), {}, {}, false, {}}};
    first.totals = {{QStringLiteral("received"), 1}};
    UsageReport second;
    second.period = UsagePeriod::Week;
    second.buckets = {UsageBucket{QStringLiteral("other"), QStringLiteral("x"), {}, {}, false, {{QStringLiteral("received"), 2}}},
                      UsageBucket{QStringLiteral("other2"), QStringLiteral("y"), {}, {}, false, {{QStringLiteral("faq"), 5}}},
                      UsageBucket{QStringLiteral("extra"), QStringLiteral("z"), {}, {}, false, {{QStringLiteral("faq"), 9}}}};
    second.totals = {{QStringLiteral("received"), 2}, {QStringLiteral("faq"), 14}};
    second.previousTotals = {{QStringLiteral("faq"), 1}};

    const auto merged = UsageReport::merged({first, second});
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->buckets.size(), 2);
    EXPECT_EQ(merged->buckets.at(0).key, QStringLiteral("k1"));
    EXPECT_EQ(merged->buckets.at(0).counts, (QMap<QString, qint64>{{QStringLiteral("received"), 3}}));
    EXPECT_EQ(merged->buckets.at(1).counts, (QMap<QString, qint64>{{QStringLiteral("faq"), 5}}));
    EXPECT_EQ(merged->totals, (QMap<QString, qint64>{{QStringLiteral("received"), 3}, {QStringLiteral("faq"), 14}}));
    EXPECT_EQ(merged->previousTotals, (QMap<QString, qint64>{{QStringLiteral("faq"), 1}}));
}

} // namespace

namespace {

// The counters' tables overwritten on disk where their rows lie, as a failing
// disk or a torn copy leaves them; the rest of the file stays readable.
class DamagedCountersTest : public UsageReportTest
{
protected:
    void damageCounters()
    {
        const auto pages = store->dbQueue().read([](SqlConnection &db) {
            QList<qint64> roots;
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name IN ('stat_hour', 'stat_event')"));
            while (select.step())
                roots << select.int64(0);
            SqlStatement size = db.prepare(QStringLiteral("PRAGMA page_size"));
            return std::pair(roots, size.step() ? size.int64(0) : qint64(0));
        });
        ASSERT_TRUE(pages);
        ASSERT_FALSE(pages->first.isEmpty());
        ASSERT_GT(pages->second, 0);
        // Closed, the log is taken into the file, which then holds every row.
        store.reset();
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (const qint64 root : pages->first) {
            ASSERT_TRUE(file.seek((root - 1) * pages->second));
            ASSERT_EQ(file.write(QByteArray(int(pages->second), char(0x5a))), pages->second);
        }
        file.close();
        auto reopened = KnowledgeStore::open(databasePath(), [this] { return now(); });
        ASSERT_TRUE(reopened) << reopened.error().message.toStdString();
        store = std::move(reopened).value();
    }
};

TEST_F(DamagedCountersTest, AReportWhoseCountersCannotBeReadFailsInsteadOfShowingZeros)
{
    count(QStringLiteral("2024-03-13 09"), QStringLiteral("received"), 4);
    ASSERT_EQ(store->usageReport(UsagePeriod::Week, at(2024, 3, 13, 10, 0), zone)->totals.value(u"received"_qs), 4);
    damageCounters();
    // Another table of the same file still reads: only the counters are gone.
    EXPECT_TRUE(store->dbQueue().read([](SqlConnection &db) { db.prepare(u"SELECT count(*) FROM faq"_qs).step(); }));
    for (const UsagePeriod period : {UsagePeriod::Today, UsagePeriod::Week, UsagePeriod::Month, UsagePeriod::Year}) {
        SCOPED_TRACE(int(period));
        const DatabaseExpected<UsageReport> report = store->usageReport(period, at(2024, 3, 13, 10, 0), zone);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().code & 0xff, SQLITE_CORRUPT);
        EXPECT_EQ(report.error().message, ErrorText::store(SQLITE_CORRUPT));
    }
    EXPECT_FALSE(store->usageCounts(UsageGranularity::Day, u"2024-03-01"_qs, u"2024-04-01"_qs));
}

} // namespace
