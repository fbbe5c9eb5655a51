#pragma once

#include "core/richmenu/RichMenuArea.h"
#include "core/util/Ids.h"

#include <QList>
#include <QString>

namespace Ostrel {

// One tab of a rich-menu design; each becomes one rich menu at LINE.
struct RichMenuTab
{
    QString id = Ids::uuidText();
    QString name{}; // the tab's label in the tab bar
    QList<RichMenuArea> areas{};
    QString customImage{}; // empty when the tab has no picture of its own

    friend bool operator==(const RichMenuTab &, const RichMenuTab &) = default;
};

} // namespace Ostrel
