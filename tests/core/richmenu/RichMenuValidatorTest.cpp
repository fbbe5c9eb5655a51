/*
 * Runs the rich menu validator over small designs and compares its findings word for word. The
 * builders at the top make a design with nothing to report, with one or several tabs, and each
 * case then changes it just enough to bring out one rule or to sit right at its limit. Because the
 * complete list of messages is compared, a case also proves that no other rule fires and that the
 * order holds. The last tests look at the tab and area attached to a finding, at when the deck
 * lookup is called, and at the link check on its own.
 */
#include "core/richmenu/RichMenuValidator.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel;

namespace {

// Top edge of the areas on a menu with several tabs, as a fraction of the image height; an area
// starting above it covers the tab bar.
constexpr double bar = 190.0 / 1686.0;

// The last argument goes where the action kind needs it: into url for a link, into text for the
// other kinds. The rectangle is given in fractions of the image.
RichMenuArea area(const QString &title, RMRect rect, RichMenuActionKind kind, const QString &text = {})
{
    RichMenuArea a;
    a.title = title;
    a.rect = rect;
    a.action.kind = kind;
    if (kind == RichMenuActionKind::Uri)
        a.action.url = text;
    else
        a.action.text = text;
    return a;
}

// One tab, two areas side by side: a link and a message. Nothing to report.
RichMenuDesign valid()
{
    RichMenuDesign d;
    d.name = QStringLiteral("主選單");
    d.chatBarText = QStringLiteral("選單");
    RichMenuTab tab;
    tab.name = QStringLiteral("主選單");
    tab.layoutId = QStringLiteral("L2A");
    // The halves share the edge at 0.5 without overlapping. One of two buttons needs the program
    // running, which is exactly half and so stays below the warning.
    tab.areas = {area(QStringLiteral("官網"), {0, 0, 0.5, 1}, RichMenuActionKind::Uri, QStringLiteral("https://shop.example")),
                 area(QStringLiteral("營業"), {0.5, 0, 0.5, 1}, RichMenuActionKind::Message, QStringLiteral("營業時間"))};
    d.tabs = {tab};
    return d;
}

// `tabs` tabs named 分頁1…, each with the two areas of valid() moved below the tab bar.
RichMenuDesign tabbed(int tabs)
{
    RichMenuDesign d = valid();
    const RichMenuTab model = d.tabs[0];
    d.tabs.clear();
    for (int i = 0; i < tabs; ++i) {
        RichMenuTab tab = model;
        tab.name = QStringLiteral("分頁%1").arg(i + 1);
        for (RichMenuArea &a : tab.areas) {
            // The copies would otherwise share the model's area ids, and a finding could not be
            // traced to one tab.
            a.id = Ids::uuidText();
            // Keeps the column and gives up the height of the bar: the right half becomes x 0.5, y
            // 0.1127, width 0.5, height 0.8873.
            a.rect = {a.rect.x, bar, a.rect.w, 1 - bar};
        }
        d.tabs.append(tab);
    }
    return d;
}

// n active link areas side by side in the given region.
QList<RichMenuArea> strip(int n, double y, double h)
{
    QList<RichMenuArea> areas;
    // The cast keeps i / n from being an integer division, which would put each area at x 0. With
    // n = 20 each is 0.05 wide, and neighbours touch without overlapping. Links alone are used so
    // that the warning stays away.
    for (int i = 0; i < n; ++i)
        areas.append(area(QStringLiteral("連結%1").arg(i + 1), {double(i) / n, y, 1.0 / n, h}, RichMenuActionKind::Uri,
                          QStringLiteral("https://shop.example/%1").arg(i)));
    return areas;
}

// The one finding expected here that does not block publishing; it needs strictly more than half
// of the buttons to depend on the program.
const QString warning = QStringLiteral("超過一半的按鈕需要Vorsk開著才有回應。電腦關機時這些按鈕不會有反應，重要資訊建議改用「開啟網址」。");

// One row of the table. The design is stored as a function so that each row builds its own copy,
// and messages is the complete expected list in order, empty when nothing may be reported.
struct Case
{
    const char *name;
    std::function<RichMenuDesign()> design;
    QStringList messages;
};

// Returns warnings as well as blocking findings. The lookup knows a single deck, kept, so another
// deck id counts as deleted.
QStringList messagesOf(const RichMenuDesign &design)
{
    QStringList messages;
    const auto decks = [](const QString &id) { return id == QStringLiteral("kept"); };
    for (const RichMenuIssue &issue : RichMenuValidator::issues(design, decks))
        messages.append(issue.message);
    return messages;
}

TEST(RichMenuValidator, EachFindingOfItsCase)
{
    const Case cases[] = {
        {"valid", valid, {}},
        {"empty design",
         [] {
             RichMenuDesign d;
             // Spaces and tabs count as blank. Without a tab the checks on areas have nothing to
             // add, so three findings remain.
             d.name = QStringLiteral("  ");
             d.chatBarText = QStringLiteral("\t");
             return d;
         },
         {QStringLiteral("請輸入選單名稱"), QStringLiteral("請輸入選單列文字"), QStringLiteral("至少要有一個分頁")}},
        {"chat bar of 14 and a space",
         [] {
             RichMenuDesign d = valid();
             // The trailing space is trimmed before counting: 15 characters typed, 14 counted.
             d.chatBarText = QStringLiteral("一二三四五六七八九十一二三四 ");
             return d;
         },
         {}},
        {"chat bar of 15",
         [] {
             RichMenuDesign d = valid();
             d.chatBarText = QStringLiteral("一二三四五六七八九十一二三四五");
             return d;
         },
         {QStringLiteral("選單列文字最多 14 個字，目前 15 個")}},
        {"chat bar counted in characters",
         [] {
             RichMenuDesign d = valid();
             // Each emoji sequence counts as one character: 2 + 12 = 14. Counted in UTF-16 units
             // the text would be 24 long and be refused.
             d.chatBarText = QStringLiteral("👍🏽👨‍👩‍👧一二三四五六七八九十一二");
             return d;
         },
         {}},
        {"six tabs, the sixth still checked",
         [] {
             RichMenuDesign d = tabbed(6);
             // Going over the limit of five tabs must not cut the checks short, so the sixth gets
             // an error of its own.
             d.tabs[5].areas[0].rect = {-0.001, bar, 0.5, 0.5};
             return d;
         },
         {QStringLiteral("分頁最多 5 頁"), QStringLiteral("「分頁6」分頁：區塊「官網」超出圖片範圍")}},
        {"two blank tab names, one finding",
         [] {
             RichMenuDesign d = tabbed(3);
             d.tabs[0].name = QStringLiteral(" ");
             // A null name and a name of one space are both blank, yet the menu gets a single
             // finding for them.
             d.tabs[2].name = QString();
             return d;
         },
         {QStringLiteral("每個分頁都要有名稱")}},
        {"one tab may have a blank name",
         [] {
             RichMenuDesign d = valid();
             // The name is required only from two tabs on.
             d.tabs[0].name = QString();
             return d;
         },
         {}},
        {"default tab past the tabs",
         [] {
             RichMenuDesign d = tabbed(2);
             // Two tabs have the indexes 0 and 1, so 2 is the first one past the end.
             d.defaultTab = 2;
             return d;
         },
         {QStringLiteral("預設分頁不存在")}},
        {"default tab negative",
         [] {
             RichMenuDesign d = valid();
             d.defaultTab = -1;
             return d;
         },
         {QStringLiteral("預設分頁不存在")}},
        {"21 areas on one tab",
         [] {
             RichMenuDesign d = valid();
             // One above the limit. The message has no tab prefix because the menu has one tab.
             d.tabs[0].areas = strip(21, 0, 1);
             return d;
         },
         {QStringLiteral("可點區塊 21 個，超過 LINE 上限 20 個")}},
        {"20 areas on one tab",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas = strip(20, 0, 1);
             return d;
         },
         {}},
        {"18 areas and 3 tab switches",
         [] {
             RichMenuDesign d = tabbed(3);
             // Each tab in the bar takes up one tappable area on the tab's image: 18 + 3 = 21, one
             // too many.
             d.tabs[1].areas = strip(18, bar, 1 - bar);
             return d;
         },
         {QStringLiteral("「分頁2」分頁：可點區塊 21 個，超過 LINE 上限 20 個")}},
        {"17 areas and 3 tab switches",
         [] {
             RichMenuDesign d = tabbed(3);
             // 17 + 3 = 20 is exactly the limit and passes.
             d.tabs[1].areas = strip(17, bar, 1 - bar);
             return d;
         },
         {}},
        {"custom image named by a path",
         [] {
             RichMenuDesign d = tabbed(2);
             // The image has to be a plain file name; one with path separators is refused.
             d.tabs[1].customImage = QStringLiteral("../../settings.json");
             return d;
         },
         {QStringLiteral("「分頁2」分頁：選單圖片的檔名不正確")}},
        {"custom image with a NUL in its name",
         [] {
             RichMenuDesign d = tabbed(2);
             // The NUL is joined in as a QChar, so the name goes on after it and a check that
             // stopped there would see only poster.jpg.
             d.tabs[1].customImage = QStringLiteral("poster.jpg") + QChar(0) + QStringLiteral("x");
             return d;
         },
         {QStringLiteral("「分頁2」分頁：選單圖片的檔名不正確")}},
        {"photo and icon with control characters",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[0].fill = CellFill::Photo;
             d.tabs[0].areas[0].photo = QString(QChar(0)) + QStringLiteral("a.png");
             // The newline sits at the very end, where a pattern closed with $ could overlook it.
             d.tabs[0].areas[1].icon = QStringLiteral("clock\n");
             return d;
         },
         {QStringLiteral("區塊「官網」的照片檔名不正確"), QStringLiteral("區塊「營業」的圖示名稱不正確")}},
        {"one tab without an active area",
         [] {
             RichMenuDesign d = valid();
             for (RichMenuArea &a : d.tabs[0].areas)
                 a.action.kind = RichMenuActionKind::None;
             return d;
         },
         {QStringLiteral("至少要有一個會動作的區塊")}},
        {"a tab of several without an active area",
         [] {
             RichMenuDesign d = tabbed(2);
             // One active area anywhere in the menu is enough, so a tab without one is accepted
             // while another tab has some.
             for (RichMenuArea &a : d.tabs[1].areas)
                 a.action.kind = RichMenuActionKind::None;
             return d;
         },
         {}},
        {"outside the image",
         [] {
             RichMenuDesign d = valid();
             // 0.001 past the left edge is already too far.
             d.tabs[0].areas[0].rect = {-0.001, 0, 0.5, 1};
             // An area without width lies within the edges but is reported as outside too. Its
             // empty title appears here as empty brackets, while other messages write 未命名.
             d.tabs[0].areas[1].rect = {0.5, 0, 0, 1};
             d.tabs[0].areas[1].title = QString();
             return d;
         },
         {QStringLiteral("區塊「官網」超出圖片範圍"), QStringLiteral("區塊「」超出圖片範圍")}},
        {"inside within the tolerance",
         [] {
             RichMenuDesign d = valid();
             // Runs from -0.0004 to 1.0004. Both edges are off by 0.0004 and pass, while 0.001 is
             // refused, so the tolerance lies between the two.
             d.tabs[0].areas = {area(QStringLiteral("全部"), {-0.0004, 0, 1.0008, 1}, RichMenuActionKind::Uri,
                                     QStringLiteral("https://shop.example"))};
             return d;
         },
         {}},
        {"over the tab bar",
         [] {
             RichMenuDesign d = tabbed(2);
             // Inside the image but starting at 0, above bar, so the tab bar is the only
             // complaint.
             d.tabs[0].areas[0].rect = {0, 0, 0.5, 1};
             return d;
         },
         {QStringLiteral("「分頁1」分頁：區塊「官網」蓋到分頁籤列")}},
        {"a custom image has no tab bar to cover",
         [] {
             RichMenuDesign d = tabbed(2);
             // The same rectangle passes once the tab has its own image.
             d.tabs[0].customImage = QStringLiteral("poster.jpg");
             d.tabs[0].areas[0].rect = {0, 0, 0.5, 1};
             return d;
         },
         {}},
        {"photo and icon named by paths",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[0].fill = CellFill::Photo;
             d.tabs[0].areas[0].photo = QStringLiteral("/etc/passwd");
             // A backslash is refused like the slash above, whatever the platform.
             d.tabs[0].areas[1].icon = QStringLiteral("..\\clock");
             return d;
         },
         {QStringLiteral("區塊「官網」的照片檔名不正確"), QStringLiteral("區塊「營業」的圖示名稱不正確")}},
        {"message without text",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.text = QStringLiteral(" \t ");
             return d;
         },
         {QStringLiteral("「營業」要填送出的文字")}},
        {"pass-through without text, untitled",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].title = QString();
             // Passing text through has the same need for a text as a message.
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::PassThrough;
             d.tabs[0].areas[1].action.text = QString();
             return d;
         },
         {QStringLiteral("「未命名」要填送出的文字")}},
        {"message of 301 characters",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.text = QString(301, u'字');
             return d;
         },
         {QStringLiteral("「營業」送出的文字最多 300 字")}},
        {"message of 300 characters and spaces",
         [] {
             RichMenuDesign d = valid();
             // 302 characters typed, 300 after trimming, which is the limit.
             d.tabs[0].areas[1].action.text = u' ' + QString(300, u'字') + u' ';
             return d;
         },
         {}},
        {"reply to a deleted deck",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::Reply;
             d.tabs[0].areas[1].action.text = QString();
             d.tabs[0].areas[1].action.deckId = QStringLiteral("gone");
             return d;
         },
         {QStringLiteral("「營業」選的內容組已被刪除")}},
        {"reply to a kept deck without text",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::Reply;
             d.tabs[0].areas[1].action.text = QString();
             // An existing deck is enough by itself; the text may stay empty.
             d.tabs[0].areas[1].action.deckId = QStringLiteral("kept");
             return d;
         },
         {}},
        {"reply with neither deck nor text",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::Reply;
             // No deck id is set and the text is blank, so there is nothing to reply with.
             d.tabs[0].areas[1].action.text = QStringLiteral("  ");
             return d;
         },
         {QStringLiteral("「營業」要選回覆的內容組或填回覆文字")}},
        {"link not finished",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[0].action.url = QStringLiteral("https://");
             return d;
         },
         {QStringLiteral("「官網」網址還沒填完整")}},
        {"switch on a one-tab menu",
         [] {
             RichMenuDesign d = valid();
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::SwitchTab;
             return d;
         },
         {QStringLiteral("「營業」是切換分頁，但選單只有一頁")}},
        {"switch to a missing tab",
         [] {
             RichMenuDesign d = tabbed(2);
             d.tabs[0].areas[1].action.kind = RichMenuActionKind::SwitchTab;
             d.tabs[0].areas[1].action.tabIndex = 2;
             d.tabs[1].areas[1].action.kind = RichMenuActionKind::SwitchTab;
             // The two tabs allow 0 and 1. Tab one aims past the end and tab two below zero, and
             // each gets its own finding.
             d.tabs[1].areas[1].action.tabIndex = -1;
             return d;
         },
         {QStringLiteral("「分頁1」分頁：「營業」要切換的分頁不存在"), QStringLiteral("「分頁2」分頁：「營業」要切換的分頁不存在")}},
        {"three areas overlapping each other",
         [] {
             RichMenuDesign d = valid();
             // Squares from 0 to 0.6, 0.2 to 0.8 and 0.4 to 1. Even the first and the last share
             // 0.4 to 0.6, so three pairs are reported, ordered by the earlier area and then the
             // later one.
             d.tabs[0].areas = {area(QStringLiteral("甲"), {0, 0, 0.6, 0.6}, RichMenuActionKind::Uri, QStringLiteral("https://a.example")),
                                area(QStringLiteral("乙"), {0.2, 0.2, 0.6, 0.6}, RichMenuActionKind::Uri, QStringLiteral("https://b.example")),
                                area(QString(), {0.4, 0.4, 0.6, 0.6}, RichMenuActionKind::Uri, QStringLiteral("https://c.example"))};
             return d;
         },
         {QStringLiteral("「甲」與「乙」重疊"), QStringLiteral("「甲」與「未命名」重疊"), QStringLiteral("「乙」與「未命名」重疊")}},
        {"overlap within the tolerance, and under an inactive area",
         [] {
             RichMenuDesign d = valid();
             // Starts 0.0004 before the other area ends, which is tolerated; 0.4996 + 0.5004 still
             // ends at 1.
             d.tabs[0].areas[1].rect = {0.4996, 0, 0.5004, 1};
             // Covers both buttons, but an area without an action cannot take a tap and is left
             // out of the overlap check.
             d.tabs[0].areas.append(area(QStringLiteral("背景"), {0, 0, 1, 1}, RichMenuActionKind::None));
             return d;
         },
         {}},
        {"more than half need the program",
         [] {
             RichMenuDesign d = valid();
             // Now both buttons need the program, 2 of 2, and the warning appears.
             d.tabs[0].areas[0].action.kind = RichMenuActionKind::Handoff;
             return d;
         },
         {warning}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(messagesOf(c.design()), c.messages) << c.name;
}

