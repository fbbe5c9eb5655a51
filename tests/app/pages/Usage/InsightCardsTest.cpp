// The account, friends and broadcast-statistics views against the LINE
// stand-in and the account's real database: what LINE's answers show, and a
// read that fails showing why with a retry instead of reading for ever.

#include "app/model/Settled.h"
#include "app/pages/Overview/HeroCard.h"
#include "app/pages/Overview/OverviewPage.h"
#include "app/pages/Usage/AccountInfoCard.h"
#include "app/pages/Usage/BroadcastStatsView.h"
#include "app/pages/Usage/FriendsInsightCard.h"
#include "app/pages/Usage/InsightNumber.h"
#include "app/pages/Usage/ShareBars.h"
#include "app/pages/Usage/TodaySendsSection.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatTile.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "core/errors/ErrorText.h"

#include "../../jobs/JobsFixture.h"

#include <QJsonArray>
#include <QVBoxLayout>
#include <QTest>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::StandInAnswer;
using TestSupport::quotaPath;
using TestSupport::waitUntil;

namespace {

const QString botPath = QStringLiteral("/v2/bot/info");
const QString followersPath = QStringLiteral("/v2/bot/insight/followers");
const QString demographicPath = QStringLiteral("/v2/bot/insight/demographic");
const QString deliveryPath = QStringLiteral("/v2/bot/insight/message/delivery");

// Without a premium ID the key is left out altogether rather than sent as null.
QJsonObject botJson(bool premium, const QString &chatMode = QStringLiteral("chat"))
{
    QJsonObject bot{{QStringLiteral("userId"), QStringLiteral("Ubot")},
                    {QStringLiteral("basicId"), QStringLiteral("@123abcde")},
                    {QStringLiteral("displayName"), QStringLiteral("山嵐咖啡")},
                    {QStringLiteral("chatMode"), chatMode},
                    {QStringLiteral("markAsReadMode"), QStringLiteral("auto")}};
    if (premium)
        bot.insert(QStringLiteral("premiumId"), QStringLiteral("shanlan"));
    return bot;
}

// The name's key differs from list to list, so the caller passes it: female with 52.3 under
// "gender" becomes {"gender": "female", "percentage": 52.3}. The order of the list is kept.
QJsonArray items(const QList<std::pair<QString, double>> &list, const QString &key)
{
    QJsonArray array;
    for (const auto &[name, share] : list)
        array.append(QJsonObject{{key, name}, {QStringLiteral("percentage"), share}});
    return array;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class InsightCardsTest : public TestSupport::JobsFixture
{
protected:
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    AppModel &open()
    {
        AppModel &m = startWith({a}, 1);
        EXPECT_TRUE(TestSupport::settled(m));
        return m;
    }
    // Dereferences the lookup unchecked, so it is only for use after open() has started account a.
    AccountRuntime &rt(AppModel &m) { return *m.runtime(a.id); }

    // Sets a good answer for each read the cards make. A later line.on() for the same path takes
    // its place, so a test that wants one path to fail must set that after this call.
    void answerEverything()
    {
        line.on("GET", botPath, StandInAnswer::json(200, botJson(true)));
        line.on("GET", followersPath,
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")},
                                          {QStringLiteral("followers"), 1234},
                                          {QStringLiteral("targetedReaches"), 1100},
                                          {QStringLiteral("blocks"), 12}}));
        // The ages are out of order, with "unknown" in the middle, as the views must not rely on
        // the order in which they arrive.
        line.on("GET", demographicPath,
                StandInAnswer::json(200, {{QStringLiteral("available"), true},
                                          {QStringLiteral("genders"),
                                           items({{u"female"_qs, 52.3}, {u"male"_qs, 40.1}, {u"unknown"_qs, 7.6}},
                                                 QStringLiteral("gender"))},
                                          {QStringLiteral("ages"),
                                           items({{u"from20to24"_qs, 30}, {u"unknown"_qs, 10}, {u"from15to19"_qs, 60}},
                                                 QStringLiteral("age"))}}));
        // There is no apiPush here; the delivery line is later expected to show Push as 0.
        line.on("GET", deliveryPath,
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")},
                                          {QStringLiteral("apiReply"), 3},
                                          {QStringLiteral("apiMulticast"), 0},
                                          {QStringLiteral("apiBroadcast"), 2},
                                          {QStringLiteral("chat"), 0},
                                          {QStringLiteral("targeting"), 0}}));
        // The limit and the usage below are both 500, which leaves nothing of the quota and makes
        // the card's number warn.
        line.on("GET", quotaPath,
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")}, {QStringLiteral("value"), 500}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), 500}}));
    }
};

