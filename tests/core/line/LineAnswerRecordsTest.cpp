/*
 * Feeds literal JSON to the record types for LINE's answers and compares the decoded fields,
 * labels and derived values with expected ones. Two decoding styles show up: the parse() functions
 * take raw bytes and return a record even for unreadable input, while the fromJson() functions
 * take an already parsed object and return nothing when a field breaks the rules. The tests share
 * no state, so their order does not matter.
 */
#include "core/line/LineBotInfo.h"
#include "core/line/LineDeliveryStats.h"
#include "core/line/LineDemographics.h"
#include "core/line/LineFollowerStats.h"
#include "core/line/LineMessageStats.h"
#include "core/line/LineQuota.h"
#include "core/line/LineWebhookEndpointInfo.h"
#include "core/line/LineWebhookTestResult.h"

#include "core/util/Json.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

using Item = LineDemographics::Item;

TEST(LineDemographics, Parsing)
{
    const auto notAvailable = LineDemographics::parse(R"({"available": false})");
    EXPECT_EQ(notAvailable, LineDemographics{});

    // An entry is kept if its name is text: the gender entry with just a percentage and the period
    // named 5 are dropped. A percentage that is missing or given as text becomes 0, so female
    // stays in the list with 0 although the answer says "40".
    const auto d = LineDemographics::parse(R"({
      "available": true,
      "genders": [{"gender": "male", "percentage": 52.5}, {"percentage": 10}, {"gender": "female", "percentage": "40"}],
      "ages": [{"age": "from15to19", "percentage": 40}, {"age": "unknown"}],
      "areas": [{"area": "台北", "percentage": 12.1}, "broken"],
      "appTypes": [{"appType": "ios", "percentage": 60.0}],
      "subscriptionPeriods": [{"subscriptionPeriod": "over365days", "percentage": 3.3}, {"subscriptionPeriod": 5}]
    })");
    EXPECT_TRUE(d.available);
    EXPECT_EQ(d.genders, (QList<Item>{{QStringLiteral("male"), 52.5}, {QStringLiteral("female"), 0}}));
    EXPECT_EQ(d.ages, (QList<Item>{{QStringLiteral("from15to19"), 40.0}, {QStringLiteral("unknown"), 0}}));
    EXPECT_TRUE(d.areas.isEmpty()) << "one element that is no object spoils the list";
    EXPECT_EQ(d.appTypes, (QList<Item>{{QStringLiteral("ios"), 60.0}}));
    EXPECT_EQ(d.periods, (QList<Item>{{QStringLiteral("over365days"), 3.3}}));

    for (const QByteArray &junk : {QByteArray(), QByteArray("[]"), QByteArray("\"text\""), QByteArray("{oops")})
        EXPECT_EQ(LineDemographics::parse(junk), LineDemographics{}) << junk.constData();
    // The flag and the lists are read apart from each other: "yes" is no boolean and leaves
    // available false, yet the gender list beside it is still filled.
    EXPECT_TRUE(LineDemographics::parse(R"({"available": "yes", "genders": [{"gender": "male"}]})").genders.size() == 1);
    EXPECT_FALSE(LineDemographics::parse(R"({"available": "yes"})").available);
}

TEST(LineDemographics, Labels)
{
    // ageOrder() takes the first number in the key, so from15to19 gives 15. Keys with no number
    // sort last, teens at 998 and unknown at 999. The odd key 1to2to3 keeps its raw text as label
    // but still gets order 1.
    const struct
    {
        const char *key;
        const char *label;
        int order;
    } ages[] = {
        {"from15to19", "15–19 歲", 15}, {"from0to14", "14 歲以下", 0}, {"from50", "50 歲以上", 50},
        {"unknown", "未知", 999},       {"teens", "teens", 998},       {"1to2to3", "1to2to3", 1},
        {"from20to24", "20–24 歲", 20},
    };
    for (const auto &a : ages) {
        EXPECT_EQ(LineDemographics::ageLabel(QString::fromUtf8(a.key)), QString::fromUtf8(a.label)) << a.key;
        EXPECT_EQ(LineDemographics::ageOrder(QString::fromUtf8(a.key)), a.order) << a.key;
    }
    EXPECT_EQ(LineDemographics::genderLabel(QStringLiteral("male")), QStringLiteral("男性"));
    EXPECT_EQ(LineDemographics::genderLabel(QStringLiteral("female")), QStringLiteral("女性"));
    EXPECT_EQ(LineDemographics::genderLabel(QStringLiteral("other")), QStringLiteral("other"));
    EXPECT_EQ(LineDemographics::appLabel(QStringLiteral("android")), QStringLiteral("Android"));
    EXPECT_EQ(LineDemographics::appLabel(QStringLiteral("others")), QStringLiteral("其他"));
    EXPECT_EQ(LineDemographics::periodLabel(QStringLiteral("within365days")), QStringLiteral("一年內"));
    EXPECT_EQ(LineDemographics::periodLabel(QStringLiteral("Within7days")), QStringLiteral("Within7days"));
    EXPECT_EQ(LineDemographics::areaLabel(QStringLiteral("unknown")), QStringLiteral("未知"));
    EXPECT_EQ(LineDemographics::areaLabel(QStringLiteral("高雄")), QStringLiteral("高雄"));
    ASSERT_EQ(LineDemographics::periodOrder().size(), 7);
    EXPECT_EQ(LineDemographics::periodOrder().first(), QStringLiteral("within7days"));
    EXPECT_EQ(LineDemographics::periodOrder().last(), QStringLiteral("unknown"));
}

