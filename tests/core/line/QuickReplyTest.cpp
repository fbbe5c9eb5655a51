/*
 * Checks QuickReply and LineOutgoing as plain values, without any network. Buttons are followed
 * from strict JSON decoding through sanitized(), which drops and shortens them, to the action
 * objects of lineJson(). LineOutgoing then combines text or a card with such buttons: json() takes
 * a flag that permits quick replies, and payload() limits the number of messages and lets only the
 * last one sent carry buttons. The limits are mostly probed with input one past the edge.
 */
#include "core/line/LineOutgoing.h"
#include "core/line/QuickReply.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The unit may span several UTF-16 code units, so size() of the result can be larger than times.
QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Neither label nor text is blank, so sanitized() can lose these buttons only to the limit on
// their number.
QList<QuickReply> buttons(int count)
{
    QList<QuickReply> list;
    for (int i = 0; i < count; ++i)
        list.append(QuickReply::make(QStringLiteral("選項%1").arg(i), QStringLiteral("文字%1").arg(i)));
    return list;
}

TEST(QuickReplyJson, RoundTripAndStrictDecoding)
{
    const QuickReply plain = QuickReply::make(QStringLiteral("營業時間"), QStringLiteral("請問營業時間"));
    const QJsonObject encoded = plain.toJson();
    // An absent postback leaves the key out instead of writing null, though decoding accepts null
    // as well.
    EXPECT_FALSE(encoded.contains(QStringLiteral("postbackData")));
    // QUuid prints lower case by itself, so this holds only if encoding converts the id to upper
    // case.
    EXPECT_EQ(encoded.value(QStringLiteral("id")).toString(), encoded.value(QStringLiteral("id")).toString().toUpper());
    EXPECT_EQ(QuickReply::fromJson(encoded), plain);

    const QuickReply postback = QuickReply::make(QStringLiteral("預約"), QStringLiteral("我要預約"), QStringLiteral("vk:booking"));
    EXPECT_EQ(QuickReply::fromJson(postback.toJson()), postback);

    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // A missing or wrongly typed field rejects the whole button: the number 1 is not turned into a
    // label, and a postback of 5 is not ignored. Unknown keys are, and a null postback counts as
    // absent.
    const struct
    {
        const char *json;
        bool decodes;
    } cases[] = {
        {R"({"id":"%1","label":"a","text":"b"})", true},
        {R"({"id":"%1","label":"a","text":"b","postbackData":null})", true},
        {R"({"id":"%1","label":"a","text":"b","postbackData":"vk:handoff","extra":1})", true},
        {R"({"id":"%1","label":"a"})", false},
        {R"({"id":"%1","label":1,"text":"b"})", false},
        {R"({"id":"not-a-uuid","label":"a","text":"b"})", false},
        {R"({"label":"a","text":"b"})", false},
        {R"({"id":"%1","label":"a","text":"b","postbackData":5})", false},
    };
    for (const auto &c : cases) {
        // Where the template has no %1, arg() returns it unchanged and Qt prints a warning.
        const auto object = Json::parseObject(QString::fromUtf8(c.json).arg(id).toUtf8());
        // Makes sure the JSON itself is well formed, so a false in the table means that fromJson
        // refused it.
        ASSERT_TRUE(object) << c.json;
        EXPECT_EQ(QuickReply::fromJson(*object).has_value(), c.decodes) << c.json;
    }
    // Ids are compared as UUIDs, so the case of the input does not matter.
    const auto lower = QuickReply::fromJson(*Json::parseObject(QString::fromUtf8(cases[0].json).arg(id.toLower()).toUtf8()));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->id, QUuid::fromString(id));
}

