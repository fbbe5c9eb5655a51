#pragma once

#include "core/util/EnumStrings.h"

#include <QList>
#include <QString>

#include <utility>

namespace Ostrel {

// What a usage chart or tile shows.
enum class UsageMetric { Received, Replied, ReplyTypes, Handoff, Push, ResponseTime };

template<>
struct EnumStrings<UsageMetric>
{
    static constexpr std::array table{
        EnumString{UsageMetric::Received, u"received"},
        EnumString{UsageMetric::Replied, u"replied"},
        EnumString{UsageMetric::ReplyTypes, u"replyTypes"},
        EnumString{UsageMetric::Handoff, u"handoff"},
        EnumString{UsageMetric::Push, u"push"},
        EnumString{UsageMetric::ResponseTime, u"responseTime"},
    };
};

QString label(UsageMetric metric);
QString unit(UsageMetric metric);
// The counter kinds the metric sums, each with its series label, in order.
QList<std::pair<QString, QString>> series(UsageMetric metric);
// More than one series.
bool isStacked(UsageMetric metric);

} // namespace Ostrel
