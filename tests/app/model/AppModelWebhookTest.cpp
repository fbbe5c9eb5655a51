// Registering accounts' webhook addresses at LINE against the LINE stand-in, with
// short waits. The service runs (the accounts have credentials) but finds no
// tunnel tool, so only the registrations the tests start reach LINE.
#include "ModelFixture.h"

#include "LineStandIn.h"


using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::LineSyncState;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString endpointPath = QStringLiteral("/v2/bot/channel/webhook/endpoint");
const QString testPath = QStringLiteral("/v2/bot/channel/webhook/test");
const QString owner = QStringLiteral("U0123456789abcdef0123456789abcdef");

// An answer to the read of the registered address. The tests vary `active` to steer the second
// argument of LineSyncState::synced().
StandInAnswer endpoint(const QString &url, bool active)
{
    return StandInAnswer::json(200, {{QStringLiteral("endpoint"), url}, {QStringLiteral("active"), active}});
}

// A failure carries a reason and a detail, which the model joins with a space into its state's
// text: "測試失敗：COULD_NOT_CONNECT 連不上". A test that checks that text depends on both strings here.
StandInAnswer testResult(bool success)
{
    QJsonObject body{{QStringLiteral("success"), success}};
    if (!success) {
        body.insert(QStringLiteral("reason"), QStringLiteral("COULD_NOT_CONNECT"));
        body.insert(QStringLiteral("detail"), QStringLiteral("連不上"));
    }
    return StandInAnswer::json(200, body);
}

// Starts a model whose LINE calls go to `line`. on() sets a standing answer and a later on() for
// the same method and path replaces it; onNext() queues answers that are used up first, in order.
class AppModelWebhookTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        // A skip during SetUp keeps the test body from running, so no test reaches startWith()
        // without a keyring to store credentials in.
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
        // By default no address is registered yet. The model takes this 404 as an empty start and
        // not as a failed attempt, unlike a 500.
        line.on("GET", endpointPath, StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
        line.on("POST", testPath, testResult(true));
    }

    // Returns a running model whose start-up traffic is over. The registry and the credentials are
    // written before start(), so the accounts are there when the model loads them. `retryUnit`
    // governs the pause between attempts; a test that needs the loop to stay in that pause passes
    // a long one.
    AppModel &startWith(const QList<LineAccount> &accounts,
                        std::chrono::milliseconds retryUnit = std::chrono::milliseconds(20))
    {
        writeRegistry(accounts);
        for (const auto &a : accounts)
            storeCredentials(a, QStringLiteral("secret-") + a.id, QStringLiteral("token-") + a.id);
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        o.timings.webhookTestPause = std::chrono::milliseconds(5);
        o.timings.webhookRetryUnit = retryUnit;
        // Taken before start(), so that a tunnel failure logged during the start itself still
        // counts as new.
        const auto before = logSnapshot();
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        // The tunnel tool is missing: its failure (and the alert it raises) is over
        // before the test begins.
        EXPECT_TRUE(waitForTunnelFailure(m, before));
        // The bot information that start-up asks for has come and gone.
        EXPECT_TRUE(waitUntil([&] {
            // One request per account is not enough by itself: the credentials must also be loaded
            // in each runtime before a registration can use them.
            return line.requestsTo("GET", QStringLiteral("/v2/bot/info")).size() == accounts.size()
                && std::all_of(m.runtimes().begin(), m.runtimes().end(),
                               [](const AccountRuntime *rt) { return rt->credentialsLoaded(); });
        }));
        QCoreApplication::processEvents();
        // From here on the tests count their own requests from zero. Clearing earlier, before the
        // bot information was fetched, would let those requests spoil a check such as
        // requestCount() == 0.
        line.clearRequests();
        return m;
    }

    QUrl endpointOf(const LineAccount &a) const { return QUrl(base.toString() + QStringLiteral("/webhook/") + a.id); }

    // The name appears in brackets at the head of the account's log lines, "[甲店] ...", which
    // several tests compare word for word.
    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const QUrl base{QStringLiteral("https://bright-sky-42.trycloudflare.com")};
    TestSupport::LineStandIn line;
};

