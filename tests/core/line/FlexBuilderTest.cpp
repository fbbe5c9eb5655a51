/*
 * Checks how decks and their items become LINE messages: flex bubbles and carousels, paged text
 * lists with quick replies, and tab cards. Small builders at the top fill decks, items and buttons
 * with predictable texts, so the expected titles and postback data can be written out by hand.
 * Flex results are parsed back from JSON before they are compared, while list results are read
 * through their text and quick replies. List pages and tab cards are built both directly and
 * through FlexBuilder::messages, and the two ways must agree.
 */
#include "core/line/FlexBuilder.h"
#include "core/line/VKPostback.h"

#include "core/util/Json.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

// The body comes before the tag in the parameters, although a bubble shows the tag first.
ContentItem item(const QString &title, const QString &body = {}, const QString &tag = {}, const QString &image = {})
{
    ContentItem i;
    i.title = title;
    i.body = body;
    i.tag = tag;
    i.imageURL = image;
    return i;
}

// Titles count from 1 while indexes count from 0, so index 8 is 品項9. The id deck1 and the name 菜單
// reappear in the expected postback data and headings. The page size is stored as given, even out
// of range, which lets tests exercise the deck's own clamping.
ContentDeck deckOf(DeckKind kind, int items, int pageSize = 5)
{
    ContentDeck deck;
    deck.id = QStringLiteral("deck1");
    deck.name = QStringLiteral("菜單");
    deck.kind = kind;
    deck.pageSize = pageSize;
    for (int i = 0; i < items; ++i)
        deck.items.append(item(QStringLiteral("品項%1").arg(i + 1)));
    return deck;
}

// Contents that do not parse become an empty object, so later lookups yield empty values and the
// comparisons fail instead of the test crashing.
QJsonObject contentsOf(const LineOutgoing &message)
{
    return Json::parseObject(message.contents()).value_or(QJsonObject{});
}

// The action text is set for every kind, but the deck id stays empty unless given; a Reply button
// without one yields no JSON.
ContentButton button(RichMenuActionKind kind, const QString &title, const QString &deckId = {})
{
    ContentButton b;
    b.title = title;
    b.action.kind = kind;
    b.action.text = QStringLiteral("文字");
    b.action.deckId = deckId;
    return b;
}

TEST(FlexBuilderColor, AccentOrDefault)
{
    // An accent counts only as # and exactly six hex digits, and its letter case is kept.
    // Surrounding spaces and tabs are trimmed, but a trailing newline is not, so "#12ab34\n" falls
    // back to the default.
    const struct
    {
        const char *accent;
        const char *expected;
    } cases[] = {
        {"#AbCdEf", "#AbCdEf"},   {" \t#12ab34 ", "#12ab34"}, {"12ab34", "#17934F"}, {"#12ab3", "#17934F"},
        {"red", "#17934F"},       {"", "#17934F"},            {"#12ab345", "#17934F"}, {"#12ab34\n", "#17934F"},
    };
    for (const auto &c : cases) {
        ContentDeck deck;
        deck.accentHex = QString::fromUtf8(c.accent);
        EXPECT_EQ(FlexBuilder::color(deck), QString::fromUtf8(c.expected)) << c.accent;
    }
}

