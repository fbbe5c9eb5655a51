#pragma once

// The webhook address registered at LINE for the channel, and whether the
// channel's "Use webhook" setting is on. Decoded strictly.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineWebhookEndpointInfo
{
    QString endpoint{};
    bool active = false;

    QJsonObject toJson() const;
    static std::optional<LineWebhookEndpointInfo> fromJson(const QJsonValue &value);

    friend bool operator==(const LineWebhookEndpointInfo &, const LineWebhookEndpointInfo &) = default;
};

} // namespace Ostrel
