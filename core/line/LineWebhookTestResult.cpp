/*
 * Converts the outcome of a webhook test to and from JSON, using the same five keys in both
 * directions.
 */
#include "core/line/LineWebhookTestResult.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject LineWebhookTestResult::toJson() const
{
    QJsonObject object{{QStringLiteral("success"), success}};
    Json::insertOptional(object, QStringLiteral("timestamp"), timestamp);
    Json::insertOptional(object, QStringLiteral("statusCode"), statusCode);
    Json::insertOptional(object, QStringLiteral("reason"), reason);
    Json::insertOptional(object, QStringLiteral("detail"), detail);
    return object;
}

std::optional<LineWebhookTestResult> LineWebhookTestResult::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineWebhookTestResult result;
    result.success = r.boolean(u"success");
    result.timestamp = r.optString(u"timestamp");
    result.statusCode = r.optInteger64(u"statusCode");
    result.reason = r.optString(u"reason");
    result.detail = r.optString(u"detail");
    // One check after the last read decides for all five members, so a new member has to be read
    // above this line.
    if (!r.ok())
        return std::nullopt;
    return result;
}

} // namespace Ostrel