TEST(FlexBuilderBubble, FullShape)
{
    // The upper-case scheme must still pass as https, and the address must reach the hero
    // unchanged, capitals included.
    ContentItem i = item(QStringLiteral("招牌拉麵"), QStringLiteral("濃郁豚骨"), QStringLiteral("NT$220"), QStringLiteral("HTTPS://img.example/Ramen.JPG"));
    i.buttons = {button(RichMenuActionKind::Message, QStringLiteral("點餐"))};
    // Key order does not matter in this comparison, but array order does: title, tag, then body.
    // The colour passed in appears on the tag and on the primary button, and the header object is
    // taken over as it is.
    const QJsonObject expected = *Json::parseObject(R"({
      "type": "bubble", "size": "kilo",
      "hero": {"type": "image", "url": "HTTPS://img.example/Ramen.JPG", "size": "full", "aspectRatio": "20:13", "aspectMode": "cover"},
      "header": {"type": "box"},
      "body": {"type": "box", "layout": "vertical", "spacing": "sm", "contents": [
        {"type": "text", "text": "招牌拉麵", "weight": "bold", "size": "lg", "wrap": true},
        {"type": "text", "text": "NT$220", "size": "md", "color": "#112233", "weight": "bold", "margin": "sm"},
        {"type": "text", "text": "濃郁豚骨", "size": "sm", "color": "#666666", "wrap": true, "margin": "md"}]},
      "footer": {"type": "box", "layout": "vertical", "spacing": "sm", "contents": [
        {"type": "button", "style": "primary", "color": "#112233", "height": "sm",
         "action": {"type": "message", "label": "點餐", "text": "文字"}}]}
    })");
    EXPECT_EQ(FlexBuilder::bubble(i, QStringLiteral("#112233"), QJsonObject{{QStringLiteral("type"), QStringLiteral("box")}}), expected);

    // Each text is one character over its limit, so 101, 1001 and 61 characters must come out as
    // 100, 1000 and 60.
    ContentItem plain = item(repeated(QStringLiteral("題"), 101), repeated(QStringLiteral("文"), 1001), repeated(QStringLiteral("標"), 61),
                             QStringLiteral("http://img.example/a.jpg"));
    const QJsonObject b = FlexBuilder::bubble(plain, QStringLiteral("#17934F"));
    EXPECT_FALSE(b.contains(QStringLiteral("hero"))) << "only https images";
    EXPECT_FALSE(b.contains(QStringLiteral("header")));
    EXPECT_FALSE(b.contains(QStringLiteral("footer")));
    const QJsonArray contents = b.value(QStringLiteral("body")).toObject().value(QStringLiteral("contents")).toArray();
    ASSERT_EQ(contents.size(), 3);
    EXPECT_EQ(contents[0].toObject().value(QStringLiteral("text")).toString(), repeated(QStringLiteral("題"), 100));
    EXPECT_EQ(contents[1].toObject().value(QStringLiteral("text")).toString(), repeated(QStringLiteral("標"), 60));
    EXPECT_EQ(contents[2].toObject().value(QStringLiteral("text")).toString(), repeated(QStringLiteral("文"), 1000));
    // An empty body and an empty tag add no text element, which leaves only the title.
    EXPECT_EQ(FlexBuilder::bubble(item(QStringLiteral("t")), QStringLiteral("#17934F"))
                  .value(QStringLiteral("body")).toObject().value(QStringLiteral("contents")).toArray().size(), 1);
}

TEST(FlexBuilderBubble, Buttons)
{
    ContentItem i = item(QStringLiteral("卡"));
    // The cut to three comes before the empty results are dropped: None, Message and Reply are
    // looked at, None yields nothing, and two remain. Dropping first would let the fourth button
    // in and give three.
    i.buttons = {button(RichMenuActionKind::None, QStringLiteral("無")), button(RichMenuActionKind::Message, QStringLiteral("問")),
                 button(RichMenuActionKind::Reply, QStringLiteral("看"), QStringLiteral("d2")),
                 button(RichMenuActionKind::Handoff, QStringLiteral("第四個"))};
    const QJsonArray buttons = FlexBuilder::bubble(i, QStringLiteral("#17934F"))
                                   .value(QStringLiteral("footer")).toObject().value(QStringLiteral("contents")).toArray();
    ASSERT_EQ(buttons.size(), 2) << "none yields nothing; only the first three buttons count";
    EXPECT_EQ(buttons[0].toObject().value(QStringLiteral("style")).toString(), QStringLiteral("link"))
        << "only position 0 is primary, even when it yields nothing";
    EXPECT_EQ(buttons[1].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("data")).toString(),
              QStringLiteral("vk:d:d2"));

    // Neither action names a deck here, and the answer is no button at all rather than one without
    // a target.
    EXPECT_EQ(FlexBuilder::buttonJSON(button(RichMenuActionKind::Reply, QStringLiteral("看")), true, QStringLiteral("#17934F")), std::nullopt);
    EXPECT_EQ(FlexBuilder::buttonJSON(button(RichMenuActionKind::SwitchTab, QStringLiteral("切")), true, QStringLiteral("#17934F")), std::nullopt);
    // An empty title falls back to a label that belongs to the action kind.
    const auto primary = FlexBuilder::buttonJSON(button(RichMenuActionKind::Booking, QString()), true, QStringLiteral("#ABCDEF"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->value(QStringLiteral("style")).toString(), QStringLiteral("primary"));
    EXPECT_EQ(primary->value(QStringLiteral("color")).toString(), QStringLiteral("#ABCDEF"));
    EXPECT_EQ(primary->value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(), QStringLiteral("我要預約"));
}

