// Adding, verifying, clearing and deleting accounts against the LINE stand-in, a
// real support folder and the real keyring of the test run.
#include "ModelFixture.h"
#include "app/model/Settled.h"

#include "app/model/ChannelSecret.h"
#include "app/model/WebhookRoutes.h"

#include "core/errors/ErrorText.h"
#include "core/line/LineAPIError.h"
#include "core/line/LineSignature.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "LineStandIn.h"
#include "GuiThreadDatabaseWatch.h"
#include "LineWebhookEvents.h"
#include "LoopbackClient.h"
#include "WriterHold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <unistd.h>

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

// The one FAQ entry the copying tests put in the source account.
FAQItem openingHours()
{
    FAQItem faq;
    faq.question = QStringLiteral("幾點開？");
    faq.answer = QStringLiteral("十點");
    faq.createdAt = QDateTime::currentDateTimeUtc();
    return faq;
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
        writeGlobal(quietGlobal());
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

    // Files of the accounts' folders this process still has open, outside the
    // folders given.
    QStringList openAccountFilesOutside(const QStringList &folders) const
    {
        QStringList open;
        const QString root = AppPaths::accountsDirectory() + u'/';
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
            char target[4096] = {};
            const ssize_t length = ::readlink(QFile::encodeName(fd.filePath()).constData(), target, sizeof target - 1);
            const QString path = length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
            if (path.startsWith(root) && !folders.contains(path.mid(root.size()).section(u'/', 0, 0)))
                open.append(path);
        }
        return open;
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
    const auto refused = run(m.saveAndVerify(&rt, QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"), QStringLiteral("token-bad")));
    ASSERT_TRUE(refused);
    // LINE's refusal in a sentence of what to do; its own words stay in the log.
    EXPECT_EQ(*refused, ErrorText::line(LineAPIError{401, QStringLiteral("Authentication failed"), QString()}))
        << refused->toStdString();
    EXPECT_EQ(storedToken(rt), QStringLiteral("token-good"));
    EXPECT_EQ(storedSecret(rt), QStringLiteral("secret-a")) << "nothing is stored before the check passes";
    EXPECT_TRUE(rt.hasCredentials());
    EXPECT_TRUE(rt.botInfo().has_value());

    // LINE unreachable: the user is told, the old credentials stay.
    line.setExpectedToken(QString());
    line.setUnreachable(true);
    const auto unreachable = run(m.saveAndVerify(&rt, QString(), QStringLiteral("token-other")));
    line.setUnreachable(false);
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

// A channel secret is 32 hexadecimal characters. Anything else (the ten-digit
// Channel ID beside it in the console above all) is refused before LINE is
// asked or anything is stored, also beside a token LINE would accept.
TEST_F(AppModelAccountsTest, ASecretNotInTheChannelSecretsFormIsRefusedBeforeAnythingIsStored)
{
    const auto a = uniqueAccount(QStringLiteral("小店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-good"));
    line.setExpectedToken(QStringLiteral("token-good"));
    AppModel &m = start(options());
    AccountRuntime &rt = m.current();
    ASSERT_TRUE(waitUntil([&] { return rt.botInfo().has_value(); }));
    const QString malformed[] = {
        QStringLiteral("1657012345"),                        // the Channel ID
        QStringLiteral("0123456789abcdef0123456789abcde"),   // 31
        QStringLiteral("0123456789abcdef0123456789abcdef0"), // 33
        QStringLiteral("0123456789abcdefg123456789abcdef"),  // not hexadecimal
        QStringLiteral("0123456789abcdef 123456789abcdef"),  // a blank inside
        QStringLiteral("０123456789abcdef0123456789abcde"),  // a full-width digit
    };
    for (const QString &secret : malformed) {
        line.clearRequests();
        const auto refused = run(m.saveAndVerify(&rt, secret, QStringLiteral("token-good")));
        ASSERT_TRUE(refused) << secret.toStdString();
        EXPECT_EQ(*refused, OstrelApp::ChannelSecret::malformedText) << secret.toStdString();
        EXPECT_TRUE(line.requestsTo("GET", QStringLiteral("/v2/bot/info")).isEmpty()) << "LINE is not asked";
        EXPECT_EQ(storedSecret(rt), QStringLiteral("secret-a")) << "the stored secret stays in force";
        EXPECT_EQ(storedToken(rt), QStringLiteral("token-good"));
    }
    // White space around a well-formed secret is not part of it. Beside the
    // stored one it waits for LINE's word (no public address here to ask it).
    EXPECT_FALSE(run(m.saveAndVerify(&rt, QStringLiteral("  0123456789ABCDEF0123456789abcdef\n"), QStringLiteral("token-good"))));
    EXPECT_EQ(m.routes().pendingSecret(rt.accountId())->value(), QStringLiteral("0123456789ABCDEF0123456789abcdef"));
    EXPECT_EQ(storedSecret(rt), QStringLiteral("secret-a")) << "in force until LINE confirms the new one";

    // Adding an account checks the same, and leaves no account behind.
    const int accountsBefore = int(storedAccounts().size());
    const auto added = run(m.addAccount(QStringLiteral("二店"), QStringLiteral("1657012345"), QStringLiteral("token-good"),
                                        nullptr, {}));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, QStringLiteral("驗證失敗：") + OstrelApp::ChannelSecret::malformedText);
    EXPECT_EQ(int(storedAccounts().size()), accountsBefore);
}

TEST_F(AppModelAccountsTest, AVerifiedFirstAccountIsRenamedAndStartsTheService)
{
    AppModel &m = start(options());
    AccountRuntime &rt = m.current();
    forgetCredentialsAfterwards(rt.account().keychainPrefix());
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_FALSE(run(m.saveAndVerify(&rt, QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t"))));
    EXPECT_EQ(rt.account().name, QStringLiteral("小店"));
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("小店"));
    EXPECT_TRUE(rt.hasCredentials());
    EXPECT_EQ(rt.lineSync(), LineSyncState::idle());
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_TRUE(rt.hasProcessor());
    EXPECT_TRUE(m.routes().contains(rt.accountId()));

    EXPECT_TRUE(runCoro(m.clearCredentials()));
    EXPECT_FALSE(rt.hasSecret());
    EXPECT_FALSE(rt.hasToken());
    EXPECT_FALSE(rt.botInfo());
    EXPECT_EQ(rt.lineSync(), LineSyncState::notConfigured());
    EXPECT_FALSE(m.routes().contains(rt.accountId())) << "the server stops accepting the account's requests";
    EXPECT_TRUE(storedToken(rt).isEmpty());
}

// The keyring may be slow to answer (or wait for the user to unlock it): saving
// and adding await it, and the window goes on meanwhile.
TEST_F(AppModelAccountsTest, SavingAndAddingGoOnWhileTheKeyringIsSlowToAnswer)
{
    AppModel &m = start(options());
    AccountRuntime &rt = m.current();
    forgetCredentialsAfterwards(rt.account().keychainPrefix());
    const auto saved = whileKeyringHeld([&] { return m.saveAndVerify(&rt, QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t")); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_EQ(storedSecret(rt), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"));
    EXPECT_EQ(storedToken(rt), QStringLiteral("t"));
    EXPECT_TRUE(rt.hasCredentials());

    line.onNext("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("U0000000000000000000000000000b0t2"), QStringLiteral("二店"))));
    const auto added = whileKeyringHeld(
        [&] { return m.addAccount(QStringLiteral("二店"), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"), QStringLiteral("t2"), nullptr, {}); });
    ASSERT_EQ(storedAccounts().size(), 2);
    forgetCredentialsAfterwards(storedAccounts().last().keychainPrefix());
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, std::nullopt);
    ASSERT_EQ(m.runtimes().size(), 2);
    EXPECT_EQ(storedSecret(*m.runtimes().last()), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"));
    EXPECT_EQ(storedToken(*m.runtimes().last()), QStringLiteral("t2"));
    EXPECT_TRUE(m.runtimes().last()->hasCredentials());

    // A refused token: what was stored is taken out again, also without a wait.
    line.setExpectedToken(QStringLiteral("only-this"));
    const auto refused = whileKeyringHeld(
        [&] { return m.addAccount(QStringLiteral("三店"), QStringLiteral("c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3"), QStringLiteral("t3"), nullptr, {}); });
    ASSERT_TRUE(refused && *refused);
    EXPECT_TRUE((*refused)->startsWith(QStringLiteral("驗證失敗："))) << (*refused)->toStdString();
    EXPECT_EQ(storedAccounts().size(), 2);
}

// Clearing the credentials and deleting an account await the keyring too: the
// window goes on while it is slow to answer, and afterwards the credentials are
// gone from the keyring itself, not only from the process's cache.
TEST_F(AppModelAccountsTest, ClearingAndDeletingGoOnWhileTheKeyringIsSlowToAnswer)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    const auto c = uniqueAccount(QStringLiteral("丙店"), 2);
    writeRegistry({a, b, c});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    storeCredentials(b, QStringLiteral("secret-b"), QStringLiteral("token-b"));
    storeCredentials(c, QStringLiteral("secret-c"), QStringLiteral("token-c"));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] {
        return m.isServiceRunning() && m.runtime(a.id)->hasProcessor() && m.runtime(b.id)->hasProcessor()
               && m.runtime(c.id)->hasProcessor();
    }, 15000));
    const auto inKeyring = [](const LineAccount &account, KeychainStore::Key key) {
        const auto found = KeychainStore(AppPaths::bundleIdentifier, account.keychainPrefix()).lookup(key);
        EXPECT_TRUE(found.hasValue()) << "the keyring answers";
        return found.hasValue() && found->has_value();
    };

    m.selectAccount(a.id);
    AccountRuntime &rt = *m.runtime(a.id);
    EXPECT_TRUE(whileKeyringHeld([&] { return m.clearCredentials(); }));
    EXPECT_FALSE(rt.hasSecret());
    EXPECT_FALSE(rt.hasToken());
    EXPECT_EQ(rt.lineSync(), LineSyncState::notConfigured());
    EXPECT_FALSE(m.routes().contains(a.id));
    EXPECT_FALSE(inKeyring(a, KeychainStore::Key::ChannelSecret));
    EXPECT_FALSE(inKeyring(a, KeychainStore::Key::ChannelAccessToken));
    EXPECT_TRUE(inKeyring(b, KeychainStore::Key::ChannelSecret)) << "another account's stay";

    EXPECT_TRUE(whileKeyringHeld([&] { return m.deleteAccount(m.runtime(b.id)); }));
    EXPECT_EQ(m.runtime(b.id), nullptr);
    EXPECT_EQ(storedAccounts().size(), 2);
    EXPECT_FALSE(inKeyring(b, KeychainStore::Key::ChannelSecret));
    EXPECT_FALSE(inKeyring(b, KeychainStore::Key::ChannelAccessToken));

    // An account deleted while its clearing waits for the keyring: the clearing
    // finds it gone and leaves it so.
    m.selectAccount(c.id);
    auto hold = std::make_unique<KeychainStore::Hold>();
    QCoro::Task<> clearing = m.clearCredentials();
    QCoro::Task<> deleting = m.deleteAccount(m.runtime(c.id));
    hold.reset();
    EXPECT_TRUE(runCoro(std::move(deleting), 15000));
    EXPECT_TRUE(runCoro(std::move(clearing), 15000));
    EXPECT_EQ(m.runtime(c.id), nullptr);
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_FALSE(inKeyring(c, KeychainStore::Key::ChannelSecret));
    EXPECT_FALSE(inKeyring(c, KeychainStore::Key::ChannelAccessToken));
    EXPECT_EQ(m.currentId(), a.id);
}

// A service started while an account's deletion waits for the keyring builds
// no processor for that account (which would open its journal and database in
// the folder about to go) and routes nothing to it; the other accounts start as
// usual, and the account's folder is gone once the deletion ends.
TEST_F(AppModelAccountsTest, AServiceStartedWhileAnAccountIsBeingDeletedLeavesItAlone)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({a, b});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    storeCredentials(b, QStringLiteral("secret-b"), QStringLiteral("token-b"));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] {
        return m.isServiceRunning() && m.runtime(a.id)->hasProcessor() && m.runtime(b.id)->hasProcessor();
    }, 15000));
    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    ASSERT_FALSE(m.isServiceRunning());
    const QPointer<AccountRuntime> doomed = m.runtime(b.id);
    ASSERT_TRUE(doomed);
    ASSERT_FALSE(doomed->hasProcessor());
    const QString folder = AppPaths::accountDirectory(b.id);
    ASSERT_TRUE(QFileInfo::exists(folder));

    auto hold = std::make_unique<KeychainStore::Hold>();
    QCoro::Task<> deleting = m.deleteAccount(doomed.data());
    ASSERT_TRUE(waitUntil([&] { return hold->callWaiting(); }, 30000)) << "the deletion never asked the keyring";
    QCoro::Task<> starting = m.startService();
    ASSERT_TRUE(runCoro(std::move(starting), 15000));
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_TRUE(m.runtime(a.id)->hasProcessor()) << "the other account's processor is built";
    ASSERT_TRUE(doomed) << "the deletion still waits for the keyring";
    EXPECT_FALSE(doomed->hasProcessor()) << "a processor was built for the account being deleted";
    EXPECT_FALSE(m.routes().contains(b.id));

    hold.reset();
    ASSERT_TRUE(runCoro(std::move(deleting), 15000));
    EXPECT_EQ(m.runtime(b.id), nullptr);
    EXPECT_FALSE(m.routes().contains(b.id));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_TRUE(m.runtime(a.id)->hasProcessor());
}

TEST_F(AppModelAccountsTest, AddingABotThatIsAlreadyAnAccountLeavesNoTrace)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.current().botInfo().has_value(); }));
    const QStringList foldersBefore = accountFolders();

    // LINE's answer waits for the test: the account's files are opened off the
    // GUI thread first, then its credentials stored, then LINE asked.
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(botUser, QStringLiteral("小店"))).heldBack());
    auto adding = m.addAccount(QStringLiteral("又一個"), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"), QStringLiteral("t2"), nullptr, {});
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    // While LINE is asked, the new account is registered and its credentials stored.
    ASSERT_EQ(storedAccounts().size(), 2);
    const KeychainStore added(AppPaths::bundleIdentifier, storedAccounts().last().keychainPrefix());
    forgetCredentialsAfterwards(added.prefix());
    EXPECT_EQ(added.get(KeychainStore::Key::ChannelSecret), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"));

    line.releaseHeld();
    const auto message = run(std::move(adding));
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("這個官方帳號（小店）已經加入過了"));
    EXPECT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(accountFolders(), foldersBefore) << "the new account's folder is gone";
    EXPECT_EQ(added.get(KeychainStore::Key::ChannelSecret), std::nullopt);
    EXPECT_EQ(added.get(KeychainStore::Key::ChannelAccessToken), std::nullopt);
    EXPECT_EQ(storedSecret(m.current()), QStringLiteral("secret-a")) << "the existing account keeps its own";
}

