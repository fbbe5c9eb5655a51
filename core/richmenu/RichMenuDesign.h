#pragma once

// A rich menu as the shop designed it: its size, chat-bar text and tabs.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuSize.h"
#include "core/richmenu/RichMenuTab.h"
#include "core/util/Ids.h"

#include <QList>
#include <QString>

namespace Ostrel {

struct RichMenuDesign
{
    QString id = Ids::shortId();
    QString name{};
    RichMenuSize size = RichMenuSize::Large;
    QString chatBarText = QStringLiteral("選單");
    bool selectedByDefault = true;
    QList<RichMenuTab> tabs{};

    // The tab-bar cells: none for fewer than two tabs, otherwise equal columns
    // across the top of the image, as high as the size's tab bar.
    QList<RMRect> tabBarRects() const;

    friend bool operator==(const RichMenuDesign &, const RichMenuDesign &) = default;
};

} // namespace Ostrel
