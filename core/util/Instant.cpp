#include "core/util/Instant.h"



#include <cmath>

namespace Ostrel::Instant {

double toReferenceSeconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch() - referenceOffsetSeconds * 1000) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    const auto msecs = qint64(std::llround(seconds * 1000.0)) + referenceOffsetSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace Ostrel::Instant
