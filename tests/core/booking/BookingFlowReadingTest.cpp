// The rule-based readers of dates, times, numerals and answers, against a fixed
// "now" in a fixed time zone.

#include "core/booking/BookingFlowReading.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Eight hours ahead of UTC, which the zone test below relies on to put one instant on two
// different calendar days.
const QTimeZone taipei(QByteArrayLiteral("Asia/Taipei"));

// Noon by default, which is 04:00 UTC on the same date, so these values stay clear of midnight in
// both zones.
QDateTime at(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), taipei);
}

// Turns the nullptr of the case tables into nullopt, so a case that expects nothing differs from
// one that would expect an empty string.
std::optional<QString> opt(const char16_t *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf16(text);
}

struct DateCase
{
    const char16_t *message;
    QDateTime now;
    const char16_t *expected; // nullptr: nothing
};

TEST(BookingFlowReading, ParseDate)
{
    // The weekday cases depend on where "now" lies in its week, hence four different days. Weeks
    // run from Monday, so Sunday the 21st closes the week that holds Thursday the 18th.
    const QDateTime saturday = at(2025, 12, 20); // a Saturday
    const QDateTime monday = at(2025, 12, 22);
    const QDateTime thursday = at(2025, 12, 18);
    const QDateTime sunday = at(2025, 12, 21);
    // Today counts as not yet past: on 12/20 the message 12/20 stays in 2025, while 12/19 moves to
    // 2026. A bare weekday means the next one from today on, so 星期三 said on Thursday the 18th is
    // the 24th, but 這週三 stays in the current week and gives the 17th, already gone. 下 adds a week,
    // 下下 two. A day of the month that the current month lacks gives nothing instead of moving on:
    // 31號 in November has no result.
    const DateCase cases[] = {
        // month and day, rolling into next year only when already past
        {u"12/25", saturday, u"2025-12-25"},
        {u"1/5", saturday, u"2026-01-05"},
        {u"12/20", saturday, u"2025-12-20"},
        {u"2/29", saturday, nullptr},
        {u"十二月二十五日", saturday, u"2025-12-25"},
        {u"１２／２５", saturday, u"2025-12-25"},
        {u"12月24號晚上", saturday, u"2025-12-24"},
        {u"12/19", saturday, u"2026-12-19"},
        {u"13/1", saturday, nullptr},
        {u"10:30", saturday, nullptr},
        // full dates
        {u"2026-03-01", saturday, u"2026-03-01"},
        {u"2026年3月1日", saturday, u"2026-03-01"},
        {u"2024/2/29", saturday, u"2024-02-29"},
        {u"2024年2月30日", saturday, nullptr},
        // relative days
        {u"明天晚上七點", saturday, u"2025-12-21"},
        {u"後天", saturday, u"2025-12-22"},
        {u"大後天", saturday, u"2025-12-23"},
        {u"今晚", saturday, u"2025-12-20"},
        {u"明日", at(2025, 12, 31), u"2026-01-01"},
        // weekdays, Monday to Sunday
        {u"週一", monday, u"2025-12-22"},
        {u"這週一", monday, u"2025-12-22"},
        {u"下週一", monday, u"2025-12-29"},
        {u"下下週一", monday, u"2026-01-05"},
        {u"週末", monday, u"2025-12-27"},
        {u"禮拜天", monday, u"2025-12-28"},
        {u"星期三", thursday, u"2025-12-24"},
        {u"這週三", thursday, u"2025-12-17"},
        {u"週日", sunday, u"2025-12-21"},
        {u"下個禮拜五", thursday, u"2025-12-26"},
        {u"周四", thursday, u"2025-12-18"},
        // day of month
        {u"25號", saturday, u"2025-12-25"},
        {u"5號", saturday, u"2026-01-05"},
        {u"3號桌", saturday, u"2026-01-03"},
        {u"31號", at(2025, 11, 10), nullptr},
        {u"30號", at(2026, 1, 31), u"2026-01-30"},
        {u"5號 3點", saturday, u"2026-01-05"},
        {u"5點", saturday, nullptr},
        {u"5 號點", saturday, nullptr},
        // nothing
        {u"好", saturday, nullptr},
        {u"", saturday, nullptr},
    };
    for (const auto &c : cases) {
        // EXPECT lets the loop go on after a failure, so the trace is what tells which message
        // failed.
        SCOPED_TRACE(QString::fromUtf16(c.message).toStdString());
        EXPECT_EQ(BookingFlow::parseDate(QString::fromUtf16(c.message), c.now, taipei), opt(c.expected));
    }
}

