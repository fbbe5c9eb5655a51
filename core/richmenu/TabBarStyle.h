#pragma once

// The look of the tab bar that the renderer draws across a tabbed menu.

#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

enum class TabBarStyle { Underline, Pill, Folder };

template<>
struct EnumStrings<TabBarStyle>
{
    static constexpr std::array table{
        EnumString{TabBarStyle::Underline, u"underline"},
        EnumString{TabBarStyle::Pill, u"pill"},
        EnumString{TabBarStyle::Folder, u"folder"},
    };
};

inline QString label(TabBarStyle style)
{
    switch (style) {
    case TabBarStyle::Underline:
        return QStringLiteral("底線");
    case TabBarStyle::Pill:
        return QStringLiteral("膠囊");
    case TabBarStyle::Folder:
        return QStringLiteral("資料夾");
    }
    return {};
}

} // namespace Ostrel
