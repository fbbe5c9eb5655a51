#pragma once

// The month's LINE message quota as the broadcast engine sees it: the limit, what
// is used, and a reserve that broadcasts leave for replies and pushes. Computed
// afresh from the latest quota reading whenever it is needed.

#include "core/line/LineQuota.h"
#include "core/settings/BroadcastSettings.h"

#include <QString>

#include <optional>

namespace Ostrel {

struct QuotaBudget
{
    std::optional<qint64> limit{}; // absent: the plan has no monthly limit
    qint64 used = 0;
    qint64 reserve = 0; // 0 without a limit
    // Messages that sends of the account under way will still take and LINE has
    // not counted yet: two sends must not both plan on the same free messages.
    qint64 committed = 0;

    // From a quota reading and the broadcast settings' reserve.
    static QuotaBudget from(const LineQuota &quota, int reservePercent, int reserveMinimum);
    static QuotaBudget from(const LineQuota &quota, const BroadcastSettings &settings)
    {
        return from(quota, settings.reservePercent, settings.reserveMinimum);
    }

    // limit × percent ÷ 100 rounded up (a negative percent counts as 0), at least
    // `minimum`, never below 0 nor above the limit.
    static qint64 reserveFor(qint64 limit, qint64 percent, qint64 minimum);

    // limit − used, not below 0; absent without a limit.
    std::optional<qint64> remaining() const;
    // remaining − reserve − committed, not below 0; absent without a limit.
    std::optional<qint64> available() const;
    bool isEnough(qint64 messages) const;
    // "輕用量", "中用量", "高用量" for the plans' exact limits.
    std::optional<QString> planName() const;
    // Whether the plan lets the account send beyond its limit at extra cost.
    bool canOverage() const { return limit && *limit >= 6000; }

    // How many messages a send may take now, or absent for no limit: the
    // available count, unless the quota is unknown, the plan has no limit, or the
    // broadcast accepts overage on a plan that allows it. A plan that does not
    // allow overage limits the send whatever the broadcast asked for. The check,
    // the planner's split and the start all take their capacity from here.
    static std::optional<qint64> capacity(const std::optional<QuotaBudget> &budget, bool allowOverage);
    // Whether a broadcast's overage counts under this budget.
    static bool overageApplies(const std::optional<QuotaBudget> &budget, bool allowOverage)
    {
        return allowOverage && budget && budget->canOverage();
    }

    friend bool operator==(const QuotaBudget &, const QuotaBudget &) = default;
};

} // namespace Ostrel