// Two additions of the same bot at once: neither is an account yet while the
// other waits (for the keyring, LINE, the list's file), so the one that hears
// LINE second must see the first still on its way. It is refused as a bot
// already added and leaves no folder, entry or secret behind.
TEST_F(AppModelAccountsTest, TheSecondOfTwoAdditionsOfTheSameBotAtOnceIsRefusedAndLeavesNoTrace)
{
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return accountFolders().size() == 1; })) << "the first account's folder";
    const QStringList foldersBefore = accountFolders();
    const QString sameBot = QStringLiteral("U0000000000000000000000000000b0t2");
    for (int i = 0; i < 2; ++i)
        line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(sameBot, QStringLiteral("二店"))).heldBack());

    // Unnamed, so the first to pass the check still writes the bot's name into
    // the list's file before it becomes an account.
    auto addingOne = m.addAccount(QString(), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"), QStringLiteral("t2"), nullptr, {});
    auto addingOther = m.addAccount(QString(), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"), QStringLiteral("t2"), nullptr, {});
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 2; }, 15000)) << "both additions ask LINE";
    const QList<LineAccount> additions = m.registry().accounts().mid(1);
    ASSERT_EQ(additions.size(), 2);
    for (const LineAccount &account : additions)
        forgetCredentialsAfterwards(account.keychainPrefix());
    {
        // The list's file waits meanwhile: the first addition is still on its
        // way while the second hears LINE and is decided.
        TestSupport::WriterHold listHold(m.globalSettingsWriter());
        line.releaseHeld();
        ASSERT_TRUE(waitUntil([&] {
            const QList<LineAccount> listed = m.registry().accounts();
            return std::none_of(listed.begin(), listed.end(),
                                [](const LineAccount &a) { return a.name == AppModel::addedAccountName; });
        })) << "both additions heard LINE";
    }
    const auto one = run(std::move(addingOne));
    const auto other = run(std::move(addingOther));

    const QString refusal = QStringLiteral("這個官方帳號（二店）已經加入過了");
    EXPECT_TRUE((!one && other == refusal) || (!other && one == refusal))
        << "one: " << one.value_or(QStringLiteral("(none)")).toStdString()
        << ", other: " << other.value_or(QStringLiteral("(none)")).toStdString();
    ASSERT_EQ(m.runtimes().size(), 2);
    const AccountRuntime &added = *m.runtimes().last();
    ASSERT_TRUE(added.botInfo());
    EXPECT_EQ(added.botInfo()->userId, sameBot);
    EXPECT_EQ(added.account().name, QStringLiteral("二店"));
    const LineAccount refused = additions.at(0).id == added.accountId() ? additions.at(1) : additions.at(0);
    ASSERT_NE(refused.id, added.accountId());
    ASSERT_TRUE(waitUntil([&] { return storedAccounts().size() == 2; }));
    QStringList storedIds;
    for (const LineAccount &account : storedAccounts())
        storedIds.append(account.id);
    EXPECT_TRUE(storedIds.contains(added.accountId()));
    EXPECT_FALSE(storedIds.contains(refused.id)) << "the refused addition's entry is gone";
    EXPECT_EQ(m.registry().accounts().size(), 2);
    const QStringList folders = accountFolders();
    EXPECT_EQ(QSet<QString>(folders.begin(), folders.end()),
              QSet<QString>(foldersBefore.begin(), foldersBefore.end()) << added.accountId())
        << "the refused addition's folder is gone: " << folders.join(u' ').toStdString();
    const KeychainStore refusedKeys(AppPaths::bundleIdentifier, refused.keychainPrefix());
    EXPECT_EQ(refusedKeys.get(KeychainStore::Key::ChannelSecret), std::nullopt);
    EXPECT_EQ(refusedKeys.get(KeychainStore::Key::ChannelAccessToken), std::nullopt);
    EXPECT_EQ(storedSecret(added), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2")) << "the added account keeps its own";
}