// LINE signs its test request with the channel's secret; our server refused
// it (401, as LINE reports back): the stored secret is not the channel's, and
// trying again cannot mend that.
TEST_F(AppModelWebhookTest, ATestRequestRefusedForItsSignatureFlagsTheSecretAndStopsTrying)
{
    AppModel &m = startWith({a});
    line.on("POST", testPath,
            StandInAnswer::json(200, {{QStringLiteral("success"), false},
                                      {QStringLiteral("timestamp"), QStringLiteral("2026-12-27T06:00:00.000Z")},
                                      {QStringLiteral("statusCode"), 401},
                                      {QStringLiteral("reason"), QStringLiteral("ERROR_STATUS_CODE")},
                                      {QStringLiteral("detail"), QStringLiteral("401 Unauthorized")}}));
    // True means only that the coroutine finished; a registration that failed finishes too. Its
    // outcome has to be read from lineSync().
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    AccountRuntime &rt = *m.runtime(a.id);
    EXPECT_TRUE(rt.lineSync().is(LineSyncState::Kind::Failed));
    EXPECT_TRUE(rt.lineSync().isSecretRejected());
    EXPECT_TRUE(rt.lineSync().label().contains(QStringLiteral("Channel secret 不正確"))) << rt.lineSync().label().toStdString();
    // An ordinary failure is tried five times, so a single request shows that the 401 cut the loop
    // short.
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 1) << "no second attempt";

    // Another failure of the test is no word on the secret.
    line.on("POST", testPath, testResult(false));
    // The flag belongs to the latest outcome: a fresh failure with another reason must clear it.
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    EXPECT_FALSE(rt.lineSync().isSecretRejected());
}

TEST_F(AppModelWebhookTest, AnAddressAlreadyRegisteredIsTestedButNotSetAgain)
{
    AppModel &m = startWith({a});
    // A standing answer, so the read before the test and the read after it both find the right
    // address in place.
    line.on("GET", endpointPath, endpoint(endpointOf(a).toString(), true));
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    AccountRuntime &rt = *m.runtime(a.id);
    EXPECT_EQ(rt.lineSync(), LineSyncState::synced(endpointOf(a), true));
    EXPECT_EQ(rt.lastSyncedURL(), base) << "the base address, not the endpoint";
    EXPECT_TRUE(line.requestsTo("PUT", endpointPath).isEmpty());
    ASSERT_EQ(line.requestsTo("POST", testPath).size(), 1);
    EXPECT_EQ(line.requestsTo("POST", testPath).first().json()[QStringLiteral("endpoint")].toString(),
              endpointOf(a).toString());
    // The first read decides whether a PUT is needed, the second brings the `active` flag that
    // ends up in the synced state.
    EXPECT_EQ(line.requestsTo("GET", endpointPath).size(), 2) << "read before and after the test";
}

// Replacing a foreign address would lose it, so the model keeps it in the account's forward
// settings, from where the user can add it as a forwarding target.
TEST_F(AppModelWebhookTest, AnotherServicesEndpointIsRememberedOnceAndReplaced)
{
    AppModel &m = startWith({a});
    const QString other = QStringLiteral("https://crm.example.com/line/hook");
    // This answer stays the same even after the PUT, which is what lets the second registration
    // below meet the foreign address again.
    line.on("GET", endpointPath, endpoint(other, true));
    const auto before = logSnapshot();
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    AccountRuntime &rt = *m.runtime(a.id);
    // The address must reach the settings in use, the saved copy and the store alike. If one
    // lagged behind, a later save could drop it.
    EXPECT_EQ(rt.settings().forward.detectedPreviousURL, other);
    EXPECT_EQ(rt.savedSettings().forward.detectedPreviousURL, other);
    EXPECT_EQ(rt.settingsStore().current().forward.detectedPreviousURL, other);
    ASSERT_EQ(line.requestsTo("PUT", endpointPath).size(), 1);
    EXPECT_EQ(line.requestsTo("PUT", endpointPath).first().json()[QStringLiteral("endpoint")].toString(),
              endpointOf(a).toString());
    // Comparing the whole list also proves that nothing else was logged under "forward".
    EXPECT_EQ(messagesSince(before, QStringLiteral("forward")),
              QStringList{QStringLiteral("[甲店] 偵測到原本的 Webhook：") + other + QStringLiteral("，可在「Webhook 轉發」頁加入")});
    // LINE still shows it to the second registration: nothing new is logged.
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    EXPECT_EQ(messagesSince(before, QStringLiteral("forward")).size(), 1);
}

