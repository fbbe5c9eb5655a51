#pragma once

// How the renderer paints an area's background.

#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

enum class CellFill {
    Theme,  // the theme's cell colour
    Accent, // the theme's accent colour
    Soft,   // the theme's soft colour
    Color,  // the area's own colorHex
    Photo,  // the area's own photo
};

template<>
struct EnumStrings<CellFill>
{
    static constexpr std::array table{
        EnumString{CellFill::Theme, u"theme"}, EnumString{CellFill::Accent, u"accent"},
        EnumString{CellFill::Soft, u"soft"},   EnumString{CellFill::Color, u"color"},
        EnumString{CellFill::Photo, u"photo"},
    };
};

inline QString label(CellFill fill)
{
    switch (fill) {
    case CellFill::Theme:
        return QStringLiteral("主題底色");
    case CellFill::Accent:
        return QStringLiteral("強調色");
    case CellFill::Soft:
        return QStringLiteral("淡色");
    case CellFill::Color:
        return QStringLiteral("自訂顏色");
    case CellFill::Photo:
        return QStringLiteral("照片");
    }
    return {};
}

} // namespace Ostrel
