#pragma once

// An account's counters over one period that contains the present (today, this
// week, this month, this year), cut into buckets, with the period's totals and
// those of the same stretch of the previous period.

#include "core/store/UsageBucket.h"
#include "core/store/UsageMetric.h"
#include "core/store/UsagePeriod.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace Ostrel {

struct UsageReport
{
    UsagePeriod period = UsagePeriod::Today;
    QList<UsageBucket> buckets; // in time order
    QMap<QString, qint64> totals; // the sum of the buckets' counts
    QMap<QString, qint64> previousTotals; // the comparison stretch of the previous period

    // The reports of several accounts for one period added up bucket by bucket
    // (by position) and kind by kind; the first report's keys and labels. Absent
    // for an empty list.
    static std::optional<UsageReport> merged(const QList<UsageReport> &reports);
    // The metric over a map of counts: the sum of its series, or for the response
    // time the average in seconds (absent without any answer).
    static std::optional<double> value(UsageMetric metric, const QMap<QString, qint64> &counts);

    std::optional<double> total(UsageMetric metric) const { return value(metric, totals); }
    std::optional<double> previousTotal(UsageMetric metric) const { return value(metric, previousTotals); }
    // (current − previous) ÷ previous; absent without a positive previous total.
    std::optional<double> change(UsageMetric metric) const;
    // The share of received messages answered automatically, at most 1.
    std::optional<double> automationRate() const;

    friend bool operator==(const UsageReport &, const UsageReport &) = default;
};

} // namespace Ostrel