TEST_F(InsightCardsTest, AFailedReadShowsWhyAndTheRetryReadsAgain)
{
    AppModel &m = open();
    // LINE cannot be read at all.
    for (const QString &path : {botPath, followersPath, demographicPath, deliveryPath, quotaPath})
        line.on("GET", path, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("boom")}}));
    // The account data is cleared so that the card has nothing to show but its placeholder; with
    // data present, only the failure line would be added.
    rt(m).setBotInfo(std::nullopt);
    settle();

    AccountInfoCard card(m, rt(m));
    FriendsInsightCard friends(m, rt(m));
    card.show();
    friends.show();
    // Showing the cards starts the read; the retry button appears once it has failed.
    ASSERT_TRUE(waitUntil([&] { return card.retryButton() != nullptr; }, 15000));
    ASSERT_NE(card.placeholder(), nullptr);
    EXPECT_EQ(card.placeholder()->text(), QStringLiteral("讀不到官方帳號資料。"));
    ASSERT_NE(card.failureLabel(), nullptr);
    // LINE's outage in the sentence every failure of LINE's reads as.
    EXPECT_EQ(card.failureLabel()->text(), ErrorText::insights(LineAPIError{500, u"boom"_qs}));
    // Both wordings must agree for an outage, and the raw status code must not leak into the
    // sentence.
    EXPECT_EQ(card.failureLabel()->text(), ErrorText::line(LineAPIError{500, u"boom"_qs}));
    EXPECT_FALSE(card.failureLabel()->text().contains(u"500"));
    ASSERT_TRUE(waitUntil([&] { return friends.retryButton() != nullptr; }));
    EXPECT_TRUE(friends.demographicsNote()->text().startsWith(QStringLiteral("讀不到好友屬性：")));
    // The failed day is given back: the next showing asks LINE again.
    EXPECT_TRUE(rt(m).insightsDay().isEmpty());

    // The good answers must be in place before the click, which starts the new read.
    answerEverything();
    // The number of requests made so far depends on the start and on the failed read, so the test
    // compares the growth: exactly one more.
    const qsizetype asked = line.requestsTo("GET", botPath).size();
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    // Waits for the data as well as for the end of the refresh, so that an idle card without data
    // does not end the wait.
    ASSERT_TRUE(waitUntil([&] { return !card.isRefreshing() && rt(m).botInfo().has_value(); }, 15000));
    EXPECT_EQ(line.requestsTo("GET", botPath).size(), asked + 1);
    EXPECT_EQ(card.retryButton(), nullptr);
    EXPECT_EQ(card.placeholder(), nullptr);
    EXPECT_EQ(rt(m).insightsFailure(), std::nullopt);
    // The click was on the other card, but both follow the same runtime, so the friends card
    // recovers too.
    EXPECT_EQ(friends.retryButton(), nullptr);
    // One for each of the five dimensions that FriendsInsightCard::dimensions() gives, although
    // the answer holds only genders and ages.
    EXPECT_EQ(friends.bars().size(), 5);
}

