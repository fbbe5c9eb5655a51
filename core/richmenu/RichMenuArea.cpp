/*
 * Converts one menu area to JSON and back, delegating the rectangle and the action to their own
 * converters, so that a bad nested record rejects the area as well.
 */
#include "core/richmenu/RichMenuArea.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject RichMenuArea::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("rect"), rect.toJson()},
        {QStringLiteral("title"), title},
        {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("fill"), enumToString(fill)},
        {QStringLiteral("colorHex"), colorHex},
        {QStringLiteral("photo"), photo},
        {QStringLiteral("circle"), circle},
        {QStringLiteral("action"), action.toJson()},
    };
}

std::optional<RichMenuArea> RichMenuArea::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    // Starts with a freshly generated id, which the stored one must replace: taps on an already
    // published menu are matched by that id.
    RichMenuArea area;
    area.id = reader.string(u"id");
    area.rect = reader.record<RMRect>(u"rect");
    area.title = reader.string(u"title");
    area.subtitle = reader.string(u"subtitle");
    area.icon = reader.string(u"icon");
    area.fill = reader.enumeration<CellFill>(u"fill");
    area.colorHex = reader.string(u"colorHex");
    area.photo = reader.string(u"photo");
    area.circle = reader.boolean(u"circle");
    area.action = reader.record<RichMenuAction>(u"action");
    // Fields filled before a failure are thrown away with the rest.
    if (!reader.ok())
        return std::nullopt;
    return area;
}

} // namespace Ostrel
