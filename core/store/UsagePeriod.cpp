#include "core/store/UsagePeriod.h"

namespace Ostrel {

QString label(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::Today:
        return QStringLiteral("本日");
    case UsagePeriod::Week:
        return QStringLiteral("本週");
    case UsagePeriod::Month:
        return QStringLiteral("本月");
    case UsagePeriod::Year:
        return QStringLiteral("今年");
    }
    return {};
}

QString previousLabel(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::Today:
        return QStringLiteral("昨日同時段");
    case UsagePeriod::Week:
        return QStringLiteral("上週同期");
    case UsagePeriod::Month:
        return QStringLiteral("上月同期");
    case UsagePeriod::Year:
        return QStringLiteral("去年同期");
    }
    return {};
}

UsageGranularity bucketGranularity(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::Today:
        return UsageGranularity::Hour;
    case UsagePeriod::Week:
    case UsagePeriod::Month:
        return UsageGranularity::Day;
    case UsagePeriod::Year:
        return UsageGranularity::Month;
    }
    return UsageGranularity::Day;
}

} // namespace Ostrel
