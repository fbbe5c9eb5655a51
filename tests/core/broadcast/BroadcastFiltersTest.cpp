// The audience filter and the attribute filter: stored forms, summaries, the
// attribute filter's checks, LINE's demographic object and the reach estimate,
// and the failure texts of a narrowcast.

#include "core/broadcast/AttributeFilter.h"
#include "core/broadcast/AudienceFilter.h"
#include "core/broadcast/NarrowcastProgress.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace Ostrel;

namespace {

// Text that is not a JSON object gives an empty object, which the filters read as their defaults.
// A typing error in a test literal would therefore not fail here.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so the expected strings must list keys alphabetically and
// without spaces. A missing object becomes the word none, which no JSON object can look like.
QByteArray compact(const std::optional<QJsonObject> &object)
{
    return object ? QJsonDocument(*object).toJson(QJsonDocument::Compact) : QByteArray("none");
}

// ---- audience filter ----------------------------------------------------------

TEST(AudienceFilter, StoredForm)
{
    // Missing keys are allowed and take their defaults, so an empty object is a valid filter.
    EXPECT_EQ(AudienceFilter::fromJson(QJsonObject()), AudienceFilter{});
    // Five keys are written even for an untouched filter. The day limits and the manual list are
    // left out until they are set.
    const QJsonObject defaults = AudienceFilter{}.toJson();
    EXPECT_EQ(defaults.keys(), (QStringList{QStringLiteral("booking"), QStringLiteral("excludeTags"),
                                            QStringLiteral("tagMatch"), QStringLiteral("tags"),
                                            QStringLiteral("unchecked")}));

    AudienceFilter filter;
    filter.tags = {QStringLiteral("VIP")};
    filter.tagMatch = TagMatch::All;
    filter.excludeTags = {QStringLiteral("勿擾")};
    filter.activeWithinDays = 30;
    filter.inactiveOverDays = 7;
    filter.booking = BookingCondition::NeverBooked;
    filter.firstSeenWithinDays = 90;
    filter.notBroadcastWithinDays = 14;
    filter.manual = QStringList{};
    filter.unchecked = {QStringLiteral("U1")};
    // Every field is set, so all ten keys must appear. A field that toJson or fromJson forgot
    // would show up here or in the round trip below.
    EXPECT_EQ(filter.toJson().size(), 10);
    EXPECT_EQ(AudienceFilter::fromJson(filter.toJson()), filter);
    // An empty hand-picked list is not the same as none.
    EXPECT_EQ(AudienceFilter::fromJson(parse(R"({"manual":[]})"))->manual, QStringList());
    // An explicit null reads like a missing key: no hand-picked list.
    EXPECT_EQ(AudienceFilter::fromJson(parse(R"({"manual":null})"))->manual, std::nullopt);

    // One value of the wrong kind makes the whole read fail; it is not replaced by a default. The
    // rows cover an unknown word, a number for a word, text for a number, a fraction, a string for
    // a list and a list with a wrong element.
    for (const char *json : {R"({"tagMatch":"some"})", R"({"booking":1})", R"({"activeWithinDays":"7"})",
                             R"({"activeWithinDays":1.5})", R"({"manual":"U1"})", R"({"unchecked":[1]})"})
        EXPECT_FALSE(AudienceFilter::fromJson(parse(json))) << json;
}

TEST(AudienceFilter, Summary)
{
    AudienceFilter filter;
    EXPECT_EQ(filter.summary(), QStringLiteral("所有Vorsk認識的顧客"));
    // Unchecked customers do not change the summary, which describes the conditions alone.
    filter.unchecked = {QStringLiteral("U1")};
    EXPECT_EQ(filter.summary(), QStringLiteral("所有Vorsk認識的顧客"));

    filter.tags = {QStringLiteral("VIP")};
    filter.booking = BookingCondition::HasConfirmed;
    filter.notBroadcastWithinDays = 14;
    EXPECT_EQ(filter.summary(), QStringLiteral("標籤 VIP・有已確認的預約・14 天內沒收過群發"));
    // With TagMatch::All the wording changes to say that the tags must be held together, and the
    // tags are joined by their own separator.
    filter.tags = {QStringLiteral("VIP"), QStringLiteral("新客")};
    filter.tagMatch = TagMatch::All;
    EXPECT_EQ(filter.summary(), QStringLiteral("標籤同時有 VIP、新客・有已確認的預約・14 天內沒收過群發"));

    // The parts follow a fixed order: excluded tags, active, inactive, booking, first seen.
    AudienceFilter every;
    every.excludeTags = {QStringLiteral("A"), QStringLiteral("B")};
    every.activeWithinDays = 30;
    every.inactiveOverDays = 7;
    every.booking = BookingCondition::NeverBooked;
    every.firstSeenWithinDays = 90;
    EXPECT_EQ(every.summary(), QStringLiteral("沒有 A、B・30 天內有互動・超過 7 天沒互動・從來沒預約過・90 天內認識"));

    // A hand-picked list replaces the whole summary, although the other conditions are still set.
    // This holds for an empty list too, which reads as 0 people.
    every.manual = QStringList{};
    EXPECT_EQ(every.summary(), QStringLiteral("手動挑選 0 位"));
    every.manual = QStringList{QStringLiteral("U1"), QStringLiteral("U2")};
    EXPECT_EQ(every.summary(), QStringLiteral("手動挑選 2 位"));
    EXPECT_EQ(label(TagMatch::Any), QStringLiteral("有其中任一個"));
    EXPECT_EQ(label(BookingCondition::Ignore), QStringLiteral("不限"));
}

// ---- attribute filter -----------------------------------------------------------

TEST(AttributeFilter, StoredFormAndEmptiness)
{
    const AttributeFilter none;
    // Two different questions: isEmpty also looks at tags, while hasDemographics looks just at
    // what LINE can filter by. The filter with tags alone below tells them apart.
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.hasDemographics());
    // Four keys are written with no condition set, and eight once every field is filled, as
    // checked on the full filter below.
    EXPECT_EQ(none.toJson().size(), 4);
    EXPECT_EQ(AttributeFilter::fromJson(QJsonObject()), none);

