// The broadcast record: its stored JSON form, read tolerantly, the derived
// values the pages show, and the messages its content turns into.

#include "core/broadcast/Broadcast.h"
#include "core/line/FlexBuilder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace Ostrel;

namespace {

// Text that is not valid JSON gives a null document, whose object() is an empty object rather than
// an error. A typo in a literal would therefore look like a record without an id, and a case that
// expects a failed read would pass for the wrong reason.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A UTC time with no milliseconds. The stored form keeps whole seconds, so such a value comes back
// from a round trip unchanged.
QDateTime whole(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

TEST(BroadcastRecord, OnlyAnIdReadsAsAFreshDraft)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto read = Broadcast::fromJson(parse(R"({"id":"abcd1234"})"));
    // Stops the test here on a failed read, because the lines below dereference the optional.
    ASSERT_TRUE(read);
    // Starts from the record that was read and levels only the fields that differ between two
    // fresh records, so the single comparison below covers all the other fields that operator==
    // looks at.
    Broadcast expected = *read;
    // Every field but the times and the retry key is the new record's default.
    const Broadcast fresh;
    expected.createdAt = fresh.createdAt;
    expected.updatedAt = fresh.updatedAt;
    expected.requestKey = fresh.requestKey;
    // The id comes from the input, so it is levelled for the comparison and then checked on its
    // own.
    expected.id = fresh.id;
    EXPECT_EQ(expected, fresh);
    EXPECT_EQ(read->id, QStringLiteral("abcd1234"));
    EXPECT_GE(read->createdAt, before);
    // Two missing times must come out identical, which two separate readings of the clock could
    // not guarantee.
    EXPECT_EQ(read->createdAt, read->updatedAt);
    EXPECT_TRUE(Ids::isUuidText(read->requestKey));
    // toUpper() leaves digits and hyphens alone, so equality means that the key holds no
    // lower-case letter.
    EXPECT_EQ(read->requestKey, read->requestKey.toUpper());
    EXPECT_EQ(read->status, BroadcastStatus::Draft);

    // Null is as good as missing.
    const auto nulls = Broadcast::fromJson(parse(R"({"id":"x","name":null,"status":null,"filter":null,
        "attributes":null,"content":null,"targetCount":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->status, BroadcastStatus::Draft);
    EXPECT_EQ(nulls->filter, AudienceFilter{});
}

TEST(BroadcastRecord, MalformedRecordsDoNotRead)
{
    // A key that is present must have the right JSON type and a known value, although the same key
    // may be missing or null. The content object without a deckId fails too, while the one with an
    // empty deckId further down is accepted.
    for (const char *json : {
             R"({"name":"no id"})",
             R"({"id":7})",
             R"({"id":"x","status":"cancelled"})",
             R"({"id":"x","target":"everyone"})",
             R"({"id":"x","content":{"text":"hi"}})",
             R"({"id":"x","content":"hi"})",
             R"({"id":"x","sentCount":"3"})",
             R"({"id":"x","allowOverage":1})",
             R"({"id":"x","createdAt":"yesterday"})",
             R"({"id":"x","filter":{"booking":"sometimes"}})",
             R"({"id":"x","filter":{"tags":"VIP"}})",
             R"({"id":"x","attributes":{"ageFrom":"20"}})",
         })
        EXPECT_FALSE(Broadcast::fromJson(parse(json))) << json;
    EXPECT_FALSE(Broadcast::fromJson(QJsonValue(QStringLiteral("x"))));
    // Unknown keys are ignored, also in the nested objects.
    EXPECT_TRUE(Broadcast::fromJson(parse(
        R"({"id":"x","future":1,"content":{"text":"","deckId":"","more":2},"filter":{"x":1},"attributes":{"y":2}})")));
}

TEST(BroadcastRecord, WritesEveryKeyAndReadsBackTheSameRecord)
{
    Broadcast broadcast = Broadcast::named(QStringLiteral("週年慶"));
    broadcast.content = {QStringLiteral("{顧客名稱} 您好"), QStringLiteral("deck1")};
    broadcast.target = BroadcastTarget::List;
    broadcast.filter.tags = {QStringLiteral("VIP")};
    // An empty manual list is not the same as no manual list: the first selects nobody, the second
    // leaves the choice to the other conditions. The round trip has to keep the two apart.
    broadcast.filter.manual = QStringList{};
    broadcast.filter.notBroadcastWithinDays = 14;
    broadcast.shortage = ShortagePolicy::Random;
    broadcast.order = SendOrder::TagFirst;
    broadcast.priorityTag = QStringLiteral("VIP");
    broadcast.allowOverage = true;
    broadcast.status = BroadcastStatus::Partial;
    broadcast.missedSchedule = true;
    // The extra 250 ms are there to show that the fraction is lost on writing; the expected record
    // below is set back to the whole second.
    broadcast.createdAt = whole(1700000000).addMSecs(250);
    broadcast.updatedAt = whole(1700000100);
    broadcast.targetCount = 100;
    broadcast.sentCount = 60;
    broadcast.failedCount = 3;
    broadcast.unsentCount = 37;
    broadcast.lastError = QStringLiteral("額度用完");
    broadcast.lineRequestId = QStringLiteral("req");
    broadcast.statsUnit = QStringLiteral("bc_x");
    broadcast.attributes.genders = {QStringLiteral("female")};
    broadcast.attributes.ageFrom = 20;
    broadcast.audienceGroupId = 42;
    broadcast.narrowcastPhase = QStringLiteral("sending");

    QJsonObject json = broadcast.toJson();
    EXPECT_EQ(json.size(), 24); // the 27 fields but the three absent times
    // An unset time leaves its key out instead of writing null. A new stored field changes the
    // count above and the 27 below.
    for (const char *key : {"scheduledAt", "startedAt", "finishedAt"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(json.value(QStringLiteral("target")).toString(), QStringLiteral("list"));
    EXPECT_EQ(json.value(QStringLiteral("order")).toString(), QStringLiteral("tagFirst"));
    EXPECT_EQ(json.value(QStringLiteral("content")).toObject(),
              (QJsonObject{{QStringLiteral("text"), QStringLiteral("{顧客名稱} 您好")},
                           {QStringLiteral("deckId"), QStringLiteral("deck1")}}));

    auto read = Broadcast::fromJson(json);
    ASSERT_TRUE(read);
    Broadcast expected = broadcast;
    expected.createdAt = whole(1700000000); // the fraction is not stored
    EXPECT_EQ(*read, expected);

    broadcast.scheduledAt = whole(1700001000);
    broadcast.startedAt = whole(1700002000);
    broadcast.finishedAt = whole(1700003000);
    // With a whole second here the record equals its read-back form directly, without an adjusted
    // copy.
    broadcast.createdAt = whole(1700000000);
    json = broadcast.toJson();
    EXPECT_EQ(json.size(), 27);
    EXPECT_EQ(Broadcast::fromJson(json), broadcast);
}

TEST(BroadcastRecord, DerivedValues)
{
    Broadcast b;
    // A name of nothing but white space counts as no name, so the text supplies the title: leading
    // blank lines and spaces are skipped and the 22 characters are cut to 18.
    b.name = QStringLiteral(" \t ");
    b.content.text = QStringLiteral("\n\n  春季新品上市，全館八折優惠只到這個週末為止喔");
    EXPECT_EQ(b.displayName(), QStringLiteral("春季新品上市，全館八折優惠只到這個週"));
    // With name and text both blank, the fixed label is left.
    b.content.text = QStringLiteral(" \n ");
    EXPECT_EQ(b.displayName(), QStringLiteral("未命名的群發"));
    b.name = QStringLiteral("  母親節 ");
    EXPECT_EQ(b.displayName(), QStringLiteral("母親節"));

    // The hyphen, the underscore and the accented letter are dropped, leaving abcd12 after the
    // prefix. A Unicode letter test would wrongly keep the é.
    b.id = QStringLiteral("ab-cd_é12");
    EXPECT_EQ(b.defaultStatsUnit(), QStringLiteral("bc_abcd12"));
    // 26 letters are cut to the first 20, a to t, so the unit is 23 characters long with its
    // prefix.
    b.id = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(b.defaultStatsUnit(), QStringLiteral("bc_abcdefghijklmnopqrst"));
    // Three characters of prefix plus eight from the generated id.
    EXPECT_EQ(Broadcast().defaultStatsUnit().size(), 11);

    // Resuming takes three things at once: a List target, the Partial status, and at least one
    // failed or unsent recipient. The rows take these away in turn. Of the statuses tried, Draft
    // and Scheduled can be edited.
    const struct
    {
        BroadcastTarget target;
        BroadcastStatus status;
        qint64 failed, unsent;
        bool canResume, editable;
    } cases[] = {
        {BroadcastTarget::List, BroadcastStatus::Partial, 0, 3, true, false},
        {BroadcastTarget::List, BroadcastStatus::Partial, 2, 0, true, false},
        {BroadcastTarget::List, BroadcastStatus::Partial, 0, 0, false, false},
        {BroadcastTarget::AllFriends, BroadcastStatus::Partial, 1, 1, false, false},
        {BroadcastTarget::Attributes, BroadcastStatus::Partial, 1, 1, false, false},
        {BroadcastTarget::List, BroadcastStatus::Done, 1, 1, false, false},
        {BroadcastTarget::List, BroadcastStatus::Draft, 0, 0, false, true},
        {BroadcastTarget::List, BroadcastStatus::Scheduled, 0, 0, false, true},
        {BroadcastTarget::List, BroadcastStatus::Sending, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        Broadcast r;
        r.target = c.target;
        r.status = c.status;
        r.failedCount = c.failed;
        r.unsentCount = c.unsent;
        EXPECT_EQ(r.canResume(), c.canResume) << enumToString(c.status).toStdString();
        EXPECT_EQ(r.isEditable(), c.editable) << enumToString(c.status).toStdString();
    }
    Broadcast stats;
    EXPECT_FALSE(stats.hasStats());
    stats.statsUnit = QStringLiteral("u");
    EXPECT_TRUE(stats.hasStats());
}

TEST(BroadcastRecord, LabelsOfTheClosedSets)
{
    EXPECT_EQ(label(BroadcastTarget::List), QStringLiteral("Vorsk名單"));
    EXPECT_EQ(label(ShortagePolicy::Random), QStringLiteral("隨機抽出剛好夠發的人數"));
    EXPECT_EQ(help(ShortagePolicy::Abort), QStringLiteral("回去把對象縮小，或等下個月額度重置。這次什麼都不會送出。"));
    EXPECT_EQ(label(SendOrder::OldestFirst), QStringLiteral("最早認識的優先"));
    EXPECT_EQ(help(SendOrder::TagFirst), QStringLiteral("例如 VIP 先發，其餘照最近互動排序。"));
    EXPECT_EQ(label(BroadcastStatus::Partial), QStringLiteral("部分送出"));
    EXPECT_EQ(enumValues<SendOrder>().size(), 4u);
    EXPECT_EQ(enumFromString<BroadcastStatus>(u"scheduled"), BroadcastStatus::Scheduled);
    // Matching is case-sensitive, so the stored words must be spelled exactly as the enum strings.
    EXPECT_EQ(enumFromString<BroadcastStatus>(u"Scheduled"), std::nullopt);
}

// Zero cards gives a plain text deck. Any positive number gives a carousel with the text cleared
// and titles numbered from 0, so deckOf(2) would hold 卡片0 and 卡片1.
ContentDeck deckOf(int cards)
{
    ContentDeck deck;
    deck.kind = DeckKind::Text;
    deck.text = QStringLiteral("deck");
    if (cards > 0) {
        deck.kind = DeckKind::Carousel;
        deck.text.clear();
        for (int i = 0; i < cards; ++i) {
            ContentItem item;
            item.title = QStringLiteral("卡片") + QString::number(i);
            deck.items.append(item);
        }
    }
    return deck;
}

TEST(BroadcastContent, MessagesTextNameAndDeck)
{
    // The text is only the placeholder, so the whole message shows what stands in for the name. A
    // missing name and a blank one both give 您.
    BroadcastContent content{BroadcastContent::namePlaceholder, {}};
    auto messages = content.messages(std::nullopt);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), LineOutgoing::text(QStringLiteral("您")));
    EXPECT_EQ(content.messages(std::nullopt, QStringLiteral(" \t")).at(0), LineOutgoing::text(QStringLiteral("您")));

    // Three rules in one case: the text is trimmed at both ends, the name is trimmed before it is
    // inserted, and every occurrence of the placeholder is replaced.
    content.text = QStringLiteral("\n {顧客名稱}，{顧客名稱}好 \n");
    EXPECT_EQ(content.messages(std::nullopt, QStringLiteral(" 小明 ")).at(0),
              LineOutgoing::text(QStringLiteral("小明，小明好")));
    EXPECT_TRUE(content.usesName());

    const ContentDeck deck = deckOf(0);
    // The expected messages come from the builder itself, so this test checks how text and deck
    // are joined and not how a deck is rendered.
    const QList<LineOutgoing> deckMessages = FlexBuilder::messages(deck, 1, 0, {});
    // With an empty list the comparisons below would hold even if the deck were ignored.
    ASSERT_FALSE(deckMessages.isEmpty());
    // Blank text adds no message of its own, so the deck's messages stand alone. Real text goes in
    // front of them as one more message.
    content.text = QStringLiteral("  ");
    EXPECT_EQ(content.messages(deck), deckMessages);
    content.text = QStringLiteral("先看這個");
    messages = content.messages(deck);
    ASSERT_EQ(messages.size(), deckMessages.size() + 1);
    EXPECT_EQ(messages.at(0), LineOutgoing::text(QStringLiteral("先看這個")));
}

TEST(BroadcastContent, Emptiness)
{
    // The ideographic space U+3000 counts as blank too. A deck id is enough to make the content
    // non-empty, whatever the text.
    EXPECT_TRUE((BroadcastContent{QStringLiteral(" \n\t\u3000"), {}}).isEmpty());
    EXPECT_FALSE((BroadcastContent{QStringLiteral(" "), QStringLiteral("d")}).isEmpty());
    EXPECT_FALSE((BroadcastContent{QStringLiteral("a"), {}}).isEmpty());
}

} // namespace