TEST(BookingFlowReading, ParseDateCountsDaysInTheGivenZone)
{
    // 2025-12-20 23:30 in Taipei is still 2025-12-20 15:30 in UTC.
    const QDateTime lateEvening = QDateTime(QDate(2025, 12, 20), QTime(23, 30), taipei);
    EXPECT_EQ(BookingFlow::parseDate(QStringLiteral("明天"), lateEvening, taipei), QStringLiteral("2025-12-21"));
    // The same instant expressed in UTC must give the same day, because the zone argument decides
    // and not the one stored in the QDateTime.
    EXPECT_EQ(BookingFlow::parseDate(QStringLiteral("明天"), lateEvening.toUTC(), taipei),
              QStringLiteral("2025-12-21"));
    EXPECT_EQ(BookingFlow::parseDate(QStringLiteral("明天"), lateEvening, QTimeZone::utc()),
              QStringLiteral("2025-12-21"));
    // 01:00 on the 21st in Taipei is 17:00 on the 20th in UTC. Counted in UTC, tomorrow is
    // therefore the 21st; counted in Taipei it would be the 22nd. This is the case that tells the
    // two zones apart.
    const QDateTime earlyMorning = QDateTime(QDate(2025, 12, 21), QTime(1, 0), taipei);
    EXPECT_EQ(BookingFlow::parseDate(QStringLiteral("明天"), earlyMorning, QTimeZone::utc()),
              QStringLiteral("2025-12-21"));
}

TEST(BookingFlowReading, ParseTime)
{
    // Strict reading wants an hour that is clear by itself or from a word for the part of the day;
    // lenient reading also guesses a bare small hour, so 3點 becomes 15:00 and 8點 stays 08:00. 十二點
    // and 20時 need no guess. 晚一點 and 早一點 mean "a bit later" and "a bit earlier", not one o'clock,
    // and are skipped: 晚一點，晚上七點 reads 19:00, yet 早上一點 is a real 01:00.
    const struct
    {
        const char16_t *message;
        const char16_t *strict;
        const char16_t *lenient;
    } cases[] = {
        {u"14:30", u"14:30", u"14:30"},
        {u"１４：３０", u"14:30", u"14:30"},
        {u"9 : 05", u"09:05", u"09:05"},
        {u"晚上7點半", u"19:30", u"19:30"},
        {u"下午三點十五分", u"15:15", u"15:15"},
        {u"下午3點20分", u"15:20", u"15:20"},
        {u"中午", u"12:00", u"12:00"},
        {u"中午1點", u"13:00", u"13:00"},
        {u"中午12點", u"12:00", u"12:00"},
        {u"凌晨12點", u"00:00", u"00:00"},
        {u"早上十點", u"10:00", u"10:00"},
        {u"3點", nullptr, u"15:00"},
        {u"8點", nullptr, u"08:00"},
        {u"0點", nullptr, u"00:00"},
        {u"十二點", u"12:00", u"12:00"},
        {u"20時", u"20:00", u"20:00"},
        {u"25點", nullptr, nullptr},
        {u"24:00", nullptr, nullptr},
        {u"明天晚上七點", u"19:00", u"19:00"},
        {u"晚一點", nullptr, nullptr},
        {u"可以早一點嗎", nullptr, nullptr},
        {u"晚一點，七點可以嗎", nullptr, u"07:00"},
        {u"晚一點，晚上七點", u"19:00", u"19:00"},
        {u"早上一點", u"01:00", u"01:00"},
        {u"中午晚一點", u"12:00", u"12:00"},
        {u"好", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.message).toStdString());
        // The second argument switches lenient reading on. Both modes run on the same message, so
        // a change to one that leaks into the other shows up here.
        EXPECT_EQ(BookingFlow::parseTime(QString::fromUtf16(c.message), false), opt(c.strict));
        EXPECT_EQ(BookingFlow::parseTime(QString::fromUtf16(c.message), true), opt(c.lenient));
    }
}