TEST(FlexBuilderMessages, TextDeck)
{
    ContentDeck deck = deckOf(DeckKind::Text, 2);
    deck.text = QStringLiteral("營業時間 11:00-21:00");
    const QList<QuickReply> extra{QuickReply::make(QStringLiteral("預約"), QStringLiteral("預約"))};
    // A text deck gives a single message that carries the deck's text and the extra quick replies.
    EXPECT_EQ(FlexBuilder::messages(deck, 1, 0, extra), (QList<LineOutgoing>{LineOutgoing::text(deck.text, extra)}));
}

TEST(FlexBuilderMessages, Carousel)
{
    const QList<QuickReply> extra{QuickReply::make(QStringLiteral("更多"), QStringLiteral("更多"))};

    // Fifteen items are cut to twelve bubbles, and the alt text names only the first four titles.
    ContentDeck many = deckOf(DeckKind::Carousel, 15);
    auto messages = FlexBuilder::messages(many, 1, 0, extra);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].altText(), QStringLiteral("菜單：品項1、品項2、品項3、品項4"));
    EXPECT_EQ(contentsOf(messages[0]).value(QStringLiteral("type")).toString(), QStringLiteral("carousel"));
    EXPECT_EQ(contentsOf(messages[0]).value(QStringLiteral("contents")).toArray().size(), 12);
    EXPECT_EQ(messages[0].quickReplies(), extra);

    ContentDeck one = deckOf(DeckKind::Carousel, 1);
    // A carousel deck's own text goes out first as a separate message. The extra quick replies are
    // attached only to the card message after it.
    one.text = QStringLiteral("本週推薦");
    messages = FlexBuilder::messages(one, 1, 0, extra);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], LineOutgoing::text(QStringLiteral("本週推薦")));
    EXPECT_EQ(contentsOf(messages[1]).value(QStringLiteral("type")).toString(), QStringLiteral("bubble")) << "a lone card is a bare bubble";
    EXPECT_EQ(messages[1].altText(), QStringLiteral("菜單：品項1"));
    EXPECT_EQ(messages[1].quickReplies(), extra);

    // With neither items nor text, the deck's name is sent as plain text, and the expected message
    // is built without the extra quick replies.
    ContentDeck none = deckOf(DeckKind::Carousel, 0);
    EXPECT_EQ(FlexBuilder::messages(none, 1, 0, extra), (QList<LineOutgoing>{LineOutgoing::text(QStringLiteral("菜單"))}));

    ContentDeck emptyTitles = deckOf(DeckKind::Carousel, 3);
    // The empty title keeps its place in the alt text, which is why two separators stand side by
    // side.
    emptyTitles.items[1].title.clear();
    EXPECT_EQ(FlexBuilder::messages(emptyTitles)[0].altText(), QStringLiteral("菜單：品項1、、品項3"));
}

QStringList labels(const LineOutgoing &message)
{
    QStringList result;
    for (const auto &qr : message.quickReplies())
        result.append(qr.label);
    return result;
}

