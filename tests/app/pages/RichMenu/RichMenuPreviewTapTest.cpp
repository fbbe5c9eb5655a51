// What a tap on the phone preview plays: which rectangle takes the point (left
// and top edges inside), the tab bar before the areas, and for each action
// kind what the customer sends and what the account answers.
#include "app/pages/RichMenu/RichMenuPreviewTap.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace OstrelApp;

namespace {

RichMenuArea area(RMRect rect, RichMenuActionKind kind, QString text = {}, QString url = {}, QString deckId = {},
                  int tabIndex = 0)
{
    RichMenuArea a;
    a.id = QStringLiteral("a") + QString::number(qHash(text) % 1000);
    a.rect = rect;
    a.action.kind = kind;
    a.action.text = std::move(text);
    a.action.url = std::move(url);
    a.action.deckId = std::move(deckId);
    a.action.tabIndex = tabIndex;
    return a;
}

RichMenuDesign design(QList<RichMenuTab> tabs)
{
    RichMenuDesign d;
    d.id = QStringLiteral("d1");
    d.size = RichMenuSize::Large;
    d.tabs = std::move(tabs);
    return d;
}

RichMenuTab tab(QList<RichMenuArea> areas, QString customImage = {})
{
    RichMenuTab t;
    t.id = QStringLiteral("t");
    t.name = QStringLiteral("分頁");
    t.areas = std::move(areas);
    t.customImage = std::move(customImage);
    return t;
}

struct Played
{
    bool fromCustomer;
    QString text;
};

QList<Played> played(const PreviewTap &tap)
{
    QList<Played> out;
    for (const PreviewMessage &m : tap.messages)
        out.append({m.fromCustomer, m.deck ? QStringLiteral("deck:") + m.deck->id : m.text});
    return out;
}

bool operator==(const Played &a, const Played &b)
{
    return a.fromCustomer == b.fromCustomer && a.text == b.text;
}

void PrintTo(const Played &p, std::ostream *out)
{
    *out << (p.fromCustomer ? "customer: " : "account: ") << p.text.toStdString();
}

} // namespace

TEST(RichMenuPreviewTapTest, EdgesAndOverlapsDecideTheArea)
{
    const RichMenuDesign d = design({tab({area({0, 0, 0.5, 1}, RichMenuActionKind::PassThrough, QStringLiteral("左")),
                                          area({0.5, 0, 0.5, 1}, RichMenuActionKind::PassThrough, QStringLiteral("右")),
                                          area({0.5, 0, 0.5, 1}, RichMenuActionKind::PassThrough, QStringLiteral("下層"))})});
    const AppSettings settings;
    // The boundary belongs to the area on the right; the first in stored order wins.
    EXPECT_EQ(played(previewTap(d, 0, {0.5, 0.5}, {}, settings)).first().text, QStringLiteral("右"));
    EXPECT_EQ(played(previewTap(d, 0, {0.4999, 0.5}, {}, settings)).first().text, QStringLiteral("左"));
    EXPECT_TRUE(previewTap(d, 0, {1.0, 0.5}, {}, settings).messages.isEmpty());
    EXPECT_TRUE(previewTap(d, 0, {0.2, 1.0}, {}, settings).messages.isEmpty());
    // A tab outside the design does nothing.
    EXPECT_TRUE(previewTap(d, 3, {0.2, 0.5}, {}, settings).messages.isEmpty());
}

TEST(RichMenuPreviewTapTest, TheTabBarComesFirstExceptOnACustomPicture)
{
    const RichMenuArea top = area({0, 0, 1, 1}, RichMenuActionKind::PassThrough, QStringLiteral("整張"));
    RichMenuDesign d = design({tab({top}), tab({top})});
    const AppSettings settings;
    PreviewTap t = previewTap(d, 0, {0.75, 0.05}, {}, settings);
    EXPECT_EQ(t.tab, 1);
    EXPECT_TRUE(t.messages.isEmpty());
    // The cell of the tab shown changes nothing.
    t = previewTap(d, 0, {0.25, 0.05}, {}, settings);
    EXPECT_FALSE(t.tab.has_value());
    EXPECT_TRUE(t.messages.isEmpty());
    // Tab 0 with its own picture: no tab bar, the areas.
    d.tabs[0].customImage = QStringLiteral("img-1.jpg");
    t = previewTap(d, 0, {0.75, 0.05}, {}, settings);
    EXPECT_FALSE(t.tab.has_value());
    EXPECT_EQ(played(t).size(), 2);
    // One tab: no tab bar either.
    const RichMenuDesign single = design({tab({top})});
    EXPECT_EQ(played(previewTap(single, 0, {0.75, 0.05}, {}, settings)).size(), 2);
}

