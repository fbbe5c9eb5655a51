#pragma once

// The two rich-menu sizes LINE offers; both are 2500 pixels wide. A design with
// several tabs draws its tab bar across the top of every tab image.

#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

enum class RichMenuSize { Large, Compact };

template<>
struct EnumStrings<RichMenuSize>
{
    static constexpr std::array table{
        EnumString{RichMenuSize::Large, u"large"},
        EnumString{RichMenuSize::Compact, u"compact"},
    };
};

constexpr int width(RichMenuSize)
{
    return 2500;
}

constexpr int height(RichMenuSize size)
{
    return size == RichMenuSize::Large ? 1686 : 843;
}

// The height of the tab bar drawn across the top of a menu with several tabs.
constexpr int tabBarHeight(RichMenuSize size)
{
    return size == RichMenuSize::Large ? 190 : 150;
}

// The tab bar's share of the image height: the quotient itself, never a rounded constant.
constexpr double tabBarShare(RichMenuSize size)
{
    return double(tabBarHeight(size)) / double(height(size));
}

inline QString label(RichMenuSize size)
{
    return size == RichMenuSize::Large ? QStringLiteral("大型（2500×1686）") : QStringLiteral("小型（2500×843）");
}

} // namespace Ostrel
