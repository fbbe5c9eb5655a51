// Owner alerts, the model alert and the quota check, against the LINE stand-in.
// Without a desktop notification service the local notifications land in the
// event log (category "notify"), where the tests read them.
#include "ModelFixture.h"

#include "LineStandIn.h"


using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AlertSwitch;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// Both have the shape of a LINE user id, U and 32 hex digits, and they differ so that a test can
// tell which owner a push went to.
const QString ownerA = QStringLiteral("U0123456789abcdef0123456789abcdef");
const QString ownerB = QStringLiteral("Ufedcba9876543210fedcba9876543210");
const QString pushPath = QStringLiteral("/v2/bot/message/push");

class AppModelAlertsTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the keyring is asked for. GTEST_SKIP returns from
        // here, so without a keyring no settings are written and the test body does not run.
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
    }

    // Accounts with credentials and the given owners; the service is running.
    AppModel &startWith(const QList<std::pair<LineAccount, QString>> &accounts)
    {
        QList<LineAccount> list;
        for (const auto &[a, owners] : accounts) {
            list << a;
            // The secret and token carry the account's id, so two accounts of one test never share
            // credentials. They and the registry are written before the start.
            storeCredentials(a, QStringLiteral("secret-") + a.id, QStringLiteral("token-") + a.id);
        }
        writeRegistry(list);
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        // Taken before the start, so that a tunnel failure logged while the model comes up still
        // counts as new for the wait below.
        const auto before = logSnapshot();
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        // The tunnel tool is missing: its failure (and the alert it raises) is over
        // before the test begins.
        EXPECT_TRUE(waitForTunnelFailure(m, before));
        // Owners are set only now, after the startup failure has passed. Clearing the requests
        // next lets each test count its pushes from zero.
        for (const auto &[a, owners] : accounts)
            editAlerts(*m.runtime(a.id), [&](AppSettings &s) { s.handoffNotifyUserIds = owners; });
        line.clearRequests();
        return m;
    }

    // The change works on a copy, which then becomes both the running and the saved settings, so
    // the two never differ because of a test's edit.
    static void editAlerts(AccountRuntime &rt, const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = rt.settings();
        change(s);
        rt.setSettings(s);
        rt.setSavedSettings(s);
    }

    // LINE reports the plan's limit and the month's usage at two addresses, so both answers are
    // set together. A later call replaces them, which is how a test moves the usage on between two
    // refreshes.
    void setQuota(qint64 limit, qint64 used, const QString &type = QStringLiteral("limited"))
    {
        line.on("GET", QStringLiteral("/v2/bot/message/quota"),
                StandInAnswer::json(200, {{QStringLiteral("type"), type}, {QStringLiteral("value"), limit}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), used}}));
    }

    // One entry for each push request, in the order sent: an alert to two owners gives two
    // entries. Only the first message of a push is read.
    QStringList pushedTexts() const
    {
        QStringList texts;
        for (const auto &push : line.requestsTo("POST", pushPath))
            texts << push.json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString();
        return texts;
    }

    // The quota alerts quote this account name, and the tests compare it as part of the text, so
    // renaming it means changing those texts too.
    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    TestSupport::LineStandIn line;
};

