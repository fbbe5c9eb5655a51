#include "core/store/SqlTime.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(SqlTime, WritesUtcWithMillisecondsSoTextOrderIsTimeOrder)
{
    const QDateTime taipei(QDate(2024, 1, 2), QTime(8, 5, 9, 7), QTimeZone(QByteArrayLiteral("Asia/Taipei")));
    EXPECT_EQ(SqlTime::toText(taipei), QStringLiteral("2024-01-02 00:05:09.007"));
    const QDateTime earlier(QDate(999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    EXPECT_LT(SqlTime::toText(earlier), SqlTime::toText(taipei));
    EXPECT_EQ(SqlTime::fromText(SqlTime::toText(taipei)), taipei);
}

struct ReadCase
{
    const char *name;
    const char *text;
    std::optional<QDateTime> expected;
};

class SqlTimeReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(SqlTimeReadTest, ReadsOnlyTheStoredForm)
{
    EXPECT_EQ(SqlTime::fromText(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

const QDateTime noon(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc());

INSTANTIATE_TEST_SUITE_P(
    SqlTime, SqlTimeReadTest,
    ::testing::Values(ReadCase{"stored", "2024-05-06 12:00:00.000", noon},
                      ReadCase{"withoutFraction", "2024-05-06 12:00:00", noon},
                      ReadCase{"longerFraction", "2024-05-06 12:00:00.2509", noon.addMSecs(250)},
                      ReadCase{"isoWithT", "2024-05-06T12:00:00.000", std::nullopt},
                      ReadCase{"emptyFraction", "2024-05-06 12:00:00.", std::nullopt},
                      ReadCase{"impossibleDate", "2024-02-30 12:00:00.000", std::nullopt},
                      ReadCase{"empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