TEST(BookingFlowReading, CjkNumber)
{
    // The first run of numerals counts: 三位兩位 gives 3. Tens work with or without a leading digit (十
    // is 10, 二十五 is 25), but 百 is no part of the notation, so 一百 stops after 一 and gives 1. ASCII
    // digits are not read here, which is why 12 gives nothing.
    const std::pair<const char16_t *, std::optional<int>> cases[] = {
        {u"三", 3},         {u"十二", 12}, {u"二十", 20}, {u"二十五", 25},        {u"兩", 2},
        {u"零", 0},         {u"十", 10},   {u"一十一", 11}, {u"大概三位", 3},    {u"一百", 1},
        {u"三位兩位", 3},    {u"很多人", std::nullopt},    {u"", std::nullopt}, {u"12", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(BookingFlow::cjkNumber(QString::fromUtf16(text)), expected);
    }
}

TEST(BookingFlowReading, ValidityAndCanonicalForms)
{
    // Validity is looser than the canonical form: 9:5 passes although it is stored as 09:05. The
    // hour ends at 23 and the minute at 59, and a sign is refused even where a plain number parser
    // would take it.
    const std::pair<const char16_t *, bool> times[] = {
        {u"23:59", true}, {u"24:00", false}, {u"12:", false}, {u"9:5", true},  {u"09:05", true},
        {u"9:60", false}, {u"9", false},     {u":9:5", true}, {u"a:b", false}, {u"+9:05", false},
    };
    for (const auto &[text, valid] : times) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(BookingFlow::isValidTime(QString::fromUtf16(text)), valid);
    }
    // Dates are stricter than times: month and day need two digits, so 2025-1-5 fails, and the day
    // must exist, so February 29 passes for 2024 but not for 2025.
    const std::pair<const char16_t *, bool> dates[] = {
        {u"2025-12-20", true}, {u"2025-02-29", false}, {u"2024-02-29", true},
        {u"2025-1-5", false},  {u"12/20", false},      {u"", false},
    };
    for (const auto &[text, valid] : dates) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(BookingFlow::isValidDate(QString::fromUtf16(text)), valid);
    }
    EXPECT_EQ(BookingFlow::formatTime(9, 5), QStringLiteral("09:05"));
    EXPECT_EQ(BookingFlow::formatDate(QDate(2026, 1, 5)), QStringLiteral("2026-01-05"));
    EXPECT_EQ(BookingFlow::pretty(QStringLiteral("2026-10-10")), QStringLiteral("10 月 10 日（六）"));
    EXPECT_EQ(BookingFlow::pretty(QStringLiteral("2026-01-05")), QStringLiteral("1 月 5 日（一）"));
    // Text that is no date comes back unchanged. That matters because a Date field may hold free
    // wording such as this, as the normalize cases below show.
    EXPECT_EQ(BookingFlow::pretty(QStringLiteral("下個月中")), QStringLiteral("下個月中"));
}

// Each call makes a new id, which does no harm here since normalize is judged by the kind and the
// options.
BookingField fieldOf(BookingField::Kind kind, QStringList options = {})
{
    return BookingField{QUuid::createUuid(), QStringLiteral("人數"), QStringLiteral("?"), kind, true, options};
}

