#pragma once

// Which owner alerts an account sends, and how often. An alert of a kind goes out
// only when both `enabled` and the kind's own switch are on.

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace Ostrel {

struct AlertSettings
{
    bool enabled = true;
    bool tunnelDown = true;
    bool modelUnavailable = true;
    bool webhookFailed = true;
    bool quota = true;
    // The warning level, in percent of the month's message quota.
    int quotaWarnPercent = 80;
    // The least time between two alerts of one kind.
    int cooldownMinutes = 60;

    QJsonObject toJson() const;
    static std::optional<AlertSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const AlertSettings &, const AlertSettings &) = default;
};

} // namespace Ostrel