// The host differs from `base`, but the path is our own /webhook/ plus the account's id. Such an
// address is a leftover of an earlier tunnel: it is replaced, and offering it for forwarding would
// be pointless.
TEST_F(AppModelWebhookTest, AnOlderTunnelAddressOfOursIsNotRemembered)
{
    AppModel &m = startWith({a});
    line.on("GET", endpointPath, endpoint(QStringLiteral("https://old-one-1.trycloudflare.com/webhook/") + a.id, true));
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    EXPECT_TRUE(m.runtime(a.id)->settings().forward.detectedPreviousURL.isEmpty());
    EXPECT_EQ(line.requestsTo("PUT", endpointPath).size(), 1);
}

TEST_F(AppModelWebhookTest, PassingWithUseWebhookOffIsSyncedWithAWarning)
{
    AppModel &m = startWith({a});
    // The first read finds nothing registered; the read after the test then finds the address in
    // place but switched off.
    line.onNext("GET", endpointPath, StandInAnswer::json(404, {}));
    line.on("GET", endpointPath, endpoint(endpointOf(a).toString(), false));
    const auto before = logSnapshot();
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    // A switched-off webhook does not fail the registration: the state is synced with false, and
    // the log carries the warning.
    EXPECT_EQ(m.runtime(a.id)->lineSync(), LineSyncState::synced(endpointOf(a), false));
    EXPECT_TRUE(messagesSince(before, QStringLiteral("line")).contains(QStringLiteral("[甲店] LINE 後台的「Use webhook」尚未開啟")));
}

TEST_F(AppModelWebhookTest, AFailedReReadFailsTheAttemptAndTheNextOnePasses)
{
    AppModel &m = startWith({a});
    // The first attempt reads 404, passes its test and then gets the 500 on the second read, which
    // fails it. The second attempt falls back to the standing 404 and test answers and passes,
    // hence two test requests in all.
    line.onNext("GET", endpointPath, StandInAnswer::json(404, {}));
    line.onNext("GET", endpointPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("boom")}}));
    const auto before = logSnapshot();
    EXPECT_TRUE(runCoro(m.syncWebhook(m.runtime(a.id), base)));
    EXPECT_TRUE(m.runtime(a.id)->lineSync().is(LineSyncState::Kind::Synced));
    const QStringList warnings = messagesSince(before, QStringLiteral("line")).filter(QStringLiteral("同步 webhook 失敗（第 1 次）"));
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 2);
}

