/*
 * Stores and reloads the record of a publishing: the LINE ids and the time, which RichMenuDesign
 * nests in its own JSON.
 */
#include "core/richmenu/RichMenuPublished.h"

#include "core/store/StoreJson.h"
#include "core/util/Json.h"

namespace Ostrel {

QJsonObject RichMenuPublished::toJson() const
{
    return {
        {QStringLiteral("richMenuIds"), Json::stringArray(richMenuIds)},
        {QStringLiteral("aliasIds"), Json::stringArray(aliasIds)},
        {QStringLiteral("publishedAt"), StoreJson::timeText(publishedAt)},
    };
}

std::optional<RichMenuPublished> RichMenuPublished::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuPublished published;
    published.richMenuIds = reader.strings(u"richMenuIds");
    published.aliasIds = reader.strings(u"aliasIds");
    published.publishedAt = StoreJson::time(reader, u"publishedAt");
    // The time is read through the same reader, so the check must follow it; a record with any bad
    // key is dropped whole.
    if (!reader.ok())
        return std::nullopt;
    return published;
}

} // namespace Ostrel
