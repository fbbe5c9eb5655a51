#pragma once

// The two rich-menu sizes LINE offers; both are 2500 pixels wide.

#include "core/util/EnumStrings.h"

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

} // namespace Ostrel
