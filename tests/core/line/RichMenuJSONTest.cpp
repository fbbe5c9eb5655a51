/*
 * Pins down how a rich menu design becomes the JSON for one of its tabs. Small designs are built
 * by the helpers, RichMenuJSON::menu converts one tab at a time, and the resulting fields are
 * compared with literal values. Positions start as fractions of the picture and end as whole
 * pixels on a canvas 2500 wide, 1686 high for Large and 843 for Compact.
 */
#include "core/line/RichMenuJSON.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The id is built from the number of the kind, so a Reply area is expected as AREA-1 further down
// and a reordered enum would change that string. Two areas of one kind get the same id.
RichMenuArea area(RMRect rect, RichMenuActionKind kind, const QString &title = {}, int tab = 0)
{
    RichMenuArea a;
    a.id = QStringLiteral("AREA-%1").arg(int(kind));
    a.rect = rect;
    a.title = title;
    a.action.kind = kind;
    a.action.tabIndex = tab;
    a.action.text = QStringLiteral("營業時間");
    return a;
}

// The id mixes upper case, lower case and dashes so that an alias shows what happens to them. It
// holds twelve letters and digits, two more than an alias keeps.
RichMenuDesign design(int tabs, RichMenuSize size = RichMenuSize::Large)
{
    RichMenuDesign d;
    d.id = QStringLiteral("A1-b2-C3-d4-E5-f6");
    d.name = QStringLiteral("春季選單");
    d.size = size;
    for (int i = 0; i < tabs; ++i) {
        RichMenuTab tab;
        tab.name = QStringLiteral("分頁%1").arg(i);
        d.tabs.append(tab);
    }
    return d;
}

QJsonObject boundsOf(const QJsonValue &area)
{
    return area.toObject().value(QStringLiteral("bounds")).toObject();
}

QJsonObject box(int x, int y, int w, int h)
{
    return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w}, {QStringLiteral("height"), h}};
}

