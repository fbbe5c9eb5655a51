#pragma once

#include "core/store/UsageMetric.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace Ostrel {

// One time bucket of a usage report.
struct UsageBucket
{
    QString key; // the hour, day or month key; also the bucket's identity
    QString label; // short, for the chart axis
    QString fullLabel; // long, for tooltips and the detail table
    QDateTime start; // the first instant of the bucket
    bool isFuture = false; // starts after the report's now
    QMap<QString, qint64> counts; // by counter kind

    const QString &id() const { return key; }
    std::optional<double> value(UsageMetric metric) const;

    friend bool operator==(const UsageBucket &, const UsageBucket &) = default;
};

} // namespace Ostrel
