#include "core/richmenu/RichMenuDesign.h"

#include "core/store/StoreJson.h"
#include "core/util/Json.h"

namespace Ostrel {

QList<RMRect> RichMenuDesign::tabBarRects() const
{
    const qsizetype n = tabs.size();
    if (n < 2)
        return {};
    const double barHeight = double(tabBarHeight(size)) / double(height(size));
    QList<RMRect> rects;
    for (qsizetype i = 0; i < n; ++i)
        rects.append({double(i) / double(n), 0.0, 1.0 / double(n), barHeight});
    return rects;
}

std::optional<RichMenuArea> RichMenuDesign::area(const QString &areaId) const
{
    for (const RichMenuTab &tab : tabs) {
        for (const RichMenuArea &candidate : tab.areas) {
            if (candidate.id == areaId)
                return candidate;
        }
    }
    return std::nullopt;
}

QJsonObject RichMenuDesign::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("size"), enumToString(size)},
        {QStringLiteral("chatBarText"), chatBarText},
        {QStringLiteral("selectedByDefault"), selectedByDefault},
        {QStringLiteral("tabs"), Json::recordArray(tabs)},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
    };
}

std::optional<RichMenuDesign> RichMenuDesign::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuDesign design;
    design.id = reader.string(u"id");
    design.name = reader.string(u"name");
    design.size = reader.enumeration<RichMenuSize>(u"size");
    design.chatBarText = reader.string(u"chatBarText");
    design.selectedByDefault = reader.boolean(u"selectedByDefault");
    design.tabs = reader.records<RichMenuTab>(u"tabs");
    design.updatedAt = StoreJson::time(reader, u"updatedAt");
    if (!reader.ok())
        return std::nullopt;
    return design;
}

} // namespace Ostrel