// Both edges are rounded and the size is their difference, at least one pixel. A third starting at
// 1/3 has its edges at 833.33 and 1666.67, so x is 833 and the width 1667 - 833 = 834. A width of
// 0.0001 at 0.1 runs from 250 to 250.25; both round to 250, and the resulting 0 is raised to 1.
TEST(RMRect, Pixels)
{
    const struct
    {
        RMRect rect;
        RMRect::Pixels expected;
    } cases[] = {
        {{0.5, 0, 0.25, 0.5}, {1250, 0, 625, 843}},
        {{0, 0, 1, 1}, {0, 0, 2500, 1686}},
        {{0.1, 0.1, 0.0001, 0.0001}, {250, 169, 1, 1}},
        {{1.0 / 3, 0, 1.0 / 3, 190.0 / 1686}, {833, 0, 834, 190}},
        {{0.0002, 0, 0.0001, 0.1}, {1, 0, 1, 169}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rect.pixels(2500, 1686), c.expected);
    // Neighbours as fractions are neighbours in pixels.
    const auto left = RMRect{0, 0, 0.3333, 1}.pixels(2500, 843);
    // The shared edge 0.3333 * 2500 = 833.25 becomes 833 on both sides, so the right part gets x
    // 833 and width 1667.
    const auto right = RMRect{0.3333, 0, 0.6667, 1}.pixels(2500, 843);
    EXPECT_EQ(left.x + left.width, right.x);
    EXPECT_EQ(right.x + right.width, 2500);
}

// Account and design id are lowered and stripped of everything but letters and digits, and the
// design id is cut to ten characters. An id with nothing left, such as two underscores, still
// keeps its place between the dashes.
TEST(RichMenuJSON, Alias)
{
    EXPECT_EQ(RichMenuJSON::alias(QStringLiteral("Shop_01"), QStringLiteral("A1-b2-C3-d4-E5-f6"), 2), QStringLiteral("vk-shop01-a1b2c3d4e5-tab2"));
    EXPECT_EQ(RichMenuJSON::alias(QStringLiteral("default"), QStringLiteral("3f2a9c1d"), 0), QStringLiteral("vk-default-3f2a9c1d-tab0"));
    EXPECT_EQ(RichMenuJSON::alias(QStringLiteral("a b.c"), QStringLiteral("__"), 11), QStringLiteral("vk-abc--tab11"));
}

TEST(RichMenuJSON, SizeNameAndChatBar)
{
    RichMenuDesign compact = design(1, RichMenuSize::Compact);
    // Fifteen characters, of which the chat bar keeps fourteen.
    compact.chatBarText = QStringLiteral("點這裡打開完整的服務選單喔看看");
    compact.selectedByDefault = false;
    const QJsonObject menu = RichMenuJSON::menu(compact, 0, QStringLiteral("default"));
    EXPECT_EQ(menu.value(QStringLiteral("size")).toObject(), (QJsonObject{{QStringLiteral("width"), 2500}, {QStringLiteral("height"), 843}}));
    EXPECT_EQ(menu.value(QStringLiteral("selected")), QJsonValue(false));
    EXPECT_EQ(menu.value(QStringLiteral("name")).toString(), QStringLiteral("vk:A1-b2-C3-d4-E5-f6:0 春季選單"));
    EXPECT_EQ(menu.value(QStringLiteral("chatBarText")).toString(), QStringLiteral("點這裡打開完整的服務選單喔看"));
    EXPECT_TRUE(menu.value(QStringLiteral("areas")).toArray().isEmpty()) << "one tab: no tab bar";

    RichMenuDesign large = design(1);
    // The limit of 300 covers the whole name: the prefix with id and tab number takes 23
    // characters, which leaves 277 of these 400.
    large.name = QString(400, u'名');
    const QJsonObject big = RichMenuJSON::menu(large, 0, QStringLiteral("default"));
    EXPECT_EQ(big.value(QStringLiteral("size")).toObject().value(QStringLiteral("height")).toInt(), 1686);
    const QString name = big.value(QStringLiteral("name")).toString();
    EXPECT_EQ(name.size(), 300);
    EXPECT_TRUE(name.startsWith(QStringLiteral("vk:A1-b2-C3-d4-E5-f6:0 名")));
    EXPECT_EQ(big.value(QStringLiteral("selected")), QJsonValue(true));
}

TEST(RichMenuJSON, TabBarAndOwnAreas)
{
    RichMenuDesign d = design(3);
    // The area of kind None must disappear without leaving a gap, so the SwitchTab area comes out
    // at index 4 and the Reply area at index 5.
    d.tabs[1].areas = {area({0, 190.0 / 1686, 0.5, 0.5}, RichMenuActionKind::Message, QStringLiteral("營業")),
                       area({0.5, 0.5, 0.25, 0.25}, RichMenuActionKind::None),
                       area({0.75, 0.5, 0.25, 0.25}, RichMenuActionKind::SwitchTab, QString(), 2),
                       area({0, 0.8, 0.5, 0.2}, RichMenuActionKind::Reply)};
    const QJsonArray areas = RichMenuJSON::menu(d, 1, QStringLiteral("Shop_01")).value(QStringLiteral("areas")).toArray();
    ASSERT_EQ(areas.size(), 3 + 3) << "three tab cells, then three own areas (none is left out)";
    EXPECT_EQ(boundsOf(areas[0]), box(0, 0, 833, 190));
    EXPECT_EQ(boundsOf(areas[1]), box(833, 0, 834, 190));
    EXPECT_EQ(boundsOf(areas[2]), box(1667, 0, 833, 190));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(areas[i].toObject().value(QStringLiteral("action")).toObject(),
                  (QJsonObject{{QStringLiteral("type"), QStringLiteral("richmenuswitch")},
                               {QStringLiteral("label"), QStringLiteral("分頁%1").arg(i)},
                               {QStringLiteral("richMenuAliasId"), QStringLiteral("vk-shop01-a1b2c3d4e5-tab%1").arg(i)},
                               {QStringLiteral("data"), QStringLiteral("vk:tab:%1").arg(i)}}));
    }
    EXPECT_EQ(areas[3].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(), QStringLiteral("營業"));
    // The top edge 190 and the bottom edge 190 + 843 = 1033 are both whole, so the area starts
    // exactly where the tab bar ends.
    EXPECT_EQ(boundsOf(areas[3]), box(0, 190, 1250, 843));
    const QJsonObject toTab = areas[4].toObject().value(QStringLiteral("action")).toObject();
    EXPECT_EQ(toTab.value(QStringLiteral("richMenuAliasId")).toString(), QStringLiteral("vk-shop01-a1b2c3d4e5-tab2"));
    EXPECT_EQ(toTab.value(QStringLiteral("data")).toString(), QStringLiteral("vk:tab:2"));
    EXPECT_EQ(areas[5].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("data")).toString(),
              QStringLiteral("vk:r:AREA-1")) << "a reply area answers with its own content";

    d.tabs[1].customImage = QStringLiteral("custom.png");
    EXPECT_EQ(RichMenuJSON::menu(d, 1, QStringLiteral("Shop_01")).value(QStringLiteral("areas")).toArray().size(), 3)
        << "a tab with its own picture gets no tab bar";
    // The picture belongs to tab 1 only. Tab 0 has no areas of its own, so its three are the tab
    // cells.
    EXPECT_EQ(RichMenuJSON::menu(d, 0, QStringLiteral("Shop_01")).value(QStringLiteral("areas")).toArray().size(), 3);

    RichMenuDesign compact = design(2, RichMenuSize::Compact);
    const QJsonArray cells = RichMenuJSON::menu(compact, 0, QStringLiteral("a")).value(QStringLiteral("areas")).toArray();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(boundsOf(cells[1]), box(1250, 0, 1250, 150));
}

// A tab bar needs at least two tabs. The height is 150 of 843 on a Compact menu, against 190 of
// 1686 on a Large one.
TEST(RichMenuDesign, TabBarRects)
{
    EXPECT_TRUE(design(1).tabBarRects().isEmpty());
    EXPECT_TRUE(design(0).tabBarRects().isEmpty());
    const auto rects = design(4, RichMenuSize::Compact).tabBarRects();
    ASSERT_EQ(rects.size(), 4);
    EXPECT_DOUBLE_EQ(rects[3].x, 0.75);
    EXPECT_DOUBLE_EQ(rects[3].w, 0.25);
    EXPECT_DOUBLE_EQ(rects[3].h, 150.0 / 843);
}

} // namespace