// A 403 is an answer that asking again would not change, so the day stays marked as read. After
// the 500 in the test above, the day is emptied instead, so that the next showing reads again.
TEST_F(InsightCardsTest, ARefusalIsShownButNotAskedAgainUntilTheButton)
{
    AppModel &m = open();
    answerEverything();
    // Must follow answerEverything(), which would otherwise put the good answer back.
    line.on("GET", demographicPath, StandInAnswer::json(403, {{QStringLiteral("message"), QStringLiteral("no")}}));
    ASSERT_TRUE(TestSupport::runCoro(m.refreshInsights(&rt(m), true), 15000));
    ASSERT_TRUE(rt(m).insightsFailure().has_value());
    EXPECT_FALSE(rt(m).insightsDay().isEmpty());
    const qsizetype asked = line.requestsTo("GET", demographicPath).size();
    // The same day, shown again: LINE is not asked to refuse once more.
    ASSERT_TRUE(TestSupport::runCoro(m.refreshInsights(&rt(m), false), 15000));
    EXPECT_EQ(line.requestsTo("GET", demographicPath).size(), asked);
    AccountInfoCard card(m, rt(m));
    // Checked right after construction: the failure is already in the runtime, so the card has its
    // button without being shown.
    ASSERT_NE(card.retryButton(), nullptr);
    EXPECT_EQ(card.placeholder(), nullptr) << "the account's block is there; only the failure line is added";
    // A successful answer that carries no demographics: it clears the failure and leads to the
    // note about too few friends.
    line.on("GET", demographicPath, StandInAnswer::json(200, {{QStringLiteral("available"), false}}));
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !card.isRefreshing() && !rt(m).insightsFailure(); }, 15000));
    // The button reads even though the day is marked as done, which the unforced refresh above did
    // not.
    EXPECT_EQ(line.requestsTo("GET", demographicPath).size(), asked + 1);
    FriendsInsightCard friends(m, rt(m));
    ASSERT_NE(friends.demographicsNote(), nullptr);
    EXPECT_EQ(friends.demographicsNote()->text(), QStringLiteral("收得到訊息的好友不到 20 人時，LINE 不提供好友屬性。"));
}