    AttributeFilter tagsOnly;
    tagsOnly.tags = {QStringLiteral("VIP"), QStringLiteral("常客")};
    EXPECT_FALSE(tagsOnly.hasDemographics());
    EXPECT_FALSE(tagsOnly.isEmpty());
    // Tags are known to this program, not to LINE's demographics, so they produce no demographic
    // object.
    EXPECT_EQ(tagsOnly.demographicJSON(), std::nullopt);
    EXPECT_EQ(tagsOnly.summary(), QStringLiteral("標籤 VIP、常客"));

    AttributeFilter full;
    full.genders = {QStringLiteral("male")};
    full.ageFrom = 20;
    full.ageTo = 30;
    full.areas = {QStringLiteral("tw_01")};
    full.appTypes = {QStringLiteral("ios"), QStringLiteral("android")};
    full.friendFrom = 7;
    full.friendTo = 30;
    full.tags = {QStringLiteral("VIP")};
    EXPECT_EQ(full.toJson().size(), 8);
    EXPECT_EQ(AttributeFilter::fromJson(full.toJson()), full);
    // As with the audience filter, a value of the wrong type makes the whole read fail.
    EXPECT_FALSE(AttributeFilter::fromJson(parse(R"({"genders":"male"})")));
    EXPECT_FALSE(AttributeFilter::fromJson(parse(R"({"friendTo":true})")));
}

