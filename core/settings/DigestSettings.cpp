/*
 * Converts the digest schedule to JSON and back, giving no record at all when one field fails.
 */
#include "core/settings/DigestSettings.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject DigestSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("hour"), hour},
        {QStringLiteral("minute"), minute},
        {QStringLiteral("lastSentDay"), lastSentDay},
    };
}

std::optional<DigestSettings> DigestSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    DigestSettings settings;
    settings.enabled = r.boolean(u"enabled");
    settings.hour = r.integer(u"hour", 0, 23);
    settings.minute = r.integer(u"minute", 0, 59);
    // Any string passes, since the day is empty until a first digest; its date format is not
    // checked here.
    settings.lastSentDay = r.string(u"lastSentDay");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
