/*
 * Writes the alert settings as a JSON object and reads them back. Both directions spell out the
 * same keys, so a key changed in one must change in the other. Reading gives a whole record or
 * nothing, never a mix of stored values and defaults.
 */
#include "core/settings/AlertSettings.h"

#include "core/util/Json.h"

#include <limits>

namespace Ostrel {

QJsonObject AlertSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("tunnelDown"), tunnelDown},
        {QStringLiteral("modelUnavailable"), modelUnavailable},
        {QStringLiteral("webhookFailed"), webhookFailed},
        {QStringLiteral("quota"), quota},
        {QStringLiteral("quotaWarnPercent"), quotaWarnPercent},
        {QStringLiteral("cooldownMinutes"), cooldownMinutes},
    };
}

std::optional<AlertSettings> AlertSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    AlertSettings settings;
    settings.enabled = r.boolean(u"enabled");
    settings.tunnelDown = r.boolean(u"tunnelDown");
    settings.modelUnavailable = r.boolean(u"modelUnavailable");
    settings.webhookFailed = r.boolean(u"webhookFailed");
    settings.quota = r.boolean(u"quota");
    settings.quotaWarnPercent = r.integer(u"quotaWarnPercent", 0, 100);
    // Zero minutes is accepted; the only upper bound is what an int holds.
    settings.cooldownMinutes = r.integer(u"cooldownMinutes", 0, std::numeric_limits<int>::max());
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
