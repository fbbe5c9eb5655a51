// Adding, verifying, clearing and deleting accounts against the LINE stand-in, a
// real support folder and the real keyring of the test run.
#include "ModelFixture.h"

#include "core/store/KnowledgeStore.h"

#include "LineStandIn.h"

#include <QDir>
#include <QTcpServer>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::LineSyncState;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString botUser = QStringLiteral("U0000000000000000000000000000b0t1");

QJsonObject bot(const QString &userId, const QString &name)
{
    return {{QStringLiteral("userId"), userId}, {QStringLiteral("basicId"), QStringLiteral("@shop")},
            {QStringLiteral("displayName"), name}};
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class AppModelAccountsTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        line.on("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(botUser, QStringLiteral("小店"))));
        // A service started by these operations finds no tunnel tool and stays local.
        GlobalSettings g;
        g.port = freePort();
        g.metricsPort = freePort();
        g.cloudflaredPath = path(QStringLiteral("no-such-cloudflared"));
        g.healthCheckIntervalSeconds = 3600;
        g.keepAwake = false;
        g.modelServerURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(freePort());
        writeGlobal(g);
    }

    AppModelOptions options() const
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        o.timings.webhookTestPause = std::chrono::milliseconds(5);
        o.timings.webhookRetryUnit = std::chrono::milliseconds(5);
        return o;
    }

    QString storedToken(const AccountRuntime &rt) const
    {
        return KeychainStore(AppPaths::bundleIdentifier, rt.account().keychainPrefix())
            .get(KeychainStore::Key::ChannelAccessToken)
            .value_or(QString());
    }
    QString storedSecret(const AccountRuntime &rt) const
    {
        return KeychainStore(AppPaths::bundleIdentifier, rt.account().keychainPrefix())
            .get(KeychainStore::Key::ChannelSecret)
            .value_or(QString());
    }
    QStringList accountFolders() const
    {
        return QDir(AppPaths::accountsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::optional<QString> run(QCoro::Task<std::optional<QString>> task)
    {
        return runCoro(std::move(task), 15000).value_or(QStringLiteral("(did not finish)"));
    }

    TestSupport::LineStandIn line;
};

TEST_F(AppModelAccountsTest, SaveAndVerifyChecksTheTokenBeforeStoringIt)
{
    const auto a = uniqueAccount(QStringLiteral("我的官方帳號"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-good"));
    line.setExpectedToken(QStringLiteral("token-good"));
    AppModel &m = start(options());
    AccountRuntime &rt = m.current();
    ASSERT_TRUE(waitUntil([&] { return rt.botInfo().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return rt.account().name == QStringLiteral("小店"); }))
        << "a bot's name replaces the placeholder name at start-up";

    // Refused by LINE: the working token stays.
    const auto refused = run(m.saveAndVerify(&rt, QStringLiteral("secret-new"), QStringLiteral("token-bad")));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("401"))) << refused->toStdString();
    EXPECT_EQ(storedToken(rt), QStringLiteral("token-good"));
    EXPECT_EQ(storedSecret(rt), QStringLiteral("secret-a")) << "nothing is stored before the check passes";
    EXPECT_TRUE(rt.hasCredentials());
    EXPECT_TRUE(rt.botInfo().has_value());

    // LINE unreachable: the user is told, the old credentials stay.
    line.setExpectedToken(QString());
    // Qt sends a request once more when its connection closes without an
    // answer, so both tries are cut off.
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::drop());
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::drop());
    const auto unreachable = run(m.saveAndVerify(&rt, QString(), QStringLiteral("token-other")));
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(unreachable->startsWith(QStringLiteral("無法連上 LINE 驗證憑證，原本的憑證沒有變更：")))
        << unreachable->toStdString();
    EXPECT_EQ(storedToken(rt), QStringLiteral("token-good"));

    // An empty secret field keeps the stored secret; the new token is stored.
    line.setExpectedToken(QStringLiteral("token-new"));
    EXPECT_FALSE(run(m.saveAndVerify(&rt, QStringLiteral("  "), QStringLiteral(" token-new\n"))));
    EXPECT_EQ(storedToken(rt), QStringLiteral("token-new"));
    EXPECT_EQ(storedSecret(rt), QStringLiteral("secret-a"));
    const auto verified = line.requestsTo("GET", QStringLiteral("/v2/bot/info")).last();
    EXPECT_EQ(verified.header("Authorization"), QByteArray("Bearer token-new")) << "the typed token was verified";
}

