// The application's side of webhook forwarding: the forwarder's reports in the
// account's published state, the failure and recovery alerts (a local
// notification always, a LINE push to the owners when asked for), and the
// operator's test of one forwarding URL. Local notifications land in the event
// log (category "notify") without a desktop notification service.
#include "../model/ModelFixture.h"

#include "core/settings/SettingsStore.h"

#include "HttpStandIn.h"
#include "LineStandIn.h"
#include "OutsideAddress.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::outsideAddress;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString ownerA = QStringLiteral("U0123456789abcdef0123456789abcdef");
const QString ownerB = QStringLiteral("Ufedcba9876543210fedcba9876543210");
const QString pushPath = QStringLiteral("/v2/bot/message/push");
const QString hookURL = QStringLiteral("https://shop.example.com/hook");

WebhookForwarder::Event failing()
{
    return WebhookForwarder::Event{WebhookForwarder::Event::Kind::Failing, hookURL, 3, QStringLiteral("HTTP 500")};
}

WebhookForwarder::Event recovered()
{
    return WebhookForwarder::Event{WebhookForwarder::Event::Kind::Recovered, hookURL, 0, QString()};
}

const QString failingTitle = QStringLiteral("Webhook 轉發失敗");
const QString failingBody =
    QStringLiteral("轉發到 https://shop.example.com/hook 已連續失敗 3 次（HTTP 500），原本的服務可能收不到顧客訊息。\n"
                   "怎麼做：確認對方服務正常、網址沒有變更，再到Vorsk「Webhook 轉發」頁按「測試」。");
const QString recoveredTitle = QStringLiteral("Webhook 轉發已恢復");
const QString recoveredBody = QStringLiteral("轉發到 https://shop.example.com/hook 已恢復正常，不用做任何事。");

class AppModelForwardingTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
    }

    // The accounts, the first `credentialed` of them with credentials, each with
    // owner A; the service runs.
    AppModel &startWith(const QList<LineAccount> &accounts, int credentialed)
    {
        for (int i = 0; i < credentialed; ++i)
            storeCredentials(accounts[i], QStringLiteral("secret-") + accounts[i].id,
                             QStringLiteral("token-") + accounts[i].id);
        writeRegistry(accounts);
        // Owner A is in the settings files before the model reads them, so the
        // alert of the service start always goes out and can be waited for.
        for (const LineAccount &acc : accounts) {
            SettingsStore store(AppPaths::accountDirectory(acc.id) + QStringLiteral("/settings.json"));
            EXPECT_TRUE(store.update([](AppSettings &s) { s.handoffNotifyUserIds = ownerA; }).hasValue());
        }
        const auto before = logSnapshot();
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        // The tunnel tool is missing, so the tunnel fails at once. Everything that
        // failure sends is over before the test begins: the local notification,
        // which reaches the log only once the notification service has declined
        // it, and the push to the owner of every account with credentials.
        const QStringList pushedDown{QStringLiteral("已推播異常通知「連線中斷，LINE 訊息暫時不會自動回覆」給 %1 位")
                                         .arg(credentialed)};
        EXPECT_TRUE(waitForTunnelFailure(m, before));
        EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("alert")) == pushedDown; }, 10000))
            << messagesSince(before, QStringLiteral("alert")).join(u'|').toStdString();
        line.clearRequests();
        return m;
    }

    static void edit(AccountRuntime &rt, const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = rt.settings();
        change(s);
        rt.setSettings(s);
        rt.setSavedSettings(s);
        ASSERT_TRUE(rt.settingsStore().update(change).hasValue());
    }

    QStringList pushedTexts() const
    {
        QStringList texts;
        for (const auto &push : line.requestsTo("POST", pushPath))
            texts << push.json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString();
        return texts;
    }

    // The pushed text without its last line, the time it was sent.
    static QString withoutTime(const QString &text) { return text.left(text.lastIndexOf(u'\n')); }

    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    TestSupport::LineStandIn line;
};