// Two accounts of one bot would both answer its customers: changing an
// account's credentials to another account's bot is refused before anything is
// stored, with a new secret or with the stored one kept, and the account keeps
// its credentials, its bot and its name. An account saving its own bot again
// passes.
TEST_F(AppModelAccountsTest, ChangingCredentialsToAnotherAccountsBotIsRefusedAndChangesNothing)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({a, b});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    forgetCredentialsAfterwards(b.keychainPrefix());
    AppModel &m = start(options());
    AccountRuntime &first = *m.runtime(a.id);
    AccountRuntime &second = *m.runtime(b.id);
    ASSERT_TRUE(waitUntil([&] { return first.botInfo().has_value(); }));
    const QString secondBot = QStringLiteral("U0000000000000000000000000000b0t2");
    const QString secondSecret = QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2");
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(secondBot, QStringLiteral("二店"))));
    ASSERT_EQ(run(m.saveAndVerify(&second, secondSecret, QStringLiteral("token-b"))), std::nullopt);
    ASSERT_TRUE(second.botInfo());
    ASSERT_EQ(second.botInfo()->userId, secondBot);

    // LINE names the first account's bot for the token typed.
    const QString secrets[] = {QStringLiteral("c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3"), QString()};
    for (const QString &secret : secrets) {
        const auto refused = run(m.saveAndVerify(&second, secret, QStringLiteral(" token-a ")));
        ASSERT_TRUE(refused) << "secret: " << secret.toStdString();
        EXPECT_EQ(*refused, QStringLiteral("這個官方帳號（小店）已經加入過了"));
        EXPECT_EQ(storedToken(second), QStringLiteral("token-b"));
        EXPECT_EQ(storedSecret(second), secondSecret);
        EXPECT_EQ(m.routes().pendingSecret(b.id)->value(), std::nullopt) << "no new secret waits for LINE's word";
        ASSERT_TRUE(second.botInfo());
        EXPECT_EQ(second.botInfo()->userId, secondBot);
        EXPECT_EQ(second.botInfo()->displayName, QStringLiteral("二店"));
        EXPECT_EQ(second.account().name, QStringLiteral("乙店"));
        EXPECT_TRUE(second.hasCredentials());
    }
    EXPECT_EQ(storedAccounts().last().name, QStringLiteral("乙店"));
    EXPECT_EQ(storedToken(first), QStringLiteral("token-a")) << "the first account keeps its own";
    ASSERT_TRUE(first.botInfo());
    EXPECT_EQ(first.botInfo()->userId, botUser);

    // Each account saving its own bot again passes.
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(secondBot, QStringLiteral("二店"))));
    EXPECT_EQ(run(m.saveAndVerify(&second, QString(), QStringLiteral("token-b2"))), std::nullopt);
    EXPECT_EQ(storedToken(second), QStringLiteral("token-b2"));
    EXPECT_EQ(run(m.saveAndVerify(&first, QString(), QStringLiteral("token-a"))), std::nullopt);
    ASSERT_TRUE(first.botInfo());
    EXPECT_EQ(first.botInfo()->userId, botUser);
}

