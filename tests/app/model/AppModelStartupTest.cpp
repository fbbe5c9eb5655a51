// The application model's start-up against a real support folder, a real account
// database per account and the real keyring of the test run.
#include "ModelFixture.h"

#include "LineStandIn.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// The file's identity: an atomic replacement gives it a new one.
ino_t inode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class AppModelStartupTest : public TestSupport::ModelFixture
{
protected:

    AppModelOptions options() const
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        return o;
    }

    TestSupport::LineStandIn line;
};

TEST_F(AppModelStartupTest, FirstStartCreatesANamedAccountWithANewIdentifier)
{
    AppModel &m = start();
    ASSERT_EQ(m.runtimes().size(), 1);
    const LineAccount account = m.runtimes().first()->account();
    EXPECT_EQ(account.name, QStringLiteral("我的官方帳號"));
    EXPECT_NE(account.id, LineAccount::legacyId) << "only an older installation's data becomes \"default\"";
    EXPECT_TRUE(LineAccount::isValidId(account.id));
    EXPECT_EQ(account.id.size(), 8);
    EXPECT_EQ(m.currentId(), account.id);
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_TRUE(m.showSetupWizard());
    EXPECT_FALSE(m.credentialsLoading());
    EXPECT_FALSE(m.anyCredentials());
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_FALSE(m.global().setupCompleted);
    EXPECT_FALSE(m.storeError());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().installedAt.has_value(); }))
        << "the first start records the installation time";
    EXPECT_EQ(m.selectedPage(), OstrelApp::Page::Overview);
}

TEST_F(AppModelStartupTest, OlderSingleAccountDataBecomesTheDefaultAccount)
{
    writeFile(AppPaths::databaseFile(), QByteArray());
    AppModel &m = start();
    ASSERT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(m.runtimes().first()->accountId(), LineAccount::legacyId);
    EXPECT_EQ(m.runtimes().first()->account().name, QStringLiteral("我的官方帳號"));
    EXPECT_FALSE(QFile::exists(AppPaths::databaseFile())) << "the old database moved into the account's folder";
    EXPECT_TRUE(QFile::exists(AppPaths::accountDirectory(LineAccount::legacyId) + u"/ostrel.sqlite"));
}

TEST_F(AppModelStartupTest, SelectedAccountThatIsGoneFallsBackToTheFirst)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    GlobalSettings global;
    global.selectedAccountId = QStringLiteral("deadbeef");
    writeGlobal(global);
    EXPECT_EQ(start().currentId(), first.id);
}

TEST_F(AppModelStartupTest, SelectedAccountIsRestored)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    GlobalSettings global;
    global.selectedAccountId = second.id;
    writeGlobal(global);
    EXPECT_EQ(start().currentId(), second.id);
}

TEST_F(AppModelStartupTest, AnAccountWhoseDatabaseCannotOpenIsLeftOut)
{
    const auto broken = uniqueAccount(QStringLiteral("壞掉的店"));
    const auto fine = uniqueAccount(QStringLiteral("好店"), 1);
    writeRegistry({broken, fine});
    writeFile(AppPaths::accountDirectory(broken.id) + u"/ostrel.sqlite", QByteArray(4096, 'x'));

    AppModel &m = start();
    ASSERT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(m.runtimes().first()->accountId(), fine.id);
    EXPECT_EQ(m.currentId(), fine.id);
    ASSERT_TRUE(m.storeError());
    EXPECT_TRUE(m.storeError()->startsWith(QStringLiteral("無法開啟「壞掉的店」的資料庫："))) << m.storeError()->toStdString();
    EXPECT_EQ(storedAccounts().size(), 2) << "the account stays registered";
}

