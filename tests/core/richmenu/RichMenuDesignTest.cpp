/*
 * Tests the rich-menu design record in three parts: the geometry of tabs, areas and rectangles,
 * the enumerations and defaults of new records, and the stored JSON form. Geometry is expressed as
 * fractions of the image and becomes pixels only at the end, so the tests look closely at
 * rounding, tolerances and values that are not numbers. The JSON part compares a stored text with
 * a design built by hand, and the two must be kept in step; it then spoils the text in one place
 * at a time and expects no design back.
 */
#include "core/richmenu/RichMenuDesign.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Ostrel;

namespace {

// Height of the tab bar on a large menu as a fraction, 190 of 1686 pixels. Kept as a quotient
// because some checks below compare it exactly.
constexpr double bar = 190.0 / 1686.0;

// The areas share one rectangle, so several in a tab lie on top of each other; the tests using
// them look at kinds and ids, not at placement. The default id is evaluated on each call, so areas
// made without one get their own.
RichMenuArea area(RichMenuActionKind kind, const QString &id = Ids::uuidText())
{
    RichMenuArea a;
    a.id = id;
    a.rect = {0, 0, 0.5, 0.5};
    a.action.kind = kind;
    return a;
}

// The tabs start without areas or a custom image. Zero tabs is allowed and used to test the
// clamping of an empty design.
RichMenuDesign designOf(int tabs, RichMenuSize size = RichMenuSize::Large)
{
    RichMenuDesign d;
    d.name = QStringLiteral("主選單");
    d.size = size;
    for (int i = 0; i < tabs; ++i) {
        RichMenuTab tab;
        tab.name = QStringLiteral("分頁%1").arg(i + 1);
        d.tabs.append(tab);
    }
    return d;
}

// Invalid text is reported but does not stop the caller, which continues with an empty object.
QJsonObject parsed(const char *json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// ---- geometry -----------------------------------------------------------------------

TEST(RichMenuDesignGeometry, OneTabHasNoTabBar)
{
    RichMenuDesign d = designOf(1);
    d.tabs[0].areas = {area(RichMenuActionKind::Message), area(RichMenuActionKind::None), area(RichMenuActionKind::Uri)};
    EXPECT_FALSE(d.hasTabs());
    EXPECT_TRUE(d.tabBarRects().isEmpty());
    EXPECT_EQ(d.contentRegion(d.tabs[0]), (RMRect{0, 0, 1, 1}));
    // An area without an action takes up no tappable area: three are set, two are counted.
    EXPECT_EQ(d.lineAreaCount(d.tabs[0]), 2);
}

TEST(RichMenuDesignGeometry, TabBarCellsAndContentRegion)
{
    RichMenuDesign d = designOf(3);
    const QList<RMRect> cells = d.tabBarRects();
    ASSERT_EQ(cells.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Thirds have no exact binary form, so x and width are compared with a small allowance,
        // while the height below must be the very same quotient.
        EXPECT_DOUBLE_EQ(cells[i].x, i / 3.0);
        EXPECT_EQ(cells[i].y, 0);
        EXPECT_DOUBLE_EQ(cells[i].w, 1.0 / 3);
        EXPECT_EQ(cells[i].h, bar) << "the quotient itself, not a rounded constant";
    }
    // The edges are rounded and the width is their difference. The inner edges 833.33 and 1666.67
    // become 833 and 1667, giving widths 833, 834 and 833, which add up to 2500 without a gap or
    // overlap. Rounding each width separately would give 833 three times and lose a pixel.
    EXPECT_EQ(cells[0].pixels(2500, 1686), (RMRect::Pixels{0, 0, 833, 190}));
    EXPECT_EQ(cells[1].pixels(2500, 1686), (RMRect::Pixels{833, 0, 834, 190}));
    EXPECT_EQ(cells[2].pixels(2500, 1686), (RMRect::Pixels{1667, 0, 833, 190}));
    // The compact bar has its own proportion, 150 of 843 pixels, so it is not the large one's
    // fraction reused.
    EXPECT_EQ(designOf(3, RichMenuSize::Compact).tabBarRects()[0].h, 150.0 / 843.0);

    // The tab bar takes its height off the top, and what is left below belongs to the content.
    EXPECT_EQ(designOf(2).contentRegion(designOf(2).tabs[0]), (RMRect{0, bar, 1, 1 - bar}));

    d.tabs[1].areas = {area(RichMenuActionKind::Message), area(RichMenuActionKind::None), area(RichMenuActionKind::Reply),
                       area(RichMenuActionKind::SwitchTab)};
    EXPECT_EQ(d.lineAreaCount(d.tabs[1]), 6) << "three active areas and three tab switches";
    // A custom image covers the whole tab: the three tab switches are no longer added, which
    // leaves the three active areas, and the content region grows back to the full image.
    d.tabs[1].customImage = QStringLiteral("poster.jpg");
    EXPECT_EQ(d.lineAreaCount(d.tabs[1]), 3);
    EXPECT_EQ(d.contentRegion(d.tabs[1]), (RMRect{0, 0, 1, 1}));
}

TEST(RichMenuDesignGeometry, MacDependentRatio)
{
    // The ratio is the share of active areas whose kind does not work with the Mac off. In the
    // last case SwitchTab works, Handoff does not and None is left out, which gives 1 of 2;
    // counting None would give 1 of 3. With nothing active the result is 0 rather than a division
    // by zero.
    const struct
    {
        QList<RichMenuActionKind> kinds;
        double ratio;
    } cases[] = {
        {{}, 0},
        {{RichMenuActionKind::None, RichMenuActionKind::None}, 0},
        {{RichMenuActionKind::Uri, RichMenuActionKind::Uri, RichMenuActionKind::Message, RichMenuActionKind::Message}, 0.5},
        {{RichMenuActionKind::Reply, RichMenuActionKind::Reply}, 1},
        {{RichMenuActionKind::SwitchTab, RichMenuActionKind::Handoff, RichMenuActionKind::None}, 0.5},
    };
    for (const auto &c : cases) {
        RichMenuDesign d = designOf(2);
        // Spreads the kinds alternately over two tabs, so a ratio taken from a single tab would
        // come out wrong.
        for (int i = 0; i < c.kinds.size(); ++i)
            d.tabs[i % 2].areas.append(area(c.kinds[i]));
        EXPECT_DOUBLE_EQ(d.macDependentRatio(), c.ratio);
    }
}

TEST(RichMenuDesignGeometry, AreaLookupTakesTheFirstTab)
{
    RichMenuDesign d = designOf(2);
    RichMenuArea first = area(RichMenuActionKind::Message, QStringLiteral("SAME"));
    first.title = QStringLiteral("第一");
    RichMenuArea second = area(RichMenuActionKind::Reply, QStringLiteral("SAME"));
    second.title = QStringLiteral("第二");
    // The wanted area is second in its tab, so the lookup has to go past an area that doesn't
    // match. The same id in the next tab must lose to it.
    d.tabs[0].areas = {area(RichMenuActionKind::None), first};
    d.tabs[1].areas = {second};
    ASSERT_TRUE(d.area(QStringLiteral("SAME")));
    EXPECT_EQ(d.area(QStringLiteral("SAME"))->title, QStringLiteral("第一"));
    // Ids are compared with their letter case.
    EXPECT_EQ(d.area(QStringLiteral("same")), std::nullopt);
}

TEST(RichMenuDesignGeometry, DefaultTabIsHeldToTheTabsWhenUsed)
{
    RichMenuDesign d = designOf(3);
    // The stored index is set freely and held to the existing tabs when asked for: with three
    // tabs, 3 becomes 2 and -1 becomes 0.
    for (const auto &[stored, used] : {std::pair{0, 0}, {2, 2}, {3, 2}, {-1, 0}, {std::numeric_limits<int>::max(), 2}}) {
        d.defaultTab = stored;
        EXPECT_EQ(d.clampedDefaultTab(), used) << stored;
    }
    RichMenuDesign empty = designOf(0);
    empty.defaultTab = 4;
    // With no tabs the answer is still 0, which is not a usable index, so code that goes on to
    // read the tab must check for an empty list first.
    EXPECT_EQ(empty.clampedDefaultTab(), 0);
}

TEST(RMRectGeometry, IntersectsWithTolerance)
{
    // Rectangles may overlap by a sliver before they count as intersecting, so that rounding in
    // neighbouring cells is not taken for a collision. The limit lies between 0.0004, which is let
    // through, and 0.001, which is not.
    const RMRect a{0, 0, 0.5, 0.5};
    EXPECT_FALSE(a.intersects({0.5, 0, 0.5, 0.5})) << "touching";
    EXPECT_FALSE(a.intersects({0.4996, 0, 0.5, 0.5})) << "0.0004 over";
    EXPECT_TRUE(a.intersects({0.499, 0, 0.5, 0.5})) << "0.001 over";
    EXPECT_TRUE((RMRect{0.4996, 0.2, 0.5, 0.5}).intersects(RMRect{0, 0, 0.6, 0.6}));
    // Comparisons with NaN are false, and the expected answer follows suit: no intersection.
    EXPECT_FALSE(a.intersects({std::nan(""), 0, 0.5, 0.5}));
}

TEST(RMRectGeometry, InsideUnit)
{
    EXPECT_TRUE((RMRect{0, 0, 1, 1}).isInsideUnit());
    // Both sides stick out by 0.0004: the left edge is at -0.0004 and the right one at -0.0004 +
    // 1.0008 = 1.0004. That is within the tolerance.
    EXPECT_TRUE((RMRect{-0.0004, 0, 1.0008, 1}).isInsideUnit());
    EXPECT_FALSE((RMRect{-0.001, 0, 0.5, 0.5}).isInsideUnit());
    // Having no extent counts as not being inside, even though the corner is within the image.
    EXPECT_FALSE((RMRect{0.2, 0.2, 0, 0.5}).isInsideUnit());
    EXPECT_FALSE((RMRect{0.2, 0.2, 0.5, -0.1}).isInsideUnit());
    EXPECT_FALSE((RMRect{std::nan(""), 0, 0.5, 0.5}).isInsideUnit());
    EXPECT_FALSE((RMRect{0, 0, std::numeric_limits<double>::infinity(), 0.5}).isInsideUnit());
}

TEST(RMRectGeometry, MappedAndBack)
{
    // Takes a cell given in fractions of the content region to fractions of the whole image. The
    // cell starts halfway down a region that begins at the bar, so its y is bar plus half of 1 -
    // bar. Going back must give the original cell, apart from the last digits lost in the
    // arithmetic.
    const RMRect region{0, bar, 1, 1 - bar};
    const RMRect cell{1.0 / 3, 0.5, 1.0 / 3, 0.5};
    const RMRect mapped = cell.mapped(region);
    EXPECT_DOUBLE_EQ(mapped.x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(mapped.y, bar + (1 - bar) / 2);
    EXPECT_DOUBLE_EQ(mapped.w, 1.0 / 3);
    EXPECT_DOUBLE_EQ(mapped.h, (1 - bar) / 2);
    const RMRect back = mapped.unmapped(region);
    EXPECT_DOUBLE_EQ(back.x, cell.x);
    EXPECT_DOUBLE_EQ(back.y, cell.y);
    EXPECT_DOUBLE_EQ(back.w, cell.w);
    EXPECT_DOUBLE_EQ(back.h, cell.h);
}

TEST(RMRectGeometry, PixelsStayInTheImageWhateverTheValues)
{
    // Results stay within the image and are at least one pixel in each direction. In the second
    // row both x edges round to 750 and the width is raised from 0 to 1, while y runs from 506 to
    // 843, so the height is 337. A huge finite size is cut to the image, but in the last row the
    // infinite height gives one pixel, as the NaN does for the width in its row.
    const struct
    {
        RMRect rect;
        RMRect::Pixels expected;
    } cases[] = {
        {{0.0002, 0, 0.5, 1}, {1, 0, 1250, 1686}},           // 0.5 px rounds away from zero
        {{0.3, 0.3, 0.0001, 0.2}, {750, 506, 1, 337}},        // too thin for a pixel: 1
        {{-0.0004, 0, 1.0008, 1}, {0, 0, 2500, 1686}},        // inside within the tolerance: held to the image
        {{std::nan(""), 0, 0.5, 0.5}, {0, 0, 1, 843}},
        {{0, 0, 1e300, 1e300}, {0, 0, 2500, 1686}},
        {{-1e300, 0, 0.5, std::numeric_limits<double>::infinity()}, {0, 0, 1, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rect.pixels(2500, 1686), c.expected) << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h;
}

// ---- enumerations and new records ---------------------------------------------------

TEST(RichMenuDesignRecords, KindsAndTheirLists)
{
    const auto all = enumValues<RichMenuActionKind>();
    // A new kind breaks this number on purpose of the checks below: the menu list, the button list
    // and the kinds that work with the Mac off each have to be decided for it.
    ASSERT_EQ(all.size(), 11u);
    // The menu offers the full set in the order of the enumeration; the button list that follows
    // is a subset in an order of its own.
    EXPECT_EQ(std::vector(menuKinds.begin(), menuKinds.end()), std::vector(all.begin(), all.end()));
    EXPECT_EQ(std::vector(buttonKinds.begin(), buttonKinds.end()),
              (std::vector{RichMenuActionKind::Reply, RichMenuActionKind::Uri, RichMenuActionKind::Booking,
                           RichMenuActionKind::Quote, RichMenuActionKind::Message, RichMenuActionKind::Handoff}));
    // Gathers the stored words instead of checking kind by kind, so a failure prints which kinds
    // were classed differently.
    QStringList offline;
    for (RichMenuActionKind kind : all) {
        EXPECT_FALSE(label(kind).isEmpty());
        EXPECT_FALSE(help(kind).isEmpty());
        if (worksWhenMacOff(kind))
            offline.append(enumToString(kind));
    }
    EXPECT_EQ(offline, (QStringList{QStringLiteral("uri"), QStringLiteral("switchTab"), QStringLiteral("none")}));
    EXPECT_EQ(label(RichMenuActionKind::Reply), QStringLiteral("Vorsk回覆內容"));
    EXPECT_EQ(help(RichMenuActionKind::SwitchTab), QStringLiteral("換到分頁選單的另一頁（手機上直接切換，不經過Vorsk）"));
    EXPECT_EQ(label(RichMenuSize::Compact), QStringLiteral("小型（2500×843）"));
    EXPECT_EQ(label(CellFill::Photo), QStringLiteral("照片"));
    EXPECT_EQ(label(TabBarStyle::Folder), QStringLiteral("資料夾"));
    EXPECT_EQ(label(RichMenuStatus::Unpublished), QStringLiteral("已下架"));
    // The stored word is "uri"; a near miss gives nullopt rather than falling back to some kind.
    EXPECT_EQ(enumFromString<RichMenuActionKind>(u"url"), std::nullopt);
}

TEST(RichMenuDesignRecords, NewDesignDefaults)
{
    const RichMenuDesign d = designOf(1);
    // A design's id is eight hex digits in lower case, while tabs and areas get a full UUID, which
    // the check below expects in capitals for the tab.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{8}\\z")).match(d.id).hasMatch()) << d.id.toStdString();
    EXPECT_EQ(d.themeId, QStringLiteral("forest"));
    EXPECT_EQ(d.chatBarText, QStringLiteral("選單"));
    EXPECT_TRUE(d.selectedByDefault);
    EXPECT_EQ(d.defaultTab, 0);
    EXPECT_EQ(d.tabBarStyle, TabBarStyle::Pill);
    EXPECT_EQ(d.status, RichMenuStatus::Draft);
    EXPECT_EQ(d.published, std::nullopt);
    EXPECT_LE(std::abs(d.updatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_TRUE(Ids::isUuidText(d.tabs[0].id));
    EXPECT_EQ(d.tabs[0].id, d.tabs[0].id.toUpper());
    const RichMenuArea a;
    EXPECT_TRUE(Ids::isUuidText(a.id));
    EXPECT_EQ(a.fill, CellFill::Theme);
    EXPECT_FALSE(a.circle);
    EXPECT_EQ(a.action, RichMenuAction{});
    EXPECT_EQ(a.action.kind, RichMenuActionKind::None);
}

// ---- the stored JSON form ------------------------------------------------------------

constexpr const char *storedDesign = R"({
  "id": "3f2a9c1d", "name": "春季選單", "size": "compact", "themeId": "navy", "chatBarText": "點我",
  "selectedByDefault": false, "defaultTab": 1, "tabBarStyle": "folder", "status": "published",
  "updatedAt": "2024-05-06T12:00:00Z",
  "published": {"richMenuIds": ["richmenu-a", "richmenu-b"], "aliasIds": ["vk-a-tab0", "vk-a-tab1"],
                "publishedAt": "2024-05-06T11:59:00Z"},
  "tabs": [
    {"id": "11111111-1111-1111-1111-111111111111", "name": "服務", "layoutId": "S2A", "customImage": "",
     "areas": [
       {"id": "AAAAAAAA-0000-0000-0000-000000000001", "rect": {"x": 0, "y": 0.25, "w": 0.5, "h": 0.75},
        "title": "預約", "subtitle": "選日期", "icon": "calendar-check", "fill": "color", "colorHex": "#AB12CD",
        "photo": "", "circle": true,
        "action": {"kind": "reply", "text": "你好", "url": "", "deckId": "d1", "tabIndex": 0}}]},
    {"id": "22222222-2222-2222-2222-222222222222", "name": "會員", "layoutId": "S1", "customImage": "poster.jpg",
     "areas": []}]
})";

// Sets the ids and the time itself, as generated ones could not match the stored text. The area's
// photo is left at its default, so the comparison also relies on that being empty.
RichMenuDesign expectedDesign()
{
    RichMenuDesign d;
    d.id = QStringLiteral("3f2a9c1d");
    d.name = QStringLiteral("春季選單");
    d.size = RichMenuSize::Compact;
    d.themeId = QStringLiteral("navy");
    d.chatBarText = QStringLiteral("點我");
    d.selectedByDefault = false;
    d.defaultTab = 1;
    d.tabBarStyle = TabBarStyle::Folder;
    d.status = RichMenuStatus::Published;
    d.updatedAt = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);
    d.published = RichMenuPublished{{QStringLiteral("richmenu-a"), QStringLiteral("richmenu-b")},
                                    {QStringLiteral("vk-a-tab0"), QStringLiteral("vk-a-tab1")},
                                    QDateTime(QDate(2024, 5, 6), QTime(11, 59), Qt::UTC)};
    RichMenuArea a;
    a.id = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    a.rect = {0, 0.25, 0.5, 0.75};
    a.title = QStringLiteral("預約");
    a.subtitle = QStringLiteral("選日期");
    a.icon = QStringLiteral("calendar-check");
    a.fill = CellFill::Color;
    a.colorHex = QStringLiteral("#AB12CD");
    a.circle = true;
    a.action = {RichMenuActionKind::Reply, QStringLiteral("你好"), QString(), QStringLiteral("d1"), 0};
    // Filled by position: id, name, layout, areas, custom image. Most of these are strings, so a
    // swapped pair would compile and only show up in the comparison.
    d.tabs = {RichMenuTab{QStringLiteral("11111111-1111-1111-1111-111111111111"), QStringLiteral("服務"), QStringLiteral("S2A"), {a}, QString()},
              RichMenuTab{QStringLiteral("22222222-2222-2222-2222-222222222222"), QStringLiteral("會員"), QStringLiteral("S1"), {},
                          QStringLiteral("poster.jpg")}};
    return d;
}

TEST(RichMenuDesignJson, ReadsAndWritesTheStoredForm)
{
    const auto read = RichMenuDesign::fromJson(parsed(storedDesign));
    // Stops here if the read failed, since the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expectedDesign());
    EXPECT_EQ(expectedDesign().toJson(), parsed(storedDesign)) << "every key written, nothing else";
}

TEST(RichMenuDesignJson, ADraftHasNoPublishedKeyAndUnknownKeysAreIgnored)
{
    RichMenuDesign draft = expectedDesign();
    draft.status = RichMenuStatus::Draft;
    // Without a publication the key is left out altogether, not written as null. Reading must take
    // its absence as normal, unlike the other keys that the strict cases remove.
    draft.published.reset();
    QJsonObject json = draft.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("published")));
    json.insert(QStringLiteral("comesFromANewerVersion"), QJsonObject{{QStringLiteral("a"), 1}});
    EXPECT_EQ(RichMenuDesign::fromJson(json), draft);
}

// Each edit of the stored form that makes the whole design unreadable.
TEST(RichMenuDesignJson, StrictPerRecord)
{
    using Edit = std::function<void(QJsonObject &)>;
    // Leads a change down to the first area of the first tab. Each level taken from the JSON is a
    // copy, so area, area list, tab and tab list are put back in turn; missing one of them would
    // leave the design as it was and the case would fail.
    const auto inArea = [](const std::function<void(QJsonObject &)> &change) {
        return [change](QJsonObject &design) {
            QJsonArray tabs = design.value(QStringLiteral("tabs")).toArray();
            QJsonObject tab = tabs[0].toObject();
            QJsonArray areas = tab.value(QStringLiteral("areas")).toArray();
            QJsonObject a = areas[0].toObject();
            change(a);
            areas[0] = a;
            tab.insert(QStringLiteral("areas"), areas);
            tabs[0] = tab;
            design.insert(QStringLiteral("tabs"), tabs);
        };
    };
    // Changes one key of a child object, or removes it when the value is Undefined. It works on
    // whatever object it is given: directly on the design for "published", and through inArea for
    // an area's action or rect.
    const auto nested = [](const char *key, const char *inner, const QJsonValue &value) {
        // Copies the captures because the function runs after nested has returned; the two
        // pointers stay valid since the callers pass string literals.
        return [=](QJsonObject &a) {
            QJsonObject child = a.value(QLatin1String(key)).toObject();
            if (value.isUndefined())
                child.remove(QLatin1String(inner));
            else
                child.insert(QLatin1String(inner), value);
            a.insert(QLatin1String(key), child);
        };
    };
    // Near misses are refused, not repaired: "Large" differs from the stored word by its capital,
    // 0.5 is not cut to a whole number, the text "0" is not turned into one, and a null status
    // does not fall back to a draft.
    const struct
    {
        const char *name;
        Edit edit;
    } cases[] = {
        {"no updatedAt", [](QJsonObject &d) { d.remove(QStringLiteral("updatedAt")); }},
        {"no themeId", [](QJsonObject &d) { d.remove(QStringLiteral("themeId")); }},
        {"no defaultTab", [](QJsonObject &d) { d.remove(QStringLiteral("defaultTab")); }},
        {"defaultTab a fraction", [](QJsonObject &d) { d.insert(QStringLiteral("defaultTab"), 0.5); }},
        {"defaultTab a text", [](QJsonObject &d) { d.insert(QStringLiteral("defaultTab"), QStringLiteral("0")); }},
        {"size outside its strings", [](QJsonObject &d) { d.insert(QStringLiteral("size"), QStringLiteral("Large")); }},
        {"tabBarStyle outside", [](QJsonObject &d) { d.insert(QStringLiteral("tabBarStyle"), QStringLiteral("tabs")); }},
        {"status null", [](QJsonObject &d) { d.insert(QStringLiteral("status"), QJsonValue()); }},
        {"published without its time", nested("published", "publishedAt", QJsonValue(QJsonValue::Undefined))},
        {"published a text", [](QJsonObject &d) { d.insert(QStringLiteral("published"), QStringLiteral("yes")); }},
        {"updatedAt not a date", [](QJsonObject &d) { d.insert(QStringLiteral("updatedAt"), QStringLiteral("yesterday")); }},
        {"tab without layoutId",
         [](QJsonObject &d) {
             // Spoils the second tab, so a reader that was strict with just the first one would be
             // caught.
             QJsonArray tabs = d.value(QStringLiteral("tabs")).toArray();
             QJsonObject tab = tabs[1].toObject();
             tab.remove(QStringLiteral("layoutId"));
             tabs[1] = tab;
             d.insert(QStringLiteral("tabs"), tabs);
         }},
        {"area without circle", inArea([](QJsonObject &a) { a.remove(QStringLiteral("circle")); })},
        {"area without subtitle", inArea([](QJsonObject &a) { a.remove(QStringLiteral("subtitle")); })},
        {"area fill outside", inArea([](QJsonObject &a) { a.insert(QStringLiteral("fill"), QStringLiteral("gradient")); })},
        {"action kind url", inArea(nested("action", "kind", QStringLiteral("url")))},
        {"action without tabIndex", inArea(nested("action", "tabIndex", QJsonValue(QJsonValue::Undefined)))},
        {"rect without h", inArea(nested("rect", "h", QJsonValue(QJsonValue::Undefined)))},
        {"rect x a text", inArea(nested("rect", "x", QStringLiteral("0")))},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that one edit cannot hide behind an earlier one.
        QJsonObject json = parsed(storedDesign);
        c.edit(json);
        EXPECT_EQ(RichMenuDesign::fromJson(json), std::nullopt) << c.name;
    }
}

} // namespace