TEST_F(AppModelAccountsTest, AVerifiedFirstAccountIsRenamedAndStartsTheService)
{
    AppModel &m = start(options());
    AccountRuntime &rt = m.current();
    forgetCredentialsAfterwards(rt.account().keychainPrefix());
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_FALSE(run(m.saveAndVerify(&rt, QStringLiteral("s"), QStringLiteral("t"))));
    EXPECT_EQ(rt.account().name, QStringLiteral("小店"));
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("小店"));
    EXPECT_TRUE(rt.hasCredentials());
    EXPECT_EQ(rt.lineSync(), LineSyncState::idle());
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_TRUE(rt.hasProcessor());
    EXPECT_TRUE(m.routes().contains(rt.accountId()));

    m.clearCredentials();
    EXPECT_FALSE(rt.hasSecret());
    EXPECT_FALSE(rt.hasToken());
    EXPECT_FALSE(rt.botInfo());
    EXPECT_EQ(rt.lineSync(), LineSyncState::notConfigured());
    EXPECT_FALSE(m.routes().contains(rt.accountId())) << "the server stops accepting the account's requests";
    EXPECT_TRUE(storedToken(rt).isEmpty());
}

TEST_F(AppModelAccountsTest, AddingABotThatIsAlreadyAnAccountLeavesNoTrace)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.current().botInfo().has_value(); }));
    const QStringList foldersBefore = accountFolders();

    const auto message = run(m.addAccount(QStringLiteral("又一個"), QStringLiteral("s2"), QStringLiteral("t2"), nullptr, {}));
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("這個官方帳號（小店）已經加入過了"));
    EXPECT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(accountFolders(), foldersBefore) << "the new account's folder is gone";
}

TEST_F(AppModelAccountsTest, EmptyFieldsAndRefusedTokensAreReportedAndUndone)
{
    AppModel &m = start(options());
    const auto empty = run(m.addAccount(QStringLiteral("店"), QStringLiteral(" "), QStringLiteral("t"), nullptr, {}));
    EXPECT_EQ(empty, QStringLiteral("請填入 Channel Secret 與 Access Token"));
    line.setExpectedToken(QStringLiteral("only-this"));
    const auto refused = run(m.addAccount(QStringLiteral("店"), QStringLiteral("s"), QStringLiteral("t"), nullptr, {}));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("驗證失敗：")));
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(accountFolders().size(), 1);
}

TEST_F(AppModelAccountsTest, AnEntryWhoseRuntimeCannotBeCreatedIsRemovedAgain)
{
    AppModel &m = start(options());
    // The accounts folder turns into a file: no new account can open a database.
    const QString dir = AppPaths::accountsDirectory();
    ASSERT_TRUE(QDir().rename(dir, dir + u".moved"));
    writeFile(dir, "not a folder");
    const auto message = run(m.addAccount(QStringLiteral("店"), QStringLiteral("s"), QStringLiteral("t"), nullptr, {}));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith(QStringLiteral("無法建立帳號："))) << message->toStdString();
    EXPECT_EQ(storedAccounts().size(), 1) << "the registry entry was taken out again";
    EXPECT_EQ(m.runtimes().size(), 1);
}