TEST_F(AppModelStartupTest, StoredCredentialsStartTheServiceButOnlyTheWizardCompletesTheSetup)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "needs the keyring that scripts/test provides";
    const auto configured = uniqueAccount(QStringLiteral("甲店"));
    const auto bare = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({configured, bare});
    storeCredentials(configured, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    storeCredentials(bare, QStringLiteral("secret-only"), QString());
    writeGlobal(quietGlobal());

    AppModel &m = start(options());
    ASSERT_EQ(m.runtimes().size(), 2);
    EXPECT_TRUE(m.runtime(configured.id)->hasCredentials());
    EXPECT_EQ(m.runtime(configured.id)->lineSync(), OstrelApp::LineSyncState::idle());
    EXPECT_TRUE(m.runtime(bare.id)->hasSecret());
    EXPECT_FALSE(m.runtime(bare.id)->hasToken());
    EXPECT_EQ(m.runtime(bare.id)->lineSync(), OstrelApp::LineSyncState::notConfigured());
    EXPECT_TRUE(m.runtime(bare.id)->credentialsLoaded());
    EXPECT_TRUE(m.anyCredentials());
    // Credentials stored by a wizard left half-way: the wizard comes again.
    EXPECT_TRUE(m.showSetupWizard());
    EXPECT_FALSE(m.global().setupCompleted);
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_FALSE(storedGlobal().setupCompleted);
    EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning() && m.serverRunning(); }, 10000))
        << "the service starts once the credentials are known";
    EXPECT_TRUE(m.runtime(configured.id)->hasProcessor());
    EXPECT_FALSE(m.runtime(bare.id)->hasProcessor());

    // The start writes no flag of its own: the file stays as it was.
    const ino_t stored = inode(AppPaths::settingsFile());
    ASSERT_NE(stored, ino_t(0));
    AppModel &again = restart(options());
    EXPECT_TRUE(again.showSetupWizard());
    EXPECT_FALSE(again.global().setupCompleted);
    EXPECT_EQ(inode(AppPaths::settingsFile()), stored) << "the settings file was written again";

    // Once the wizard was finished, a start shows it no more.
    again.markSetupCompleted();
    AppModel &finished = restart(options());
    EXPECT_FALSE(finished.showSetupWizard());
    EXPECT_TRUE(finished.global().setupCompleted);
}

TEST_F(AppModelStartupTest, StoredGlobalSettingsAreTakenAsTheyAre)
{
    GlobalSettings g;
    g.installedAt = Instant::fromReferenceSeconds(600000000);
    g.inferenceTimeoutSeconds = 42;
    g.port = 9123;
    writeGlobal(g);
    AppModel &m = start();
    EXPECT_EQ(m.ai().inferenceTimeout(), 42) << "the engine takes the stored time limit";
    EXPECT_NE(m.ai().thread(), QThread::currentThread()) << "the engine runs off the GUI thread";
    EXPECT_NE(m.ai().thread(), nullptr);
    EXPECT_EQ(m.global().installedAt, g.installedAt) << "an installation time is never replaced";
    EXPECT_EQ(storedGlobal().installedAt, g.installedAt);
    EXPECT_EQ(m.global().port, 9123);
    EXPECT_EQ(m.global(), m.savedGlobal());
}

TEST_F(AppModelStartupTest, AFailedMoveOfOlderDataIsReportedAndStartUpGoesOn)
{
    // The older database and its journal, and a journal already in the way in
    // the account's folder: the move stops half-way.
    writeFile(AppPaths::databaseFile(), QByteArray());
    writeFile(AppPaths::databaseFile() + u"-wal", QByteArray("older journal"));
    writeFile(AppPaths::accountDirectory(LineAccount::legacyId) + u"/ostrel.sqlite-wal", QByteArray("in the way"));

    AppModel &m = start();
    ASSERT_TRUE(m.storeError());
    EXPECT_TRUE(m.storeError()->startsWith(QStringLiteral("搬移舊版資料失敗："))) << m.storeError()->toStdString();
    ASSERT_EQ(m.runtimes().size(), 1) << "start-up goes on with an account of its own";
    EXPECT_EQ(m.current().account().name, QStringLiteral("我的官方帳號"));
    EXPECT_EQ(m.currentId(), m.current().accountId());
}