TEST(LineDeliveryStats, Parsing)
{
    // Fractions are cut, not rounded, so 12.9 becomes 12, while a number given as text counts as
    // absent. Without a status the record reads unready.
    const auto none = LineDeliveryStats::parse(R"({"apiReply": 12.9, "apiPush": "12", "chat": 3})");
    EXPECT_EQ(none.status, QStringLiteral("unready"));
    EXPECT_FALSE(none.isReady());
    EXPECT_EQ(none.apiReply, 12);
    EXPECT_EQ(none.apiPush, std::nullopt);
    EXPECT_EQ(none.chat, 3);
    EXPECT_TRUE(LineDeliveryStats::parse(R"({"status": "ready"})").isReady());
    EXPECT_EQ(LineDeliveryStats::parse("not json"), LineDeliveryStats(QStringLiteral("unready")));
    const auto all = LineDeliveryStats::parse(R"({"status":"ready","apiReply":1,"apiPush":2,"apiMulticast":3,"apiBroadcast":4,
        "apiNarrowcast":5,"broadcast":6,"targeting":7,"autoResponse":8,"welcomeResponse":9,"chat":10})");
    EXPECT_EQ(all.apiNarrowcast, 5);
    EXPECT_EQ(all.welcomeResponse, 9);
    EXPECT_EQ(all.targeting, 7);
}

TEST(LineMessageStats, ClicksMergeByAddress)
{
    // Entries for the same address become one, placed where the address first appears. For A the
    // clicks add up to 3 + 2 = 5, and the unique clicks are 4 because an absent count adds
    // nothing. B keeps its click count absent instead of 0, and the entry without a url is
    // dropped.
    const auto stats = LineMessageStats::parse(R"({
      "overview": {"delivered": 120, "uniqueImpression": 80.7, "uniqueClick": null},
      "clicks": [{"url": "A", "click": 3}, {"url": "B", "uniqueClick": 1}, {"click": 9},
                 {"url": "A", "click": 2, "uniqueClick": 4}]
    })");
    EXPECT_EQ(stats.delivered, 120);
    EXPECT_EQ(stats.uniqueImpression, 80);
    EXPECT_EQ(stats.uniqueClick, std::nullopt);
    EXPECT_EQ(stats.uniqueMediaPlayed, std::nullopt);
    ASSERT_EQ(stats.clicks.size(), 2);
    EXPECT_EQ(stats.clicks[0], (LineMessageStats::Click{QStringLiteral("A"), 5, 4}));
    EXPECT_EQ(stats.clicks[1], (LineMessageStats::Click{QStringLiteral("B"), std::nullopt, 1}));

    // Counts are read from inside overview; the same names at the top level are ignored.
    const auto topLevel = LineMessageStats::parse(R"({"delivered": 5, "uniqueImpression": 4, "uniqueClick": 3, "uniqueMediaPlayed": 2})");
    EXPECT_EQ(topLevel.delivered, std::nullopt);
    EXPECT_EQ(topLevel.uniqueMediaPlayed, std::nullopt);
    EXPECT_TRUE(LineMessageStats::parse(R"({"clicks": [{"url": "A"}, 1]})").clicks.isEmpty());

    LineMessageStats a = LineMessageStats::parse(R"({"overview":{"delivered":1}})");
    LineMessageStats b = a;
    EXPECT_EQ(a, b);
    // fetchedAt takes part in equality. Adding a millisecond to an invalid QDateTime gives an
    // invalid one again, so this check also needs parse() to have set a real time.
    b.fetchedAt = a.fetchedAt.addMSecs(1);
    EXPECT_NE(a, b) << "a different reading time is a different record";
}

// Follower counts are stricter than delivery counts: 80.5 is absent here, where LineDeliveryStats
// cuts a fraction down to the whole number.
TEST(LineFollowerStats, WholeNumbersOnly)
{
    const auto s = LineFollowerStats::parse(R"({"status":"ready","followers":"120","targetedReaches":80.5,"blocks":3})");
    EXPECT_TRUE(s.isReady());
    EXPECT_EQ(s.followers, std::nullopt);
    EXPECT_EQ(s.targetedReaches, std::nullopt);
    EXPECT_EQ(s.blocks, 3);
    EXPECT_EQ(LineFollowerStats::parse(""), LineFollowerStats{});
}

