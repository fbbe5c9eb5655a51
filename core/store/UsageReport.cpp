#include "core/store/UsageReport.h"

#include <algorithm>

namespace Ostrel {

namespace {

void addCounts(QMap<QString, qint64> &into, const QMap<QString, qint64> &counts)
{
    for (auto it = counts.begin(); it != counts.end(); ++it)
        into[it.key()] += it.value();
}

} // namespace

std::optional<double> UsageBucket::value(UsageMetric metric) const
{
    return UsageReport::value(metric, counts);
}

std::optional<UsageReport> UsageReport::merged(const QList<UsageReport> &reports)
{
    if (reports.isEmpty())
        return std::nullopt;
    UsageReport result = reports.first();
    for (qsizetype r = 1; r < reports.size(); ++r) {
        const UsageReport &other = reports.at(r);
        // Matched by position: the reports were built for the same period at
        // nearly the same moment.
        const qsizetype shared = std::min(result.buckets.size(), other.buckets.size());
        for (qsizetype i = 0; i < shared; ++i)
            addCounts(result.buckets[i].counts, other.buckets.at(i).counts);
        addCounts(result.totals, other.totals);
        addCounts(result.previousTotals, other.previousTotals);
    }
    return result;
}

std::optional<double> UsageReport::value(UsageMetric metric, const QMap<QString, qint64> &counts)
{
    if (metric == UsageMetric::ResponseTime) {
        const qint64 answers = counts.value(QStringLiteral("elapsedCount"), 0);
        if (answers < 1)
            return std::nullopt;
        return double(counts.value(QStringLiteral("elapsedMs"), 0)) / double(answers) / 1000.0;
    }
    qint64 sum = 0;
    for (const auto &[kind, name] : series(metric))
        sum += counts.value(kind, 0);
    return double(sum);
}

std::optional<double> UsageReport::change(UsageMetric metric) const
{
    const auto current = total(metric);
    const auto previous = previousTotal(metric);
    if (!current || !previous || *previous <= 0)
        return std::nullopt;
    return (*current - *previous) / *previous;
}

std::optional<double> UsageReport::automationRate() const
{
    const qint64 received = totals.value(QStringLiteral("received"), 0);
    if (received < 1)
        return std::nullopt;
    const qint64 automatic = totals.value(QStringLiteral("faq"), 0) + totals.value(QStringLiteral("generated"), 0)
        + totals.value(QStringLiteral("greeting"), 0);
    return std::min(1.0, double(automatic) / double(received));
}

} // namespace Ostrel
