/*
 * Converts a profile to and from JSON under the same four keys, so what toJson() writes fromJson()
 * can read back.
 */
#include "core/line/LineProfile.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject LineProfile::toJson() const
{
    QJsonObject object{{QStringLiteral("userId"), userId}, {QStringLiteral("displayName"), displayName}};
    Json::insertOptional(object, QStringLiteral("pictureUrl"), pictureUrl);
    Json::insertOptional(object, QStringLiteral("statusMessage"), statusMessage);
    return object;
}

std::optional<LineProfile> LineProfile::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineProfile p;
    p.userId = r.string(u"userId");
    p.displayName = r.string(u"displayName");
    p.pictureUrl = r.optString(u"pictureUrl");
    p.statusMessage = r.optString(u"statusMessage");
    // Asked once after all the reads, so a partly filled profile is never returned.
    if (!r.ok())
        return std::nullopt;
    return p;
}

} // namespace Ostrel
