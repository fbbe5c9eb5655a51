#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel {

// The state of one forwarding URL, as the forwarding settings page shows it.
struct ForwardTargetStatus
{
    QString url;     // the URL's absolute text: the key of the status table
    QString day;     // the local calendar day the two daily counters belong to
    int forwardedToday = 0;
    int failedToday = 0;
    int consecutiveFailures = 0; // failed deliveries since the last good one; a new day keeps it
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QDateTime> lastFailureAt;
    std::optional<QString> lastError; // cleared by a success
    std::optional<qint64> lastLatencyMs;

    static ForwardTargetStatus initial(QString url)
    {
        ForwardTargetStatus status;
        status.url = std::move(url);
        return status;
    }

    friend bool operator==(const ForwardTargetStatus &, const ForwardTargetStatus &) = default;
};

} // namespace Ostrel
