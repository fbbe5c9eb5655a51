/*
 * Derives the quota figures: with limit 200 and used 250, remaining() gives 0 and ratio() 1.25.
 */
#include "core/line/LineQuota.h"

#include <algorithm>

namespace Ostrel {

std::optional<qint64> LineQuota::remaining() const
{
    if (!limit)
        return std::nullopt;
    return std::max<qint64>(0, *limit - used);
}

std::optional<double> LineQuota::ratio() const
{
    if (!limit)
        return std::nullopt;
    // Keeps zero out of the division below.
    if (*limit < 1)
        return 0.0;
    return double(used) / double(*limit);
}

} // namespace Ostrel
