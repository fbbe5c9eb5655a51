// Decodes arbitrary bytes as a webhook body. A body that decodes must encode
// and decode again to the same JSON, and every derived value of its events must
// be computable; anything else, or a sanitizer report, ends the run.

#include "core/line/LineWebhookBody.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using Ostrel::LineEvent;
using Ostrel::LineWebhookBody;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto body = LineWebhookBody::decode(bytes);
    if (!body)
        return 0;
    const QJsonObject encoded = body->toJson();
    const auto again = LineWebhookBody::decode(QJsonDocument(encoded).toJson(QJsonDocument::Compact));
    if (!again || again->toJson() != encoded)
        std::abort();
    for (const LineEvent &event : body->events) {
        (void)event.id();
        (void)event.isOneOnOneText();
        (void)event.userId();
        (void)event.text();
        if (event.timestamp)
            (void)event.eventDate();
    }
    return 0;
}