TEST_F(AppModelForwardingTest, AlertsNameTheAccountOnlyWhenThereAreSeveral)
{
    struct Case
    {
        const char *name;
        bool several;
        WebhookForwarder::Event event;
        QString title;
        QString body;
    };
    const QList<Case> cases{
        {"one account, failing", false, failing(), failingTitle, failingBody},
        {"one account, recovered", false, recovered(), recoveredTitle, recoveredBody},
        {"two accounts, failing", true, failing(), failingTitle, failingBody},
        {"two accounts, recovered", true, recovered(), recoveredTitle, recoveredBody},
    };
    for (const bool several : {false, true}) {
        AppModel &m = several ? startWith({a, b}, 1) : startWith({a}, 1);
        AccountRuntime &rt = *m.runtime(a.id);
        for (const Case &c : cases) {
            if (c.several != several)
                continue;
            SCOPED_TRACE(c.name);
            line.clearRequests();
            const auto before = logSnapshot();
            const qint64 counted = rt.store()->todayStats()->pushNotify;
            ASSERT_TRUE(runCoro(m.sendForwardAlert(&rt, c.event)));

            const QString prefix = several ? QStringLiteral("【甲店】") : QString();
            const QStringList expected{prefix + c.title + QStringLiteral("：") + c.body};
            EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("notify")) == expected; }));
            const QStringList pushed = pushedTexts();
            ASSERT_EQ(pushed.size(), 1);
            const QString named = several ? QStringLiteral("甲店・") : QString();
            EXPECT_EQ(withoutTime(pushed[0]), QStringLiteral("【") + named + c.title + QStringLiteral("】\n") + c.body);
            EXPECT_EQ(line.requestsTo("POST", pushPath)[0].json()[QStringLiteral("to")].toString(), ownerA);
            EXPECT_EQ(rt.store()->todayStats()->pushNotify, counted + 1);
            EXPECT_EQ(messagesSince(before, QStringLiteral("alert")),
                      QStringList{QStringLiteral("已推播「") + c.title + QStringLiteral("」給 1 位")});
        }
        ASSERT_TRUE(runCoro(m.stopService(), 15000));
    }
}

TEST_F(AppModelForwardingTest, WithoutPushesTheNotificationStillShows)
{
    AppModel &m = startWith({a, b}, 1);
    struct Case
    {
        const char *name;
        QString account;
        std::function<void(AppSettings &)> change;
    };
    const QList<Case> cases{
        {"alerts switched off", a.id, [](AppSettings &s) { s.forward.alertEnabled = false; }},
        {"no owners", a.id, [](AppSettings &s) { s.handoffNotifyUserIds = QStringLiteral("  ；not-an-id"); }},
        {"no credentials", b.id, [](AppSettings &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountRuntime &rt = *m.runtime(c.account);
        edit(rt, c.change);
        const auto before = logSnapshot();
        ASSERT_TRUE(runCoro(m.sendForwardAlert(&rt, failing())));
        const QString name = c.account == a.id ? QStringLiteral("甲店") : QStringLiteral("乙店");
        // Posted asynchronously: it reaches the log once the notification service has declined it.
        const QStringList expected{QStringLiteral("【") + name + QStringLiteral("】") + failingTitle
                                   + QStringLiteral("：") + failingBody};
        EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("notify")) == expected; }));
        EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty());
        EXPECT_TRUE(messagesSince(before, QStringLiteral("alert")).isEmpty());
    }
}

TEST_F(AppModelForwardingTest, AFailedPushIsLoggedAndTheNextOwnerStillGetsIt)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    edit(rt, [](AppSettings &s) { s.handoffNotifyUserIds = ownerA + QStringLiteral("，") + ownerB; });
    line.onNext("POST", pushPath, StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("bad user")}}));
    const auto before = logSnapshot();
    const qint64 counted = rt.store()->todayStats()->pushNotify;
    ASSERT_TRUE(runCoro(m.sendForwardAlert(&rt, recovered())));

    const auto pushes = line.requestsTo("POST", pushPath);
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].json()[QStringLiteral("to")].toString(), ownerA);
    EXPECT_EQ(pushes[1].json()[QStringLiteral("to")].toString(), ownerB);
    EXPECT_NE(pushes[0].header("X-Line-Retry-Key"), pushes[1].header("X-Line-Retry-Key"));
    const QStringList logged = messagesSince(before, QStringLiteral("alert"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[甲店] 轉發通知推播失敗："))) << logged[0].toStdString();
    EXPECT_EQ(logged[1], QStringLiteral("已推播「Webhook 轉發已恢復」給 1 位"));
    EXPECT_EQ(rt.store()->todayStats()->pushNotify, counted + 1);
    // The local notification goes out as well; it is posted asynchronously, and
    // waiting for it also keeps it from landing in the next test's records.
    const QStringList notified{recoveredTitle + QStringLiteral("：") + recoveredBody};
    EXPECT_TRUE(waitUntil([&] { return messagesSince(before, QStringLiteral("notify")) == notified; }));
}

// The handlers are installed when the account's processor is wired: what the
// forwarder reports becomes the account's published state.
TEST_F(AppModelForwardingTest, TheForwardersReportsReachTheAccount)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.forwardHandlersReady());
    // A second set-up changes nothing.
    ASSERT_TRUE(runCoro(m.setUpForwarder(&rt)));
    ASSERT_TRUE(rt.forwardHandlersReady());

    TestSupport::HttpStandIn target;
    rt.forwarder().forward(QByteArrayLiteral(R"({"destination":"U0","events":[]})"), QStringLiteral("sig"),
                           {target.url(QStringLiteral("/hook"))});
    const QString key = target.url(QStringLiteral("/hook")).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(waitUntil([&] { return rt.forwardStatuses().contains(key); }));
    EXPECT_EQ(rt.forwardStatuses().value(key).forwardedToday, 1);
    EXPECT_EQ(target.count(), 1);
}