TEST_F(AppModelWebhookTest, FiveFailuresEndWithANotificationAndAnOwnerAlert)
{
    AppModel &m = startWith({a});
    AccountRuntime &rt = *m.runtime(a.id);
    AppSettings s = rt.settings();
    // The alert needs a recipient: this id is the one expected in the push's "to" field.
    s.handoffNotifyUserIds = owner;
    rt.setSettings(s);
    line.on("POST", testPath, testResult(false));
    const auto before = logSnapshot();
    // The five attempts have growing room here: the limit is 15 seconds, far above the short
    // pauses set in startWith().
    EXPECT_TRUE(runCoro(m.syncWebhook(&rt, base), 15000));

    const QString failure = QStringLiteral("測試失敗：COULD_NOT_CONNECT 連不上");
    EXPECT_EQ(rt.lineSync(), LineSyncState::failed(failure));
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 5);
    // Each attempt logs its failure, while the notification and the push come once, after the last
    // one.
    EXPECT_EQ(messagesSince(before, QStringLiteral("line")).count(QStringLiteral("[甲店] ") + failure), 5);
    EXPECT_TRUE(waitUntil([&] {
        // "失敗：" stands before the failure because the message quotes the state's label, which puts
        // that word in front of the bare reason.
        return messagesSince(before, QStringLiteral("notify"))
            .contains(QStringLiteral("「甲店」webhook 同步失敗：失敗：") + failure);
    }));
    const auto pushes = line.requestsTo("POST", QStringLiteral("/v2/bot/message/push"));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.first().json()[QStringLiteral("to")].toString(), owner);
    const QString text = pushes.first().json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("【「甲店」無法連上 LINE】\n怎麼做："))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("（原因：失敗：") + failure + QStringLiteral("）")));
    // The alert is counted in the account's statistics for the day as well.
    EXPECT_EQ(rt.store()->todayStats()->pushNotify, 1);
}

TEST_F(AppModelWebhookTest, ANewerRegistrationEndsTheOlderOneWithoutAWord)
{
    AppModel &m = startWith({a});
    AccountRuntime &rt = *m.runtime(a.id);
    AppSettings s = rt.settings();
    s.handoffNotifyUserIds = owner;
    rt.setSettings(s);
    // The first loop's test fails, the second loop's passes, every later one fails.
    line.onNext("POST", testPath, testResult(false));
    line.onNext("POST", testPath, testResult(true));
    // Makes an overtaken loop visible: if the older one tried again, it would get this failure and
    // overwrite the synced state.
    line.on("POST", testPath, testResult(false));

    // Not awaited yet: the older loop advances while waitUntil() below runs the event loop.
    auto older = m.syncWebhook(&rt, base);
    // Once the state is Failed the older loop has used up the first queued answer, so the passing
    // one is left for the newer loop.
    ASSERT_TRUE(waitUntil([&] { return rt.lineSync().is(LineSyncState::Kind::Failed); }));
    EXPECT_TRUE(runCoro(m.syncWebhook(&rt, base)));
    EXPECT_TRUE(rt.lineSync().is(LineSyncState::Kind::Synced));
    // The older loop must still finish, since a caller may be awaiting it, though it has nothing
    // left to do.
    EXPECT_TRUE(runCoro(std::move(older), 15000));
    EXPECT_TRUE(rt.lineSync().is(LineSyncState::Kind::Synced)) << "the older loop wrote nothing after it was overtaken";
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 2);
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/push")).isEmpty()) << "and alerted no one";
}

TEST_F(AppModelWebhookTest, StoppingTheServiceEndsARegistrationLoop)
{
    AppModel &m = startWith({a});
    AccountRuntime &rt = *m.runtime(a.id);
    line.on("POST", testPath, testResult(false));
    auto loop = m.syncWebhook(&rt, base);
    ASSERT_TRUE(waitUntil([&] { return rt.lineSync().is(LineSyncState::Kind::Failed); }));
    EXPECT_TRUE(runCoro(m.stopService(), 15000));
    EXPECT_TRUE(runCoro(std::move(loop), 15000));
    // The loop has ended by now, so a late write of Failed over the idle state would show here.
    EXPECT_EQ(rt.lineSync(), LineSyncState::idle()) << "the stop's reset stays";
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 1);
}

