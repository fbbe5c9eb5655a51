#pragma once

// Times of day in the user's locale, as the pages show them. Qt 6.4's locale
// data writes some formats with a day-period field ("B", as in zh_TW's "Bh:mm")
// that Qt cannot format and prints as the letter itself; such a field is left
// out (the hour is then the 24-hour one, which reads unambiguously).

#include <QLocale>
#include <QString>
#include <QTime>

namespace OstrelApp::DateTimeFormat {
QLocale displayLocale(); // DateTimeFormat.h
}

namespace OstrelApp::TimeFormat {

// Hours and minutes.
QString shortTime(const QTime &time, const QLocale &locale = DateTimeFormat::displayLocale());
// Hours, minutes and seconds, without a time zone.
QString standardTime(const QTime &time, const QLocale &locale = DateTimeFormat::displayLocale());

// The pattern without the day-period and time-zone fields (quoted text kept).
QString cleanPattern(const QString &pattern, bool dropZone);

} // namespace OstrelApp::TimeFormat