TEST_F(AppModelAlertsTest, AnAlertGoesToEveryOwnerOnceThenWaitsForItsCooldown)
{
    // Several owners are stored as one string with commas between the ids.
    AppModel &m = startWith({{a, ownerA + u',' + ownerB}});
    const auto before = logSnapshot();
    const QString kind = QStringLiteral("test-first");
    const QString title = QStringLiteral("標題");
    const QString body = QStringLiteral("內文");
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    const auto pushes = line.requestsTo("POST", pushPath);
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].json()[QStringLiteral("to")].toString(), ownerA);
    EXPECT_EQ(pushes[1].json()[QStringLiteral("to")].toString(), ownerB);
    EXPECT_TRUE(pushes[0].hasHeader("X-Line-Retry-Key"));
    // LINE takes a second request under a known retry key as a repeat of the first. With one key
    // for both owners, the second would not get the alert.
    EXPECT_NE(pushes[0].header("X-Line-Retry-Key"), pushes[1].header("X-Line-Retry-Key"));
    EXPECT_TRUE(pushedTexts().first().startsWith(QStringLiteral("【標題】\n內文\n")));
    // The stamp's time of day has no stray day-period letter ("B13:27").
    const QString stamp = pushedTexts().first().section(u'\n', 2);
    EXPECT_FALSE(stamp.contains(u'B')) << stamp.toStdString();
    // The last field after a space is the time. The format h:mm takes 9:05 as well as 13:27, but
    // not a time with a letter in front.
    const QString time = stamp.section(u' ', -1);
    EXPECT_TRUE(QTime::fromString(time, QStringLiteral("h:mm")).isValid()) << stamp.toStdString();
    // The statistics count messages, not alerts: one alert to two owners adds 2.
    EXPECT_EQ(m.runtime(a.id)->store()->todayStats()->pushNotify, 2);
    EXPECT_TRUE(messagesSince(before, QStringLiteral("alert")).contains(QStringLiteral("已推播異常通知「標題」給 2 位")));

    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 2) << "held back by the cooldown";
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, true)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 4) << "unless the cooldown is bypassed";
}

TEST_F(AppModelAlertsTest, TheShortestCooldownOfTheTargetsApplies)
{
    AppModel &m = startWith({{a, ownerA}, {b, ownerB}});
    editAlerts(*m.runtime(a.id), [](AppSettings &s) { s.alerts.cooldownMinutes = 60; });
    editAlerts(*m.runtime(b.id), [](AppSettings &s) { s.alerts.cooldownMinutes = 0; });
    const QString kind = QStringLiteral("test-shortest");
    const QString title = QStringLiteral("t");
    const QString body = QStringLiteral("b");
    // With nullptr for the account, the alert goes to the owners of both accounts: two pushes for
    // each call, so 4 after two calls. Had the 60 minutes of the first account applied, the count
    // would stay at 2.
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 4) << "a cooldown of 0 minutes never blocks";
}

TEST_F(AppModelAlertsTest, AnAlertWithItsSwitchOffEverywhereLeavesNoCooldown)
{
    AppModel &m = startWith({{a, ownerA}});
    editAlerts(*m.runtime(a.id), [](AppSettings &s) { s.alerts.webhookFailed = false; });
    const QString kind = QStringLiteral("webhook-x");
    const QString title = QStringLiteral("t");
    const QString body = QStringLiteral("b");
    // The kind must stay the same in both calls. If this one, which reaches nobody, started a
    // cooldown, the second would be held back although its switch is on by then.
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::WebhookFailed, nullptr, false)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 0);
    editAlerts(*m.runtime(a.id), [](AppSettings &s) { s.alerts.webhookFailed = true; });
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::WebhookFailed, nullptr, false)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1) << "goes out at once";
}

TEST_F(AppModelAlertsTest, WithoutOwnersTheCooldownStartsAndNothingIsLogged)
{
    AppModel &m = startWith({{a, QString()}});
    const auto before = logSnapshot();
    const QString kind = QStringLiteral("test-no-owners");
    const QString title = QStringLiteral("t");
    const QString body = QStringLiteral("b");
    // Unlike an alert whose switch is off, this one is switched on and merely has nobody to go to.
    // That is enough to start the cooldown, so adding an owner right afterwards does not bring the
    // alert back.
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    editAlerts(*m.runtime(a.id), [](AppSettings &s) { s.handoffNotifyUserIds = ownerA; });
    EXPECT_TRUE(runCoro(m.sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false)));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 0) << "the first alert's cooldown holds the second";
    EXPECT_TRUE(messagesSince(before, QStringLiteral("alert")).isEmpty());
}

