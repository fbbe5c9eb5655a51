/*
 * Converts the broadcast reserve to JSON and back; one value the reader refuses makes the whole
 * read come back empty.
 */
#include "core/settings/BroadcastSettings.h"

#include "core/util/Json.h"

#include <limits>

namespace Ostrel {

QJsonObject BroadcastSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("reservePercent"), reservePercent},
        {QStringLiteral("reserveMinimum"), reserveMinimum},
    };
}

std::optional<BroadcastSettings> BroadcastSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    BroadcastSettings settings;
    settings.reservePercent = r.integer(u"reservePercent", 0, 100);
    // A count of messages, so unlike the percentage it has no ceiling below an int's.
    settings.reserveMinimum = r.integer(u"reserveMinimum", 0, std::numeric_limits<int>::max());
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
