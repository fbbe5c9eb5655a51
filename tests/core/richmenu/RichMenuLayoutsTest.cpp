/*
 * Checks the table of ready-made menu layouts and the step that turns a layout into clickable
 * areas. Each test looks a layout up by its id, hands its cells to RichMenuLayouts::areas together
 * with a target region and the areas to carry over, and compares the result with the layout's own
 * cells. The last test feeds the generated areas through the validator and the LINE check, so a
 * bad cell shows up there as a rejected design. The tests share no state and can run in any order.
 */
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuValidator.h"

#include "LineMenuCheck.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Ostrel;

namespace {

// The tab bar's share of a large image's height, 190 of 1686 pixels or about 0.1127, since area
// rectangles are fractions of the image.
constexpr double bar = 190.0 / 1686.0;
constexpr double e = RMRect::tolerance;

QStringList ids(const QList<RichMenuLayout> &layouts)
{
    QStringList result;
    for (const RichMenuLayout &layout : layouts)
        result.append(layout.id);
    return result;
}

TEST(RichMenuLayouts, CatalogueInvariants)
{
    const QList<RichMenuLayout> &all = RichMenuLayouts::all();
    ASSERT_EQ(all.size(), 22);
    const QStringList allIds = ids(all);
    // The set collapses equal ids, so one duplicate would leave 21 entries.
    EXPECT_EQ(QSet<QString>(allIds.begin(), allIds.end()).size(), 22) << "unique ids";
    for (const RichMenuLayout &layout : all) {
        SCOPED_TRACE(layout.id.toStdString());
        EXPECT_FALSE(layout.cells.isEmpty());
        EXPECT_FALSE(layout.name.isEmpty());
        EXPECT_NE(layout.group, RichMenuLayout::Group::Free);
        // Cells that lie inside the unit square and do not intersect cover it completely exactly
        // when their areas add up to 1. Six cells of 1/3 by 1/2 give 6 × 1/6 = 1.
        double covered = 0;
        for (int i = 0; i < layout.cells.size(); ++i) {
            const RMRect &cell = layout.cells[i];
            // Sums such as 2/3 + 1/3 may land a rounding error past 1, hence the 1e-12.
            EXPECT_TRUE(cell.x >= 0 && cell.y >= 0 && cell.maxX() <= 1 + 1e-12 && cell.maxY() <= 1 + 1e-12 && cell.w > 0 && cell.h > 0)
                << "cell " << i << " inside the unit square";
            covered += cell.w * cell.h;
            for (int j = i + 1; j < layout.cells.size(); ++j)
                EXPECT_FALSE(cell.intersects(layout.cells[j])) << "cells " << i << " and " << j;
        }
        // X8 is excused from the full cover only; the bounds and the pairwise checks above still
        // apply to it.
        if (layout.id != QStringLiteral("X8")) {
            EXPECT_NEAR(covered, 1.0, 1e-9) << "no overlaps and a full cover";
        }
        // The circles are positions in the cell list, so one beyond its end would point at no
        // cell.
        for (int index : layout.circles)
            EXPECT_TRUE(index >= 0 && index < layout.cells.size());
    }
    const auto x8 = RichMenuLayouts::layout(QStringLiteral("X8"));
    ASSERT_TRUE(x8);
    EXPECT_EQ(x8->circles, QSet<int>{0});
    EXPECT_EQ(x8->note, QStringLiteral("中央大圓按鈕，可點範圍仍是長方形"));
    EXPECT_EQ(x8->cells[0], (RMRect{0.33, 0.2, 0.34, 0.6}));
}

TEST(RichMenuLayouts, Lookups)
{
    const auto l6 = RichMenuLayouts::layout(QStringLiteral("L6"));
    ASSERT_TRUE(l6);
    EXPECT_EQ(l6->cells.size(), 6);
    EXPECT_EQ(l6->size, RichMenuSize::Large);
    EXPECT_EQ(l6->name, QStringLiteral("六格（兩列三欄）"));
    // Cells run row by row: index 2 is the right end of the top row and index 3 starts the second.
    EXPECT_EQ(l6->cells[2], (RMRect{2.0 / 3, 0, 1.0 / 3, 0.5}));
    // The id lookup is case-sensitive, and an unknown id gives nullopt instead of some default
    // layout.
    EXPECT_EQ(RichMenuLayouts::layout(QStringLiteral("l6")), std::nullopt);
    EXPECT_EQ(RichMenuLayouts::layout(QString()), std::nullopt);

    // The 17 large and 5 compact layouts add up to the 22 of the catalogue. The order is checked
    // too, so inserting a layout at the front or the end of either group means changing these
    // lists.
    const QStringList large = ids(RichMenuLayouts::layouts(RichMenuSize::Large));
    EXPECT_EQ(large.size(), 17);
    EXPECT_EQ(large.mid(0, 3), (QStringList{QStringLiteral("L6"), QStringLiteral("L4"), QStringLiteral("L3A")}));
    EXPECT_EQ(large.last(), QStringLiteral("X9"));
    EXPECT_EQ(ids(RichMenuLayouts::layouts(RichMenuSize::Compact)),
              (QStringList{QStringLiteral("S3"), QStringLiteral("S2A"), QStringLiteral("S2B"), QStringLiteral("S1"), QStringLiteral("X10")}));
    EXPECT_EQ(enumFromString<RichMenuLayout::Group>(u"special"), RichMenuLayout::Group::Special);
    EXPECT_EQ(enumFromString<RichMenuLayout::Group>(u"Special"), std::nullopt);
}

TEST(RichMenuLayouts, NewAreasFillTheRegion)
{
    const RichMenuLayout x3 = *RichMenuLayouts::layout(QStringLiteral("X3"));
    // With no areas to carry over, each cell gets a new area with default content.
    const QList<RichMenuArea> areas = RichMenuLayouts::areas(x3, {0, 0, 1, 1}, {});
    ASSERT_EQ(areas.size(), 7);
    QSet<QString> areaIds;
    for (int i = 0; i < areas.size(); ++i) {
        EXPECT_EQ(areas[i].rect, x3.cells[i]);
        EXPECT_EQ(areas[i].title, QStringLiteral("按鈕 %1").arg(i + 1));
        EXPECT_EQ(areas[i].fill, CellFill::Theme);
        EXPECT_EQ(areas[i].action, RichMenuAction{});
        EXPECT_TRUE(areas[i].subtitle.isEmpty() && areas[i].icon.isEmpty() && areas[i].colorHex.isEmpty() && areas[i].photo.isEmpty());
        EXPECT_TRUE(Ids::isUuidText(areas[i].id));
        areaIds.insert(areas[i].id);
    }
    // A second call with the same input must add seven further ids to the seven already in the
    // set.
    for (const RichMenuArea &again : RichMenuLayouts::areas(x3, {0, 0, 1, 1}, {}))
        areaIds.insert(again.id);
    EXPECT_EQ(areaIds.size(), 14) << "every call draws fresh ids";

    const RichMenuLayout l6 = *RichMenuLayouts::layout(QStringLiteral("L6"));
    // The part of the image below a tab bar: full width, starting at bar and 1 - bar high.
    const RMRect region{0, bar, 1, 1 - bar};
    // Index 4 is the middle cell of the second row. Its top of 0.5 is scaled into the region,
    // 0.1127 + 0.5 × 0.8873 ≈ 0.556, and its height becomes about 0.444; x and width stay at 1/3
    // because the region is full width.
    const RMRect fifth = RichMenuLayouts::areas(l6, region, {})[4].rect;
    EXPECT_DOUBLE_EQ(fifth.x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(fifth.y, bar + (1 - bar) / 2);
    EXPECT_DOUBLE_EQ(fifth.w, 1.0 / 3);
    EXPECT_DOUBLE_EQ(fifth.h, (1 - bar) / 2);
}

TEST(RichMenuLayouts, ExistingAreasKeepTheirContentByPosition)
{
    const RichMenuLayout l6 = *RichMenuLayouts::layout(QStringLiteral("L6"));
    const RichMenuLayout l4 = *RichMenuLayouts::layout(QStringLiteral("L4"));
    QList<RichMenuArea> six = RichMenuLayouts::areas(l6, {0, 0, 1, 1}, {});
    // Title and message carry the index, so content that moved to another position would be
    // noticed.
    for (int i = 0; i < six.size(); ++i) {
        six[i].title = QStringLiteral("項目%1").arg(i);
        six[i].icon = QStringLiteral("clock");
        six[i].fill = CellFill::Accent;
        six[i].action = {RichMenuActionKind::Message, QStringLiteral("問%1").arg(i), QString(), QString(), 0};
    }
    // Old area i goes to new cell i by list order, whatever the geometry: id, text, fill and
    // action stay, while the rectangle comes from the new layout.
    const QList<RichMenuArea> four = RichMenuLayouts::areas(l4, {0, 0, 1, 1}, six);
    ASSERT_EQ(four.size(), 4) << "the last two are dropped";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i].id, six[i].id);
        EXPECT_EQ(four[i].title, six[i].title);
        EXPECT_EQ(four[i].action, six[i].action);
        EXPECT_EQ(four[i].fill, CellFill::Accent);
        EXPECT_EQ(four[i].rect, l4.cells[i]);
    }

    // Only the four areas passed in can be carried over, so positions 4 and 5 come back as new
    // areas with the default titles for 5 and 6, not with their earlier content.
    const QList<RichMenuArea> backToSix = RichMenuLayouts::areas(l6, {0, 0, 1, 1}, four);
    ASSERT_EQ(backToSix.size(), 6);
    EXPECT_EQ(backToSix[3].id, six[3].id);
    EXPECT_EQ(backToSix[4].title, QStringLiteral("按鈕 5"));
    EXPECT_EQ(backToSix[5].title, QStringLiteral("按鈕 6"));
    EXPECT_EQ(backToSix[5].action, RichMenuAction{});

    const RichMenuLayout x8 = *RichMenuLayouts::layout(QStringLiteral("X8"));
    const QList<RichMenuArea> round = RichMenuLayouts::areas(x8, {0, 0, 1, 1}, backToSix);
    EXPECT_TRUE(round[0].circle);
    EXPECT_FALSE(round[1].circle || round[2].circle || round[3].circle || round[4].circle);
    const QList<RichMenuArea> square = RichMenuLayouts::areas(l6, {0, 0, 1, 1}, round);
    EXPECT_FALSE(square[0].circle) << "the layout decides, not the kept area";
}