TEST(QuickReplyJson, EqualityAndHashTellAbsentFromEmptyPostback)
{
    QuickReply a(QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y"));
    // The copy keeps the id, so the postback is the only difference: absent in a, present but
    // empty in b.
    QuickReply b = a;
    b.postbackData = QString();
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    QSet<QuickReply> set{a, b, a};
    EXPECT_EQ(set.size(), 2);
}

TEST(QuickReplySanitized, DropsBlankCountsAfterwardsAndCuts)
{
    // 14 buttons, one blank: still 13 kept.
    QList<QuickReply> list = buttons(14);
    // Only the label is blank, and that is enough to drop the button. Tabs and the ideographic
    // space U+3000 count as blank.
    list[3].label = QStringLiteral("  \t\u3000");
    // Blank buttons go first and the limit of 13 applies afterwards. Cutting first would leave 12,
    // and the last button, list[13], would be lost.
    QList<QuickReply> kept = QuickReply::sanitized(list);
    ASSERT_EQ(kept.size(), 13);
    EXPECT_EQ(kept[3].id, list[4].id);
    EXPECT_EQ(kept[12].id, list[13].id);

    EXPECT_EQ(QuickReply::sanitized(buttons(15)).size(), 13);

    // Line breaks are not blank; surrounding spaces of a kept button stay.
    QList<QuickReply> special{QuickReply::make(QStringLiteral("\n"), QStringLiteral(" 字 ")),
                              QuickReply::make(QStringLiteral("a"), QString())};
    // The second button is dropped for its empty text.
    kept = QuickReply::sanitized(special);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, QStringLiteral(" 字 "));

    // A thumb plus a skin tone: two code points and four UTF-16 units, but one visible character.
    const QString emoji = QStringLiteral("👍🏽");
    // Limits are 20 characters for the label and 300 each for text and postback. The first button
    // exceeds each by one. The emoji label sits exactly at its limit and stays whole with 80
    // UTF-16 units, while the emoji text loses one emoji and keeps 1200 units.
    QList<QuickReply> longOnes{
        QuickReply::make(repeated(QStringLiteral("字"), 21), repeated(QStringLiteral("a"), 301), repeated(QStringLiteral("d"), 301)),
        QuickReply::make(repeated(emoji, 20), repeated(emoji, 301)),
    };
    kept = QuickReply::sanitized(longOnes);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].label, repeated(QStringLiteral("字"), 20));
    EXPECT_EQ(kept[0].text.size(), 300);
    EXPECT_EQ(kept[0].postbackData, repeated(QStringLiteral("d"), 300));
    EXPECT_EQ(kept[1].label, repeated(emoji, 20)) << "emoji with modifiers count as one character each";
    EXPECT_EQ(kept[1].text, repeated(emoji, 300));
    EXPECT_EQ(kept[1].postbackData, std::nullopt);
    EXPECT_TRUE(QuickReply::sanitized({QuickReply::make(QStringLiteral(" "), QStringLiteral(" "))}).isEmpty());
}

TEST(QuickReplyLineJson, MessageAndPostbackActions)
{
    const QJsonObject message = QuickReply::make(QStringLiteral("L"), QStringLiteral("T")).lineJson();
    EXPECT_EQ(message, (QJsonObject{{QStringLiteral("type"), QStringLiteral("action")},
                                    {QStringLiteral("action"), QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                                                           {QStringLiteral("label"), QStringLiteral("L")},
                                                                           {QStringLiteral("text"), QStringLiteral("T")}}}}));
    // An empty postback is still a postback: its presence selects the action type, not its
    // content. The text then moves from "text" to "displayText".
    const QJsonObject postback = QuickReply::make(QStringLiteral("L"), QStringLiteral("T"), QString()).lineJson();
    EXPECT_EQ(postback.value(QStringLiteral("action")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("postback")},
                           {QStringLiteral("label"), QStringLiteral("L")},
                           {QStringLiteral("data"), QString()},
                           {QStringLiteral("displayText"), QStringLiteral("T")}}));
}

