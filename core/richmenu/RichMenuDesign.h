#pragma once

// A rich menu as the shop designed it: its size, chat-bar text and tabs.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuSize.h"
#include "core/richmenu/RichMenuTab.h"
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
    QString id = Ids::shortId();
    QString name{};
    RichMenuSize size = RichMenuSize::Large;
    QString chatBarText = QStringLiteral("選單");
    bool selectedByDefault = true;
    QList<RichMenuTab> tabs{};
    QDateTime updatedAt = QDateTime::currentDateTimeUtc(); // the last change; set by the caller

    // The first area with this id, tabs in order and areas in order within a tab.
    std::optional<RichMenuArea> area(const QString &areaId) const;

    // The tab-bar cells: none for fewer than two tabs, otherwise equal columns
    // across the top of the image, as high as the size's tab bar.
    QList<RMRect> tabBarRects() const;

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuDesign> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuDesign &, const RichMenuDesign &) = default;
};

} // namespace Ostrel