// Each row gives the demographic object and the summary for the same filter. One condition stands
// alone; two or more are wrapped in an "and" operator. Choosing both sexes is the same as choosing
// none, so it gives no object.
TEST(AttributeFilter, DemographicObjectAndSummary)
{
    const struct
    {
        const char *name;
        std::function<void(AttributeFilter &)> set;
        const char *json;
        // The upper age is exclusive: 20 to 30 is sent as gte age_20 and lt age_30, and shown as
        // 20–29. Friend days are shown with both ends as entered. Five areas are cut to three
        // names and the total. Tags appear in the summary but not in the object.
        QString summary;
    } cases[] = {
        {"bothSexes", [](AttributeFilter &f) { f.genders = {QStringLiteral("male"), QStringLiteral("female")}; },
         "none", QStringLiteral("沒有設定條件")},
        {"female", [](AttributeFilter &f) { f.genders = {QStringLiteral("female")}; },
         R"({"oneOf":["female"],"type":"gender"})", QStringLiteral("女性")},
        {"ageFrom", [](AttributeFilter &f) { f.ageFrom = 20; }, R"({"gte":"age_20","type":"age"})",
         QStringLiteral("20 歲以上")},
        {"ageTo", [](AttributeFilter &f) { f.ageTo = 30; }, R"({"lt":"age_30","type":"age"})",
         QStringLiteral("未滿 30 歲")},
        {"ageRange",
         [](AttributeFilter &f) {
             f.ageFrom = 20;
             f.ageTo = 30;
         },
         R"({"gte":"age_20","lt":"age_30","type":"age"})", QStringLiteral("20–29 歲")},
        {"genderAndArea",
         [](AttributeFilter &f) {
             f.genders = {QStringLiteral("male")};
             f.areas = {QStringLiteral("tw_01"), QStringLiteral("tw_06")};
         },
         R"({"and":[{"oneOf":["male"],"type":"gender"},{"oneOf":["tw_01","tw_06"],"type":"area"}],"type":"operator"})",
         QStringLiteral("男性・台北市、高雄市")},
        {"fiveAreas",
         [](AttributeFilter &f) {
             f.areas = {QStringLiteral("tw_01"), QStringLiteral("tw_02"), QStringLiteral("tw_03"),
                        QStringLiteral("tw_04"), QStringLiteral("tw_05")};
         },
         R"({"oneOf":["tw_01","tw_02","tw_03","tw_04","tw_05"],"type":"area"})",
         QStringLiteral("台北市、新北市、桃園市 等 5 個縣市")},
        {"iphone", [](AttributeFilter &f) { f.appTypes = {QStringLiteral("ios")}; },
         R"({"oneOf":["ios"],"type":"appType"})", QStringLiteral("iPhone")},
        {"friendFrom", [](AttributeFilter &f) { f.friendFrom = 90; },
         R"({"gte":"day_90","type":"subscriptionPeriod"})", QStringLiteral("加入 90 天以上")},
        {"friendTo", [](AttributeFilter &f) { f.friendTo = 30; }, R"({"lt":"day_30","type":"subscriptionPeriod"})",
         QStringLiteral("加入未滿 30 天")},
        {"friendRange",
         [](AttributeFilter &f) {
             f.friendFrom = 7;
             f.friendTo = 365;
         },
         R"({"gte":"day_7","lt":"day_365","type":"subscriptionPeriod"})", QStringLiteral("加入 7–365 天")},
        {"everything",
         [](AttributeFilter &f) {
             f.genders = {QStringLiteral("female")};
             f.ageFrom = 25;
             f.areas = {QStringLiteral("tw_04")};
             f.appTypes = {QStringLiteral("android")};
             f.friendTo = 90;
             f.tags = {QStringLiteral("VIP")};
         },
         R"({"and":[{"oneOf":["female"],"type":"gender"},{"gte":"age_25","type":"age"},{"oneOf":["tw_04"],"type":"area"},)"
         R"({"oneOf":["android"],"type":"appType"},{"lt":"day_90","type":"subscriptionPeriod"}],"type":"operator"})",
         QStringLiteral("女性・25 歲以上・台中市・Android・加入未滿 90 天・標籤 VIP")},
    };
    for (const auto &c : cases) {
        // A new filter for each row, so no condition carries over from the one before.
        AttributeFilter filter;
        c.set(filter);
        EXPECT_EQ(compact(filter.demographicJSON()), QByteArray(c.json)) << c.name;
        EXPECT_EQ(filter.summary(), c.summary) << c.name;
        // A filter without conditions is no problem at this level either; the row with both sexes
        // passes. The request to choose at least one condition comes from BroadcastChecks::issues.
        EXPECT_TRUE(filter.problems().isEmpty()) << c.name;
    }
}

