/*
 * Converts a tab to and from JSON under the same five keys, so a key renamed on one side must be
 * renamed on the other.
 */
#include "core/richmenu/RichMenuTab.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject RichMenuTab::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("layoutId"), layoutId},
        {QStringLiteral("areas"), Json::recordArray(areas)},
        {QStringLiteral("customImage"), customImage},
    };
}

std::optional<RichMenuTab> RichMenuTab::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuTab tab;
    tab.id = reader.string(u"id");
    tab.name = reader.string(u"name");
    tab.layoutId = reader.string(u"layoutId");
    tab.areas = reader.records<RichMenuArea>(u"areas");
    tab.customImage = reader.string(u"customImage");
    // The reader is asked once, after all five fields, so one failed read rejects the whole tab
    // instead of returning it half filled.
    if (!reader.ok())
        return std::nullopt;
    return tab;
}

} // namespace Ostrel
