#include "core/broadcast/QuotaBudget.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

QuotaBudget QuotaBudget::from(const LineQuota &quota, int reservePercent, int reserveMinimum)
{
    QuotaBudget budget;
    budget.limit = quota.limit;
    budget.used = quota.used;
    budget.reserve = quota.limit ? reserveFor(*quota.limit, reservePercent, reserveMinimum) : 0;
    return budget;
}

qint64 QuotaBudget::reserveFor(qint64 limit, qint64 percent, qint64 minimum)
{
    const double p = double(std::max<qint64>(0, percent));
    qint64 r = qint64(std::ceil(double(limit) * p / 100.0));
    r = std::max(minimum, r);
    r = std::max<qint64>(0, r);
    return std::min(r, limit);
}

std::optional<qint64> QuotaBudget::remaining() const
{
    if (!limit)
        return std::nullopt;
    return std::max<qint64>(0, *limit - used);
}

std::optional<qint64> QuotaBudget::available() const
{
    if (!limit)
        return std::nullopt;
    return std::max<qint64>(0, *remaining() - reserve - committed);
}

bool QuotaBudget::isEnough(qint64 messages) const
{
    return !limit || *available() >= messages;
}

std::optional<QString> QuotaBudget::planName() const
{
    if (!limit)
        return std::nullopt;
    switch (*limit) {
    case 200:
        return QStringLiteral("輕用量");
    case 3000:
        return QStringLiteral("中用量");
    case 6000:
        return QStringLiteral("高用量");
    default:
        return std::nullopt;
    }
}

std::optional<qint64> QuotaBudget::capacity(const std::optional<QuotaBudget> &budget, bool allowOverage)
{
    if (!budget || !budget->limit || overageApplies(budget, allowOverage))
        return std::nullopt;
    return budget->available();
}

} // namespace Ostrel