TEST_F(InsightCardsTest, TheAccountCardAndTodaysSendsShowWhatLineSays)
{
    // Set before the start, so that reads made while the model starts find good answers as well.
    answerEverything();
    AppModel &m = open();
    ASSERT_TRUE(TestSupport::runCoro(m.refreshInsights(&rt(m), true), 15000));
    // Works on a copy that is handed back through the setter, keeping the entries the refresh has
    // just stored.
    QHash<int, LineFollowerStats> history = rt(m).followerHistory();
    LineFollowerStats weekAgo;
    weekAgo.status = QStringLiteral("ready");
    weekAgo.followers = 1200;
    // The weekly change is measured against this entry: 1234 now − 1200 then = 34, shown as "本週
    // +34".
    history.insert(8, weekAgo);
    rt(m).setFollowerHistory(history);
    settle();

    AccountInfoCard card(m, rt(m));
    const QStringList texts = card.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("山嵐咖啡")));
    EXPECT_TRUE(texts.contains(QStringLiteral("專屬 ID shanlan")));
    EXPECT_TRUE(texts.contains(QStringLiteral("回應模式：聊天（手動聊天＋Webhook）")));
    EXPECT_TRUE(texts.contains(QStringLiteral("自動標為已讀")));
    // The number is formatted with the default locale, so the expected text follows the machine's
    // digit grouping.
    EXPECT_TRUE(texts.contains(QLocale().toString(1234)));
    EXPECT_TRUE(texts.contains(QStringLiteral("本週 +34")));
    // Accepts the link with or without the @ before the premium ID.
    EXPECT_TRUE(texts.contains(QStringLiteral("https://line.me/R/ti/p/@shanlan")) || texts.contains(QStringLiteral("https://line.me/R/ti/p/shanlan")));
    // The quota used up: red.
    InsightNumber *quota = card.findChild<InsightNumber *>(QStringLiteral("quotaNumber"));
    ASSERT_NE(quota, nullptr);
    EXPECT_EQ(quota->valueLabel()->text(), QStringLiteral("500/500"));
    EXPECT_TRUE(quota->warns());
    EXPECT_TRUE(card.refreshButton()->isEnabled());

    // Today's sends, over what the start itself sent (the owners' alert of the
    // missing tunnel tool).
    const DailyStats base = rt(m).store()->todayStats().value();
    // The amounts all differ, so a figure shown in the wrong place is noticed. The four push kinds
    // add up to 1 + 2 + 3 + 40 = 46; replies are counted apart.
    for (const auto &[kind, by] : QList<std::pair<QString, qint64>>{
             {u"pushAuto"_qs, 1}, {u"pushManual"_qs, 2}, {u"pushNotify"_qs, 3}, {u"pushBroadcast"_qs, 40}, {u"viaReply"_qs, 7}})
        rt(m).store()->increment(kind, by, QDateTime::currentDateTime());
    // The increments went straight to the store, so the runtime must reload before the section can
    // see them.
    rt(m).reloadStats();
    ASSERT_TRUE(TestSupport::settled(m));
    TodaySendsSection sends(m, rt(m));
    EXPECT_EQ(sends.tiles().at(0)->valueLabel()->text(), QString::number(base.viaReply + 7));
    // The sum covers the four push kinds on top of what was there before; the 7 replies must not
    // be in it, as they use no quota.
    EXPECT_EQ(sends.tiles().at(1)->valueLabel()->text(),
              QString::number(base.pushAuto + base.pushManual + base.pushNotify + base.pushBroadcast + 46));
    EXPECT_EQ(sends.tiles().at(2)->valueLabel()->text(), QStringLiteral("500/500"));
    EXPECT_EQ(sends.pushLine()->text(), QStringLiteral("今天的推播：AI 備援 %1・店家手動 %2・通知店家 %3・群發 %4。Reply 不會用掉額度。")
                                            .arg(base.pushAuto + 1)
                                            .arg(base.pushManual + 2)
                                            .arg(base.pushNotify + 3)
                                            .arg(base.pushBroadcast + 40));
    EXPECT_EQ(sends.deliveryLine()->text(), QStringLiteral("LINE 官方統計（昨天）：Reply 3・Push 0・Multicast 0・Broadcast 2"));
    // Replaces the figures with a status that is not ready, so the line must explain the wait
    // rather than show zeros.
    rt(m).setDeliveryYesterday(LineDeliveryStats(QStringLiteral("unready")));
    settle();
    EXPECT_EQ(sends.deliveryLine()->text(), QStringLiteral("LINE 官方統計：昨天的數字還沒算好，通常隔天中午前會有。"));
    // Without a limit, the tile shows the usage alone instead of a pair such as 500/500.
    rt(m).setQuota(LineQuota{std::nullopt, 1200, QDateTime::currentDateTimeUtc()});
    settle();
    EXPECT_EQ(sends.tiles().at(2)->valueLabel()->text(), QStringLiteral("1200"));
}

TEST_F(InsightCardsTest, TheOverviewPlacesBothViewsForTheCurrentAccount)
{
    // Set before the page is built, so the read that its showing leads to succeeds.
    answerEverything();
    AppModel &m = open();
    OverviewPage page(m);
    ASSERT_NE(page.accountInfoCard(), nullptr);
    ASSERT_NE(page.todaySends(), nullptr);
    EXPECT_EQ(page.accountInfoCard()->accountId(), a.id);
    // Right under the status card.
    EXPECT_EQ(page.contentLayout()->indexOf(page.accountInfoCard()),
              page.contentLayout()->indexOf(page.heroCard()) + 1);
    page.show();
    // Waiting for the refresh to end, not just for the data, lets the read finish before the page
    // goes out of scope.
    ASSERT_TRUE(waitUntil([&] { return rt(m).botInfo().has_value() && !rt(m).insightsRefreshing(); }, 15000));
}

