/*
 * Converts one account's image-space record to JSON and back. Both directions use the same five
 * keys, and reading gives the whole record or nothing.
 */
#include "core/settings/MediaSettings.h"

#include "core/util/Json.h"

#include <limits>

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
    // Sizes and counts as the image host reported them: never negative.
    settings.quotaBytes = r.integer64(u"quotaBytes", 0, std::numeric_limits<qint64>::max());
    // Each figure is checked by itself: `usedBytes` above `quotaBytes` is accepted, so code that
    // subtracts them must expect a negative result.
    settings.usedBytes = r.integer64(u"usedBytes", 0, std::numeric_limits<qint64>::max());
    settings.imageCount = r.integer64(u"imageCount", 0, std::numeric_limits<qint64>::max());
    settings.checkedAt = r.optInstant(u"checkedAt");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
