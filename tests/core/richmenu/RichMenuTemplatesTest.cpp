/*
 * Checks the built-in rich menu templates from their listing to a publishable menu. A template is
 * picked by its id, its make() builds a fresh design, and that design is held against the layout
 * table, the theme table, the stored JSON form and the validator. The later tests pin the wording
 * and actions of particular areas and compare what the validator reports before and after the
 * placeholders are filled in. The tests keep no state between them, so they can run in any order.
 */
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuTheme.h"
#include "core/richmenu/RichMenuValidator.h"

#include "LineMenuCheck.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Fraction of the image height, about 0.1127, at which the areas of a menu with several tabs
// begin; 1 - bar is what remains for them.
constexpr double bar = 190.0 / 1686.0;

// Looks a template up by its exact id and returns a reference into the list that all() hands out,
// so that list has to outlive the call.
const RichMenuTemplates::Template &named(const char *id)
{
    for (const auto &t : RichMenuTemplates::all()) {
        if (t.id == QLatin1String(id))
            return t;
    }
    // ADD_FAILURE does not end the test, so a valid reference must still be returned; the first
    // template stands in, which needs a list that is not empty.
    ADD_FAILURE() << id;
    return RichMenuTemplates::all().first();
}

// Messages of the blocking issues alone, in the validator's order, so a mere warning cannot fail a
// comparison. The empty second argument passes no deck lookup.
QStringList blockingMessages(const RichMenuDesign &design)
{
    QStringList messages;
    for (const RichMenuIssue &issue : RichMenuValidator::issues(design, {})) {
        if (issue.blocking)
            messages.append(issue.message);
    }
    return messages;
}

// What the shop fills in before publishing: the bare "https://" and "tel:" prefixes.
RichMenuDesign completed(RichMenuDesign design)
{
    // The design came in by value, so these edits leave the caller's copy as make() built it.
    for (RichMenuTab &tab : design.tabs) {
        for (RichMenuArea &area : tab.areas) {
            // Only an exact bare prefix is replaced, so a finished link stays as it is. An area
            // without an action becomes a message that sends its own title: 按鈕 1 then sends 按鈕 1.
            if (area.action.url == QStringLiteral("https://"))
                area.action.url = QStringLiteral("https://shop.example");
            else if (area.action.url == QStringLiteral("tel:"))
                area.action.url = QStringLiteral("tel:0212345678");
            else if (area.action.kind == RichMenuActionKind::None)
                area.action = {RichMenuActionKind::Message, area.title, QString(), QString(), 0};
        }
    }
    return design;
}

TEST(RichMenuTemplates, TheSixInOrder)
{
    QStringList ids;
    for (const auto &t : RichMenuTemplates::all())
        ids.append(t.id);
    // Comparing whole lists catches a missing, added or reordered template at once.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("restaurant"), QStringLiteral("beauty"), QStringLiteral("course"),
                                QStringLiteral("retail"), QStringLiteral("tabs"), QStringLiteral("blank")}));
    EXPECT_EQ(named("beauty").name, QStringLiteral("美髮美甲"));
    EXPECT_EQ(named("tabs").summary, QStringLiteral("三個分頁：服務、會員、關於我們"));
}

