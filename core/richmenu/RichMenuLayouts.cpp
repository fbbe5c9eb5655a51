/*
 * Holds the fixed table of grid layouts and turns a chosen one into the areas of a tab. The table
 * is built on the first call to all(), and both lookups walk that shared list and return copies.
 * Laying out takes the cells from a layout and the content from the tab's previous areas, pairing
 * them purely by index, so cell order in the table decides where existing content lands.
 */
#include "core/richmenu/RichMenuLayouts.h"

namespace Ostrel::RichMenuLayouts {

namespace {

// 1/3 and 2/3 are the nearest doubles; the decimals are the nearest doubles of the
// decimals as written.
constexpr double third = 1.0 / 3.0;
// Doubling the double nearest 1/3 gives exactly the one nearest 2/3, so third + third equals
// twoThirds and neighbouring columns share an edge without a gap or overlap.
constexpr double twoThirds = 2.0 / 3.0;

using Group = RichMenuLayout::Group;

// The id, name and note must end in a NUL, because fromUtf16 is given no length. The lists arrive
// by value and are moved into the layout, sparing a second copy.
RichMenuLayout make(const char16_t *id, const char16_t *name, RichMenuSize size, Group group, QList<RMRect> cells,
                    QSet<int> circles = {}, const char16_t *note = u"")
{
    return {QString::fromUtf16(id), QString::fromUtf16(name), size, group, std::move(cells), std::move(circles),
            QString::fromUtf16(note)};
}

QList<RichMenuLayout> catalogue()
{
    constexpr auto L = RichMenuSize::Large;
    constexpr auto S = RichMenuSize::Compact;
    constexpr auto O = Group::Official;
    constexpr auto X = Group::Special;
    // Each cell is x, y, width, height. Order matters twice: the entries' order is what all() and
    // layouts() return, and the cells' order decides which existing area goes where. The circle
    // sets hold cell indexes, so moving a cell in X8 means changing its {0} too. Cells need not
    // fill the region: in X8 the middle button spans 0.33 to 0.67 across, while the side ones end
    // at 0.3 and start at 0.7.
    return {
        make(u"L6", u"六格（兩列三欄）", L, O,
             {{0, 0, third, 0.5}, {third, 0, third, 0.5}, {twoThirds, 0, third, 0.5},
              {0, 0.5, third, 0.5}, {third, 0.5, third, 0.5}, {twoThirds, 0.5, third, 0.5}}),
        make(u"L4", u"四格（兩列兩欄）", L, O, {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}),
        make(u"L3A", u"三格（上一下二）", L, O, {{0, 0, 1, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}),
        make(u"L3B", u"三格（左一右二）", L, O, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}),
        make(u"L3C", u"三格（三欄）", L, O, {{0, 0, third, 1}, {third, 0, third, 1}, {twoThirds, 0, third, 1}}),
        make(u"L2A", u"兩格（左右）", L, O, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}),
        make(u"L2B", u"兩格（上下）", L, O, {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}}),
        make(u"L1", u"一格（整張）", L, O, {{0, 0, 1, 1}}),
        make(u"S3", u"小型三格", S, O, {{0, 0, third, 1}, {third, 0, third, 1}, {twoThirds, 0, third, 1}}),
        make(u"S2A", u"小型兩格", S, O, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}),
        make(u"S2B", u"小型兩格（1:2）", S, O, {{0, 0, third, 1}, {third, 0, twoThirds, 1}}),
        make(u"S1", u"小型一格", S, O, {{0, 0, 1, 1}}),
        make(u"X1", u"主視覺＋按鈕列", L, X,
             {{0, 0, 1, twoThirds}, {0, twoThirds, 0.25, third}, {0.25, twoThirds, 0.25, third},
              {0.5, twoThirds, 0.25, third}, {0.75, twoThirds, 0.25, third}},
             {}, u"上方放活動圖，下方四顆按鈕"),
        make(u"X2", u"便當格", L, X,
             {{0, 0, 0.5, 1}, {0.5, 0, 0.25, 0.5}, {0.75, 0, 0.25, 0.5}, {0.5, 0.5, 0.25, 0.5}, {0.75, 0.5, 0.25, 0.5}},
             {}, u"左側主打，右側四格"),
        make(u"X3", u"七格（上寬下六）", L, X,
             {{0, 0, 1, third}, {0, third, third, third}, {third, third, third, third}, {twoThirds, third, third, third},
              {0, twoThirds, third, third}, {third, twoThirds, third, third}, {twoThirds, twoThirds, third, third}},
             {}, u"上方放公告或預約"),
        make(u"X4", u"圖示牆（2×4）", L, X,
             {{0, 0, 0.25, 0.5}, {0.25, 0, 0.25, 0.5}, {0.5, 0, 0.25, 0.5}, {0.75, 0, 0.25, 0.5},
              {0, 0.5, 0.25, 0.5}, {0.25, 0.5, 0.25, 0.5}, {0.5, 0.5, 0.25, 0.5}, {0.75, 0.5, 0.25, 0.5}},
             {}, u"App 圖示風格"),
        make(u"X5", u"九宮格", L, X,
             {{0, 0, third, third}, {third, 0, third, third}, {twoThirds, 0, third, third},
              {0, third, third, third}, {third, third, third, third}, {twoThirds, third, third, third},
              {0, twoThirds, third, third}, {third, twoThirds, third, third}, {twoThirds, twoThirds, third, third}}),
        make(u"X6", u"公告條＋六格", L, X,
             {{0, 0, 1, 0.16}, {0, 0.16, third, 0.42}, {third, 0.16, third, 0.42}, {twoThirds, 0.16, third, 0.42},
              {0, 0.58, third, 0.42}, {third, 0.58, third, 0.42}, {twoThirds, 0.58, third, 0.42}},
             {}, u"上方細長公告條"),
        make(u"X7", u"左側欄＋網格", L, X,
             {{0, 0, 0.25, 1}, {0.25, 0, 0.25, 0.5}, {0.5, 0, 0.25, 0.5}, {0.75, 0, 0.25, 0.5},
              {0.25, 0.5, 0.25, 0.5}, {0.5, 0.5, 0.25, 0.5}, {0.75, 0.5, 0.25, 0.5}},
             {}, u"左側放主要行動"),
        make(u"X8", u"中央主按鈕", L, X,
             {{0.33, 0.2, 0.34, 0.6}, {0, 0, 0.3, 0.46}, {0.7, 0, 0.3, 0.46}, {0, 0.54, 0.3, 0.46}, {0.7, 0.54, 0.3, 0.46}},
             {0}, u"中央大圓按鈕，可點範圍仍是長方形"),
        make(u"X9", u"階梯", L, X,
             {{0, 0, 0.5, 0.36}, {0.5, 0, 0.5, 0.36}, {0, 0.36, third, 0.36}, {third, 0.36, third, 0.36},
              {twoThirds, 0.36, third, 0.36}, {0, 0.72, 1, 0.28}},
             {}, u"上二、中三、下一"),
        make(u"X10", u"小型膠囊列", S, X, {{0, 0, 0.25, 1}, {0.25, 0, 0.25, 1}, {0.5, 0, 0.25, 1}, {0.75, 0, 0.25, 1}},
             {}, u"一排四顆圓角按鈕"),
    };
}

} // namespace

