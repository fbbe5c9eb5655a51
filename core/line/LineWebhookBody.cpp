#include "core/line/LineWebhookBody.h"

#include "core/util/Json.h"

namespace Ostrel {

std::optional<LineWebhookBody> LineWebhookBody::decode(const QByteArray &bytes)
{
    const auto object = Json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

QJsonObject LineWebhookBody::toJson() const
{
    QJsonObject object{{QStringLiteral("events"), Json::recordArray(events)}};
    Json::insertOptional(object, QStringLiteral("destination"), destination);
    return object;
}

std::optional<LineWebhookBody> LineWebhookBody::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineWebhookBody body;
    body.destination = r.optString(u"destination");
    body.events = r.records<LineEvent>(u"events");
    if (!r.ok())
        return std::nullopt;
    return body;
}

} // namespace Ostrel
