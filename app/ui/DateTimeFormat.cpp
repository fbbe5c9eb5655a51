/*
 * Turns dates and instants into display text, with one pattern for Chinese locales and an
 * English-style order for the others. The day functions format the QDate as given, while those
 * taking an instant first convert it to local time and leave the clock part to TimeFormat.
 * Combined forms join both parts with a space.
 */
#include "app/ui/DateTimeFormat.h"

#include "app/ui/TimeFormat.h"

namespace OstrelApp::DateTimeFormat {

namespace {

bool isChinese(const QLocale &locale)
{
    // Compares the language alone, so each script and territory of Chinese counts.
    return locale.language() == QLocale::Chinese;
}

} // namespace

QLocale displayLocale()
{
    // A default-constructed QLocale is the application's default, which is the system's unless
    // QLocale::setDefault changed it.
    const QLocale system;
    if (isChinese(system))
        return system;
    return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
}

QString date(const QDate &day, const QLocale &locale)
{
    // 5 March 2024 becomes 2024年3月5日 here and "Mar 5, 2024" in an English locale; month names come
    // from the locale passed in.
    if (isChinese(locale))
        return locale.toString(day, QStringLiteral("yyyy年M月d日"));
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

QString monthDay(const QDate &day, const QLocale &locale)
{
    if (isChinese(locale))
        return locale.toString(day, QStringLiteral("M月d日"));
    return locale.toString(day, QStringLiteral("MMM d"));
}

QString yearMonth(const QDate &month, const QLocale &locale)
{
    if (isChinese(locale))
        return locale.toString(month, QStringLiteral("yyyy年M月"));
    return locale.toString(month, QStringLiteral("MMMM yyyy"));
}

QString dayWithWeekday(const QDate &day, const QLocale &locale)
{
    if (isChinese(locale))
        return locale.toString(day, QStringLiteral("yyyy年M月d日 ddd"));
    return locale.toString(day, QStringLiteral("ddd, MMM d, yyyy"));
}

QString time(const QDateTime &instant, const QLocale &locale)
{
    return TimeFormat::shortTime(instant.toLocalTime().time(), locale);
}

QString dateTime(const QDateTime &instant, const QLocale &locale)
{
    // Date and time must come from the same converted value: 23:30 UTC on 5 March is 07:30 on 6
    // March at UTC+8.
    const QDateTime local = instant.toLocalTime();
    return date(local.date(), locale) + u' ' + TimeFormat::shortTime(local.time(), locale);
}

QString monthDayTime(const QDateTime &instant, const QLocale &locale)
{
    const QDateTime local = instant.toLocalTime();
    return monthDay(local.date(), locale) + u' ' + TimeFormat::shortTime(local.time(), locale);
}

} // namespace OstrelApp::DateTimeFormat