TEST(RichMenuPreviewTapTest, EachActionPlaysWhatTheSystemWouldDo)
{
    ContentDeck deck;
    deck.id = QStringLiteral("menu01");
    deck.name = QStringLiteral("菜單");
    AppSettings on;
    on.booking.enabled = true;
    on.quote.enabled = true;
    on.quote.intro = QStringLiteral("先問幾個問題：");
    on.quote.fields = {BookingField{}};
    on.quote.fields[0].question = QStringLiteral("活動日期？");
    on.rules.handoffMessage = QStringLiteral("請稍候，{關鍵字}馬上來（{關鍵字}）");
    on.rules.handoffKeywords = {QString(), QStringLiteral("  "), QStringLiteral("店長")};
    AppSettings off;
    off.booking.enabled = false;
    off.quote.enabled = false;
    off.rules.handoffKeywords = {};
    off.rules.handoffMessage = QStringLiteral("找{關鍵字}");
    AppSettings bare = on;
    bare.quote.intro.clear();
    bare.quote.fields.clear();

    const RMRect all{0, 0, 1, 1};
    struct Case
    {
        const char *name;
        RichMenuArea area;
        AppSettings settings;
        QList<Played> expected;
    };
    const QList<Case> cases{
        {"message", area(all, RichMenuActionKind::Message, QStringLiteral("營業時間")), on,
         {{true, QStringLiteral("營業時間")}, {false, QStringLiteral("（Vorsk會照一般流程回覆「營業時間」）")}}},
        {"empty message", area(all, RichMenuActionKind::Message), on,
         {{true, QString()}, {false, QStringLiteral("（Vorsk會照一般流程回覆「」）")}}},
        {"reply with deck", area(all, RichMenuActionKind::Reply, QStringLiteral("x"), {}, QStringLiteral("menu01")), on,
         {{false, QStringLiteral("deck:menu01")}}},
        {"reply without deck", area(all, RichMenuActionKind::Reply, QStringLiteral("打{關鍵字}找人"), {}, QStringLiteral("gone")),
         on, {{false, QStringLiteral("打店長找人")}}},
        {"uri", area(all, RichMenuActionKind::Uri, {}, QStringLiteral("https://shop.example.com/")), on,
         {{false, QStringLiteral("（開啟 https://shop.example.com/）")}}},
        {"booking on", area(all, RichMenuActionKind::Booking, QStringLiteral("剪髮")), on,
         {{true, QStringLiteral("我要預約 剪髮")}, {false, QStringLiteral("好的，幫您登記預約 📅 請問想預約哪一天呢？")}}},
        {"booking off", area(all, RichMenuActionKind::Booking), off,
         {{true, QStringLiteral("我要預約")}, {false, QStringLiteral("（預約收單沒有開啟，會照一般問題處理）")}}},
        {"booking date", area(all, RichMenuActionKind::BookingDate), on,
         {{false, QStringLiteral("（跳出日期選擇器，選好日期後進入預約流程）")}}},
        {"my bookings", area(all, RichMenuActionKind::MyBookings), on,
         {{true, QStringLiteral("我的預約")}, {false, QStringLiteral("您的預約：\n・#12 10/3（六）18:30（已確認）")}}},
        {"quote on", area(all, RichMenuActionKind::Quote), on,
         {{true, QStringLiteral("我要詢價")}, {false, QStringLiteral("先問幾個問題：\n活動日期？")}}},
        {"quote on, nothing set", area(all, RichMenuActionKind::Quote, QStringLiteral("婚禮")), bare,
         {{true, QStringLiteral("我要詢價 婚禮")}, {false, QString()}}},
        {"quote off", area(all, RichMenuActionKind::Quote), off,
         {{true, QStringLiteral("我要詢價")}, {false, QStringLiteral("（詢價收單沒有開啟，會照一般問題處理）")}}},
        {"handoff, third keyword", area(all, RichMenuActionKind::Handoff), on,
         {{true, QStringLiteral("找真人")}, {false, QStringLiteral("請稍候，店長馬上來（店長）")}}},
        {"handoff, no keyword", area(all, RichMenuActionKind::Handoff), off,
         {{true, QStringLiteral("找真人")}, {false, QStringLiteral("找專人")}}},
        {"pass through", area(all, RichMenuActionKind::PassThrough, QStringLiteral("會員")), on,
         {{true, QStringLiteral("會員")}, {false, QStringLiteral("（Vorsk不回覆，交給原本的服務）")}}},
        {"none", area(all, RichMenuActionKind::None), on, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewTap t = previewTap(design({tab({c.area})}), 0, {0.5, 0.5}, {deck}, c.settings);
        EXPECT_FALSE(t.tab.has_value());
        EXPECT_EQ(played(t), c.expected);
        for (const PreviewMessage &m : t.messages)
            EXPECT_FALSE(m.id.isEmpty());
    }
}

TEST(RichMenuPreviewTapTest, ASwitchShowsItsTargetHeldToTheTabs)
{
    const RichMenuArea far = area({0, 0.2, 1, 0.8}, RichMenuActionKind::SwitchTab, {}, {}, {}, 7);
    const RichMenuDesign d = design({tab({far}), tab({}), tab({})});
    const PreviewTap t = previewTap(d, 0, {0.5, 0.5}, {}, AppSettings());
    EXPECT_EQ(t.tab, 2);
    EXPECT_TRUE(t.messages.isEmpty());
}
