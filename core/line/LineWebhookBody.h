#pragma once

// The body of a webhook request: the destination account and the events of one
// delivery. Decoding is all or nothing: one bad value anywhere fails the body.

#include "core/line/LineEvent.h"

#include <QByteArray>
#include <QList>

namespace Ostrel {

struct LineWebhookBody
{
    std::optional<QString> destination{};
    QList<LineEvent> events{}; // in the order LINE sent them; may be empty

    // Decodes the raw request body (after its signature was verified).
    static std::optional<LineWebhookBody> decode(const QByteArray &bytes);

    QJsonObject toJson() const;
    static std::optional<LineWebhookBody> fromJson(const QJsonValue &value);
};

} // namespace Ostrel
