/*
 * Converts a card or entry to and from its JSON object. Its buttons are handed to the array
 * helpers, which pair with the button's own conversion, so a new field needs a line in both
 * methods here.
 */
#include "core/richmenu/ContentItem.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject ContentItem::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("tag"), tag},
        {QStringLiteral("imageURL"), imageURL},
        {QStringLiteral("buttons"), Json::recordArray(buttons)},
    };
}

std::optional<ContentItem> ContentItem::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    ContentItem item;
    item.id = reader.string(u"id");
    item.title = reader.string(u"title");
    item.body = reader.string(u"body");
    item.tag = reader.string(u"tag");
    item.imageURL = reader.string(u"imageURL");
    item.buttons = reader.records<ContentButton>(u"buttons");
    // Nothing partly filled is returned: a failed read gives no item at all.
    if (!reader.ok())
        return std::nullopt;
    return item;
}

} // namespace Ostrel