TEST_F(AppModelAccountsTest, AddingWithoutANameTakesTheBotsNameAndCopiesWhatWasChosen)
{
    AppModel &m = start(options());
    AccountRuntime &source = m.current();
    AppSettings s = source.settings();
    s.rules.systemPrompt = QStringLiteral("來源的系統指令（未存）");
    s.handoffNotifyUserIds = QStringLiteral("U0123456789abcdef0123456789abcdef");
    s.shop.name = QStringLiteral("來源店");
    source.setSettings(s);
    FAQItem faq;
    faq.question = QStringLiteral("幾點開？");
    faq.answer = QStringLiteral("十點");
    faq.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(source.store()->saveFAQ(faq).hasValue());
    KnowledgeDocument doc;
    doc.title = QStringLiteral("菜單");
    doc.content = QStringLiteral("招牌牛肉麵一碗一百八十元。");
    doc.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(source.store()->saveDocument(doc).hasValue());
    source.reloadKnowledge();
    const auto sourceFaqs = source.faqs();

    line.on("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(botUser, QStringLiteral("新的店"))));
    AppModel::CopyOptions copy;
    copy.rules = true;
    copy.knowledge = true;
    const auto message = run(m.addAccount(QStringLiteral("  "), QStringLiteral("s"), QStringLiteral("t"), &source, copy));
    ASSERT_FALSE(message) << message->toStdString();
    ASSERT_EQ(m.runtimes().size(), 2);
    AccountRuntime &added = m.current();
    forgetCredentialsAfterwards(added.account().keychainPrefix());
    EXPECT_NE(added.accountId(), source.accountId()) << "the new account is current";
    EXPECT_EQ(added.account().name, QStringLiteral("新的店"));
    EXPECT_EQ(storedAccounts().last().name, QStringLiteral("新的店"));
    EXPECT_EQ(added.settings().rules.systemPrompt, QStringLiteral("來源的系統指令（未存）"));
    EXPECT_EQ(added.settings().handoffNotifyUserIds, s.handoffNotifyUserIds);
    EXPECT_TRUE(added.settings().shop.name.isEmpty()) << "the shop profile was not chosen";
    EXPECT_EQ(added.savedSettings(), added.settings());
    EXPECT_EQ(added.settingsStore().current().rules.systemPrompt, QStringLiteral("來源的系統指令（未存）"));
    ASSERT_EQ(added.faqs().size(), 1);
    EXPECT_EQ(added.faqs().first().question, faq.question);
    ASSERT_EQ(added.documents().size(), 1);
    source.reloadKnowledge();
    EXPECT_EQ(source.faqs(), sourceFaqs) << "the source account is unchanged";
    EXPECT_TRUE(m.isServiceRunning()) << "adding while stopped starts the service";
}

TEST_F(AppModelAccountsTest, DeletingTheCurrentAccountSelectsTheFirstRemaining)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    const auto c = uniqueAccount(QStringLiteral("丙店"), 2);
    writeRegistry({a, b, c});
    AppModel &m = start(options());
    m.selectAccount(b.id);
    EXPECT_TRUE(runCoro(m.deleteAccount(m.runtime(b.id)), 15000));
    EXPECT_EQ(m.currentId(), a.id);
    EXPECT_EQ(m.runtimes().size(), 2);
    EXPECT_EQ(m.routes().defaultId(), a.id);
    EXPECT_EQ(storedAccounts().size(), 2);
    EXPECT_FALSE(QDir(AppPaths::accountsDirectory() + u'/' + b.id).exists()) << "moved to the trash";

    EXPECT_TRUE(runCoro(m.deleteAccount(m.runtime(a.id)), 15000));
    EXPECT_EQ(m.currentId(), c.id);
    EXPECT_EQ(m.routes().defaultId(), c.id);
}

TEST_F(AppModelAccountsTest, DeletingTheLastAccountStartsAgainWithABlankOne)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
    m.setSelectedPage(OstrelApp::Page::Usage);
    EXPECT_TRUE(runCoro(m.deleteAccount(&m.current()), 15000));
    EXPECT_FALSE(m.isServiceRunning());
    ASSERT_EQ(m.runtimes().size(), 1);
    EXPECT_NE(m.current().accountId(), a.id);
    EXPECT_EQ(m.current().account().name, QStringLiteral("我的官方帳號"));
    EXPECT_TRUE(m.current().credentialsLoaded());
    EXPECT_EQ(m.currentId(), m.current().accountId());
    EXPECT_EQ(m.selectedPage(), OstrelApp::Page::Overview);
    EXPECT_TRUE(m.showSetupWizard());
    ASSERT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("我的官方帳號"));
    EXPECT_TRUE(KeychainStore(AppPaths::bundleIdentifier, a.id).get(KeychainStore::Key::ChannelSecret) == std::nullopt);
}

} // namespace