TEST(FlexBuilderList, PagesAndNavigation)
{
    ContentDeck deck = deckOf(DeckKind::List, 10, 20); // clamped to 8 per page: two pages
    EXPECT_EQ(deck.pageCount(), 2);
    // Pages count from 1, and a request outside the range shows the nearest page: 0 and -3 show
    // page 1, 9 shows page 2. Navigation follows the page shown, not the page asked for.
    const struct
    {
        int page;
        int shown;
        QStringList navigation;
    } cases[] = {
        {1, 1, {QStringLiteral("下一頁")}},
        {0, 1, {QStringLiteral("下一頁")}},
        {-3, 1, {QStringLiteral("下一頁")}},
        {2, 2, {QStringLiteral("上一頁"), QStringLiteral("回目錄")}},
        {9, 2, {QStringLiteral("上一頁"), QStringLiteral("回目錄")}},
    };
    for (const auto &c : cases) {
        const LineOutgoing message = FlexBuilder::listPage(deck, c.page);
        const QStringList lines = message.textValue().split(u'\n');
        EXPECT_EQ(lines[0], QStringLiteral("【菜單】第 %1／2 頁").arg(c.shown)) << c.page;
        const int entries = c.shown == 1 ? 8 : 2;
        ASSERT_EQ(lines.size(), 1 + entries);
        // arg() replaces both markers with the same number, so page 2 starts with "9. 品項9".
        EXPECT_EQ(lines[1], QStringLiteral("%1. 品項%1").arg(c.shown == 1 ? 1 : 9));
        // Entry replies come first, one for each line shown; what remains after them is the
        // navigation.
        EXPECT_EQ(labels(message).mid(entries), c.navigation) << c.page;
        const auto viaMessages = FlexBuilder::messages(deck, c.page, 3, {QuickReply::make(QStringLiteral("x"), QStringLiteral("x"))});
        ASSERT_EQ(viaMessages.size(), 1);
        EXPECT_EQ(viaMessages[0].textValue(), message.textValue()) << "list decks ignore the extra quick replies";
        EXPECT_EQ(labels(viaMessages[0]), labels(message));
    }

    const LineOutgoing second = FlexBuilder::listPage(deck, 2);
    const auto &qrs = second.quickReplies();
    // The postback holds the zero-based index within the whole deck, not within the page: the
    // entry shown as 9 carries 8.
    EXPECT_EQ(qrs[0].postbackData, VKPostback::listItem(QStringLiteral("deck1"), 8).data());
    EXPECT_EQ(qrs[0].text, QStringLiteral("9. 品項9"));
    // Two entries fill positions 0 and 1, so navigation starts at 2. With only two pages, the
    // previous page and the start of the list are both page 1, and the two replies carry equal
    // data.
    EXPECT_EQ(qrs[2].postbackData, QStringLiteral("vk:l:deck1:1")) << "上一頁";
    EXPECT_EQ(qrs[3].postbackData, QStringLiteral("vk:l:deck1:1")) << "回目錄";
    EXPECT_EQ(qrs[2].text, QStringLiteral("上一頁"));
    EXPECT_NE(qrs[0].id, qrs[1].id);
    EXPECT_EQ(FlexBuilder::listPage(deck, 1).quickReplies().last().postbackData, QStringLiteral("vk:l:deck1:2"));
}

TEST(FlexBuilderList, SinglePageTextAndLongEntries)
{
    ContentDeck deck = deckOf(DeckKind::List, 2);
    deck.text = QStringLiteral("請選擇：");
    // With its "2. " prefix this entry is 63 characters long. That is over the 60 a reply may
    // send, so only the number is sent. The label is cut to 20 characters: 3 for the prefix and 17
    // of the title. The message text itself keeps the full title.
    deck.items[1].title = repeated(QStringLiteral("長"), 60);
    const LineOutgoing message = FlexBuilder::listPage(deck, 1);
    EXPECT_EQ(message.textValue(), QStringLiteral("【菜單】\n請選擇：\n1. 品項1\n2. ") + repeated(QStringLiteral("長"), 60));
    ASSERT_EQ(message.quickReplies().size(), 2) << "a single page has no navigation";
    EXPECT_EQ(message.quickReplies()[1].text, QStringLiteral("2")) << "a line over 60 characters sends its number";
    EXPECT_EQ(message.quickReplies()[1].label, QStringLiteral("2. ") + repeated(QStringLiteral("長"), 17));

    // Without entries the heading and the deck's text remain, with no newline after them.
    deck.items.clear();
    EXPECT_EQ(FlexBuilder::listPage(deck, 1).textValue(), QStringLiteral("【菜單】\n請選擇："));
}

TEST(FlexBuilderList, Entries)
{
    // The way back leads to the page that holds the entry: index / clamped page size + 1. Index 9
    // at size 4 gives 9 / 4 + 1 = 3. Size 2 is first raised to 3, so index 9 gives 9 / 3 + 1 = 4.
    // At size 8, indexes 7 and 8 fall on either side of a page break.
    const struct
    {
        int pageSize;
        int index;
        int backTo;
    } cases[] = {{4, 9, 3}, {2, 9, 4}, {5, 0, 1}, {8, 7, 1}, {8, 8, 2}};
    for (const auto &c : cases) {
        const ContentDeck deck = deckOf(DeckKind::List, 12, c.pageSize);
        const auto entry = FlexBuilder::listItem(deck, c.index);
        ASSERT_TRUE(entry);
        ASSERT_EQ(entry->quickReplies().size(), 1);
        EXPECT_EQ(entry->quickReplies()[0].label, QStringLiteral("回到清單"));
        EXPECT_EQ(entry->quickReplies()[0].postbackData, VKPostback::listPage(QStringLiteral("deck1"), c.backTo).data())
            << c.pageSize << "/" << c.index;
    }
    ContentDeck deck = deckOf(DeckKind::List, 3);
    // The body is the answer when there is one; otherwise the title stands in for it, as for index
    // 1. An index outside the deck, 3 or -1 here, gives nothing.
    deck.items[0].body = QStringLiteral("詳細說明");
    EXPECT_EQ(FlexBuilder::listItem(deck, 0)->textValue(), QStringLiteral("詳細說明"));
    EXPECT_EQ(FlexBuilder::listItem(deck, 1)->textValue(), QStringLiteral("品項2"));
    EXPECT_EQ(FlexBuilder::listItem(deck, 3), std::nullopt);
    EXPECT_EQ(FlexBuilder::listItem(deck, -1), std::nullopt);
}

