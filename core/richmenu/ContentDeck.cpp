#include "core/richmenu/ContentDeck.h"

#include "core/store/StoreJson.h"
#include "core/util/Json.h"

#include <algorithm>

namespace Ostrel {

int ContentDeck::clampedPageSize() const
{
    return std::clamp(pageSize, minPageSize, maxPageSize);
}

int ContentDeck::pageCount() const
{
    const int size = clampedPageSize();
    const int count = int(items.size());
    return std::max(1, (count + size - 1) / size);
}

QJsonObject ContentDeck::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), enumToString(kind)},
        {QStringLiteral("text"), text},
        {QStringLiteral("items"), Json::recordArray(items)},
        {QStringLiteral("pageSize"), pageSize},
        {QStringLiteral("keywords"), Json::stringArray(keywords)},
        {QStringLiteral("accentHex"), accentHex},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
    };
}

std::optional<ContentDeck> ContentDeck::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    ContentDeck deck;
    deck.id = reader.string(u"id");
    deck.name = reader.string(u"name");
    deck.kind = reader.enumeration<DeckKind>(u"kind");
    deck.text = reader.string(u"text");
    deck.items = reader.records<ContentItem>(u"items");
    deck.pageSize = reader.integer(u"pageSize");
    deck.keywords = reader.strings(u"keywords");
    deck.accentHex = reader.string(u"accentHex");
    deck.updatedAt = StoreJson::time(reader, u"updatedAt");
    if (!reader.ok())
        return std::nullopt;
    return deck;
}

} // namespace Ostrel