// A bot is taken from LINE's answer on, before its account has it: by an
// addition until its runtime is in the model, by a credentials change until
// the runtime has the bot. Another account's change to that bot meanwhile is
// refused and stores nothing; the claim's own account gets the bot.
TEST_F(AppModelAccountsTest, ACredentialsChangeToABotClaimedMeanwhileIsRefused)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    const auto c = uniqueAccount(QStringLiteral("丙店"), 2);
    writeRegistry({a, b, c});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    forgetCredentialsAfterwards(b.keychainPrefix());
    forgetCredentialsAfterwards(c.keychainPrefix());
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.runtime(a.id)->botInfo().has_value(); }));
    const auto saying = [](const QString &name) -> QString { return QStringLiteral("這個官方帳號（") + name + QStringLiteral("）已經加入過了"); };
    const QString secret = QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4");
    const auto nothingStored = [&](const LineAccount &account) {
        const AccountRuntime &rt = *m.runtime(account.id);
        EXPECT_EQ(storedToken(rt), QString()) << account.name.toStdString();
        EXPECT_EQ(storedSecret(rt), QString()) << account.name.toStdString();
        EXPECT_FALSE(rt.botInfo()) << account.name.toStdString();
        EXPECT_FALSE(rt.hasCredentials()) << account.name.toStdString();
    };

    // An unnamed addition that heard LINE waits to write the bot's name into
    // the list's file.
    const QString addedBot = QStringLiteral("U0000000000000000000000000000b0t3");
    line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(addedBot, QStringLiteral("三店"))).heldBack());
    auto adding = m.addAccount(QString(), QStringLiteral("e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5"), QStringLiteral("t3"), nullptr, {});
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }, 15000));
    ASSERT_EQ(m.registry().accounts().size(), 4);
    forgetCredentialsAfterwards(m.registry().accounts().last().keychainPrefix());
    {
        TestSupport::WriterHold listHold(m.globalSettingsWriter());
        line.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return m.registry().accounts().last().name == QStringLiteral("三店"); }))
            << "the addition heard LINE";
        line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(addedBot, QStringLiteral("三店"))));
        EXPECT_EQ(run(m.saveAndVerify(m.runtime(b.id), secret, QStringLiteral("t3"))), saying(QStringLiteral("三店")));
        nothingStored(b);
    }
    EXPECT_EQ(run(std::move(adding)), std::nullopt);
    ASSERT_EQ(m.runtimes().size(), 4);
    ASSERT_TRUE(m.runtimes().last()->botInfo());
    EXPECT_EQ(m.runtimes().last()->botInfo()->userId, addedBot);

    // Two accounts changed to one new bot at once: the one that hears LINE
    // first waits for the keyring to store its credentials meanwhile.
    const QString newBot = QStringLiteral("U0000000000000000000000000000b0t4");
    for (int i = 0; i < 2; ++i)
        line.onNext("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(newBot, QStringLiteral("四店"))).heldBack());
    const auto results = std::make_shared<QHash<QString, std::optional<QString>>>();
    for (const LineAccount &account : {b, c}) {
        QCoro::connect(m.saveAndVerify(m.runtime(account.id), secret, QStringLiteral("t4")), &m,
                       [results, id = account.id](std::optional<QString> message) { results->insert(id, message); });
    }
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 2; }, 15000)) << "both changes ask LINE";
    auto keyringHold = std::make_unique<KeychainStore::Hold>();
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return results->size() == 1; }, 15000)) << "the second to hear LINE was not refused";
    const QString refused = results->keys().first();
    const QString passed = refused == b.id ? c.id : b.id;
    EXPECT_EQ(results->value(refused), saying(QStringLiteral("四店")));
    EXPECT_TRUE(keyringHold->callWaiting()) << "the first waits for the keyring";
    keyringHold.reset();
    ASSERT_TRUE(waitUntil([&] { return results->size() == 2; }, 15000));
    EXPECT_EQ(results->value(passed), std::nullopt);
    ASSERT_TRUE(m.runtime(passed)->botInfo());
    EXPECT_EQ(m.runtime(passed)->botInfo()->userId, newBot);
    EXPECT_EQ(storedToken(*m.runtime(passed)), QStringLiteral("t4"));
    nothingStored(refused == b.id ? b : c);
}