TEST_F(InsightCardsTest, BroadcastStatisticsReadOnceAndFailuresShowUnderTheHeader)
{
    AppModel &m = open();
    Broadcast old = Broadcast::named(QStringLiteral("舊的群發"));
    // This broadcast has no lineRequestId, so there is nothing to ask for: the view shows the
    // reason and offers no refresh button.
    BroadcastStatsView oldView(m, rt(m), old);
    EXPECT_EQ(oldView.refreshButton(), nullptr);
    oldView.show();
    ASSERT_TRUE(waitUntil([&] { return oldView.error().has_value(); }));
    EXPECT_EQ(oldView.errorLabel()->text(), QStringLiteral("這筆群發是 0.9.0 以前發的，LINE 沒有它的統計。"));

    Broadcast sent = Broadcast::named(QStringLiteral("春季"));
    // The request ID is what makes the statistics readable; sentCount is set for the case where no
    // delivered count comes back.
    sent.lineRequestId = QStringLiteral("req-1");
    sent.sentCount = 40;
    const QString eventPath = QStringLiteral("/v2/bot/insight/message/event");
    line.on("GET", eventPath, StandInAnswer::json(500, {}));
    {
        // The scope destroys this view before the broadcast is opened again, so the later view
        // cannot draw on a living one.
        BroadcastStatsView view(m, rt(m), sent);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.error().has_value(); }, 15000));
        EXPECT_TRUE(view.errorLabel()->text().startsWith(QStringLiteral("讀不到統計：")));
        EXPECT_TRUE(view.numbers().isEmpty());
        // Covers both kinds of gap: the overview's uniqueClick is null, and the second link has no
        // counts at all. Each must read as a dash, not as zero.
        line.on("GET", eventPath,
                StandInAnswer::json(200, {{QStringLiteral("overview"),
                                           QJsonObject{{QStringLiteral("uniqueImpression"), 18},
                                                       {QStringLiteral("uniqueClick"), QJsonValue()}}},
                                          {QStringLiteral("clicks"),
                                           QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.com/menu")},
                                                                  {QStringLiteral("click"), 15},
                                                                  {QStringLiteral("uniqueClick"), 12}},
                                                      QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.com/x")}}}}}));
        QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
        // Checked straight after the click, while the read is still out: the button is locked for
        // that time, so a second click cannot start another read.
        EXPECT_FALSE(view.refreshButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 15000));
        EXPECT_EQ(view.error(), std::nullopt);
        // No delivered count from LINE: the sent count stands in, for the rates too.
        EXPECT_EQ(view.numbers(), (QStringList{u"送達 40"_qs, u"開封 45% 18"_qs, u"點擊網址 —"_qs}));
        EXPECT_EQ(view.clickRows(),
                  (QStringList{u"https://example.com/menu 12 人・15 次"_qs, u"https://example.com/x — 人・— 次"_qs}));
    }
    // Opened again in this run: shown at once, no request.
    const qsizetype asked = line.requestsTo("GET", eventPath).size();
    // The figures outlive the view that read them; the count of requests must not move when a new
    // view shows them.
    BroadcastStatsView again(m, rt(m), sent);
    again.show();
    settle();
    EXPECT_EQ(line.requestsTo("GET", eventPath).size(), asked);
    // value(0) gives an empty string on an empty list, so missing figures fail the comparison
    // rather than end the run.
    EXPECT_EQ(again.numbers().value(0), QStringLiteral("送達 40"));
}

