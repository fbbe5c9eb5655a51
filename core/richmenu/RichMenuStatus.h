/*
 * Gives each design state two texts: a fixed English key, in the table that specialises
 * EnumStrings, and a Chinese label for display.
 */
#pragma once

// Where a design stands with LINE. Only publishing and unpublishing move it.

#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

enum class RichMenuStatus { Draft, Published, Unpublished };

template<>
struct EnumStrings<RichMenuStatus>
{
    static constexpr std::array table{
        EnumString{RichMenuStatus::Draft, u"draft"},
        EnumString{RichMenuStatus::Published, u"published"},
        EnumString{RichMenuStatus::Unpublished, u"unpublished"},
    };
};

inline QString label(RichMenuStatus status)
{
    switch (status) {
    case RichMenuStatus::Draft:
        return QStringLiteral("草稿");
    case RichMenuStatus::Published:
        return QStringLiteral("已發佈");
    case RichMenuStatus::Unpublished:
        return QStringLiteral("已下架");
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer; the
    // result is then a null string.
    return {};
}

} // namespace Ostrel