TEST_F(AppModelAccountsTest, EmptyFieldsAndRefusedTokensAreReportedAndUndone)
{
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return accountFolders().size() == 1; })) << "the first account's folder";
    const QStringList folders = accountFolders();
    const auto empty = run(m.addAccount(QStringLiteral("店"), QStringLiteral(" "), QStringLiteral("t"), nullptr, {}));
    EXPECT_EQ(empty, QStringLiteral("請填入 Channel Secret 與 Access Token"));
    EXPECT_EQ(accountFolders(), folders);
    line.setExpectedToken(QStringLiteral("only-this"));
    const auto refused = run(m.addAccount(QStringLiteral("店"), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t"), nullptr, {}));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("驗證失敗：")));
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(accountFolders(), folders);
}

TEST_F(AppModelAccountsTest, ARefusedAccountsFolderGoesOnceItsFirstReadingsHaveClosedItsDatabase)
{
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return accountFolders().size() == 1; })) << "the first account's folder";
    const QStringList folders = accountFolders();
    // Every worker busy: the new account's first readings wait, holding its
    // database open, while the refusal is decided. Its folder removed under
    // them stayed behind, emptied, when a closing connection touched it.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int workers = pool.maxThreadCount();
    auto release = std::make_shared<QSemaphore>();
    auto started = std::make_shared<QSemaphore>();
    // Released on every way out of the test, or the workers stay blocked.
    auto releaseWorkers = qScopeGuard([&] { release->release(workers); });
    for (int i = 0; i < workers; ++i) {
        pool.start([release, started] {
            started->release();
            release->acquire();
        });
    }
    EXPECT_TRUE(started->tryAcquire(workers, 10000)) << "every worker busy";
    QCoro::Task<std::optional<QString>> adding =
        m.addAccount(QStringLiteral("店"), QStringLiteral(" "), QStringLiteral("t"), nullptr, {});
    // Not reported while its database is still open (a bounded look, not a wait
    // the outcome depends on).
    const bool reportedWhileHeld = waitUntil([&] { return adding.isReady(); }, 1000);
    const QStringList openWhileHeld = openAccountFilesOutside(folders);
    releaseWorkers.dismiss();
    release->release(workers);
    EXPECT_FALSE(reportedWhileHeld && !openWhileHeld.isEmpty())
        << "the refusal was reported with the account's files still open: " << openWhileHeld.join(u' ').toStdString();
    EXPECT_EQ(run(std::move(adding)), QStringLiteral("請填入 Channel Secret 與 Access Token"));
    EXPECT_EQ(openAccountFilesOutside(folders), QStringList());
    EXPECT_EQ(accountFolders(), folders);
    EXPECT_EQ(storedAccounts().size(), 1);
}

