/*
 * Pins down how a content deck behaves: its fresh defaults, which messages its keywords answer,
 * how its items split into pages, which problems it reports and how it is stored as JSON. Small
 * builders make a deck that is in order, and table cases then change one thing and compare the
 * outcome. The JSON tests share a stored text and a deck built by hand; the two describe the same
 * values, so a change to one has to be made in the other too.
 */
#include "core/richmenu/ContentDeck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel;

namespace {

// A parse error is recorded without ending the test: the caller goes on with an empty object, so a
// typo in the text shows up here first and then as a failed comparison further down.
QJsonObject parsed(const char *json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

ContentItem item(const QString &title, QList<ContentButton> buttons = {})
{
    ContentItem i;
    i.title = title;
    i.buttons = std::move(buttons);
    return i;
}

// The value goes into the one action field that belongs to the kind: url for Uri, deckId for
// Reply, text for the rest. A Booking or Handoff button made without a value therefore has an
// empty text.
ContentButton button(const QString &title, RichMenuActionKind kind, const QString &value = {})
{
    ContentButton b;
    b.title = title;
    b.action.kind = kind;
    if (kind == RichMenuActionKind::Uri)
        b.action.url = value;
    else if (kind == RichMenuActionKind::Reply)
        b.action.deckId = value;
    else
        b.action.text = value;
    return b;
}

// The baseline has a name and an opening text, and its items are titled 餐點1, 餐點2 and so on without
// buttons. It raises no issue as long as the item count suits the kind, so whatever an Issues case
// reports comes from its edit or its count.
ContentDeck deckOf(DeckKind kind, int items)
{
    ContentDeck d;
    d.name = QStringLiteral("菜單");
    d.kind = kind;
    d.text = QStringLiteral("看看我們的菜單");
    for (int i = 0; i < items; ++i)
        d.items.append(item(QStringLiteral("餐點%1").arg(i + 1)));
    return d;
}

TEST(ContentDeck, NewDeckDefaults)
{
    ContentDeck d;
    d.name = QStringLiteral("價目表");
    d.kind = DeckKind::List;
    // The pattern is anchored with \A and \z, so eight hex digits followed by a line break would
    // fail, which $ would let through.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{8}\\z")).match(d.id).hasMatch());
    EXPECT_TRUE(d.text.isEmpty() && d.items.isEmpty() && d.keywords.isEmpty() && d.accentHex.isEmpty());
    EXPECT_EQ(d.pageSize, 5);
    // The clock is read once when the deck is made and again here, hence a few seconds of slack in
    // either direction.
    EXPECT_LE(std::abs(d.updatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_TRUE(Ids::isUuidText(ContentItem().id));
    EXPECT_TRUE(Ids::isUuidText(ContentButton().id));
    EXPECT_EQ(label(DeckKind::List), QStringLiteral("翻頁清單（上一頁／下一頁）"));
    EXPECT_EQ(help(DeckKind::Tabs), QStringLiteral("卡片上方有 2 到 4 個分頁籤。LINE 訊息送出後不能修改，每切一次分頁會多一則新訊息"));
    const auto kinds = enumValues<DeckKind>();
    EXPECT_EQ(std::vector(kinds.begin(), kinds.end()), (std::vector{DeckKind::Text, DeckKind::Carousel, DeckKind::List, DeckKind::Tabs}));
}

TEST(ContentDeck, Matches)
{
    ContentDeck d;
    // The blank keyword comes first, so the blank messages below prove that it is passed over. The
    // spaces around 價目表 have to be trimmed for that case to match.
    d.keywords = {QStringLiteral("   "), QStringLiteral("FAQ"), QStringLiteral(" 價目表 ")};
    // The whole message has to equal a keyword once outer white space, letter case and full-width
    // forms are evened out: "  faq\n" and "ＦＡＱ" both answer to "FAQ". Containing the keyword is
    // not enough, so "看 FAQ" and "FAQ?" fail.
    const struct
    {
        QString message;
        bool matches;
    } cases[] = {
        {QStringLiteral("  faq\n"), true},
        {QStringLiteral("ＦＡＱ"), true},
        {QStringLiteral("價目表"), true},
        {QStringLiteral("FAQ?"), false},
        {QStringLiteral("看 FAQ"), false},
        {QStringLiteral("   "), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.matches(c.message), c.matches) << c.message.toStdString();
    ContentDeck none;
    EXPECT_FALSE(none.matches(QStringLiteral("FAQ")));
    // Trimmed, this keyword and this message are the same empty text, yet they must not match, or
    // a deck with a blank keyword would answer blank messages.
    ContentDeck blankOnly;
    blankOnly.keywords = {QStringLiteral(" "), QString()};
    EXPECT_FALSE(blankOnly.matches(QStringLiteral(" ")));
}

TEST(ContentDeck, Paging)
{
    // The page size is held to 3 through 8 and the page count is rounded up, with one page even
    // for no items. Seven items at size 1 use size 3 and make 3 pages, not 7, which shows that
    // pageCount works from the clamped size; 17 items at size 20 use 8 and also make 3.
    const struct
    {
        int items;
        int pageSize;
        int clamped;
        int pages;
    } cases[] = {{0, 5, 5, 1}, {5, 5, 5, 1}, {6, 5, 5, 2}, {7, 1, 3, 3}, {17, 20, 8, 3}, {1, -4, 3, 1}};
    for (const auto &c : cases) {
        ContentDeck d = deckOf(DeckKind::List, c.items);
        d.pageSize = c.pageSize;
        EXPECT_EQ(d.clampedPageSize(), c.clamped);
        EXPECT_EQ(d.pageCount(), c.pages) << c.items << " items, size " << c.pageSize;
    }
}

TEST(ContentDeck, Issues)
{
    using Edit = std::function<void(ContentDeck &)>;
    // Two notions of blank are at work: a name of a space and a tab is missing while a line break
    // passes as a name, but an opening text of line breaks is missing. Length is counted before
    // trimming: a space, 4999 characters and a space make 5001, one over the limit.
    const struct
    {
        const char *name;
        DeckKind kind;
        int items;
        Edit edit;
        // Compared as a whole list, so a case names each issue it expects, in the order reported,
        // and an extra one fails it.
        QStringList issues;
    } cases[] = {
        {"ready text", DeckKind::Text, 0, [](ContentDeck &) {}, {}},
        {"blank name", DeckKind::Text, 0, [](ContentDeck &d) { d.name = QStringLiteral(" \t"); }, {QStringLiteral("請輸入內容組名稱")}},
        {"a line break is a name", DeckKind::Text, 0, [](ContentDeck &d) { d.name = QStringLiteral("\n"); }, {}},
        {"text of line breaks", DeckKind::Text, 0, [](ContentDeck &d) { d.text = QStringLiteral("\n\n"); }, {QStringLiteral("請輸入回覆文字")}},
        {"text of 5001 with its spaces", DeckKind::Text, 0,
         [](ContentDeck &d) { d.text = u' ' + QString(4999, u'字') + u' '; },
         {QStringLiteral("文字最多 5000 字")}},
        {"text of 5000", DeckKind::Text, 0, [](ContentDeck &d) { d.text = QString(5000, u'字'); }, {}},
        {"list opening of a million", DeckKind::List, 3, [](ContentDeck &d) { d.text = QString(1000000, u'字'); },
         {QStringLiteral("文字最多 5000 字")}},
        {"carousel opening of 5001", DeckKind::Carousel, 1, [](ContentDeck &d) { d.text = QString(5001, u'字'); },
         {QStringLiteral("文字最多 5000 字")}},
        {"tabs opening of 5001", DeckKind::Tabs, 2, [](ContentDeck &d) { d.text = QString(5001, u'a'); },
         {QStringLiteral("文字最多 5000 字")}},
        {"list opening of 5000 accented letters", DeckKind::List, 3,
         [](ContentDeck &d) {
             // Each "e" with its combining accent is two UTF-16 units but one visible character:
             // 10000 units, 5000 characters, no issue. Counting with QString::size() would refuse
             // this text. The clear is needed because the loop appends, and the baseline opening
             // would push it over.
             d.text.clear();
             for (int i = 0; i < 5000; ++i)
                 d.text += QStringLiteral("e\u0301");
         },
         {}},
        {"carousel without cards", DeckKind::Carousel, 0, [](ContentDeck &) {}, {QStringLiteral("至少要有一張卡片")}},
        {"carousel of 13", DeckKind::Carousel, 13, [](ContentDeck &) {}, {QStringLiteral("卡片輪播最多 12 張")}},
        {"carousel of 12", DeckKind::Carousel, 12, [](ContentDeck &) {}, {}},
        {"list without items", DeckKind::List, 0, [](ContentDeck &) {}, {QStringLiteral("至少要有一個項目")}},
        {"long list", DeckKind::List, 40, [](ContentDeck &) {}, {}},
        {"one tab", DeckKind::Tabs, 1, [](ContentDeck &) {}, {QStringLiteral("分頁籤卡片至少要有 2 個分頁")}},
        {"five tabs", DeckKind::Tabs, 5, [](ContentDeck &) {}, {QStringLiteral("分頁籤卡片最多 4 個分頁")}},
        {"untitled third item", DeckKind::List, 3, [](ContentDeck &d) { d.items[2].title = QString(); }, {QStringLiteral("第 3 項要有標題")}},
        {"item titled with spaces", DeckKind::List, 1, [](ContentDeck &d) { d.items[0].title = QStringLiteral("  "); }, {QStringLiteral("「  」要有標題")}},
        {"image in capitals", DeckKind::Carousel, 1, [](ContentDeck &d) { d.items[0].imageURL = QStringLiteral("HTTPS://img.example/a.jpg"); }, {}},
        {"image over http", DeckKind::Carousel, 1,
         [](ContentDeck &d) { d.items[0].imageURL = QStringLiteral("http://img.example/a.jpg"); },
         {QStringLiteral("「餐點1」的圖片網址要以 https:// 開頭")}},
        {"four buttons, all checked", DeckKind::Carousel, 1,
         [](ContentDeck &d) {
             // The first three buttons raise nothing by themselves, not even the Reply to a deck
             // called "deleted". The fourth is beyond the limit of three and is still checked, so
             // it adds both a missing title and a missing text to the complaint about the count.
             d.items[0].buttons = {button(QStringLiteral("訂"), RichMenuActionKind::Booking), button(QStringLiteral("問"), RichMenuActionKind::Handoff),
                                   button(QStringLiteral("看"), RichMenuActionKind::Reply, QStringLiteral("deleted")),
                                   button(QStringLiteral(" "), RichMenuActionKind::Message)};
         },
         {QStringLiteral("「餐點1」最多 3 顆按鈕"), QStringLiteral("「餐點1」有按鈕沒有文字"), QStringLiteral("「餐點1」的按鈕「 」要填送出的文字")}},
        {"a message button without text", DeckKind::Carousel, 1,
         [](ContentDeck &d) { d.items[0].buttons = {button(QStringLiteral("點餐"), RichMenuActionKind::Message, QStringLiteral("\t"))}; },
         {QStringLiteral("「餐點1」的按鈕「點餐」要填送出的文字")}},
        {"a link button", DeckKind::Carousel, 1,
         [](ContentDeck &d) { d.items[0].buttons = {button(QStringLiteral("地圖"), RichMenuActionKind::Uri, QStringLiteral("tel:"))}; },
         {QStringLiteral("「餐點1」的按鈕「地圖」電話號碼還沒填")}},
        {"a text deck's items are checked too", DeckKind::Text, 1, [](ContentDeck &d) { d.items[0].title = QString(); },
         {QStringLiteral("第 1 項要有標題")}},
    };
    for (const auto &c : cases) {
        ContentDeck d = deckOf(c.kind, c.items);
        // Runs after the deck has its items, because edits such as the one on items[2] index into
        // what deckOf appended.
        c.edit(d);
        EXPECT_EQ(d.issues(), c.issues) << c.name;
    }
}

// Empty values such as url and deckId are spelled out because the write test compares whole
// objects, and a key left out here would count as a difference. The strict cases below start from
// this text and spoil one thing each.
constexpr const char *storedDeck = R"({
  "id": "d1e2f3a4", "name": "招牌套餐", "kind": "carousel", "text": "今日推薦", "pageSize": 6,
  "keywords": ["套餐", "推薦"], "accentHex": "#17934F", "updatedAt": "2024-05-06T12:00:00Z",
  "items": [
    {"id": "BBBBBBBB-0000-0000-0000-000000000001", "title": "拉麵", "body": "濃郁豚骨", "tag": "NT$220",
     "imageURL": "https://img.example/ramen.jpg",
     "buttons": [{"id": "CCCCCCCC-0000-0000-0000-000000000001", "title": "預約",
                  "action": {"kind": "booking", "text": "拉麵", "url": "", "deckId": "", "tabIndex": 0}}]}]
})";

// Sets the ids and the time explicitly, since a new record brings generated ones that could not
// equal the stored form.
ContentDeck expectedDeck()
{
    ContentDeck d;
    d.id = QStringLiteral("d1e2f3a4");
    d.name = QStringLiteral("招牌套餐");
    d.kind = DeckKind::Carousel;
    d.text = QStringLiteral("今日推薦");
    d.pageSize = 6;
    d.keywords = {QStringLiteral("套餐"), QStringLiteral("推薦")};
    d.accentHex = QStringLiteral("#17934F");
    d.updatedAt = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);
    ContentButton b;
    b.id = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000001");
    b.title = QStringLiteral("預約");
    // Filled by position: kind, text, url, deckId, tabIndex. Two swapped strings would still
    // compile.
    b.action = {RichMenuActionKind::Booking, QStringLiteral("拉麵"), QString(), QString(), 0};
    ContentItem i;
    i.id = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000001");
    i.title = QStringLiteral("拉麵");
    i.body = QStringLiteral("濃郁豚骨");
    i.tag = QStringLiteral("NT$220");
    i.imageURL = QStringLiteral("https://img.example/ramen.jpg");
    i.buttons = {b};
    d.items = {i};
    return d;
}

TEST(ContentDeckJson, ReadsAndWritesTheStoredForm)
{
    EXPECT_EQ(ContentDeck::fromJson(parsed(storedDeck)), expectedDeck());
    // Object comparison ignores the order of keys but not a missing or additional one, so this
    // checks the exact set of keys written.
    EXPECT_EQ(expectedDeck().toJson(), parsed(storedDeck));
    QJsonObject newer = parsed(storedDeck);
    newer.insert(QStringLiteral("theme"), QStringLiteral("night"));
    EXPECT_EQ(ContentDeck::fromJson(newer), expectedDeck()) << "unknown keys are ignored";
}

// A missing key or a wrong type at any tested depth, deck, item, button or action, makes the whole
// read give nullopt instead of a deck with defaults filled in.
TEST(ContentDeckJson, StrictPerRecord)
{
    using Edit = std::function<void(QJsonObject &)>;
    // Qt hands out nested arrays and objects as copies, so the changed item has to be put back
    // into the array and the array into the deck. Without either step the deck would stay intact
    // and the read would succeed.
    const auto inItem = [](const std::function<void(QJsonObject &)> &change) {
        // Captures the change by value: the reference may be to a temporary that is gone by the
        // time the case runs.
        return [change](QJsonObject &deck) {
            QJsonArray items = deck.value(QStringLiteral("items")).toArray();
            QJsonObject i = items[0].toObject();
            change(i);
            items[0] = i;
            deck.insert(QStringLiteral("items"), items);
        };
    };
    // The same step one level down. inItem(inButton(change)) reaches the first button of the first
    // item and writes each level back on the way out.
    const auto inButton = [](const std::function<void(QJsonObject &)> &change) {
        return [change](QJsonObject &item) {
            QJsonArray buttons = item.value(QStringLiteral("buttons")).toArray();
            QJsonObject b = buttons[0].toObject();
            change(b);
            buttons[0] = b;
            item.insert(QStringLiteral("buttons"), buttons);
        };
    };
    const struct
    {
        const char *name;
        Edit edit;
    } cases[] = {
        {"no accentHex", [](QJsonObject &d) { d.remove(QStringLiteral("accentHex")); }},
        {"no keywords", [](QJsonObject &d) { d.remove(QStringLiteral("keywords")); }},
        {"a keyword that is a number", [](QJsonObject &d) { d.insert(QStringLiteral("keywords"), QJsonArray{1}); }},
        {"kind poster", [](QJsonObject &d) { d.insert(QStringLiteral("kind"), QStringLiteral("poster")); }},
        {"pageSize a text", [](QJsonObject &d) { d.insert(QStringLiteral("pageSize"), QStringLiteral("5")); }},
        {"items an object", [](QJsonObject &d) { d.insert(QStringLiteral("items"), QJsonObject()); }},
        {"item without tag", inItem([](QJsonObject &i) { i.remove(QStringLiteral("tag")); })},
        {"item without buttons", inItem([](QJsonObject &i) { i.remove(QStringLiteral("buttons")); })},
        {"button without action", inItem(inButton([](QJsonObject &b) { b.remove(QStringLiteral("action")); }))},
        {"button action kind url", inItem(inButton([](QJsonObject &b) {
             // The stored word for this kind is "uri", so "url" is a near miss that must be
             // refused. The action is one more copied level, opened and put back by hand.
             QJsonObject action = b.value(QStringLiteral("action")).toObject();
             action.insert(QStringLiteral("kind"), QStringLiteral("url"));
             b.insert(QStringLiteral("action"), action);
         }))},
    };
    for (const auto &c : cases) {
        // Parsed anew for each case so that edits don't add up. ReadsAndWritesTheStoredForm shows
        // that the untouched text reads, so a nullopt here is due to the edit.
        QJsonObject json = parsed(storedDeck);
        c.edit(json);
        EXPECT_EQ(ContentDeck::fromJson(json), std::nullopt) << c.name;
    }
}

} // namespace
