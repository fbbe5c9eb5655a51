#include "core/util/Instant.h"

#include <cmath>

namespace Ostrel::Instant {

double toReferenceSeconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch() - referenceOffsetSeconds * 1000) / 1000.0;
}

bool isReadable(double seconds)
{
    // NaN fails both comparisons.
    return seconds >= earliestReferenceSeconds && seconds < endReferenceSeconds;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Checked before the conversion: a double outside the range of qint64
    // milliseconds has no defined conversion at all.
    if (!isReadable(seconds))
        return {};
    const auto msecs = qint64(std::llround(seconds * 1000.0)) + referenceOffsetSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace Ostrel::Instant