TEST(AttributeFilter, ProblemsOfRangesAndOfUnknownStoredValues)
{
    AttributeFilter ages;
    // Equal limits are refused as well: with an exclusive upper end, 30 to 30 would hold nobody.
    ages.ageFrom = 30;
    ages.ageTo = 30;
    EXPECT_EQ(ages.problems(), QStringList{QStringLiteral("年齡的上限要大於下限")});
    AttributeFilter days;
    days.friendFrom = 90;
    days.friendTo = 30;
    EXPECT_EQ(days.problems(), QStringList{QStringLiteral("加入天數的上限要大於下限")});

    // A stored filter with values the editor never offers reads without failing;
    // each value is reported, and none of them goes to LINE.
    const auto stored = AttributeFilter::fromJson(parse(R"({"genders":["male","other"],"ageFrom":18,"ageTo":30,
        "areas":["tw_01","jp_13"],"appTypes":["ios","windows"],"friendFrom":3,"friendTo":14,"tags":[]})"));
    // ASSERT, because the lines below read through the optional.
    ASSERT_TRUE(stored);
    // Problems come in a fixed order, and two unknown day values share one message. The upper age
    // of 30 is known, so it is not listed and stays in the object below as the only age limit.
    // With both day values unknown, the friend period drops out entirely.
    EXPECT_EQ(stored->problems(),
              (QStringList{QStringLiteral("不認得的性別：other"), QStringLiteral("不認得的年齡：18"),
                           QStringLiteral("不認得的縣市：jp_13"), QStringLiteral("不認得的手機系統：windows"),
                           QStringLiteral("不認得的加入天數：3、14")}));
    EXPECT_EQ(compact(stored->demographicJSON()),
              QByteArray(R"({"and":[{"oneOf":["male"],"type":"gender"},{"lt":"age_30","type":"age"},)"
                         R"({"oneOf":["tw_01"],"type":"area"},{"oneOf":["ios"],"type":"appType"}],"type":"operator"})"));
    // The summary still names what is stored; an unknown area by its code.
    EXPECT_EQ(AttributeFilter::areaName(QStringLiteral("jp_13")), QStringLiteral("jp_13"));
    // The stored ages and days appear although they are unknown. The gender and phone lists, with
    // two entries each, do not appear, just as both sexes gave no text above.
    EXPECT_EQ(stored->summary(), QStringLiteral("18–29 歲・台北市、jp_13・加入 3–14 天"));
}

// Percentages for the estimate tests. The ages add up to 100, including 10 unknown that no age
// range may count. The first four periods also add up to 100; the fifth has a key without a number
// and a share of 99, so counting it would spoil the friend-day results visibly.
LineDemographics demographics()
{
    LineDemographics d;
    d.available = true;
    d.genders = {{QStringLiteral("male"), 40}, {QStringLiteral("female"), 60}};
    d.ages = {{QStringLiteral("from0to14"), 5},  {QStringLiteral("from15to19"), 5},
              {QStringLiteral("from20to24"), 10}, {QStringLiteral("from25to29"), 20},
              {QStringLiteral("from30to34"), 30}, {QStringLiteral("from50"), 20},
              {QStringLiteral("unknown"), 10}};
    // One name is written with 台 and the other with 臺, so the area match must work with both
    // spellings.
    d.areas = {{QStringLiteral("台北"), 30}, {QStringLiteral("臺中"), 20}, {QStringLiteral("unknown"), 50}};
    d.appTypes = {{QStringLiteral("ios"), 50}, {QStringLiteral("android"), 50}};
    d.periods = {{QStringLiteral("within7days"), 10},  {QStringLiteral("within30days"), 20},
                 {QStringLiteral("within90days"), 30}, {QStringLiteral("over365days"), 40},
                 {QStringLiteral("sometime"), 99}};
    return d;
}

