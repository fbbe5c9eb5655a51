#pragma once

#include "core/store/UsageGranularity.h"
#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

// The period of a usage report, which contains the present moment.
enum class UsagePeriod { Today, Week, Month, Year };

template<>
struct EnumStrings<UsagePeriod>
{
    static constexpr std::array table{
        EnumString{UsagePeriod::Today, u"today"},
        EnumString{UsagePeriod::Week, u"week"},
        EnumString{UsagePeriod::Month, u"month"},
        EnumString{UsagePeriod::Year, u"year"},
    };
};

QString label(UsagePeriod period);
// The name of the comparison stretch ("昨日同時段", …).
QString previousLabel(UsagePeriod period);
// hour for today, day for the week and the month, month for the year.
UsageGranularity bucketGranularity(UsagePeriod period);

} // namespace Ostrel
