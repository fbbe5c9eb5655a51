#include "core/settings/MediaSettings.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject MediaSettings::toJson() const
{
    QJsonObject object{
        {QStringLiteral("storeId"), storeId},
        {QStringLiteral("quotaBytes"), quotaBytes},
        {QStringLiteral("usedBytes"), usedBytes},
        {QStringLiteral("imageCount"), imageCount},
    };
    Json::insertOptional(object, QStringLiteral("checkedAt"), checkedAt);
    return object;
}

std::optional<MediaSettings> MediaSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    MediaSettings settings;
    settings.storeId = r.string(u"storeId");
    settings.quotaBytes = r.integer64(u"quotaBytes");
    settings.usedBytes = r.integer64(u"usedBytes");
    settings.imageCount = r.integer64(u"imageCount");
    settings.checkedAt = r.optInstant(u"checkedAt");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
