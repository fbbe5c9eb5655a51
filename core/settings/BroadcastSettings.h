#pragma once

// The part of the month's message quota that broadcasts keep in reserve. The
// broadcast engine computes the reserve from both figures; nothing is clamped here.

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace Ostrel {

struct BroadcastSettings
{
    int reservePercent = 10;
    int reserveMinimum = 20; // messages

    QJsonObject toJson() const;
    static std::optional<BroadcastSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const BroadcastSettings &, const BroadcastSettings &) = default;
};

} // namespace Ostrel
