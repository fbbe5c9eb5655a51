#pragma once

// The body of a webhook request: the destination account and the events of one
// delivery. Decoding is all or nothing: one bad value anywhere fails the body.

#include "core/line/LineEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Ostrel {

struct LineWebhookBody
{
    std::optional<QString> destination{};
    QList<LineEvent> events{}; // in the order LINE sent them; may be empty

    // Decodes the raw request body (after its signature was verified). Each
    // event keeps the text it came in (LineEvent::origin) when the body's
    // events are plain JSON (the narrow form of skim, below).
    static std::optional<LineWebhookBody> decode(const QByteArray &bytes);

    // Where the two members that decode() reads lie in a body, found without
    // parsing it: the raw values (as extents of the body) and how many bytes
    // the values of all other members take. Nothing when the body is not in a
    // narrow form of JSON that Qt's parser certainly accepts as it stands (see
    // the .cpp); such a body is left to Qt's parser whole. decode() uses it on
    // every body to find the events' own texts, and for large bodies also to
    // spare Qt's parser their other members.
    struct Parts
    {
        std::optional<QByteArrayView> destination;
        QByteArrayView events;
        qsizetype skipped = 0;
    };
    static std::optional<Parts> skim(QByteArrayView bytes);

    QJsonObject toJson() const;
    static std::optional<LineWebhookBody> fromJson(const QJsonValue &value);
};

} // namespace Ostrel