TEST_F(AppModelAccountsTest, AnEntryWhoseRuntimeCannotBeCreatedIsRemovedAgain)
{
    AppModel &m = start(options());
    // The accounts folder turns into a file: no new account can open a database.
    const QString dir = AppPaths::accountsDirectory();
    ASSERT_TRUE(QDir().rename(dir, dir + u".moved"));
    writeFile(dir, "not a folder");
    const auto message = run(m.addAccount(QStringLiteral("店"), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t"), nullptr, {}));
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
    const FAQItem faq = openingHours();
    ASSERT_TRUE(source.store()->saveFAQ(faq).hasValue());
    KnowledgeDocument doc;
    doc.title = QStringLiteral("菜單");
    doc.content = QStringLiteral("招牌牛肉麵一碗一百八十元。");
    doc.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(source.store()->saveDocument(doc).hasValue());
    source.reloadKnowledge();
    ASSERT_TRUE(TestSupport::settled(source));
    const auto sourceFaqs = source.faqs();
    ASSERT_EQ(sourceFaqs.size(), 1);

    line.on("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(botUser, QStringLiteral("新的店"))));
    AppModel::CopyOptions copy;
    copy.rules = true;
    copy.knowledge = true;
    const auto before = logSnapshot();
    auto adding = m.addAccount(QStringLiteral("  "), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t"), &source, copy);
    // In the list at once; its file is written on the global settings' writer.
    ASSERT_EQ(m.registry().accounts().size(), 2);
    EXPECT_EQ(m.registry().accounts().last().name, QStringLiteral("新官方帳號")) << "the name until LINE's answer";
    EXPECT_TRUE(waitUntil([&] { return storedAccounts().size() == 2; }));
    const auto message = run(std::move(adding));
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
    ASSERT_TRUE(TestSupport::settled(added));
    ASSERT_EQ(added.faqs().size(), 1);
    EXPECT_EQ(added.faqs().first().question, faq.question);
    ASSERT_EQ(added.documents().size(), 1);
    source.reloadKnowledge();
    EXPECT_EQ(source.faqs(), sourceFaqs) << "the source account is unchanged";
    EXPECT_TRUE(m.isServiceRunning()) << "adding while stopped starts the service";
    // The started service finds no tunnel tool and pushes the alert to the
    // owners named above: the test ends once that is done, so no push is
    // still awaited when the model goes.
    EXPECT_TRUE(waitUntil([&] {
        const QStringList alerts = messagesSince(before, QStringLiteral("alert"));
        return std::any_of(alerts.begin(), alerts.end(),
                           [](const QString &alert) { return alert.startsWith(QStringLiteral("已推播異常通知")); });
    }));
}

// The new account's database (made and migrated), its settings file, its
// intake journal and the list's file are opened and written off the GUI
// thread; two additions at once give two accounts, each with its data.
TEST_F(AppModelAccountsTest, TwoAccountsAddedAtOnceAreOpenedOffTheGUIThreadAndBothAppearWithTheirData)
{
    AppModel &m = start(options());
    AccountRuntime &source = m.current();
    const FAQItem faq = openingHours();
    ASSERT_TRUE(source.store()->saveFAQ(faq).hasValue());
    source.reloadKnowledge();
    ASSERT_TRUE(TestSupport::settled(m));

    line.onNext("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("U0000000000000000000000000000b0t2"), QStringLiteral("二店"))));
    line.onNext("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("U0000000000000000000000000000b0t3"), QStringLiteral("三店"))));
    AppModel::CopyOptions copy;
    copy.knowledge = true;
    QStringList seen;
    std::optional<QString> first;
    std::optional<QString> second;
    {
        TestSupport::GuiThreadDatabaseWatch watch;
        auto addingFirst = m.addAccount(QStringLiteral("二店"), QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"),
                                        QStringLiteral("t2"), &source, copy);
        auto addingSecond = m.addAccount(QStringLiteral("三店"), QStringLiteral("c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3"),
                                         QStringLiteral("t3"), &source, copy);
        first = run(std::move(addingFirst));
        second = run(std::move(addingSecond));
        seen = watch.seen();
    }
    for (const AccountRuntime *rt : m.runtimes())
        forgetCredentialsAfterwards(rt->account().keychainPrefix());
    EXPECT_FALSE(first) << first->toStdString();
    EXPECT_FALSE(second) << second->toStdString();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();

    ASSERT_EQ(m.runtimes().size(), 3);
    ASSERT_TRUE(TestSupport::settled(m));
    QSet<QString> ids;
    QSet<int> colours;
    QStringList names;
    for (const AccountRuntime *rt : m.runtimes()) {
        ids.insert(rt->accountId());
        colours.insert(rt->account().colorIndex);
        names.append(rt->account().name);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(colours.size(), 3) << "each addition took a colour of its own";
    EXPECT_TRUE(names.contains(QStringLiteral("二店")) && names.contains(QStringLiteral("三店"))) << names.join(u',').toStdString();
    for (const AccountRuntime *rt : m.runtimes()) {
        SCOPED_TRACE(rt->account().name.toStdString());
        ASSERT_EQ(rt->faqs().size(), 1) << "the copied knowledge is read from the new database";
        EXPECT_EQ(rt->faqs().first().question, faq.question);
        EXPECT_EQ(rt->hasCredentials(), rt != &source);
        EXPECT_TRUE(rt->journal()) << "the intake journal was opened";
        EXPECT_TRUE(QFileInfo::exists(AppPaths::accountDirectory(rt->accountId()) + u"/ostrel.sqlite"));
    }
    const QList<LineAccount> stored = storedAccounts();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(QSet<QString>({stored[0].id, stored[1].id, stored[2].id}), ids);
}

TEST_F(AppModelAccountsTest, CopyingTakesOnlyWhatWasChosen)
{
    AppModel &m = start(options());
    AccountRuntime &source = m.current();
    AppSettings s = source.settings();
    s.rules.systemPrompt = QStringLiteral("來源的系統指令");
    s.handoffNotifyUserIds = QStringLiteral("U0123456789abcdef0123456789abcdef");
    s.shop.name = QStringLiteral("來源店");
    source.setSettings(s);
    const FAQItem faq = openingHours();
    ASSERT_TRUE(source.store()->saveFAQ(faq).hasValue());
    source.reloadKnowledge();

    const struct
    {
        const char *what;
        AppModel::CopyOptions copy;
    } cases[] = {
        {"nothing chosen", {}},
        {"shop only", {false, true, false}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        // A bot of its own for every new account.
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("Ubot%1").arg(n), QStringLiteral("店%1").arg(n))));
        const auto message = run(m.addAccount(QStringLiteral("分店"), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), QStringLiteral("t"), &source, c.copy));
        ASSERT_FALSE(message) << message->toStdString();
        AccountRuntime &added = m.current();
        forgetCredentialsAfterwards(added.account().keychainPrefix());
        ASSERT_NE(added.accountId(), source.accountId());
        // (Default settings are not all equal: new booking fields get identifiers of their own.)
        const AppSettings defaults;
        const ShopProfile shop = c.copy.shop ? s.shop : defaults.shop;
        for (const AppSettings &copy : {added.settings(), added.savedSettings(), added.settingsStore().current()}) {
            EXPECT_EQ(copy.rules, defaults.rules);
            EXPECT_TRUE(copy.handoffNotifyUserIds.isEmpty());
            EXPECT_EQ(copy.shop, shop);
        }
        EXPECT_TRUE(added.faqs().isEmpty()) << "the knowledge was not chosen";
    }
}

TEST_F(AppModelAccountsTest, OnlyThePlaceholderNameGivesWayToTheBotsNameAtStartUp)
{
    const auto placeholder = uniqueAccount(QStringLiteral("我的官方帳號"));
    const auto named = uniqueAccount(QStringLiteral("甲店"), 1);
    const auto halfDone = uniqueAccount(QStringLiteral("我的官方帳號"), 2);
    writeRegistry({placeholder, named, halfDone});
    storeCredentials(placeholder, QStringLiteral("secret-p"), QStringLiteral("token-p"));
    storeCredentials(named, QStringLiteral("secret-n"), QStringLiteral("token-n"));
    storeCredentials(halfDone, QStringLiteral("secret-h"), QString());
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.runtime(named.id)->botInfo().has_value(); }));
    EXPECT_EQ(m.runtime(placeholder.id)->account().name, QStringLiteral("小店"));
    EXPECT_EQ(m.runtime(named.id)->account().name, QStringLiteral("甲店"));
    EXPECT_EQ(m.runtime(halfDone.id)->account().name, QStringLiteral("我的官方帳號"));
    EXPECT_FALSE(m.runtime(halfDone.id)->botInfo()) << "an account without both credentials is not asked";
    EXPECT_EQ(line.requestsTo("GET", QStringLiteral("/v2/bot/info")).size(), 2);
    // The list's file is written off the GUI thread, after the name is in force.
    EXPECT_TRUE(waitUntil([&] {
        const auto written = storedAccounts();
        return written.size() == 3 && written.at(0).name == QStringLiteral("小店");
    }));
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0).name, QStringLiteral("小店"));
    EXPECT_EQ(stored.at(1).name, QStringLiteral("甲店"));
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
    EXPECT_TRUE(QFileInfo::exists(dataHome() + u"/Trash/files/" + b.id + u"/ostrel.sqlite"))
        << "the folder is in the trash, not deleted";

    EXPECT_TRUE(runCoro(m.deleteAccount(m.runtime(a.id)), 15000));
    EXPECT_EQ(m.currentId(), c.id);
    EXPECT_EQ(m.routes().defaultId(), c.id);
}