// The estimate adds up the shares of the matching buckets within one condition and multiplies the
// sums across conditions. Female on iPhone is 0.6 × 0.5 = 0.3, so 300 of 1000.
TEST(AttributeFilter, ReachEstimate)
{
    const struct
    {
        const char *name;
        std::function<void(AttributeFilter &)> set;
        // For 20 to 30 years the shares 10 and 20 add up to 300. For friends of 7 to 90 days,
        // within30days and within90days give 20 + 30, so 500; within7days is left out, because
        // each period holds only the days after the previous one. A value with no matching bucket
        // gives 0.
        qint64 expected; // out of 1000
    } cases[] = {
        {"nothing", [](AttributeFilter &) {}, 1000},
        {"femaleOnIphone",
         [](AttributeFilter &f) {
             f.genders = {QStringLiteral("female")};
             f.appTypes = {QStringLiteral("ios")};
         },
         300},
        {"unknownGender", [](AttributeFilter &f) { f.genders = {QStringLiteral("other")}; }, 0},
        // 20–24 and 25–29, not 30–34.
        {"age20to30",
         [](AttributeFilter &f) {
             f.ageFrom = 20;
             f.ageTo = 30;
         },
         300},
        // Every bucket ending at 25 or below: 0–14, 15–19, 20–24.
        {"ageTo25", [](AttributeFilter &f) { f.ageTo = 25; }, 200},
        // A key with one number runs to 999.
        {"ageFrom50", [](AttributeFilter &f) { f.ageFrom = 50; }, 200},
        // 臺 and 台 are the same character for the area match.
        {"taichung", [](AttributeFilter &f) { f.areas = {QStringLiteral("tw_04")}; }, 200},
        {"unknownArea", [](AttributeFilter &f) { f.areas = {QStringLiteral("jp_13")}; }, 0},
        {"friends7to90",
         [](AttributeFilter &f) {
             f.friendFrom = 7;
             f.friendTo = 90;
         },
         500},
        {"friendsFrom365", [](AttributeFilter &f) { f.friendFrom = 365; }, 400},
        // 0.6 × 0.5 × 0.3 = 0.09 of 1000, then rounded half away from zero below.
        {"combined",
         [](AttributeFilter &f) {
             f.genders = {QStringLiteral("female")};
             f.appTypes = {QStringLiteral("android")};
             f.ageFrom = 20;
             f.ageTo = 30;
         },
         90},
    };
    for (const auto &c : cases) {
        AttributeFilter filter;
        c.set(filter);
        EXPECT_EQ(filter.estimate(1000, demographics()), c.expected) << c.name;
    }
    AttributeFilter female;
    female.genders = {QStringLiteral("female")};
    LineDemographics unavailable = demographics();
    // Data marked as unavailable is ignored even though it is filled in. The base comes back
    // unchanged, as it does without any data.
    unavailable.available = false;
    EXPECT_EQ(female.estimate(1000, unavailable), 1000);
    EXPECT_EQ(female.estimate(1000, std::nullopt), 1000);
    EXPECT_EQ(female.estimate(5, demographics()), 3); // 3.0
    AttributeFilter male;
    male.genders = {QStringLiteral("male")};
    LineDemographics halves = demographics();
    // Five people at 50 percent is 2.5. Cutting off the fraction, or rounding to even, would give
    // 2.
    halves.genders = {{QStringLiteral("male"), 50}};
    EXPECT_EQ(male.estimate(5, halves), 3); // 2.5 rounds away from zero

    // An area list of only "unknown" leaves the estimate alone.
    LineDemographics noAreas = demographics();
    // No usable area data differs from an area missing in usable data: here the condition is
    // skipped and 1000 remains, while unknownArea above gives 0.
    noAreas.areas = {{QStringLiteral("unknown"), 100}};
    AttributeFilter taipei;
    taipei.areas = {QStringLiteral("tw_01")};
    EXPECT_EQ(taipei.estimate(1000, noAreas), 1000);
    // Age keys without numbers, or with numbers too long to read, never count.
    LineDemographics oddAges = demographics();
    // The second key is a number of twenty digits, too large for 64 bits. Its share of 50 is left
    // out, so 500 remain and not 1000.
    oddAges.ages = {{QStringLiteral("from20to24"), 50}, {QStringLiteral("99999999999999999999"), 50}};
    AttributeFilter adults;
    adults.ageFrom = 20;
    EXPECT_EQ(adults.estimate(1000, oddAges), 500);
}

// ---- narrowcast progress ------------------------------------------------------

TEST(NarrowcastProgressText, FailureTexts)
{
    // Codes 2 to 5 have their own texts, and the description is then ignored: the x given with
    // code 4 does not appear. Code 1 gets the general sentence with a fixed reason, and without a
    // code LINE's description fills that place.
    const struct
    {
        std::optional<qint64> code;
        std::optional<QString> description;
        QString text;
    } cases[] = {
        {2, std::nullopt, QStringLiteral("符合條件的人太少（LINE 規定至少 50 位），沒有送出。請放寬條件。")},
        {3, std::nullopt, QStringLiteral("這筆群發 LINE 已經受理過。")},
        {4, QStringLiteral("x"), QStringLiteral("標籤名單少於 50 位，沒有送出。")},
        {5, std::nullopt, QStringLiteral("符合條件的人比可用額度多，依你的選擇整批取消，沒有送出。")},
        {1, std::nullopt, QStringLiteral("LINE 沒有送出：內部錯誤")},
        {std::nullopt, QStringLiteral("audience too small"), QStringLiteral("LINE 沒有送出：audience too small")},
    };
    for (const auto &c : cases) {
        // Only these two fields are set, so the text depends on them and on the defaults of the
        // rest.
        NarrowcastProgress progress;
        progress.errorCode = c.code;
        progress.failedDescription = c.description;
        EXPECT_EQ(progress.failureText(), c.text);
    }
}

} // namespace
