// Decodes arbitrary bytes as a webhook body. A body that decodes must encode
// and decode again to the same JSON, and every derived value of its events must
// be computable; the text an event keeps from the body must be one of the
// body's objects and decode alone to that very event; the same bytes behind a member large enough for the skim of
// large bodies must decode exactly as Qt's parser reads the whole document;
// anything else, or a sanitizer report, ends the run.

#include "core/line/LineWebhookBody.h"
#include "core/util/Json.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using Ostrel::LineEvent;
using Ostrel::LineWebhookBody;

namespace {

std::optional<QJsonObject> encoded(const std::optional<LineWebhookBody> &body)
{
    return body ? std::optional<QJsonObject>(body->toJson()) : std::nullopt;
}

// Each event's kept text lies in the body and reads alone as the event itself.
void checkKeptTexts(const QByteArray &bytes, const LineWebhookBody &body)
{
    for (const LineEvent &event : body.events) {
        if (!event.origin)
            continue;
        if (!event.origin->event.sameFields(event) || !bytes.contains(event.origin->json))
            std::abort();
        const auto object = Ostrel::Json::parseObject(event.origin->json);
        const auto alone = object ? LineEvent::fromJson(*object) : std::nullopt;
        if (!alone || !alone->sameFields(event))
            std::abort();
    }
}

// Bytes that start an object get a large member in front, so decode() skims them.
void checkSkimmed(const QByteArray &bytes)
{
    if (!bytes.startsWith('{'))
        return;
    const QByteArray padded = "{\"padding\":\"" + QByteArray(80 * 1024, 'x') + "\"," + bytes.mid(1);
    const auto whole = Ostrel::Json::parseObject(padded);
    const auto expected = whole ? encoded(LineWebhookBody::fromJson(*whole)) : std::nullopt;
    const auto skimmed = LineWebhookBody::decode(padded);
    if (encoded(skimmed) != expected)
        std::abort();
    if (skimmed)
        checkKeptTexts(padded, *skimmed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkSkimmed(bytes);
    const auto body = LineWebhookBody::decode(bytes);
    if (!body)
        return 0;
    checkKeptTexts(bytes, *body);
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
