#pragma once

// How the booking dialogue reads what customers write: dates such as 「明天」,
// 「下週三」 or 「12/20」, times such as 「晚上七點半」 or 「14:30」, Chinese numerals,
// and each answer by the kind of the question. The dialogue trusts these rule-based
// readings over the language model's.
//
// Dates travel as "yyyy-MM-dd" and times as "HH:mm". Days are counted in the
// Gregorian calendar of the given time zone (the system's by default), so the
// parser, the canonical form and the display form always agree on what "today" is.
// Every function is pure and may run on any thread; text that cannot be read gives
// no result.

#include "core/booking/BookingField.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace Ostrel::BookingFlow {

// ---- canonical forms ----------------------------------------------------

// "yyyy-MM-dd".
QString formatDate(QDate date);
// The day of a canonical date text; absent for anything else ("2026-2-30",
// "2026-1-5" and "10/12" included).
std::optional<QDate> readDate(const QString &text);
// "HH:mm" with two digits each.
QString formatTime(int hour, int minute);
// The clock time of a valid time text (see isValidTime).
std::optional<QTime> readTime(const QString &text);

bool isValidDate(const QString &text);
// Two pieces around ":" (empty pieces dropped), whole decimal numbers, hour 0–23
// and minute 0–59: 「9:5」 and 「09:05」 pass, 「24:00」, 「9:60」 and 「9」 do not.
bool isValidTime(const QString &text);

// The one-character weekday of the day in Traditional Chinese (一 … 日).
QString narrowWeekday(QDate date);
// 「10 月 12 日（六）」 for a canonical date; any other text unchanged.
QString pretty(const QString &date);

// ---- readers ------------------------------------------------------------

// The first Chinese numeral of the text (「二十五」 25, 「兩」 2, 「大概三位」 3,
// 「一百」 1: hundreds are not read).
std::optional<int> cjkNumber(const QString &text);

// The date the message names, relative to `now` in `zone`.
std::optional<QString> parseDate(const QString &message, const QDateTime &now,
                                 const QTimeZone &zone = QTimeZone::systemTimeZone());

// The time the message names. A bare hour below 12 (「3點」) is read only when
// `lenient`, as the afternoon for 1 to 6 and as it stands otherwise.
std::optional<QString> parseTime(const QString &message, bool lenient);

// The answer cleaned for the question's kind, or absent when it is no usable
// answer for it.
std::optional<QString> normalize(const QString &answer, const BookingField &field);

} // namespace Ostrel::BookingFlow