TEST(LineOutgoingJson, TextAndFlexLimits)
{
    // Even with quick replies permitted by the true flag, a message without buttons gets no
    // "quickReply" key.
    const QJsonObject text = LineOutgoing::text(repeated(QStringLiteral("好"), 5001)).json(true);
    EXPECT_EQ(text.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
    EXPECT_EQ(text.value(QStringLiteral("text")).toString().size(), 5000);
    EXPECT_FALSE(text.contains(QStringLiteral("quickReply")));

    const QByteArray bubble = R"({"type":"bubble","body":{"type":"box","layout":"vertical","contents":[]}})";
    const QJsonObject flex = LineOutgoing::flex(repeated(QStringLiteral("卡"), 401), bubble, buttons(2)).json(true);
    EXPECT_EQ(flex.value(QStringLiteral("altText")).toString().size(), 400);
    EXPECT_EQ(flex.value(QStringLiteral("contents")).toObject(), Json::parseObject(bubble));
    EXPECT_EQ(flex.value(QStringLiteral("quickReply")).toObject().value(QStringLiteral("items")).toArray().size(), 2);

    // A card body that cannot be parsed becomes an empty object, so "contents" is present either
    // way.
    const QJsonObject broken = LineOutgoing::flex(QStringLiteral("x"), "not json").json(false);
    EXPECT_EQ(broken.value(QStringLiteral("contents")), QJsonValue(QJsonObject{}));

    const QJsonObject notLast = LineOutgoing::text(QStringLiteral("a"), buttons(3)).json(false);
    EXPECT_FALSE(notLast.contains(QStringLiteral("quickReply")));
    // The buttons are cleaned while the JSON is built. When none survives, the key is left out
    // instead of holding an empty list.
    QList<QuickReply> blank = buttons(2);
    for (auto &b : blank)
        b.text = QStringLiteral("  ");
    EXPECT_FALSE(LineOutgoing::text(QStringLiteral("a"), blank).json(true).contains(QStringLiteral("quickReply")));
}

TEST(LineOutgoingPayload, FiveMessagesQuickRepliesOnTheLast)
{
    // The cut to five messages comes before the choice of the last one. With six messages that all
    // have buttons, m5 is dropped and m4 shows its own. If only m5 has them, they vanish with it
    // and are not moved to m4. Buttons on an earlier message, as in {2, 0}, are left out.
    const struct
    {
        int messages;
        int withButtons; // index of the message that carries buttons, -1 for every one
        int objects;
        int quickReplyOn; // index of the object that carries quick replies, -1 for none
    } cases[] = {
        {6, -1, 5, 4},
        {6, 5, 5, -1},
        {2, 0, 2, -1},
        {2, 1, 2, 1},
        {1, 0, 1, 0},
        {0, -1, 0, -1},
    };
    for (const auto &c : cases) {
        QList<LineOutgoing> messages;
        for (int i = 0; i < c.messages; ++i)
            messages.append(LineOutgoing::text(QStringLiteral("m%1").arg(i),
                                               (c.withButtons == -1 || c.withButtons == i) ? buttons(2) : QList<QuickReply>{}));
        const QJsonArray payload = LineOutgoing::payload(messages);
        ASSERT_EQ(payload.size(), c.objects);
        for (int i = 0; i < payload.size(); ++i) {
            // Matching texts show that the first messages are kept, in their order.
            EXPECT_EQ(payload[i].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("m%1").arg(i));
            EXPECT_EQ(payload[i].toObject().contains(QStringLiteral("quickReply")), i == c.quickReplyOn)
                << c.messages << " messages, object " << i;
        }
    }
}

TEST(LineOutgoing, SummaryAndEquality)
{
    // The summary is not shortened: 6000 characters come back whole, although json() stops at
    // 5000.
    const QString longText = repeated(QStringLiteral("長"), 6000);
    EXPECT_EQ(LineOutgoing::text(longText).summary(), longText);
    EXPECT_EQ(LineOutgoing::flex(QStringLiteral("菜單"), "{}").summary(), QStringLiteral("〔卡片〕菜單"));

    // The same list goes into both sides, so the button ids are equal too.
    const QList<QuickReply> qr = buttons(1);
    EXPECT_EQ(LineOutgoing::text(QStringLiteral("a"), qr), LineOutgoing::text(QStringLiteral("a"), qr));
    EXPECT_NE(LineOutgoing::text(QStringLiteral("a"), qr), LineOutgoing::text(QStringLiteral("a")));
    // Card bodies are compared as written, not as parsed JSON, so one space makes them differ.
    EXPECT_NE(LineOutgoing::flex(QStringLiteral("a"), "{}"), LineOutgoing::flex(QStringLiteral("a"), "{ }"));
    // The kind of message takes part in equality, even when the card body is empty and the wording
    // is the same.
    EXPECT_NE(LineOutgoing::flex(QStringLiteral("a"), ""), LineOutgoing::text(QStringLiteral("a")));
}

} // namespace