TEST_F(AppModelAlertsTest, QuotaAlertsFollowTheCrossingsAndAlsoShowLocally)
{
    AppModel &m = startWith({{a, ownerA}});
    const auto before = logSnapshot();
    // 450 of 500 is 90%, the figure the alert text must show. No quota has been read before, so
    // the unforced refresh does ask LINE.
    setQuota(500, 450);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(false)));
    ASSERT_EQ(pushedTexts().size(), 1);
    EXPECT_TRUE(pushedTexts()[0].startsWith(QStringLiteral("【訊息額度快用完】\n「甲店」本月已用 450 / 500 則（90%）。")))
        << pushedTexts()[0].toStdString();
    ASSERT_TRUE(m.runtime(a.id)->quota());
    EXPECT_EQ(m.runtime(a.id)->quota()->used, 450);
    EXPECT_TRUE(waitUntil([&] {
        return !messagesSince(before, QStringLiteral("notify")).filter(QStringLiteral("訊息額度快用完：「甲店」本月已用")).isEmpty();
    })) << "a push is refused once the quota is used up, so the alert shows here too";

    setQuota(500, 470);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(false)));
    EXPECT_EQ(line.requestsTo("GET", QStringLiteral("/v2/bot/message/quota")).size(), 1) << "at most hourly";
    // Forcing skips the hourly limit and reads 470, which is 94%. The usage was past the warning
    // level at the last reading already, so there is no new crossing and no second alert.
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    EXPECT_EQ(line.requestsTo("GET", QStringLiteral("/v2/bot/message/quota")).size(), 2);
    EXPECT_EQ(pushedTexts().size(), 1) << "470 crosses nothing";

    // Using up the quota is a crossing of its own, with its own title, even though the warning has
    // been sent.
    setQuota(500, 500);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    ASSERT_EQ(pushedTexts().size(), 2);
    EXPECT_TRUE(pushedTexts()[1].startsWith(QStringLiteral("【訊息額度已用完】\n「甲店」本月 500 則免費訊息已用完。")));
}

TEST_F(AppModelAlertsTest, NoQuotaAlertWithoutAUsableLimitOrWarningLevel)
{
    AppModel &m = startWith({{a, ownerA}});
    // A limit of 0 gives no percentage to compare with the warning level.
    setQuota(0, 10);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    // With the type "none" the value is ignored: the reading is stored with an empty limit, not
    // with a limit of 0.
    setQuota(0, 10, QStringLiteral("none"));
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    EXPECT_FALSE(m.runtime(a.id)->quota()->limit) << "an unlimited plan";
    // 10 of 500 is 2%, which lies above 0. A warning level of 0 must therefore mean no warning;
    // otherwise nearly every reading would raise one.
    editAlerts(*m.runtime(a.id), [](AppSettings &s) { s.alerts.quotaWarnPercent = 0; });
    // Forgetting the last reading makes the next one a first reading, so a missing alert cannot be
    // put down to the level having been passed before.
    m.runtime(a.id)->setQuota(std::nullopt);
    setQuota(500, 10);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    EXPECT_TRUE(pushedTexts().isEmpty());
}

TEST_F(AppModelAlertsTest, QuotaAlertsGoOutWhileStoppedModelAlertsDoNot)
{
    AppModel &m = startWith({{a, ownerA}});
    EXPECT_TRUE(runCoro(m.stopService(), 15000));
    setQuota(100, 100);
    EXPECT_TRUE(runCoro(m.refreshQuotasIfDue(true)));
    EXPECT_EQ(pushedTexts().size(), 1);

    ASSERT_FALSE(m.modelAvailability().isAvailable()) << "nothing serves the model in this test";
    // This check sends nothing but still takes note of the outage. That is why the same outage
    // stays silent after the start below, where a running service would otherwise allow the alert.
    EXPECT_TRUE(runCoro(m.checkModelAlert()));
    EXPECT_EQ(pushedTexts().size(), 1) << "the model alert waits for a running service";
    ASSERT_TRUE(runCoro(m.startService(), 15000));
    EXPECT_TRUE(runCoro(m.checkModelAlert()));
    EXPECT_EQ(pushedTexts().size(), 1) << "one outage gives one alert, already counted while stopped";
}

} // namespace