TEST(BookingFlowReading, NormalizeByKind)
{
    using Kind = BookingField::Kind;
    const QStringList hair{QStringLiteral("剪髮"), QStringLiteral("染髮")};
    // Longer than the 200 characters a Text answer keeps, so Text shows the cut and LongText shows
    // that none is made.
    const QString longText = QString(250, u'字');
    // In a Number, 0 and 1000 are out of range. In 0 個大人三個小孩 the digit 0 is rejected and the
    // reader goes on to the Chinese numeral, giving 3. Phone keeps the digits and checks their
    // count, so 5 and 11 are refused. Choice accepts a position counted from 1, an option inside
    // the answer or the answer inside an option, ignoring case, and returns the option as spelled
    // in the field. A single character such as 剪 is too little, and an empty option must not
    // match, although every string contains it.
    const struct
    {
        Kind kind;
        QStringList options;
        QString answer;
        std::optional<QString> expected;
    } cases[] = {
        {Kind::Number, {}, QStringLiteral("兩位"), QStringLiteral("2")},
        {Kind::Number, {}, QStringLiteral("02 位"), QStringLiteral("2")},
        {Kind::Number, {}, QStringLiteral("0"), std::nullopt},
        {Kind::Number, {}, QStringLiteral("1000"), std::nullopt},
        {Kind::Number, {}, QStringLiteral("１２人"), QStringLiteral("12")},
        {Kind::Number, {}, QStringLiteral("很多人"), std::nullopt},
        {Kind::Number, {}, QStringLiteral("0 個大人三個小孩"), QStringLiteral("3")},
        {Kind::Phone, {}, QStringLiteral("0900-000-111"), QStringLiteral("0900000111")},
        {Kind::Phone, {}, QStringLiteral("(02) 0000-1111"), QStringLiteral("0200001111")},
        {Kind::Phone, {}, QStringLiteral("12345"), std::nullopt},
        {Kind::Phone, {}, QStringLiteral("12345678901"), std::nullopt},
        {Kind::Phone, {}, QStringLiteral("０９１２３４５６７８"), QStringLiteral("0912345678")},
        {Kind::Choice, hair, QStringLiteral("我要染髮"), QStringLiteral("染髮")},
        {Kind::Choice, hair, QStringLiteral("2"), QStringLiteral("染髮")},
        {Kind::Choice, hair, QStringLiteral("燙髮"), std::nullopt},
        {Kind::Choice, hair, QStringLiteral("剪"), std::nullopt},
        {Kind::Choice, hair, QStringLiteral("3"), std::nullopt},
        {Kind::Choice, {QStringLiteral("Cut"), QStringLiteral("Color")}, QStringLiteral("color"),
         QStringLiteral("Color")},
        {Kind::Choice, {QStringLiteral("深層護髮")}, QStringLiteral("護髮"), QStringLiteral("深層護髮")},
        {Kind::Choice, {QString(), QStringLiteral("剪髮")}, QStringLiteral("剪髮"), QStringLiteral("剪髮")},
        {Kind::Text, {}, QStringLiteral("  王小明\n"), QStringLiteral("王小明")},
        {Kind::Text, {}, longText, longText.left(200)},
        {Kind::Text, {}, QStringLiteral(" \n "), std::nullopt},
        {Kind::LongText, {}, longText, longText},
        {Kind::Date, {}, QStringLiteral("下個月中"), QStringLiteral("下個月中")},
        {Kind::Date, {}, QStringLiteral("12/20"), QStringLiteral("12/20")},
        {Kind::Date, {}, QStringLiteral("還沒決定"), QStringLiteral("還沒決定")},
        {Kind::Date, {}, QStringLiteral("很快"), std::nullopt},
        {Kind::Amount, {}, QStringLiteral("10 萬以內"), QStringLiteral("10 萬以內")},
        {Kind::Amount, {}, QStringLiteral("五萬"), QStringLiteral("五萬")},
        {Kind::Amount, {}, QStringLiteral("幾萬塊"), QStringLiteral("幾萬塊")},
        {Kind::Amount, {}, QStringLiteral("不限"), QStringLiteral("不限")},
        {Kind::Amount, {}, QStringLiteral("便宜就好"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        EXPECT_EQ(BookingFlow::normalize(c.answer, fieldOf(c.kind, c.options)), c.expected);
    }
}

} // namespace
