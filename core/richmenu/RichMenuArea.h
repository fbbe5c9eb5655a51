#pragma once

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuAction.h"
#include "core/util/Ids.h"

#include <QString>

namespace Ostrel {

// One tappable area of a rich-menu tab.
struct RichMenuArea
{
    QString id = Ids::uuidText();
    RMRect rect{};
    QString title{}; // the label of the area's action; empty uses the kind's label
    RichMenuAction action{};

    friend bool operator==(const RichMenuArea &, const RichMenuArea &) = default;
};

} // namespace Ostrel
