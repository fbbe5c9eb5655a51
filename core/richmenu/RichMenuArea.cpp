#include "core/richmenu/RichMenuArea.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject RichMenuArea::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("rect"), rect.toJson()},
        {QStringLiteral("title"), title},
        {QStringLiteral("action"), action.toJson()},
    };
}

std::optional<RichMenuArea> RichMenuArea::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuArea area;
    area.id = reader.string(u"id");
    area.rect = reader.record<RMRect>(u"rect");
    area.title = reader.string(u"title");
    area.action = reader.record<RichMenuAction>(u"action");
    if (!reader.ok())
        return std::nullopt;
    return area;
}

} // namespace Ostrel
