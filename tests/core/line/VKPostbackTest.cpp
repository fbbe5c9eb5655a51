/*
 * Checks the short strings that a button press sends back and the LINE action objects that carry
 * them. VKPostback::data writes a code as text and VKPostback::parse reads it again;
 * LineActionJSON::action puts such text into the JSON of a button, along with a label, display
 * text or alias. The tables list input and expected output side by side, including the lengths at
 * which text is cut.
 */
#include "core/line/LineActionJSON.h"
#include "core/line/VKPostback.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Repeats a whole string, not a single QChar, because a unit may take several UTF-16 units, as the
// family emoji does.
QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Each code is checked in both directions, so a change to the format has to be made in data and
// parse together. A booking text of one space is kept, and only an empty text drops the last
// colon.
TEST(VKPostback, DataStrings)
{
    const struct
    {
        VKPostback code;
        QString data;
    } cases[] = {
        {VKPostback::tab(2), QStringLiteral("vk:tab:2")},
        {VKPostback::tab(-1), QStringLiteral("vk:tab:-1")},
        {VKPostback::area(QStringLiteral("A1")), QStringLiteral("vk:r:A1")},
        {VKPostback::deck(QStringLiteral("d1")), QStringLiteral("vk:d:d1")},
        {VKPostback::listPage(QStringLiteral("d1"), 3), QStringLiteral("vk:l:d1:3")},
        {VKPostback::listItem(QStringLiteral("d1"), 0), QStringLiteral("vk:li:d1:0")},
        {VKPostback::tabCard(QStringLiteral("d1"), 1), QStringLiteral("vk:t:d1:1")},
        {VKPostback::booking(), QStringLiteral("vk:booking")},
        {VKPostback::booking(QStringLiteral(" ")), QStringLiteral("vk:booking: ")},
        {VKPostback::booking(QStringLiteral("剪髮")), QStringLiteral("vk:booking:剪髮")},
        {VKPostback::quote(), QStringLiteral("vk:quote")},
        {VKPostback::quote(QStringLiteral("婚宴")), QStringLiteral("vk:quote:婚宴")},
        {VKPostback::bookingDate(), QStringLiteral("vk:bookdate")},
        {VKPostback::myBookings(), QStringLiteral("vk:mybookings")},
        {VKPostback::handoff(), QStringLiteral("vk:handoff")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.code.data(), c.data);
        EXPECT_EQ(VKPostback::parse(c.data), c.code) << c.data.toStdString() << " parses back to itself";
    }
    // The cut to 200 happens when the string is written. It counts characters as a reader sees
    // them: one family emoji is three emoji and two joiners, eight UTF-16 units, yet counts as one
    // and is not split.
    const QString longText = repeated(QStringLiteral("預"), 250);
    EXPECT_EQ(VKPostback::booking(longText).data(), QStringLiteral("vk:booking:") + repeated(QStringLiteral("預"), 200));
    EXPECT_EQ(VKPostback::quote(repeated(QStringLiteral("👨‍👩‍👧"), 201)).data(),
              QStringLiteral("vk:quote:") + repeated(QStringLiteral("👨‍👩‍👧"), 200));
}