TEST(RichMenuValidator, FindingsNameTheirTabAndArea)
{
    RichMenuDesign d = tabbed(2);
    d.chatBarText = QString();
    d.tabs[1].areas[0].action.url = QStringLiteral("ftp://files.example");
    // Makes three of the four buttons messages, which takes the menu over one half and adds the
    // warning.
    for (RichMenuArea &a : d.tabs[0].areas)
        a.action = {RichMenuActionKind::Message, QStringLiteral("看看"), QString(), QString(), 0};
    const QList<RichMenuIssue> found = RichMenuValidator::issues(d, {});
    ASSERT_EQ(found.size(), 3);
    // A finding about the whole menu carries neither tab nor area.
    EXPECT_EQ(found[0], (RichMenuIssue{QStringLiteral("請輸入選單列文字"), std::nullopt, std::nullopt, true}));
    EXPECT_EQ(found[1], (RichMenuIssue{QStringLiteral("「分頁2」分頁：「官網」網址要以 https:// 或 tel: 開頭"), 1, d.tabs[1].areas[0].id, true}));
    EXPECT_EQ(found[2], (RichMenuIssue{warning, std::nullopt, std::nullopt, false}));
    // The id joins tab index, area id and message with dashes. Where there is no tab or area, -1
    // and an empty text take their places, which gives the -1-- below.
    EXPECT_EQ(found[1].id(), QStringLiteral("1-") + d.tabs[1].areas[0].id + QStringLiteral("-「分頁2」分頁：「官網」網址要以 https:// 或 tel: 開頭"));
    EXPECT_EQ(found[2].id(), QStringLiteral("-1--") + warning);

    RichMenuDesign overlapping = valid();
    // Reaches from 0.4 to 1 and so covers 0.1 of the left area, well beyond the tolerance.
    overlapping.tabs[0].areas[1].rect = {0.4, 0, 0.6, 1};
    const QList<RichMenuIssue> overlap = RichMenuValidator::issues(overlapping, {});
    ASSERT_EQ(overlap.size(), 1);
    EXPECT_EQ(overlap[0].tabIndex, 0);
    EXPECT_EQ(overlap[0].areaId, overlapping.tabs[0].areas[1].id) << "the later area of the pair";
}

