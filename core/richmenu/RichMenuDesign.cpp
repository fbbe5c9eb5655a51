/*
 * Answers geometry and counting questions about a whole menu design and converts it to and from
 * JSON. Whether a tab shows the tab bar drives both the region left for its areas and the number
 * of areas LINE receives, so these two must keep using the same test. Nothing is cached: each
 * answer is computed from the current tabs and size.
 */
#include "core/richmenu/RichMenuDesign.h"

#include "core/store/StoreJson.h"
#include "core/util/Json.h"

#include <algorithm>

namespace Ostrel {

QList<RMRect> RichMenuDesign::tabBarRects() const
{
    const qsizetype n = tabs.size();
    if (n < 2)
        return {};
    // For a large design with three tabs the bar takes 190/1686, about 0.113 of the height, and
    // the cells start at 0, 1/3 and 2/3.
    const double barHeight = tabBarShare(size);
    QList<RMRect> rects;
    rects.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        rects.append({(1.0 / double(n)) * double(i), 0.0, 1.0 / double(n), barHeight});
    return rects;
}

RMRect RichMenuDesign::contentRegion(const RichMenuTab &tab) const
{
    if (!showsTabBar(tab))
        return {0, 0, 1, 1};
    // On a compact design the bar takes 150/843, about 0.178, which leaves about 0.822 for the
    // areas.
    const double bar = tabBarShare(size);
    return {0, bar, 1, 1 - bar};
}

int RichMenuDesign::lineAreaCount(const RichMenuTab &tab) const
{
    const auto active = std::count_if(tab.areas.begin(), tab.areas.end(), [](const RichMenuArea &a) { return a.isActive(); });
    // Six active areas in a design of three tabs make nine; with a custom image the same tab
    // counts only its six.
    return int(active) + (showsTabBar(tab) ? int(tabs.size()) : 0);
}

double RichMenuDesign::macDependentRatio() const
{
    int active = 0;
    int needingMac = 0;
    for (const RichMenuTab &tab : tabs) {
        for (const RichMenuArea &candidate : tab.areas) {
            // Areas without an action leave before either count, so plain pictures do not dilute
            // the ratio: reply, uri, booking and none give 2 of 3, not 2 of 4.
            if (!candidate.isActive())
                continue;
            ++active;
            if (!worksWhenMacOff(candidate.action.kind))
                ++needingMac;
        }
    }
    return active == 0 ? 0.0 : double(needingMac) / double(active);
}

std::optional<RichMenuArea> RichMenuDesign::area(const QString &areaId) const
{
    for (const RichMenuTab &tab : tabs) {
        for (const RichMenuArea &candidate : tab.areas) {
            // Hands out a copy, so changing the result does not change the design.
            if (candidate.id == areaId)
                return candidate;
        }
    }
    return std::nullopt;
}

int RichMenuDesign::clampedDefaultTab() const
{
    // Needed before the clamp: without tabs the upper bound would be -1, below the lower one,
    // which std::clamp does not allow. With three tabs, 7 becomes 2 and -1 becomes 0.
    if (tabs.isEmpty())
        return 0;
    return std::clamp(defaultTab, 0, int(tabs.size()) - 1);
}

QJsonObject RichMenuDesign::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("size"), enumToString(size)},
        {QStringLiteral("themeId"), themeId},
        {QStringLiteral("chatBarText"), chatBarText},
        {QStringLiteral("selectedByDefault"), selectedByDefault},
        {QStringLiteral("tabs"), Json::recordArray(tabs)},
        {QStringLiteral("defaultTab"), defaultTab},
        {QStringLiteral("tabBarStyle"), enumToString(tabBarStyle)},
        {QStringLiteral("status"), enumToString(status)},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
    };
    if (published)
        object.insert(QStringLiteral("published"), published->toJson());
    return object;
}

std::optional<RichMenuDesign> RichMenuDesign::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuDesign design;
    design.id = reader.string(u"id");
    design.name = reader.string(u"name");
    design.size = reader.enumeration<RichMenuSize>(u"size");
    design.themeId = reader.string(u"themeId");
    design.chatBarText = reader.string(u"chatBarText");
    design.selectedByDefault = reader.boolean(u"selectedByDefault");
    design.tabs = reader.records<RichMenuTab>(u"tabs");
    design.defaultTab = reader.integer(u"defaultTab");
    design.tabBarStyle = reader.enumeration<TabBarStyle>(u"tabBarStyle");
    design.status = reader.enumeration<RichMenuStatus>(u"status");
    // The one optional key, matching toJson, which writes it only for a design that has been
    // published.
    design.published = reader.optRecord<RichMenuPublished>(u"published");
    design.updatedAt = StoreJson::time(reader, u"updatedAt");
    if (!reader.ok())
        return std::nullopt;
    return design;
}

} // namespace Ostrel
