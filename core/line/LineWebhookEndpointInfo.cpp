/*
 * Maps the registered webhook address and its on/off flag to and from a JSON object; reading takes
 * both members before one check decides between a value and nothing.
 */
#include "core/line/LineWebhookEndpointInfo.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject LineWebhookEndpointInfo::toJson() const
{
    return {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("active"), active}};
}

std::optional<LineWebhookEndpointInfo> LineWebhookEndpointInfo::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineWebhookEndpointInfo info;
    info.endpoint = r.string(u"endpoint");
    info.active = r.boolean(u"active");
    if (!r.ok())
        return std::nullopt;
    return info;
}

} // namespace Ostrel
