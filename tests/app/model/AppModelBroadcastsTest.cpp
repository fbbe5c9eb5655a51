// The broadcast checks on an account's runtime, against the LINE stand-in: the
// refresh of the quota and the friend statistics, the validation with LINE, and
// the checks reading the runtime's own state.

#include "ModelFixture.h"

#include "LineStandIn.h"

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString quotaPath = QStringLiteral("/v2/bot/message/quota");
const QString followersPath = QStringLiteral("/v2/bot/insight/followers");

class AppModelBroadcastsTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        // A skip in SetUp() also keeps the test body from running, so without a keyring no test
        // gets as far as storing credentials.
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
    }

    // The registry and the credentials are written before start(), so the model finds them as it
    // comes up. With credentials the function waits until the service runs; without them it
    // returns right after the start.
    AppModel &startWith(bool credentials)
    {
        writeRegistry({a});
        if (credentials)
            storeCredentials(a, QStringLiteral("secret"), QStringLiteral("token"));
        else
            forgetCredentialsAfterwards(a.keychainPrefix());
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = start(o);
        if (credentials) {
            // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros return without a value
            // and this function returns a reference.
            EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        }
        // The tests count requests from here on, so whatever the start itself sent must not be
        // among them.
        line.clearRequests();
        return m;
    }

    // The quota is read with two calls, one for the limit and one for the use. They are staged
    // separately, so a test can fail one while the other still answers.
    void setQuota(qint64 limit, qint64 used)
    {
        line.on("GET", quotaPath,
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")},
                                          {QStringLiteral("value"), limit}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), used}}));
    }

    void setFollowers(const QString &status, qint64 reaches)
    {
        // The follower count is 10 above the reach: 800 reaches come with 810 followers, so code
        // that read the wrong field would be caught.
        line.on("GET", followersPath,
                StandInAnswer::json(200, {{QStringLiteral("status"), status},
                                          {QStringLiteral("followers"), reaches + 10},
                                          {QStringLiteral("targetedReaches"), reaches},
                                          {QStringLiteral("blocks"), 1}}));
    }

    // The coroutines' own answers; a run that did not finish fails the test.
    static bool refresh(AppModel &m, AccountRuntime &rt)
    {
        const std::optional<bool> done = runCoro(m.refreshBroadcastContext(&rt));
        // A run that did not finish also comes back as false, so this check is what tells a hang
        // from a refresh that really said false.
        EXPECT_TRUE(done.has_value()) << "the refresh did not finish";
        return done.value_or(false);
    }
    static std::optional<QString> validate(AppModel &m, const Broadcast &b, AccountRuntime &rt)
    {
        auto done = runCoro(m.validateBroadcast(b, &rt));
        EXPECT_TRUE(done.has_value()) << "the validation did not finish";
        // nullopt means that the validation passed, so an unfinished run gets a text instead and
        // cannot be taken for a pass.
        return done.value_or(QStringLiteral("(did not finish)"));
    }

    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    TestSupport::LineStandIn line;
};

TEST_F(AppModelBroadcastsTest, RefreshReadsTheQuotaAndReadyFriendStatistics)
{
    AppModel &m = startWith(true);
    AccountRuntime &rt = *m.runtime(a.id);
    setQuota(3000, 1000);
    setFollowers(QStringLiteral("ready"), 800);
    EXPECT_TRUE(refresh(m, rt));
    ASSERT_TRUE(rt.quota());
    EXPECT_EQ(rt.quota()->limit, 3000);
    // The third figure is the part kept back, a tenth of the limit: 300 of 3000 here, 20 of 200 in
    // the last test.
    EXPECT_EQ(m.quotaBudget(&rt), (QuotaBudget{3000, 1000, 300}));
    ASSERT_TRUE(rt.followerStats());
    EXPECT_EQ(rt.followerStats()->targetedReaches, 800);
    // Yesterday's statistics, by LINE's day.
    const auto asked = line.requestsTo("GET", followersPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("date")).size(), 8);

    // Statistics that are not ready leave the old ones; a failed quota call
    // keeps the old quota, still asks for the statistics, and says false.
    setFollowers(QStringLiteral("unready"), 5);
    line.on("GET", quotaPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("down")}}));
    EXPECT_FALSE(refresh(m, rt));
    EXPECT_EQ(rt.quota()->limit, 3000);
    EXPECT_EQ(rt.followerStats()->targetedReaches, 800);
    EXPECT_EQ(line.requestsTo("GET", followersPath).size(), 2);
}