// The deleted account's entry in the list's file and its folder's move to the
// trash wait on the account's writer, behind a write still queued there, which
// lands in the folder before it moves; the window goes on meanwhile.
TEST_F(AppModelAccountsTest, ADeletedAccountsFolderGoesToTheTrashBehindItsQueuedWrites)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({a, b});
    AppModel &m = start(options());
    const QString folder = AppPaths::accountDirectory(b.id);
    ASSERT_TRUE(QFileInfo::exists(folder));
    auto hold = std::make_unique<TestSupport::WriterHold>(m.settingsWriter(b.id));
    // A field written just before the deletion waits behind the hold too.
    m.setAutoReply(false, m.runtime(b.id));
    QCoro::Task<> deleting = m.deleteAccount(m.runtime(b.id));
    ASSERT_TRUE(waitUntil([&] { return m.runtime(b.id) == nullptr; }, 15000));
    bool ran = false;
    QMetaObject::invokeMethod(&m, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(QFileInfo::exists(folder)) << "the move waits for the writer";
    EXPECT_EQ(storedAccounts().size(), 2);

    hold.reset();
    ASSERT_TRUE(runCoro(std::move(deleting), 15000));
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
    const AppSettings trashed =
        SettingsStore(dataHome() + u"/Trash/files/" + b.id + u"/settings.json").current();
    EXPECT_FALSE(trashed.autoReplyEnabled) << "the queued write landed before the move";
}