TEST(FriendsInsightRules, AreasAgesPeriodsAndBars)
{
    // Eleven areas with shares from 20 down to 10, plus "unknown" slipped in at index 3, make
    // twelve items.
    QList<LineDemographics::Item> areas;
    for (int i = 0; i < 11; ++i)
        areas << LineDemographics::Item{QStringLiteral("區%1").arg(i), double(20 - i)};
    areas.insert(3, LineDemographics::Item{QStringLiteral("unknown"), 5});
    const QList<ShareBars::Item> top = FriendsInsightCard::topAreas(areas);
    // Ten rows: the eight largest areas, one row for the rest and "unknown" last. The rest is 區8,
    // 區9 and 區10 with 12 + 11 + 10 = 33; the 5 of "unknown" is neither ranked nor added to it.
    ASSERT_EQ(top.size(), 10);
    EXPECT_EQ(top.at(0).key, QStringLiteral("區0"));
    EXPECT_EQ(top.at(8).label, QStringLiteral("其他"));
    EXPECT_DOUBLE_EQ(top.at(8).percentage, 12 + 11 + 10);
    EXPECT_EQ(top.at(9).key, QStringLiteral("unknown"));
    EXPECT_EQ(top.at(9).label, QStringLiteral("未知"));
    // Exactly eight, or a ninth with nothing: no "其他".
    EXPECT_EQ(FriendsInsightCard::topAreas(areas.mid(0, 3) + areas.mid(4, 5)).size(), 8);
    QList<LineDemographics::Item> nine = areas.mid(0, 3) + areas.mid(4, 5);
    nine << LineDemographics::Item{QStringLiteral("區z"), 0};
    EXPECT_EQ(FriendsInsightCard::topAreas(nine).size(), 8);
    // Equal shares keep LINE's order.
    const auto tie = FriendsInsightCard::topAreas({{u"乙"_qs, 5}, {u"甲"_qs, 5}});
    EXPECT_EQ(tie.at(0).key, QStringLiteral("乙"));

    LineDemographics d;
    d.available = true;
    // Given in reverse, the ages must come out from youngest to oldest with "unknown" last.
    d.ages = {{u"unknown"_qs, 1}, {u"from50"_qs, 2}, {u"from15to19"_qs, 3}, {u"from0to14"_qs, 4}};
    // A key the view has no place for is kept rather than dropped, and comes after "unknown".
    d.periods = {{u"odd"_qs, 1}, {u"unknown"_qs, 2}, {u"within7days"_qs, 3}};
    const auto dims = FriendsInsightCard::dimensions(d);
    // All five dimensions are returned even though only ages and periods are filled; the checks
    // below rely on ages being at index 2 and periods at 3.
    ASSERT_EQ(dims.size(), 5);
    QStringList ageLabels;
    for (const ShareBars::Item &item : dims.at(2).second)
        ageLabels << item.label;
    EXPECT_EQ(ageLabels, (QStringList{u"14 歲以下"_qs, u"15–19 歲"_qs, u"50 歲以上"_qs, u"未知"_qs}));
    QStringList periodKeys;
    for (const ShareBars::Item &item : dims.at(3).second)
        periodKeys << item.key;
    EXPECT_EQ(periodKeys, (QStringList{u"within7days"_qs, u"unknown"_qs, u"odd"_qs}));

    // The bar is a share of the width, held between 2 and the full width: 0 and −3 give 2, 25% of
    // 200 gives 50, and 150% stops at 200.
    EXPECT_DOUBLE_EQ(ShareBars::fillWidth(0, 200), 2);
    EXPECT_DOUBLE_EQ(ShareBars::fillWidth(-3, 200), 2);
    EXPECT_DOUBLE_EQ(ShareBars::fillWidth(150, 200), 200);
    EXPECT_DOUBLE_EQ(ShareBars::fillWidth(25, 200), 50);
    EXPECT_EQ(ShareBars::percentText(52.34), QStringLiteral("52.3%"));

    EXPECT_EQ(InsightNumber::signedChange(34), QStringLiteral("+34"));
    // Zero carries a plus sign, while a change that is not known gives a dash, so the two can be
    // told apart.
    EXPECT_EQ(InsightNumber::signedChange(0), QStringLiteral("+0"));
    EXPECT_EQ(InsightNumber::signedChange(-5), QStringLiteral("-5"));
    EXPECT_EQ(InsightNumber::signedChange(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(InsightNumber::deltaText(-3, u"本週"_qs), QStringLiteral("本週 -3"));
    // The leading space lets the rate be appended directly to a label; 9 of 20 is 45%.
    EXPECT_EQ(BroadcastStatsView::rate(9, 20), QStringLiteral(" 45%"));
    // With nothing delivered there is no rate, which also avoids dividing by zero; an unknown
    // count gives the same empty text.
    EXPECT_EQ(BroadcastStatsView::rate(9, 0), QString());
    EXPECT_EQ(BroadcastStatsView::rate(std::nullopt, 20), QString());
}

} // namespace