TEST_F(AppModelBroadcastsTest, WithoutCredentialsLineIsNotAskedAndValidationSaysSo)
{
    AppModel &m = startWith(false);
    AccountRuntime &rt = *m.runtime(a.id);
    // The quota would be answered if it were asked for, so the false below comes from the lack of
    // credentials and not from a failing call.
    setQuota(3000, 1000);
    EXPECT_FALSE(refresh(m, rt));
    EXPECT_TRUE(line.requestsTo("GET", quotaPath).isEmpty());
    // Once the runtime holds a quota the same refresh says true, still without credentials.
    rt.setQuota(LineQuota{200, 10, QDateTime::currentDateTimeUtc()});
    EXPECT_TRUE(refresh(m, rt));

    Broadcast b;
    b.content.text = QStringLiteral("週末八折");
    EXPECT_EQ(validate(m, b, rt), QStringLiteral("尚未設定 LINE 憑證"));
    // The second field names a reply content that does not exist. Both findings come back joined
    // by a line break and the credentials are not mentioned: faults in the broadcast itself are
    // reported ahead of them.
    b.content = {QStringLiteral("{顧客名稱}"), QStringLiteral("gone")};
    EXPECT_EQ(validate(m, b, rt),
              QStringLiteral("選的回覆內容已經被刪除，請重新選\n"
                             "發給全部好友時不能用「{顧客名稱}」，因為Vorsk不知道每一位好友是誰。請拿掉，或改用Vorsk名單"));
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/broadcast")).isEmpty());
}

TEST_F(AppModelBroadcastsTest, ValidationAsksLineByTarget)
{
    AppModel &m = startWith(true);
    AccountRuntime &rt = *m.runtime(a.id);
    Broadcast b;
    b.content.text = QStringLiteral("  {顧客名稱}您好 ");
    b.target = BroadcastTarget::List;
    // A list is checked as a push, attributes as a narrowcast and all friends as a broadcast, so
    // each target has its own path staged.
    line.on("POST", QStringLiteral("/v2/bot/message/validate/push"), StandInAnswer::empty(200));
    EXPECT_EQ(validate(m, b, rt), std::nullopt);
    const auto pushes = line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/push"));
    ASSERT_EQ(pushes.size(), 1);
    // The sample name stands in for the customer's.
    EXPECT_EQ(pushes.first().json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString(),
              QStringLiteral("顧客您好"));

    b.content.text = QStringLiteral("hi");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    line.on("POST", QStringLiteral("/v2/bot/message/validate/narrowcast"),
            StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The request body has 1 error(s)")}}));
    const auto refused = validate(m, b, rt);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isEmpty());
    // The genders stay set on b; the target decides the path, not the leftover attributes.
    b.target = BroadcastTarget::AllFriends;
    line.on("POST", QStringLiteral("/v2/bot/message/validate/broadcast"), StandInAnswer::empty(200));
    EXPECT_EQ(validate(m, b, rt), std::nullopt);
}

TEST_F(AppModelBroadcastsTest, ChecksReadTheRuntimesCustomersAndQuota)
{
    AppModel &m = startWith(false);
    AccountRuntime &rt = *m.runtime(a.id);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // U000 to U039, each seen one second before the previous one, so U000 has the latest time.
    for (int i = 0; i < 40; ++i)
        rt.store()->touchCustomer(QStringLiteral("U%1").arg(i, 3, 10, QLatin1Char('0')), now.addSecs(-i), std::nullopt);
    CustomerNote vip{QStringLiteral("U000"), {QStringLiteral("VIP")}, QString(), false, now};
    rt.store()->saveCustomerNote(vip);
    // The fourth field marks the customer as blocked, which makes 39 of the 40 reachable.
    CustomerNote blocked{QStringLiteral("U001"), {}, QString(), true, now};
    rt.store()->saveCustomerNote(blocked);
    rt.reloadBroadcasts();
    ASSERT_TRUE(waitUntil([&] { return rt.customers().size() == 40; }));

    EXPECT_EQ(m.reachableCustomerCount(&rt), 39);
    // No follower statistics were loaded into this runtime, so the estimate equals the reachable
    // customers.
    EXPECT_EQ(m.estimatedFriendCount(&rt), 39);
    EXPECT_EQ(m.taggedCustomers({QStringLiteral("VIP")}, &rt).size(), 1);
    // 200 a month, 20 kept back, 170 used: 10 free.
    rt.setQuota(LineQuota{200, 170, now});
    Broadcast b;
    b.target = BroadcastTarget::List;
    b.shortage = ShortagePolicy::Ordered;
    b.allowOverage = true; // not on this plan
    const BroadcastCheck check = m.checkBroadcast(b, &rt);
    // 39 messages against 10 free: the split sends to 10 and holds back the other 29.
    EXPECT_EQ(check.need, 39);
    EXPECT_FALSE(check.enough);
    ASSERT_TRUE(check.split);
    EXPECT_EQ(check.split->send.size(), 10);
    EXPECT_EQ(check.split->send.first(), QStringLiteral("U000"));
    EXPECT_EQ(check.split->hold.size(), 29);
    // With a text in place no issue is left, although the quota falls short: the shortage is dealt
    // with by the split, not reported as an issue.
    b.content.text = QStringLiteral("hi");
    EXPECT_TRUE(m.broadcastIssues(b, &rt).isEmpty());
}

} // namespace