TEST_F(AppModelForwardingTest, TestingAURLChecksItBeforeAnythingIsSent)
{
    AppModel &m = startWith({a, b}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    struct Case
    {
        QString url;
        QString message;
    };
    const QList<Case> refused{
        {QStringLiteral("   "), QStringLiteral("請輸入網址")},
        {QStringLiteral("http://shop.example.com/hook"), QStringLiteral("LINE 只接受 https 開頭的網址")},
        {QStringLiteral("https://localhost/hook"), QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環")},
        {QStringLiteral("https://127.0.0.1/hook"), QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環")},
        {QStringLiteral("https://quiet-river-1234.trycloudflare.com/webhook"),
         QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.url.toStdString());
        const auto before = logSnapshot();
        const auto result = runCoro(m.testForward(c.url, &rt));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->message, c.message);
        EXPECT_FALSE(result->statusCode.has_value());
        EXPECT_EQ(result->latencyMs, 0);
        EXPECT_TRUE(messagesSince(before, QStringLiteral("forward")).isEmpty());
    }
    // An account without a channel secret cannot sign the test.
    const auto unsigned_ = runCoro(m.testForward(hookURL, m.runtime(b.id)));
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->message, QStringLiteral("尚未設定 Channel Secret，無法簽章"));

    // Blanks around a usable address are trimmed and the request goes out (to a
    // listener that speaks no TLS, so the attempt itself fails).
    const auto outside = outsideAddress();
    if (!outside)
        GTEST_SKIP() << "no address outside loopback to stand for another machine";
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(*outside, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->close();
            socket->deleteLater();
        }
    });
    const QString address = QStringLiteral("https://%1:%2/hook").arg(outside->toString()).arg(listener.serverPort());
    const auto before = logSnapshot();
    const auto sent = runCoro(m.testForward(QStringLiteral("  ") + address + QStringLiteral("\n"), &rt), 15000);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->ok);
    EXPECT_EQ(connections, 1);
    const QStringList logged = messagesSince(before, QStringLiteral("forward"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[甲店] 測試轉發 ") + address + QStringLiteral("：失敗 ")))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[0].endsWith(QString::number(sent->latencyMs) + QStringLiteral("ms")));
}

// The secret that signs the test is read from the keyring without holding up
// the window.
TEST_F(AppModelForwardingTest, TestingAURLAwaitsTheKeyringWithoutHoldingUpTheWindow)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    // Gone from the keyring and from the cache, so the test has to ask the keyring.
    KeychainStore(AppPaths::bundleIdentifier, a.keychainPrefix()).deleteKey(KeychainStore::Key::ChannelSecret);
    const auto result = whileKeyringHeld([&] { return m.testForward(hookURL, &rt); });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, QStringLiteral("尚未設定 Channel Secret，無法簽章"));
}

// Without an account, or once the model that asked has ended, the test says why
// it did not run rather than blaming the address.
TEST_F(AppModelForwardingTest, TestingWithoutAnAccountSaysSo)
{
    // No account can open: a file stands where the accounts' folders go.
    QFile blocker(support() + QStringLiteral("/accounts"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeRegistry({a});
    AppModel &m = start();
    ASSERT_EQ(m.runtime(a.id), nullptr);
    const auto result = runCoro(m.testForward(hookURL, nullptr));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, QStringLiteral("沒有帳號，無法測試轉發"));
}

TEST_F(AppModelForwardingTest, ATestWhoseModelEndsWhileTheKeyringAnswersIsCancelled)
{
    AppModel &m = startWith({a}, 1);
    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    // Gone from the keyring and from the cache, so the test has to ask the keyring.
    KeychainStore(AppPaths::bundleIdentifier, a.keychainPrefix()).deleteKey(KeychainStore::Key::ChannelSecret);
    auto hold = std::make_unique<KeychainStore::Hold>();
    auto flow = m.testForward(hookURL, m.runtime(a.id));
    ASSERT_TRUE(waitUntil([&] { return hold->callWaiting(); }, 30000));
    destroyModel();
    hold.reset();
    const auto result = runCoro(std::move(flow), 15000);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, QStringLiteral("帳號已移除，測試轉發已取消"));
}

} // namespace