// A reply with its own text must not trigger a lookup; only the area that names a deck may ask,
// and just once.
TEST(RichMenuValidator, AsksForDecksOnlyWhenNamed)
{
    RichMenuDesign d = valid();
    d.tabs[0].areas[0].action = {RichMenuActionKind::Reply, QStringLiteral("您好"), QString(), QString(), 0};
    d.tabs[0].areas[1].action = {RichMenuActionKind::Reply, QString(), QString(), QStringLiteral("d7"), 0};
    QStringList asked;
    RichMenuValidator::issues(d, [&](const QString &id) {
        asked.append(id);
        return true;
    });
    EXPECT_EQ(asked, QStringList{QStringLiteral("d7")});
}

TEST(RichMenuValidator, LinkAddresses)
{
    // The prefix is 21 characters long, so 979 more make exactly 1000, the longest address
    // accepted; the last row adds one.
    const QString thousand = QStringLiteral("https://shop.example/") + QString(1000 - 21, u'a');
    const struct
    {
        QString address;
        // No value means the address is accepted. Surrounding blanks are ignored, the scheme may
        // be in upper case, and full-width digits count as a phone number.
        std::optional<QString> error;
    } cases[] = {
        {QString(), QStringLiteral("要填網址")},
        {QStringLiteral(" \t "), QStringLiteral("要填網址")},
        {QStringLiteral("shop.example"), QStringLiteral("網址格式不正確")},
        {QStringLiteral("https://shop example"), QStringLiteral("網址格式不正確")},
        {QStringLiteral("ftp://files.example"), QStringLiteral("網址要以 https:// 或 tel: 開頭")},
        {QStringLiteral("javascript:alert(1)"), QStringLiteral("網址要以 https:// 或 tel: 開頭")},
        {QStringLiteral("https://"), QStringLiteral("網址還沒填完整")},
        {QStringLiteral("http://"), QStringLiteral("網址還沒填完整")},
        {QStringLiteral("tel:"), QStringLiteral("電話號碼還沒填")},
        {QStringLiteral("tel:+"), QStringLiteral("電話號碼還沒填")},
        {QStringLiteral("TEL:0912345678"), std::nullopt},
        {QStringLiteral("tel:０９１２３４５６７８"), std::nullopt},
        {QStringLiteral("http://shop.example"), std::nullopt},
        {QStringLiteral("HTTPS://Shop.Example/a?b=c"), std::nullopt},
        {QStringLiteral("line://ti/p/@shop"), std::nullopt},
        {QStringLiteral("  https://shop.example/  "), std::nullopt},
        {QStringLiteral("https://shop.example/菜單"), std::nullopt},
        {thousand, std::nullopt},
        {thousand + u'a', QStringLiteral("網址太長")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RichMenuValidator::uriError(c.address), c.error) << c.address.toStdString();
}

} // namespace