TEST(LineQuota, RemainingAndRatio)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The remainder stops at zero, 1000 - 1200 giving 0 and not -200, but the ratio may pass 1:
    // 1200 / 1000 = 1.2.
    const LineQuota over{1000, 1200, now};
    EXPECT_EQ(over.remaining(), 0);
    EXPECT_DOUBLE_EQ(*over.ratio(), 1.2);
    // A limit of zero would mean dividing by zero, so the ratio is defined as 0 even with 7
    // messages used.
    const LineQuota zero{0, 7, now};
    EXPECT_EQ(zero.remaining(), 0);
    EXPECT_DOUBLE_EQ(*zero.ratio(), 0.0);
    // No limit is a state of its own: both values are absent, which callers must tell apart from a
    // remainder of 0.
    const LineQuota unlimited{std::nullopt, 7, now};
    EXPECT_EQ(unlimited.remaining(), std::nullopt);
    EXPECT_EQ(unlimited.ratio(), std::nullopt);
    const LineQuota normal{500, 100, now};
    EXPECT_EQ(normal.remaining(), 400);
    EXPECT_DOUBLE_EQ(*normal.ratio(), 0.2);
}

TEST(LineBotInfo, StrictDecodingAndLabels)
{
    // A null premiumId counts as absent and does not refuse the record; the friend link then falls
    // back to basicId.
    const auto info = LineBotInfo::fromJson(*Json::parseObject(R"({"userId":"Ub1","basicId":"@123abcd","displayName":"小店",
        "pictureUrl":"https://profile.line-scdn.net/x","chatMode":"chat","markAsReadMode":"manual","premiumId":null})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->premiumId, std::nullopt);
    EXPECT_EQ(info->chatModeLabel(), QStringLiteral("聊天（手動聊天＋Webhook）"));
    EXPECT_EQ(info->markAsReadLabel(), QStringLiteral("手動標為已讀"));
    EXPECT_EQ(info->addFriendURL(), QUrl(QStringLiteral("https://line.me/R/ti/p/@123abcd")));

    // A premium id takes the place of the basic id in the link. Its characters are percent-encoded
    // as UTF-8, 小 as %E5%B0%8F and the space as %20, while the @ stays readable.
    LineBotInfo premium = *info;
    premium.premiumId = QStringLiteral("@小店 shop");
    EXPECT_EQ(premium.addFriendURL()->toString(QUrl::FullyEncoded),
              QStringLiteral("https://line.me/R/ti/p/@%E5%B0%8F%E5%BA%97%20shop"));
    premium.chatMode = std::nullopt;
    premium.markAsReadMode = QStringLiteral("auto");
    EXPECT_EQ(premium.chatModeLabel(), QStringLiteral("—"));
    EXPECT_EQ(premium.markAsReadLabel(), QStringLiteral("自動標為已讀"));
    premium.chatMode = QStringLiteral("bot");
    EXPECT_EQ(premium.chatModeLabel(), QStringLiteral("聊天機器人"));
    premium.chatMode = QStringLiteral("other");
    EXPECT_EQ(premium.chatModeLabel(), QStringLiteral("other"));

    EXPECT_FALSE(LineBotInfo::fromJson(*Json::parseObject(R"({"userId":"U","displayName":"x"})"))) << "basicId is required";
    EXPECT_FALSE(LineBotInfo::fromJson(*Json::parseObject(R"({"userId":"U","basicId":"@b","displayName":"x","chatMode":1})")));
}

TEST(LineWebhookRecords, StrictDecoding)
{
    // Both fields are needed with their exact types: a missing active, or "true" as text, gives no
    // record, so an unclear state cannot pass for an inactive webhook.
    EXPECT_EQ(LineWebhookEndpointInfo::fromJson(*Json::parseObject(R"({"endpoint":"https://a.example/webhook","active":true})")),
              (LineWebhookEndpointInfo{QStringLiteral("https://a.example/webhook"), true}));
    EXPECT_FALSE(LineWebhookEndpointInfo::fromJson(*Json::parseObject(R"({"endpoint":"https://a"})")));
    EXPECT_FALSE(LineWebhookEndpointInfo::fromJson(*Json::parseObject(R"({"endpoint":"https://a","active":"true"})")));

    // A false success describes the outcome of the webhook test, not a decoding failure, so the
    // record exists and carries the details. The timestamp is kept as the text that came.
    const auto failed = LineWebhookTestResult::fromJson(*Json::parseObject(
        R"({"success":false,"timestamp":"2020-09-30T05:38:20.031Z","statusCode":404,"reason":"404 Not Found","detail":"404"})"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->statusCode, 404);
    EXPECT_EQ(failed->timestamp, QStringLiteral("2020-09-30T05:38:20.031Z"));
    EXPECT_FALSE(LineWebhookTestResult::fromJson(*Json::parseObject(R"({"statusCode":200})")));
    EXPECT_FALSE(LineWebhookTestResult::fromJson(*Json::parseObject(R"({"success":true,"statusCode":"200"})")));
}

} // namespace