TEST(RichMenuTemplates, EveryDesignIsADraftOfTheLargeSizeInAKnownTheme)
{
    for (const auto &t : RichMenuTemplates::all()) {
        SCOPED_TRACE(t.id.toStdString());
        RichMenuDesign d = t.make();
        // make() stamps the current time; five seconds of slack cover a slow run.
        EXPECT_LE(std::abs(d.updatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
        // 12:00:03.417 becomes 12:00:03.000 here; without this the round trip through JSON below
        // would differ by the milliseconds.
        d.updatedAt = d.updatedAt.addMSecs(-d.updatedAt.time().msec()); // the stored form keeps whole seconds
        // \A and \z demand exactly eight lower-case hex digits; a $ at the end would also let a
        // trailing newline through.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{8}\\z")).match(d.id).hasMatch());
        EXPECT_EQ(d.size, RichMenuSize::Large);
        EXPECT_EQ(d.status, RichMenuStatus::Draft);
        EXPECT_EQ(d.published, std::nullopt);
        EXPECT_TRUE(d.selectedByDefault);
        EXPECT_EQ(d.tabBarStyle, TabBarStyle::Pill);
        EXPECT_EQ(d.defaultTab, 0);
        // theme() falls back to the first theme for an unknown id, so getting the same id back
        // proves that the theme exists.
        EXPECT_EQ(RichMenuTheme::theme(d.themeId).id, d.themeId);
        for (const RichMenuTab &tab : d.tabs) {
            const auto layout = RichMenuLayouts::layout(tab.layoutId);
            // Fatal on purpose, because the layout is dereferenced right after.
            ASSERT_TRUE(layout);
            EXPECT_EQ(tab.areas.size(), layout->cells.size());
            EXPECT_TRUE(tab.customImage.isEmpty());
            for (int i = 0; i < tab.areas.size(); ++i) {
                // Layout cells are relative to the content region, so mapped() has to move them
                // below the tab bar where the tab has one.
                EXPECT_EQ(tab.areas[i].rect, layout->cells[i].mapped(d.contentRegion(tab)));
                EXPECT_FALSE(tab.areas[i].circle);
                EXPECT_TRUE(tab.areas[i].colorHex.isEmpty() && tab.areas[i].photo.isEmpty());
            }
        }
        EXPECT_EQ(RichMenuDesign::fromJson(d.toJson()), d) << "the stored form keeps it whole";
    }
}

TEST(RichMenuTemplates, EachCallBuildsNewIdentifiers)
{
    for (const auto &t : RichMenuTemplates::all()) {
        SCOPED_TRACE(t.id.toStdString());
        RichMenuDesign a = t.make();
        RichMenuDesign b = t.make();
        // A set drops duplicates, so a repeated identifier shows up as a size below the count kept
        // in expected.
        QSet<QString> ids{a.id, b.id};
        // Starts at 2 for the two design ids. Two copies with one tab of six areas would reach 2 +
        // 2 + 12 = 16.
        int expected = 2;
        for (const RichMenuDesign *d : {&a, &b}) {
            for (const RichMenuTab &tab : d->tabs) {
                ids.insert(tab.id);
                ++expected;
                for (const RichMenuArea &area : tab.areas) {
                    ids.insert(area.id);
                    ++expected;
                }
            }
        }
        EXPECT_EQ(ids.size(), expected);
        // Apart from the identifiers and the time, the two agree.
        b.id = a.id;
        // Once ids and time are copied from a, a remaining difference means that make() does not
        // build the same content twice.
        b.updatedAt = a.updatedAt;
        for (int i = 0; i < b.tabs.size(); ++i) {
            b.tabs[i].id = a.tabs[i].id;
            for (int j = 0; j < b.tabs[i].areas.size(); ++j)
                b.tabs[i].areas[j].id = a.tabs[i].areas[j].id;
        }
        EXPECT_EQ(a, b);
    }
}

TEST(RichMenuTemplates, Contents)
{
    const RichMenuDesign restaurant = named("restaurant").make();
    EXPECT_EQ(restaurant.name, QStringLiteral("餐廳主選單"));
    EXPECT_EQ(restaurant.themeId, QStringLiteral("latte"));
    EXPECT_EQ(restaurant.chatBarText, QStringLiteral("點我看菜單與訂位"));
    // Stops the test before the lines below index into a missing tab.
    ASSERT_EQ(restaurant.tabs.size(), 1);
    EXPECT_EQ(restaurant.tabs[0].layoutId, QStringLiteral("L6"));
    const RichMenuArea &map = restaurant.tabs[0].areas[3];
    EXPECT_EQ(map.title, QStringLiteral("交通方式"));
    EXPECT_EQ(map.icon, QStringLiteral("map-pin"));
    EXPECT_EQ(map.action.kind, RichMenuActionKind::Uri);
    const QUrl home(map.action.url);
    EXPECT_EQ(home.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(home.host().isEmpty());
    EXPECT_TRUE(home.path().isEmpty() && !home.hasQuery()) << "a home page, no path or query";
    EXPECT_EQ(restaurant.tabs[0].areas[2].fill, CellFill::Accent);
    // Compares the whole action, so a leftover text, link, deck or tab index would fail as well.
    EXPECT_EQ(restaurant.tabs[0].areas[2].action, (RichMenuAction{RichMenuActionKind::Booking, QString(), QString(), QString(), 0}));

    const RichMenuDesign beauty = named("beauty").make();
    EXPECT_EQ(beauty.tabs[0].layoutId, QStringLiteral("X2"));
    EXPECT_EQ(beauty.tabs[0].areas[0].subtitle, QStringLiteral("選日期馬上預約"));
    EXPECT_EQ(beauty.tabs[0].areas[0].action.kind, RichMenuActionKind::BookingDate);
    EXPECT_EQ(beauty.tabs[0].areas[1].action.text, QStringLiteral("服務價目"));

    const RichMenuDesign course = named("course").make();
    EXPECT_EQ(course.tabs[0].areas.size(), 7);
    EXPECT_EQ(course.tabs[0].areas[2].action.url, map.action.url) << "the same map page";
    EXPECT_EQ(course.tabs[0].areas[4].title, QStringLiteral("我的報名"));

    const RichMenuDesign retail = named("retail").make();
    EXPECT_EQ(retail.themeId, QStringLiteral("white"));
    EXPECT_EQ(retail.tabs[0].areas[0].action.text, QStringLiteral("新品"));
    EXPECT_EQ(retail.tabs[0].areas[7].action.kind, RichMenuActionKind::Handoff);

    const RichMenuDesign tabs = named("tabs").make();
    ASSERT_EQ(tabs.tabs.size(), 3);
    EXPECT_EQ(tabs.tabs[1].layoutId, QStringLiteral("L4"));
    EXPECT_EQ(tabs.tabs[2].areas.size(), 3);
    EXPECT_EQ(tabs.tabs[2].areas[0].fill, CellFill::Soft);
    EXPECT_EQ(tabs.tabs[2].areas[2].action.url, QStringLiteral("tel:"));
    // The first cell takes a third of the width and half of the height under the tab bar: (1 -
    // 0.1127) / 2, about 0.4437.
    const RMRect first = tabs.tabs[0].areas[0].rect;
    EXPECT_EQ(first.x, 0);
    EXPECT_DOUBLE_EQ(first.y, bar);
    EXPECT_DOUBLE_EQ(first.w, 1.0 / 3);
    EXPECT_DOUBLE_EQ(first.h, (1 - bar) / 2);

    const RichMenuDesign blank = named("blank").make();
    // Guards the fixed loop of six below.
    ASSERT_EQ(blank.tabs[0].areas.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(blank.tabs[0].areas[i].title, QStringLiteral("按鈕 %1").arg(i + 1));
        EXPECT_EQ(blank.tabs[0].areas[i].action.kind, RichMenuActionKind::None);
    }
}

// The bare link prefixes and the blank menu's empty areas are for the shop to
// complete, and the validator says so until it has; once completed, every
// template is publishable and LINE takes every tab.
TEST(RichMenuTemplates, PublishableOnceTheShopHasFilledIn)
{
    // Expected blocking messages of each untouched template, in the order reported. Findings in
    // the menu with several tabs carry the tab's name in front; those of the other templates do
    // not.
    const struct
    {
        const char *id;
        QStringList blocking;
    } cases[] = {
        {"restaurant", {}},
        {"beauty", {QStringLiteral("「作品集」網址還沒填完整")}},
        {"course", {QStringLiteral("「學員作品」網址還沒填完整")}},
        {"retail", {QStringLiteral("「線上商店」網址還沒填完整")}},
        {"tabs", {QStringLiteral("「關於我們」分頁：「官方網站」網址還沒填完整"), QStringLiteral("「關於我們」分頁：「聯絡我們」電話號碼還沒填")}},
        {"blank", {QStringLiteral("至少要有一個會動作的區塊")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const RichMenuDesign made = named(c.id).make();
        EXPECT_EQ(blockingMessages(made), c.blocking);
        // An unfinished draft must already pass the LINE check; only the validator objects to its
        // placeholders.
        EXPECT_EQ(TestSupport::lineMenuProblems(made), QStringList{});
        const RichMenuDesign filled = completed(made);
        EXPECT_EQ(blockingMessages(filled), QStringList{});
        EXPECT_EQ(TestSupport::lineMenuProblems(filled), QStringList{});
    }
}

} // namespace