TEST_F(AppModelStartupTest, WhenTheFirstAccountCannotOpenTheModelStartsEmptyAndSaysNothing)
{
    // No account folder can be made: the registered default account gets no
    // database, so the model goes on without any account.
    writeFile(AppPaths::supportDirectory() + u"/accounts", "not a folder");
    AppModel &m = start();
    EXPECT_TRUE(m.runtimes().isEmpty());
    EXPECT_TRUE(m.currentId().isEmpty());
    EXPECT_EQ(m.currentOrNull(), nullptr);
    EXPECT_FALSE(m.storeError()) << m.storeError().value_or(QString()).toStdString();
    EXPECT_FALSE(m.credentialsLoading());
    EXPECT_FALSE(m.anyCredentials());
    EXPECT_FALSE(m.hasCredentials());
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_TRUE(m.showSetupWizard());
    EXPECT_FALSE(m.isServiceRunning());
    ASSERT_EQ(storedAccounts().size(), 1);
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("我的官方帳號"));
    m.selectAccount(storedAccounts().first().id);
    EXPECT_TRUE(m.currentId().isEmpty()) << "an account without a runtime cannot be chosen";
}

TEST_F(AppModelStartupTest, AnInstallationUnderTheFormerNameKeepsItsAccountAndCredentials)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "needs the keyring that scripts/test provides";
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    forgetCredentialsAfterwards(a.keychainPrefix());
    const QString former = dataHome() + u'/' + AppPaths::legacyFolderName;
    QJsonArray accounts{a.toJson()};
    writeFile(former + u"/accounts.json", QJsonDocument(accounts).toJson());
    writeFile(former + u"/settings.json", Json::pretty(quietGlobal().toJson()));
    const KeychainStore legacy(AppPaths::legacyBundleIdentifier, a.keychainPrefix());
    ASSERT_TRUE(legacy.set(QStringLiteral("secret-old"), KeychainStore::Key::ChannelSecret).hasValue());
    ASSERT_TRUE(legacy.set(QStringLiteral("token-old"), KeychainStore::Key::ChannelAccessToken).hasValue());

    const auto before = logSnapshot();
    AppModel &m = start(options());
    const QStringList logged = messagesSince(before, QStringLiteral("app"));
    EXPECT_TRUE(logged.contains(QStringLiteral("已把改名前的資料夾 Ostrel 搬到「Vorsk」"))) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("已把改名前的鑰匙圈憑證搬到新的 service（2 筆）")))
        << logged.join(u'\n').toStdString();
    ASSERT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(m.current().accountId(), a.id);
    EXPECT_TRUE(m.current().hasCredentials());
    EXPECT_EQ(KeychainStore(AppPaths::bundleIdentifier, a.keychainPrefix()).get(KeychainStore::Key::ChannelAccessToken),
              QStringLiteral("token-old"));
    for (const auto key : {KeychainStore::Key::ChannelSecret, KeychainStore::Key::ChannelAccessToken})
        legacy.deleteKey(key);
    EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }, 10000));
}

TEST_F(AppModelStartupTest, SelectAccountChangesAndStoresOnlyForAnotherKnownAccount)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    const QByteArray before = readFile(AppPaths::settingsFile());

    m.selectAccount(first.id);
    m.selectAccount(QStringLiteral("deadbeef"));
    EXPECT_EQ(m.currentId(), first.id);
    EXPECT_EQ(readFile(AppPaths::settingsFile()), before) << "nothing is written for a no-op";

    m.setSelectedChatUser(QStringLiteral("U0123456789abcdef0123456789abcdef"));
    GlobalSettings edited = m.global();
    edited.port = 9999; // an unsaved edit that must stay unsaved
    m.setGlobal(edited);
    m.selectAccount(second.id);
    EXPECT_EQ(m.currentId(), second.id);
    EXPECT_EQ(&m.current(), m.runtime(second.id));
    EXPECT_FALSE(m.selectedChatUser());
    EXPECT_EQ(m.global().selectedAccountId, second.id);
    EXPECT_EQ(m.savedGlobal().selectedAccountId, second.id);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().selectedAccountId == second.id; }));
    EXPECT_EQ(storedGlobal().port, GlobalSettings().port);
    EXPECT_TRUE(m.isSettingsDirty());
}