TEST_F(AppModelAccountsTest, ASecondDeleteWhileTheFirstWaitsForTheProcessorDoesNothing)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    const auto b = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({a, b});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    ASSERT_TRUE(saveFAQ(a.id, QStringLiteral("營業時間"), QStringLiteral("每天 10:00 到 20:00")));
    // The answer to the customer is slow to be accepted: the processor is still
    // inside the event when the account is deleted.
    line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::json(200, {}).after(1500));
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.isServiceRunning() && m.serverRunning(); }, 10000));
    ASSERT_TRUE(m.runtime(a.id)->hasProcessor());

    const QByteArray body = TestSupport::webhookBody(
        TestSupport::TextMessageEvent{.webhookEventId = QStringLiteral("ev-slow"),
                                      .userId = QStringLiteral("U0123456789abcdef0123456789abcdef"),
                                      .text = QStringLiteral("營業時間"),
                                      .messageId = QStringLiteral("m-slow"),
                                      .replyToken = QStringLiteral("reply-slow")});
    TestSupport::LoopbackClient client;
    ASSERT_TRUE(client.connect(quint16(m.global().port)));
    client.send(TestSupport::LoopbackClient::request(
        "POST", QByteArray("/webhook/" + a.id.toLatin1()), body,
        {{"X-Line-Signature", LineSignature::compute(body, QStringLiteral("secret-a")).toLatin1()}}));
    const auto answer = client.read();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    ASSERT_TRUE(waitUntil([&] { return !line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).isEmpty(); },
                          10000));

    const auto before = logSnapshot();
    AccountRuntime *doomed = m.runtime(a.id);
    auto first = m.deleteAccount(doomed);
    auto second = m.deleteAccount(doomed);
    EXPECT_TRUE(runCoro(std::move(second), 15000));
    EXPECT_EQ(m.runtimes().size(), 2) << "the second delete leaves the account to the first";
    EXPECT_TRUE(runCoro(std::move(first), 15000));

    EXPECT_EQ(messagesSince(before, QStringLiteral("app")).count(QStringLiteral("已刪除帳號「甲店」，資料已移到垃圾桶")), 1);
    ASSERT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(m.currentId(), b.id);
    EXPECT_EQ(m.routes().defaultId(), b.id);
    EXPECT_FALSE(m.routes().contains(a.id));
    ASSERT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(storedAccounts().first().id, b.id);
    EXPECT_TRUE(QFileInfo::exists(dataHome() + u"/Trash/files/" + a.id + u"/ostrel.sqlite"));
    EXPECT_EQ(KeychainStore(AppPaths::bundleIdentifier, a.id).get(KeychainStore::Key::ChannelAccessToken), std::nullopt);
}

TEST_F(AppModelAccountsTest, DeletingTheLastAccountStartsAgainWithABlankOne)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    AppModel &m = start(options());
    // Once the start's bot information has its answer: no LINE call of the
    // start is still awaited when the account and then the model go.
    ASSERT_TRUE(waitUntil([&] { return m.isServiceRunning() && m.current().botInfo(); }));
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
