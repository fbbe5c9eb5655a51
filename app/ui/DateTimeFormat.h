#pragma once

// Dates and times as the pages show them: the kit's one formatter, in the few
// shapes the views use (the abbreviated date with the shortened time; month, day
// and time; month and day; the day with its weekday). Qt has no field skeletons,
// so each shape is a pattern of the locale's language; the time of day comes from
// TimeFormat.
//
// Every word of the application is Traditional Chinese, so a date is too: the
// user's locale when it is a Chinese one, Traditional Chinese (Taiwan) otherwise
// (a desktop left at "C" would print "Dec 27, 2026 04:25:13" beside Chinese text).

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace OstrelApp::DateTimeFormat {

// The locale the pages format dates, times and numbers in.
QLocale displayLocale();

// The abbreviated date and the shortened time: "2026年12月27日 16:25".
QString dateTime(const QDateTime &instant, const QLocale &locale = displayLocale());
// The abbreviated date alone: "2026年12月27日".
QString date(const QDate &day, const QLocale &locale = displayLocale());
// The abbreviated month, the day, hours and minutes: "12月27日 16:25".
QString monthDayTime(const QDateTime &instant, const QLocale &locale = displayLocale());
// The abbreviated month and the day: "12月27日".
QString monthDay(const QDate &day, const QLocale &locale = displayLocale());
// The year and the full month name, a calendar's title: "2026年12月".
QString yearMonth(const QDate &month, const QLocale &locale = displayLocale());
// The year, the abbreviated month, the day and the abbreviated weekday:
// "2026年12月27日 週日".
QString dayWithWeekday(const QDate &day, const QLocale &locale = displayLocale());
// Hours and minutes of the instant in local time: "16:25".
QString time(const QDateTime &instant, const QLocale &locale = displayLocale());

} // namespace OstrelApp::DateTimeFormat