TEST_F(AppModelStartupTest, SettingsDirtinessFollowsBothWorkingCopies)
{
    AppModel &m = start();
    EXPECT_FALSE(m.isSettingsDirty());
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("新名字");
    m.setSettings(s);
    EXPECT_TRUE(m.isSettingsDirty());
    s.shop.name = m.current().savedSettings().shop.name;
    m.setSettings(s);
    EXPECT_FALSE(m.isSettingsDirty()) << "an edit reverted to equal values is no edit";

    GlobalSettings g = m.global();
    g.healthCheckIntervalSeconds = 5;
    m.setGlobal(g);
    EXPECT_TRUE(m.isSettingsDirty());
    m.revertSettings();
    EXPECT_FALSE(m.isSettingsDirty());
}

TEST_F(AppModelStartupTest, ChangesAreAnnouncedOncePerTurnWithEveryAspect)
{
    AppModel &m = start();
    QSignalSpy spy(&m, &AppModel::changed);
    QSignalSpy accountSpy(&m, &AppModel::accountChanged);
    QCoreApplication::processEvents();
    spy.clear();
    accountSpy.clear();

    m.setShowAddAccount(true);
    m.setSelectedPage(OstrelApp::Page::Usage);
    AppSettings s = m.settings();
    s.shop.phone = QStringLiteral("02-1234");
    m.setSettings(s); // an account change, announced as the account's
    EXPECT_EQ(spy.count(), 0) << "nothing is announced before the event loop turns";
    EXPECT_EQ(accountSpy.count(), 0) << "nothing of the account is announced before the event loop turns";
    const auto accountSettings = [&] {
        int count = 0;
        for (const auto &args : accountSpy) {
            EXPECT_EQ(args.at(0).toString(), m.currentId());
            if (args.at(1).value<AccountRuntime::Aspects>().testFlag(AccountRuntime::Aspect::Settings))
                ++count;
        }
        return count;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !spy.isEmpty() && accountSettings() > 0; }));
    const auto first = spy.first().at(0).value<AppModel::Aspects>();
    EXPECT_TRUE(first.testFlag(AppModel::Aspect::Selection));
    // The model's own start-up work (its availability probe, log lines) may
    // announce other aspects in later turns meanwhile; only the announcements of
    // what this test wrote are counted.
    int announced = 0;
    QStringList seen;
    for (const auto &args : spy) {
        const auto aspects = args.at(0).value<AppModel::Aspects>();
        seen << QString::number(aspects.toInt(), 16);
        if (aspects.testFlag(AppModel::Aspect::Selection))
            ++announced;
    }
    EXPECT_EQ(announced, 1) << "one announcement for the model's writes; announced: " << seen.join(u' ').toStdString();
    EXPECT_EQ(accountSettings(), 1) << "one announcement for the account's";
}

TEST_F(AppModelStartupTest, ScreenshotModeUsesThrowAwayStores)
{
    AppModelOptions options;
    options.snapshotMode = true;
    AppModel m(options);
    EXPECT_TRUE(m.runtimes().isEmpty());
    EXPECT_TRUE(QFileInfo(m.registry().path()).fileName().startsWith(u"ostrel-snap-accounts-"));
    EXPECT_TRUE(QFileInfo(m.globalStore().path()).fileName().startsWith(u"ostrel-snap-global-"));
    EXPECT_EQ(QFileInfo(m.registry().path()).path(), QDir::tempPath());
    EXPECT_EQ(m.global(), GlobalSettings());
    EXPECT_EQ(m.ai().inferenceTimeout(), 15);
    EXPECT_FALSE(QFile::exists(AppPaths::accountsFile()));
}

} // namespace
