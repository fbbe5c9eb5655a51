// The kit's date and time formatter: each shape the pages use, in a Chinese
// locale and on a desktop whose locale is not Chinese.
#include "app/ui/DateTimeFormat.h"
#include "app/ui/TimeFormat.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// Serves both as the desktop's locale in the first rows of the table and as the locale expected
// when the desktop's is not Chinese.
const QLocale taiwan(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);

// Sets the process's default locale for one case and puts it back.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Restoring in the destructor keeps the change from reaching other tests, even when an
    // assertion leaves the test early.
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale is a copy of the current default. Members are initialised
    // before the constructor's body runs, so this holds the old locale by the time setDefault
    // replaces it.
    QLocale m_previous;
};

} // namespace

TEST(DateTimeFormatTest, EveryShapeInTheLocalesTheUserMayHave)
{
    // The values bring out the details: hour 4 must have no leading zero, minute 5 must have one,
    // 16 stays on the 24-hour clock, and the seconds are dropped without rounding, so 16:05:59
    // gives 16:05.
    const QDateTime morning(QDate(2026, 12, 27), QTime(4, 25, 13), Qt::LocalTime);
    const QDateTime evening(QDate(2026, 3, 7), QTime(16, 5, 59), Qt::LocalTime);
    const struct
    {
        const char *name;
        QLocale desktop;
        // A function and not a finished text, because the formatting must happen in the loop
        // below, after the row's locale has been set.
        std::function<QString()> format;
        QString expected;
    } table[] = {
        {"date and time", taiwan, [&] { return DateTimeFormat::dateTime(morning); }, QStringLiteral("2026年12月27日 4:25")},
        {"date and time, afternoon", taiwan, [&] { return DateTimeFormat::dateTime(evening); },
         QStringLiteral("2026年3月7日 16:05")},
        {"date", taiwan, [&] { return DateTimeFormat::date(morning.date()); }, QStringLiteral("2026年12月27日")},
        {"month, day and time", taiwan, [&] { return DateTimeFormat::monthDayTime(morning); }, QStringLiteral("12月27日 4:25")},
        {"month and day", taiwan, [&] { return DateTimeFormat::monthDay(evening.date()); }, QStringLiteral("3月7日")},
        {"day with weekday", taiwan, [&] { return DateTimeFormat::dayWithWeekday(morning.date()); },
         QStringLiteral("2026年12月27日 週日")},
        {"year and month", taiwan, [&] { return DateTimeFormat::yearMonth(morning.date()); }, QStringLiteral("2026年12月")},
        {"time", taiwan, [&] { return DateTimeFormat::time(evening); }, QStringLiteral("16:05")},
        // A desktop at "C" or English: still the Chinese shapes, never "Dec 27, 2026 04:25:13".
        {"C: date and time", QLocale::c(), [&] { return DateTimeFormat::dateTime(morning); },
         QStringLiteral("2026年12月27日 4:25")},
        {"C: month, day and time", QLocale::c(), [&] { return DateTimeFormat::monthDayTime(morning); },
         QStringLiteral("12月27日 4:25")},
        {"en_US: day with weekday", QLocale(QLocale::English, QLocale::UnitedStates),
         [&] { return DateTimeFormat::dayWithWeekday(evening.date()); }, QStringLiteral("2026年3月7日 週六")},
        {"C: year and month", QLocale::c(), [&] { return DateTimeFormat::yearMonth(evening.date()); },
         QStringLiteral("2026年3月")},
        {"C: time of day", QLocale::c(), [&] { return TimeFormat::shortTime(morning.time()); }, QStringLiteral("4:25")},
        // Another Chinese locale keeps its own names.
        {"zh_CN: day with weekday", QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
         [&] { return DateTimeFormat::dayWithWeekday(morning.date()); }, QStringLiteral("2026年12月27日 周日")},
    };
    for (const auto &row : table) {
        // It needs a name: a temporary would be destroyed at the end of the statement, and the old
        // locale would be back before format() runs.
        const DefaultLocale desktop(row.desktop);
        const QString text = row.format();
        EXPECT_EQ(text, row.expected) << row.name << ": " << text.toStdString();
        // Independent of the expected text, this catches month names or AM and PM slipping in from
        // an English or "C" desktop.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << row.name;
    }
}

TEST(DateTimeFormatTest, TheDisplayLocaleIsTheUsersOnlyWhenItIsChinese)
{
    {
        // Hong Kong is Chinese too, so the user's own territory is kept and not replaced by
        // Taiwan. The block's end restores the default before the next case.
        const DefaultLocale desktop(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong));
        EXPECT_EQ(DateTimeFormat::displayLocale().territory(), QLocale::HongKong);
    }
    {
        const DefaultLocale desktop(QLocale(QLocale::German, QLocale::Germany));
        // The comparison covers the whole locale, language, script and territory, not just the
        // language.
        EXPECT_EQ(DateTimeFormat::displayLocale(), taiwan);
    }
}