// Kinds differ in how they treat further colons. tab, r and d ignore what follows their value, and
// so do the kinds without a value; l, li and t need exactly an id and a number; booking and quote
// keep the whole rest, colons included. A number may have a sign but no blanks and must fit into
// 64 bits, so 9223372036854775807 is read and a number of twenty nines is refused. Case matters in
// the prefix and in the kind.
TEST(VKPostback, Parsing)
{
    const struct
    {
        const char *data;
        // Empty means the string is not a valid code. An empty id is refused for r and d but
        // accepted for l, where the page number still makes a code.
        std::optional<VKPostback> expected;
    } cases[] = {
        {"vk:tab:+2", VKPostback::tab(2)},
        {"vk:tab:2:x", VKPostback::tab(2)},
        {"vk:tab:-7", VKPostback::tab(-7)},
        {"vk:tab:", std::nullopt},
        {"vk:tab", std::nullopt},
        {"vk:tab: 2", std::nullopt},
        {"vk:tab:2 ", std::nullopt},
        {"vk:tab:+", std::nullopt},
        {"vk:tab:99999999999999999999", std::nullopt},
        {"vk:tab:9223372036854775807", VKPostback::tab(9223372036854775807LL)},
        {"vk:r:", std::nullopt},
        {"vk:d:", std::nullopt},
        {"vk:r:a:b", VKPostback::area(QStringLiteral("a"))},
        {"vk:d:deck:more", VKPostback::deck(QStringLiteral("deck"))},
        {"vk:l:deck1:3", VKPostback::listPage(QStringLiteral("deck1"), 3)},
        {"vk:l::3", VKPostback::listPage(QString(), 3)},
        {"vk:l:deck1", std::nullopt},
        {"vk:l:deck1:3:4", std::nullopt},
        {"vk:li:deck1:+4", VKPostback::listItem(QStringLiteral("deck1"), 4)},
        {"vk:t:deck1:x", std::nullopt},
        {"vk:booking", VKPostback::booking()},
        {"vk:booking:", VKPostback::booking()},
        {"vk:booking:a:b", VKPostback::booking(QStringLiteral("a:b"))},
        {"vk:quote:x:y:z", VKPostback::quote(QStringLiteral("x:y:z"))},
        {"vk:bookdate:extra", VKPostback::bookingDate()},
        {"vk:mybookings", VKPostback::myBookings()},
        {"vk:handoff:now", VKPostback::handoff()},
        {"VK:handoff", std::nullopt},
        {"vk:Handoff", std::nullopt},
        {"vk:unknown:1", std::nullopt},
        {"vk:", std::nullopt},
        {"tab:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VKPostback::parse(QString::fromUtf8(c.data)), c.expected) << c.data;
    // Built and parsed code are compared with all 250 characters; the limit of 200 applies to the
    // written string.
    const QString longText = repeated(QStringLiteral("長"), 250);
    EXPECT_EQ(VKPostback::parse(QString(QStringLiteral("vk:booking:") + longText)), VKPostback::booking(longText)) << "parsing does not cut";
}

// The arguments follow the member order of RichMenuAction, which is initialised by position.
// Reordering its members would mix up text, url and deckId without a compile error, as all three
// are QString.
RichMenuAction act(RichMenuActionKind kind, QString text = {}, QString url = {}, QString deckId = {}, int tab = 0)
{
    return RichMenuAction{kind, std::move(text), std::move(url), std::move(deckId), tab};
}

// Order of the pairs does not matter for the comparison, since a QJsonObject is compared by keys
// and values.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto &[k, v] : pairs)
        o.insert(k, v);
    return o;
}

// Covers every kind of action. An empty label is replaced by the label of the kind, and a given
// one is cut to 20 characters but not trimmed. For Reply the area goes first: with an area id the
// data is vk:r:area9 even though a deck is set, and the deck is named only without an area. The
// uri loses spaces and tabs at its ends but keeps a line break, where the trimming stops.
TEST(LineActionJSON, ObjectsByKind)
{
    // Used as booking text to show two different limits: the data keeps 200 characters, while the
    // display text repeats all 250 after the fixed words.
    const QString longBooking = repeated(QStringLiteral("剪"), 250);
    // The date picker starts at the current local day, so the expected minimum is worked out at
    // run time.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Replaces the real alias naming, so the switch action is seen to use whatever name the
    // callback returns for its tab.
    const auto alias = [](int tab) { return QStringLiteral("vk-menu-%1").arg(tab); };
    const QString t = QStringLiteral("type"), l = QStringLiteral("label"), d = QStringLiteral("data"), dt = QStringLiteral("displayText");
    const struct
    {
        const char *name;
        RichMenuAction action;
        QString label;
        std::optional<QString> areaId;
        // Without an alias callback a SwitchTab action has nothing to point to and gives no object
        // at all.
        bool withAlias;
        // Empty when the action gives no button, as for None even with a label, an area and an
        // alias callback.
        std::optional<QJsonObject> expected;
    } cases[] = {
        {"message", act(RichMenuActionKind::Message, repeated(QStringLiteral("a"), 301)), QStringLiteral("問"), std::nullopt, false,
         obj({{t, QStringLiteral("message")}, {l, QStringLiteral("問")}, {QStringLiteral("text"), repeated(QStringLiteral("a"), 300)}})},
        {"passThrough", act(RichMenuActionKind::PassThrough, QStringLiteral("菜單")), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("message")}, {l, QStringLiteral("交給原本的服務")}, {QStringLiteral("text"), QStringLiteral("菜單")}})},
        {"replyInArea", act(RichMenuActionKind::Reply, {}, {}, QStringLiteral("deck1")), QStringLiteral("看"), QStringLiteral("area9"), false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("看")}, {d, QStringLiteral("vk:r:area9")}})},
        {"replyDeck", act(RichMenuActionKind::Reply, {}, {}, QStringLiteral("deck1")), QStringLiteral("看"), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("看")}, {d, QStringLiteral("vk:d:deck1")}})},
        {"replyNothing", act(RichMenuActionKind::Reply), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("Vorsk回覆內容")}, {d, QStringLiteral("vk:r:")}})},
        {"uri", act(RichMenuActionKind::Uri, {}, QStringLiteral(" \thttps://shop.example/\n\t ")), QStringLiteral("官網"), std::nullopt, false,
         obj({{t, QStringLiteral("uri")}, {l, QStringLiteral("官網")}, {QStringLiteral("uri"), QStringLiteral("https://shop.example/\n")}})},
        {"bookingEmpty", act(RichMenuActionKind::Booking), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("我要預約")}, {d, QStringLiteral("vk:booking")}, {dt, QStringLiteral("我要預約")}})},
        {"bookingLong", act(RichMenuActionKind::Booking, longBooking), QStringLiteral("預約"), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("預約")},
              {d, QString(QStringLiteral("vk:booking:") + repeated(QStringLiteral("剪"), 200))},
              {dt, QString(QStringLiteral("我要預約 ") + longBooking)}})},
        {"bookingDate", act(RichMenuActionKind::BookingDate), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("datetimepicker")}, {l, QStringLiteral("選日期預約")}, {d, QStringLiteral("vk:bookdate")},
              {QStringLiteral("mode"), QStringLiteral("date")}, {QStringLiteral("min"), today}})},
        {"myBookings", act(RichMenuActionKind::MyBookings), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("我的預約")}, {d, QStringLiteral("vk:mybookings")}, {dt, QStringLiteral("我的預約")}})},
        {"quote", act(RichMenuActionKind::Quote, QStringLiteral("外燴")), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("我要詢價")}, {d, QStringLiteral("vk:quote:外燴")}, {dt, QStringLiteral("我要詢價 外燴")}})},
        {"handoff", act(RichMenuActionKind::Handoff), QString(), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral("找真人")}, {d, QStringLiteral("vk:handoff")}, {dt, QStringLiteral("找真人")}})},
        {"switchTab", act(RichMenuActionKind::SwitchTab, {}, {}, {}, 2), QStringLiteral("二"), QStringLiteral("a"), true,
         obj({{t, QStringLiteral("richmenuswitch")}, {l, QStringLiteral("二")}, {QStringLiteral("richMenuAliasId"), QStringLiteral("vk-menu-2")},
              {d, QStringLiteral("vk:tab:2")}})},
        {"switchTabWithoutAlias", act(RichMenuActionKind::SwitchTab, {}, {}, {}, 2), QString(), std::nullopt, false, std::nullopt},
        {"none", act(RichMenuActionKind::None), QStringLiteral("x"), QStringLiteral("a"), true, std::nullopt},
        {"longLabel", act(RichMenuActionKind::Handoff), repeated(QStringLiteral("字"), 25), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, repeated(QStringLiteral("字"), 20)}, {d, QStringLiteral("vk:handoff")}, {dt, QStringLiteral("找真人")}})},
        {"labelNotTrimmed", act(RichMenuActionKind::Handoff), QStringLiteral(" 人 "), std::nullopt, false,
         obj({{t, QStringLiteral("postback")}, {l, QStringLiteral(" 人 ")}, {d, QStringLiteral("vk:handoff")}, {dt, QStringLiteral("找真人")}})},
    };
    for (const auto &c : cases) {
        // The conditional takes the type AliasForTab, so nullptr becomes an empty callback in the
        // cases without an alias.
        const auto result = LineActionJSON::action(c.action, c.label, c.areaId, c.withAlias ? LineActionJSON::AliasForTab(alias) : nullptr);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// These labels also appear on buttons whose own label is empty, as the table above shows for
// Reply, so none may be empty. A new kind changes the count of 11 and needs a row in that table
// too.
TEST(RichMenuActionKindLabels, EveryKindHasItsLabel)
{
    EXPECT_EQ(enumValues<RichMenuActionKind>().size(), 11u);
    EXPECT_EQ(label(RichMenuActionKind::Reply), QStringLiteral("Vorsk回覆內容"));
    EXPECT_EQ(label(RichMenuActionKind::None), QStringLiteral("不做任何事"));
    for (const auto kind : enumValues<RichMenuActionKind>())
        EXPECT_FALSE(label(kind).isEmpty()) << enumToString(kind).toStdString();
}

} // namespace
