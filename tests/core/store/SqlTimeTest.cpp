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
    // Read back as a plain UTC time, which Qt keeps inside the QDateTime (a time
    // of a QTimeZone takes a heap block of its own, three per customer summary).
    const auto read = SqlTime::fromText(QStringLiteral("2024-01-02 00:05:09.007"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->timeSpec(), Qt::UTC);
    EXPECT_EQ(read->offsetFromUtc(), 0);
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

// Read from UTF-16 text and from SQLite's UTF-8 bytes alike.
TEST_P(SqlTimeReadTest, ReadsOnlyTheStoredForm)
{
    EXPECT_EQ(SqlTime::fromText(QString::fromUtf8(GetParam().text)), GetParam().expected);
    EXPECT_EQ(SqlTime::fromText(QByteArrayView(GetParam().text)), GetParam().expected);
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
                      ReadCase{"empty", "", std::nullopt},
                      ReadCase{"fullWidthDigit", "2024-05-06 12:00:0ï¼", std::nullopt},
                      ReadCase{"fullWidthDigitInFraction", "2024-05-06 12:00:00.0ï¼", std::nullopt},
                      ReadCase{"ideographicSpace", "2024-05-06ã" "12:00:00", std::nullopt},
                      ReadCase{"shortWithMultiByteCharacters", "2024-05-å­ 12:00", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
