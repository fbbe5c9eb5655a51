#include "core/broadcast/Broadcast.h"

#include "core/store/StoreJson.h"
#include "core/util/Json.h"

namespace Ostrel {

QJsonObject Broadcast::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("createdAt"), StoreJson::timeText(createdAt)},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
    };
}

std::optional<Broadcast> Broadcast::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    Broadcast broadcast;
    broadcast.id = reader.string(u"id");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    broadcast.createdAt = StoreJson::optTime(reader, u"createdAt").value_or(now);
    broadcast.updatedAt = StoreJson::optTime(reader, u"updatedAt").value_or(now);
    if (!reader.ok())
        return std::nullopt;
    return broadcast;
}

} // namespace Ostrel
