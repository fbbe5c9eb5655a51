#pragma once

// One built-in grid layout: cells in fractions of the region they fill (a tab's
// content region), in the order of the areas they become. Only the catalogue
// (RichMenuLayouts) makes layouts; a tab names its layout by id.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuSize.h"
#include "core/util/EnumStrings.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Ostrel {

struct RichMenuLayout
{
    enum class Group { Official, Special, Free };

    QString id;   // "L6", "X10": unique in the catalogue
    QString name; // Chinese display name
    RichMenuSize size = RichMenuSize::Large;
    Group group = Group::Official;
    QList<RMRect> cells;
    QSet<int> circles; // indexes of the cells drawn as circles; the tappable area stays the rectangle
    QString note;      // a one-line hint; empty for most layouts

    friend bool operator==(const RichMenuLayout &, const RichMenuLayout &) = default;
};

template<>
struct EnumStrings<RichMenuLayout::Group>
{
    static constexpr std::array table{
        EnumString{RichMenuLayout::Group::Official, u"official"},
        EnumString{RichMenuLayout::Group::Special, u"special"},
        EnumString{RichMenuLayout::Group::Free, u"free"},
    };
};

} // namespace Ostrel