// Every layout, alone and below a tab bar, gives a design the validator accepts
// and LINE takes.
TEST(RichMenuLayouts, EveryLayoutMakesAPublishableDesign)
{
    for (const RichMenuLayout &layout : RichMenuLayouts::all()) {
        SCOPED_TRACE(layout.id.toStdString());
        // One tab leaves the whole image to the areas; three tabs put a bar above them.
        for (int tabs : {1, 3}) {
            RichMenuDesign d;
            d.name = QStringLiteral("版型 ") + layout.id;
            d.size = layout.size;
            for (int t = 0; t < tabs; ++t) {
                RichMenuTab tab;
                tab.name = QStringLiteral("分頁%1").arg(t + 1);
                tab.layoutId = layout.id;
                d.tabs.append(tab);
            }
            // The areas are filled in a second pass because contentRegion is asked of the design,
            // which must already hold its full number of tabs.
            for (RichMenuTab &tab : d.tabs) {
                tab.areas = RichMenuLayouts::areas(layout, d.contentRegion(tab), {});
                for (int i = 0; i < tab.areas.size(); ++i)
                    tab.areas[i].action = {RichMenuActionKind::Uri, QString(), QStringLiteral("https://shop.example/%1").arg(i), QString(), 0};
            }
            EXPECT_EQ(RichMenuValidator::issues(d, {}), QList<RichMenuIssue>{}) << tabs << " tabs";
            EXPECT_EQ(TestSupport::lineMenuProblems(d), QStringList{}) << tabs << " tabs";
            if (tabs == 3) {
                for (const RichMenuArea &a : d.tabs[0].areas) {
                    // The tolerance e absorbs rounding when cells are scaled into the region.
                    EXPECT_GE(a.rect.y, d.contentRegion(d.tabs[0]).y - e);
                }
            }
        }
    }
}

} // namespace
