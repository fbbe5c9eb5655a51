#pragma once

// Instants are stored as seconds since 2001-01-01 00:00:00 UTC (with fraction),
// the reference date of every JSON file and of the database.

#include <QDateTime>

namespace Ostrel::Instant {

// 978307200: seconds from the Unix epoch to the 2001 reference date.
inline constexpr qint64 referenceOffsetSeconds = 978307200;

double toReferenceSeconds(const QDateTime &instant);
QDateTime fromReferenceSeconds(double seconds);

// The current instant in UTC, with millisecond precision.
QDateTime now();

} // namespace Ostrel::Instant
