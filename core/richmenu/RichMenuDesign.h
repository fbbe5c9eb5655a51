#pragma once

// A rich menu as the shop designs it: its size, theme, chat-bar text and one to
// five tabs. A plain value: copying copies everything, equality compares every
// stored field. The model enforces no rule; the validator reports what is wrong.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuPublished.h"
#include "core/richmenu/RichMenuSize.h"
#include "core/richmenu/RichMenuStatus.h"
#include "core/richmenu/RichMenuTab.h"
#include "core/richmenu/TabBarStyle.h"
#include "core/util/Ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

struct RichMenuDesign
{
    QString id = Ids::shortId(); // part of the LINE alias ids, menu names and change-detection key
    QString name{};              // seen only by the shop
    RichMenuSize size = RichMenuSize::Large;
    QString themeId = QStringLiteral("forest");
    QString chatBarText = QStringLiteral("選單");
    bool selectedByDefault = true; // the menu is open when the customer opens the chat
    QList<RichMenuTab> tabs{};
    // The tab customers see first, as stored: it may name no tab. Whatever uses it
    // as an index goes through clampedDefaultTab(); the validator refuses a design
    // whose default tab does not exist.
    int defaultTab = 0;
    TabBarStyle tabBarStyle = TabBarStyle::Pill;
    RichMenuStatus status = RichMenuStatus::Draft;
    std::optional<RichMenuPublished> published{}; // absent for a draft and after unpublishing
    QDateTime updatedAt = QDateTime::currentDateTimeUtc(); // set by whoever saves a change

    // More than one tab: every tab without a custom image shows the tab bar.
    bool hasTabs() const { return tabs.size() > 1; }
    bool showsTabBar(const RichMenuTab &tab) const { return hasTabs() && tab.customImage.isEmpty(); }

    // The tab-bar cells, one per tab in tab order: equal columns across the top of
    // the image, as high as the size's tab bar; empty without tabs.
    QList<RMRect> tabBarRects() const;
    // The part of the tab's image left for its areas: below the tab bar when the
    // tab shows it, the whole image otherwise.
    RMRect contentRegion(const RichMenuTab &tab) const;
    // How many tappable areas LINE receives for the tab: its active areas, plus one
    // switch area per tab when it shows the tab bar.
    int lineAreaCount(const RichMenuTab &tab) const;
    // The share of the active areas of all tabs whose action needs the running
    // program; 0 without active areas. Tab-bar switches are not counted.
    double macDependentRatio() const;
    // The first area with this id, tabs in order and areas in order within a tab.
    std::optional<RichMenuArea> area(const QString &areaId) const;
    // defaultTab held to an existing tab (0 for a design without tabs).
    int clampedDefaultTab() const;

    // The database's JSON form: the field names as keys; "published" is left out
    // when absent, every other key always written. Reading is strict: every key but
    // "published" must be present with its type, in the design and in every tab,
    // area, rectangle and action; unknown keys are ignored.
    QJsonObject toJson() const;
    static std::optional<RichMenuDesign> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuDesign &, const RichMenuDesign &) = default;
};

} // namespace Ostrel