TEST_F(AppModelWebhookTest, DestroyingTheModelEndsARegistrationLoopInItsPause)
{
    // The pause before the second attempt outlasts the model: its timer goes
    // with the model, and the loop's frame (with the LINE client it keeps) must
    // go too instead of waiting for ever.
    AppModel &m = startWith({a}, std::chrono::minutes(10));
    AccountRuntime &rt = *m.runtime(a.id);
    line.on("POST", testPath, testResult(false));
    auto loop = m.syncWebhook(&rt, base);
    // A weak pointer, because a shared one held by the test would itself keep the client alive and
    // spoil the check below.
    const std::weak_ptr<LineClient> client = rt.line();
    ASSERT_TRUE(waitUntil([&] { return rt.lineSync().is(LineSyncState::Kind::Failed); }));
    // The state turns Failed before the loop reaches its pause; this turn lets it get there.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loop.isReady()) << "the loop is pausing before its next attempt";
    destroyModel();
    EXPECT_TRUE(loop.isReady()) << "the model's end ended the loop";
    EXPECT_TRUE(client.expired()) << "and nothing keeps its LINE client";
    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 1);
}

TEST_F(AppModelWebhookTest, NoTokenNoRequestAndNoAccountStillChecksHealth)
{
    AppModel &m = startWith({a});
    AccountRuntime &rt = *m.runtime(a.id);
    EXPECT_TRUE(runCoro(m.clearCredentials()));
    // Without credentials the registration finishes at once and settles on notConfigured instead
    // of failing or retrying.
    EXPECT_TRUE(runCoro(m.syncWebhook(&rt, base)));
    EXPECT_EQ(rt.lineSync(), LineSyncState::notConfigured());
    EXPECT_TRUE(runCoro(m.syncAllWebhooks(base)));
    EXPECT_EQ(line.requestCount(), 0);
    EXPECT_FALSE(m.lastHealth()) << "no public address was set on the health checker";
}

TEST_F(AppModelWebhookTest, DeletingAnAccountEndsItsRegistrationLoopWithoutAWord)
{
    const LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    AppModel &m = startWith({a, b});
    // Deleting the account may destroy its runtime; a QPointer then turns null, where a plain
    // reference would dangle.
    QPointer<AccountRuntime> rt = m.runtime(a.id);
    AppSettings s = rt->settings();
    s.handoffNotifyUserIds = owner;
    rt->setSettings(s);
    // Every test fails, and LINE takes its time to say so: the loop is waiting
    // for LINE when its account goes.
    line.on("POST", testPath, testResult(false).after(300));
    const auto before = logSnapshot();

    auto loop = m.syncWebhook(rt.data(), base);
    ASSERT_TRUE(waitUntil([&] { return line.requestsTo("POST", testPath).size() == 1; }));
    // The state at the moment of deletion, kept to compare with if the runtime outlives the
    // deletion.
    const LineSyncState during = rt->lineSync();
    EXPECT_TRUE(runCoro(m.deleteAccount(rt.data()), 15000));
    EXPECT_TRUE(runCoro(std::move(loop), 15000));

    EXPECT_EQ(line.requestsTo("POST", testPath).size(), 1) << "no further attempt";
    // The one read came before the test. The loop checks for its account after LINE's late answer
    // and ends before asking anything more.
    EXPECT_EQ(line.requestsTo("GET", endpointPath).size(), 1) << "not even the read after the test";
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/push")).isEmpty()) << "no owner alert";
    // The loop's own word; the tunnel's failure at the start may still be on
    // its way to the notifications on a busy machine.
    EXPECT_TRUE(messagesSince(before, QStringLiteral("notify")).filter(QStringLiteral("webhook 同步失敗")).isEmpty());
    EXPECT_TRUE(messagesSince(before, QStringLiteral("line")).filter(QStringLiteral("測試失敗")).isEmpty());
    if (rt) {
        EXPECT_EQ(rt->lineSync(), during) << "the ended loop wrote no state";
    }
    EXPECT_EQ(m.runtime(a.id), nullptr);
    // Still idle, as no registration was started for it; deleting its neighbour must not change
    // that.
    EXPECT_EQ(m.runtime(b.id)->lineSync(), LineSyncState::idle()) << "the other account is untouched";
}

} // namespace