const QList<RichMenuLayout> &all()
{
    // A function-local static: built once, thread-safely, on first use.
    static const QList<RichMenuLayout> layouts = catalogue();
    // The list lives until the program ends, so callers may keep the reference, and the loops
    // below copy only the layouts they return.
    return layouts;
}

std::optional<RichMenuLayout> layout(const QString &id)
{
    for (const RichMenuLayout &candidate : all()) {
        // The comparison is case-sensitive: "L6" is found, "l6" is not.
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

// Splits the table by size: 17 layouts for large and 5 for compact, where X10 follows the four S
// entries.
QList<RichMenuLayout> layouts(RichMenuSize size)
{
    QList<RichMenuLayout> result;
    for (const RichMenuLayout &candidate : all()) {
        if (candidate.size == size)
            result.append(candidate);
    }
    return result;
}

// Going from L6 to L4 keeps areas 0 to 3 and drops 4 and 5; going back to L6 with that result adds
// two new areas titled 5 and 6, since the dropped content is not remembered here.
QList<RichMenuArea> areas(const RichMenuLayout &layout, const RMRect &region, const QList<RichMenuArea> &keeping)
{
    QList<RichMenuArea> result;
    result.reserve(layout.cells.size());
    for (int i = 0; i < layout.cells.size(); ++i) {
        // Default construction supplies the new id that an added area needs.
        RichMenuArea area;
        if (i < keeping.size()) {
            // Copies the old id along with the content, so a rearranged area remains the same one
            // to whatever looks it up by id.
            area = keeping[i];
        } else {
            area.title = QStringLiteral("按鈕 ") + QString::number(i + 1);
        }
        // Set for kept and new areas alike, since an old rectangle belongs to the previous layout.
        // Below a large design's tab bar, a cell starting at 0.5 lands at about 0.113 + 0.5 ×
        // 0.887 = 0.556 of the image.
        area.rect = layout.cells[i].mapped(region);
        // Also clears the mark: the first area of X8 stops being a circle when it moves to L6.
        area.circle = layout.circles.contains(i);
        result.append(std::move(area));
    }
    return result;
}

} // namespace Ostrel::RichMenuLayouts
