#pragma once

// Instants are stored as seconds since 2001-01-01 00:00:00 UTC (with fraction),
// the reference date of every JSON file and of the database.

#include <QDateTime>

namespace Ostrel::Instant {

// 978307200: seconds from the Unix epoch to the 2001 reference date.
inline constexpr qint64 referenceOffsetSeconds = 978307200;

// The instants the files may hold: from 0001-01-01 00:00 UTC up to, not
// including, 10000-01-01 00:00 UTC. Every instant in this span has four-digit
// years and its milliseconds, and their differences, fit a qint64 many times
// over; nothing the shop keeps lies outside it.
inline constexpr double earliestReferenceSeconds = -62135596800.0 - double(referenceOffsetSeconds);
inline constexpr double endReferenceSeconds = 253402300800.0 - double(referenceOffsetSeconds);

double toReferenceSeconds(const QDateTime &instant);
// True when `seconds` is a finite number of reference seconds within that span.
bool isReadable(double seconds);
// An invalid QDateTime for seconds that are not readable.
QDateTime fromReferenceSeconds(double seconds);

// The current instant in UTC, with millisecond precision.
QDateTime now();

} // namespace Ostrel::Instant