TEST(FlexBuilderTabs, TabCard)
{
    // Six items, but the card must show only four tabs.
    ContentDeck deck = deckOf(DeckKind::Tabs, 6);
    deck.accentHex = QStringLiteral("#224466");
    // A tab outside the shown range moves to the nearest one: 7 becomes 3, the last of the four
    // tabs and not the last of the six items, and -1 becomes 0.
    const struct
    {
        int tab;
        int selected;
    } cases[] = {{0, 0}, {2, 2}, {7, 3}, {-1, 0}};
    for (const auto &c : cases) {
        const LineOutgoing message = FlexBuilder::tabCard(deck, c.tab);
        EXPECT_TRUE(message.isFlex());
        EXPECT_TRUE(message.quickReplies().isEmpty());
        EXPECT_EQ(message.altText(), QStringLiteral("菜單・品項%1").arg(c.selected + 1));
        const QJsonObject contents = contentsOf(message);
        const QJsonArray cells = contents.value(QStringLiteral("header")).toObject().value(QStringLiteral("contents")).toArray();
        ASSERT_EQ(cells.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject cell = cells[i].toObject();
            const bool selected = i == c.selected;
            EXPECT_EQ(cell.value(QStringLiteral("backgroundColor")).toString(), selected ? QStringLiteral("#224466") : QStringLiteral("#F1F3F2"));
            // Each cell sends its own zero-based index, the selected one included, so the data
            // does not depend on which tab is open.
            EXPECT_EQ(cell.value(QStringLiteral("action")).toObject().value(QStringLiteral("data")).toString(), QStringLiteral("vk:t:deck1:%1").arg(i));
            const QJsonObject label = cell.value(QStringLiteral("contents")).toArray()[0].toObject();
            EXPECT_EQ(label.value(QStringLiteral("weight")).toString(), selected ? QStringLiteral("bold") : QStringLiteral("regular"));
            EXPECT_EQ(label.value(QStringLiteral("color")).toString(), selected ? QStringLiteral("#FFFFFF") : QStringLiteral("#555555"));
        }
        // The bubble under the tab row belongs to the selected item, whose title is the first text
        // in the body.
        EXPECT_EQ(contents.value(QStringLiteral("body")).toObject().value(QStringLiteral("contents")).toArray()[0].toObject().value(QStringLiteral("text")).toString(),
                  QStringLiteral("品項%1").arg(c.selected + 1));
        EXPECT_EQ(FlexBuilder::messages(deck, 1, c.tab), (QList<LineOutgoing>{message}));
    }
    const QJsonObject row = contentsOf(FlexBuilder::tabCard(deck, 0)).value(QStringLiteral("header")).toObject();
    EXPECT_EQ(row.value(QStringLiteral("layout")).toString(), QStringLiteral("horizontal"));
    EXPECT_EQ(row.value(QStringLiteral("spacing")).toString(), QStringLiteral("xs"));

    // A deck without items has no tab to select, so its name is sent as plain text instead of a
    // flex message.
    deck.items.clear();
    EXPECT_EQ(FlexBuilder::tabCard(deck, 0), LineOutgoing::text(QStringLiteral("菜單")));
}

TEST(ContentDeckPaging, ClampAndCount)
{
    // Page sizes are held between 3 and 8: 1 and -4 become 3, and 20 becomes 8. The page count
    // uses the clamped size and rounds up, so 7 items at 3 need 3 pages and 17 at 8 need 3. An
    // empty deck still counts as one page.
    const struct
    {
        int pageSize;
        int items;
        int clamped;
        int pages;
    } cases[] = {{5, 0, 5, 1}, {5, 5, 5, 1}, {5, 6, 5, 2}, {1, 7, 3, 3}, {20, 17, 8, 3}, {-4, 1, 3, 1}};
    for (const auto &c : cases) {
        const ContentDeck deck = deckOf(DeckKind::List, c.items, c.pageSize);
        EXPECT_EQ(deck.clampedPageSize(), c.clamped);
        EXPECT_EQ(deck.pageCount(), c.pages);
    }
}

} // namespace
