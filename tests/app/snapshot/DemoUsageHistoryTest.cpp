// The usage history of the demonstration shop: a fixed-seed generator, hours of
// today later than now left out, weekends twice a weekday, noon samples of the
// older months, and a store that adds what a second call writes.

#include "app/snapshot/DemoRandom.h"
#include "app/snapshot/DemoUsageHistory.h"

#include <gtest/gtest.h>

using namespace OstrelApp;
using namespace OstrelApp::SnapshotRenderer;
using namespace Ostrel;

namespace {

class DemoUsageHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = KnowledgeStore::inMemory();
        ASSERT_TRUE(opened.hasValue());
        m_store = std::move(*opened);
    }

    // Every hour that holds received messages, by hour key.
    QMap<QString, qint64> receivedByHour()
    {
        QMap<QString, qint64> out;
        const auto counts = m_store->usageCounts(UsageGranularity::Hour, QStringLiteral("0000"),
                                                 QStringLiteral("9999"))
                                .value();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->value(QStringLiteral("received")) != 0)
                out.insert(it.key(), it->value(QStringLiteral("received")));
        return out;
    }

    std::shared_ptr<KnowledgeStore> m_store;
};

TEST(DemoRandomTest, StartsAtFortyTwoOnEveryGenerator)
{
    DemoRandom first;
    DemoRandom second;
    quint64 state = 42;
    for (int i = 0; i < 5; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const quint32 expected = quint32(state >> 33);
        EXPECT_EQ(first.next(), expected);
        EXPECT_EQ(second.next(), expected);
        EXPECT_LT(expected, 1u << 31);
    }
}

TEST_F(DemoUsageHistoryTest, TodayHoldsOnlyTheHoursThatHaveBegun)
{
    // A Wednesday at 08:30: 7:00 and 8:00 of today carry traffic, nothing after.
    const QDateTime now(QDate(2026, 12, 16), QTime(8, 30));
    seedUsageHistory(*m_store, 100, now);
    const auto hours = receivedByHour();
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList todays;
    for (auto it = hours.begin(); it != hours.end(); ++it)
        if (it.key().startsWith(today))
            todays.append(it.key());
    ASSERT_EQ(todays.size(), 2) << todays.join(u' ').toStdString();
    EXPECT_TRUE(todays[0].endsWith(QStringLiteral("07")));
    EXPECT_TRUE(todays[1].endsWith(QStringLiteral("08")));
}

TEST_F(DemoUsageHistoryTest, FullDaysWeekendsAndOlderMonths)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(23, 59));
    seedUsageHistory(*m_store, 100, now);
    const auto hours = receivedByHour();
    auto dayTotal = [&](const QDate &day) {
        qint64 total = 0;
        int count = 0;
        const QString key = day.toString(QStringLiteral("yyyy-MM-dd"));
        for (auto it = hours.begin(); it != hours.end(); ++it)
            if (it.key().startsWith(key)) {
                total += it.value();
                ++count;
            }
        return std::pair{total, count};
    };
    // With scale 100 every hour from 7:00 to 23:00 of a recent day has a sample.
    const auto [wednesday, wednesdayHours] = dayTotal(QDate(2026, 12, 16));
    EXPECT_EQ(wednesdayHours, 17);
    const auto [saturday, saturdayHours] = dayTotal(QDate(2026, 12, 12));
    EXPECT_EQ(saturdayHours, 17);
    EXPECT_GT(saturday, wednesday * 3 / 2);
    // Nothing between the 45 recent days and the older months' sampled days.
    EXPECT_EQ(dayTotal(QDate(2026, 10, 25)).second, 0);
    // Two months back, the sampled days hold one noon hour each; other days nothing.
    for (const int day : sampledDaysOfMonth) {
        const auto [total, count] = dayTotal(QDate(2026, 10, day));
        EXPECT_EQ(count, 1) << day;
        // Five samples of a base of 1600 each: at least 16 messages apiece.
        EXPECT_GE(total, 5 * 16) << day;
    }
    EXPECT_EQ(dayTotal(QDate(2026, 10, 4)).second, 0);
    // Twelve months back is the last month with counters.
    EXPECT_EQ(dayTotal(QDate(2025, 12, 3)).second, 1);
    EXPECT_EQ(dayTotal(QDate(2025, 11, 3)).second, 0);
}

TEST_F(DemoUsageHistoryTest, ASecondCallDoublesEveryCounter)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 10));
    seedUsageHistory(*m_store, 25, now);
    const auto once = receivedByHour();
    ASSERT_FALSE(once.isEmpty());
    seedUsageHistory(*m_store, 25, now);
    const auto twice = receivedByHour();
    ASSERT_EQ(twice.keys(), once.keys());
    for (auto it = once.begin(); it != once.end(); ++it)
        EXPECT_EQ(twice.value(it.key()), 2 * it.value()) << it.key().toStdString();
}

TEST_F(DemoUsageHistoryTest, LowScalesDropTheQuietHours)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(23, 59));
    seedUsageHistory(*m_store, 25, now);
    const auto hours = receivedByHour();
    // Scale 25 on a weekday: only hours of weight 4 or more (9:00 to 20:00).
    const QString wednesday = QStringLiteral("2026-12-16");
    QStringList kept;
    for (auto it = hours.begin(); it != hours.end(); ++it)
        if (it.key().startsWith(wednesday))
            kept.append(it.key().right(2));
    EXPECT_EQ(kept, (QStringList{QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11"),
                                 QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14"),
                                 QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("17"),
                                 QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("20")}));
}

} // namespace
