#include "app/model/AppModel.h"

#include "app/model/KitAdapters.h"

#include "core/foundation/AppPaths.h"
#include "core/platform/LoginItem.h"
#include "core/tunnel/TunnelManager.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString appCategory = QStringLiteral("app");

} // namespace

bool AppModel::isSnapshotMode()
{
    static const bool snapshot = [] {
        const QStringList arguments = QCoreApplication::arguments();
        return std::any_of(arguments.begin(), arguments.end(),
                           [](const QString &argument) { return argument.startsWith(u"--snapshot"); });
    }();
    return snapshot;
}

AppModel::AppModel(Options options, QObject *parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_snapshot(m_options.snapshotMode.value_or(isSnapshotMode())),
      m_log(EventLog::shared()),
      m_power(std::make_unique<PowerAssertion>()),
      m_routes(std::make_unique<WebhookRoutes>())
{
    m_accountEnvironment = m_options.accounts;
    m_jobClock = m_options.jobClock ? m_options.jobClock : std::make_shared<SystemJobClock>();
    if (m_snapshot) {
        startUpSnapshot();
    } else {
        startUp();
        startObservers();
    }
}

AppModel::~AppModel()
{
    // No request the server verifies from now on reaches the model.
    m_routes->endPendingListeners();
    // Pauses end first, while everything their coroutines unwind through is here.
    m_waits.end();
    // The tunnel's start holds its supervisor while it waits for the address; its
    // waits end here, so the supervisor and its child go with the model.
    if (m_tunnel)
        m_tunnel->abandon();
    // The job loop ends here, within its wait; a loop inside a tick ends when
    // the tick does, without touching the model again.
    *m_jobLoopEnded = true;
    m_jobClock->interrupt();
    // The knowledge tester's answers still under way end before anything they
    // use goes: their model calls fail at once, and each host goes once its
    // answer is done on its thread (what is left of it goes back to the GUI
    // thread, where it finds the model gone).
    endTesterHosts();
    // The runtimes and their processors go first, while the services they use
    // (the engine, the global settings, the route table) are still there; the
    // runtimes are children of the model and would otherwise outlive them.
    ProcessorHost::endRetiring();
    m_routes->clear();
    for (AccountRuntime *runtime : std::as_const(m_runtimes)) {
        runtime->cancelRecords();
        runtime->takeProcessorHost().reset();
    }
    qDeleteAll(m_runtimes);
    m_runtimes.clear();
    // The list's and the global settings' writes still queued reach their
    // files before the registry and the store go: a rename just before a quit
    // is kept.
    if (m_globalWriter)
        m_globalWriter->waitForDone();
}

QCoro::Task<> AppModel::shutDown()
{
    QPointer<AppModel> self(this);
    co_await stopService();
    if (!self)
        co_return;
    // Processors left without a service (a start that failed half-way).
    co_await stopProcessors();
    if (!self)
        co_return;
    // The settings saves under way or queued end before the model does: the
    // save that the unsaved-edits question's 「不儲存」 starts behind one still
    // writing would otherwise never run, and the files keep the edits just
    // discarded. Saves go one at a time in the order asked, so the gate is
    // free once the last of them has ended.
    {
        const std::shared_ptr<InferenceGate> gate = m_settingsSaveGate;
        co_await gate->acquire();
        gate->release();
    }
    if (!self)
        co_return;
    // The knowledge tester's answers under way: nobody waits for them any more,
    // so they get no patience of their own and end with the processors below.
    std::vector<std::unique_ptr<ProcessorHost>> testers = std::exchange(m_testerHosts, {});
    for (std::unique_ptr<ProcessorHost> &tester : testers) {
        QCoro::Task<bool> retiring = ProcessorHost::retire(std::move(tester), std::chrono::milliseconds(0));
        co_await retiring;
    }
    if (!self || !ProcessorHost::anyRetiring())
        co_return;
    // A processor still inside an event after its patience is most likely
    // waiting for the model, and a quit does not wait for the model: its calls
    // fail now, so the event ends at once, sending nothing (it stays in the
    // journal for the next start), and the processor goes before the engine.
    if (m_engine)
        m_engine->endModelCalls();
    co_await ProcessorHost::finishRetiring(m_options.timings.processorStopPatience);
}

void AppModel::endTesterHosts()
{
    if (m_testerHosts.empty())
        return;
    if (m_engine)
        m_engine->endModelCalls();
    for (const std::unique_ptr<ProcessorHost> &tester : m_testerHosts) {
        if (!tester->waitForCallsOnThread(m_options.timings.processorStopPatience))
            m_log.warning(appCategory, QStringLiteral("知識庫測試的回答沒能及時結束"));
    }
    m_testerHosts.clear();
}

void AppModel::startUpSnapshot()
{
    // Throw-away stores: both files are new, so the registry starts empty and the
    // global settings at their defaults. Screenshot mode installs its own
    // in-memory runtimes later and never starts the service.
    const QString temp = QDir::tempPath();
    m_registry = std::make_unique<AccountRegistry>(temp + QStringLiteral("/ostrel-snap-accounts-")
                                                   + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                   + QStringLiteral(".json"));
    m_globalStore = std::make_shared<GlobalSettingsStore>(temp + QStringLiteral("/ostrel-snap-global-")
                                                          + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                          + QStringLiteral(".json"));
    m_global = GlobalSettings();
    m_savedGlobal = GlobalSettings();
    createEngine(15);
}

ModelServerConfig AppModel::modelServerConfig(const GlobalSettings &global)
{
    ModelServerConfig config;
    config.baseUrl = global.modelServerURL;
    config.chatModel = global.chatModel;
    config.embeddingModel = global.embeddingModel;
    return config;
}

void AppModel::createEngine(double inferenceTimeout)
{
    m_engine = std::make_shared<EngineHost>(modelServerConfig(m_global), inferenceTimeout, m_log);
    m_accountEnvironment.embedding = &m_engine->client();
    // Read before anything else reaches the engine: its cached availability may
    // be read from here at any time, its languages only while nothing changes them.
    m_modelAvailability = m_engine->engine().availability();
    m_supportsTraditionalChinese = m_engine->engine().supportsTraditionalChinese();
}

void AppModel::startUp()
{
    m_log.info(appCategory, QStringLiteral("Vorsk %1 啟動").arg(QCoreApplication::applicationVersion()));

    if (AppPaths::migrateLegacyFolderIfNeeded())
        m_log.info(appCategory, QStringLiteral("已把改名前的資料夾 Ostrel 搬到「Vorsk」"));

    m_registry = std::make_unique<AccountRegistry>(AppPaths::accountsFile());

    // Only the data of an older single-account installation becomes the account
    // "default"; a first start without it gets an account of its own below.
    if (m_registry->accounts().isEmpty() && QFileInfo::exists(AppPaths::databaseFile())) {
        const auto migrated = m_registry->migrateLegacyIfNeeded(AppPaths::supportDirectory());
        if (!migrated)
            m_storeError = QStringLiteral("搬移舊版資料失敗：") + migrated.error().message;
        else if (*migrated)
            m_log.info(appCategory, QStringLiteral("已把舊版資料搬成第一個帳號"));
    }

    m_globalStore = std::make_shared<GlobalSettingsStore>(AppPaths::settingsFile());
    if (!m_globalStore->current().installedAt) {
        const auto installed = Instant::now();
        (void)writeGlobalField([installed](GlobalSettings &g) { g.installedAt = installed; });
    }
    m_global = m_globalStore->current();
    m_savedGlobal = m_globalStore->current();

    createEngine(m_globalStore->current().inferenceTimeoutSeconds);

    for (const LineAccount &account : m_registry->accounts()) {
        auto created = AccountRuntime::create(account, false, m_accountEnvironment);
        if (!created) {
            // The account stays registered; it is left out for this run.
            m_storeError = QStringLiteral("無法開啟「") + account.name + QStringLiteral("」的資料庫：")
                           + created.error().message;
            continue;
        }
        addRuntime(std::move(*created));
    }
    if (m_runtimes.isEmpty()) {
        if (auto added = m_registry->add(firstAccountName)) {
            if (auto created = AccountRuntime::create(*added, false, m_accountEnvironment))
                addRuntime(std::move(*created));
        }
    }

    const auto selected = std::find_if(m_runtimes.begin(), m_runtimes.end(), [&](const AccountRuntime *rt) {
        return rt->accountId() == m_global.selectedAccountId;
    });
    if (selected != m_runtimes.end())
        m_currentId = (*selected)->accountId();
    else if (!m_runtimes.isEmpty())
        m_currentId = m_runtimes.first()->accountId();

    m_logs = m_log.recentEntries();
    m_loginItemStatus = LoginItem::statusDescription();
    m_loginItemEnabled = LoginItem::isEnabled();
    locateTunnelTool();

    m_showSetupWizard = !m_global.setupCompleted;
    if (m_global.setupCompleted)
        Notifier::shared().requestAuthorization();
    [](QPointer<AppModel> self) -> QCoro::Task<> {
        const auto status = co_await Notifier::shared().status();
        if (self)
            self->assign(self->m_notificationStatus, status, Aspect::Notifications);
    }(this);

    applyPowerState();

    m_credentialsLoading = true;
    loadCredentials();
}

QCoro::Task<> AppModel::loadCredentials()
{
    struct Loaded
    {
        QString id;
        QString secret;
        QString token;
    };
    QList<std::pair<QString, KeychainStore>> snapshot;
    for (const AccountRuntime *rt : std::as_const(m_runtimes))
        snapshot.append({rt->accountId(), rt->keychain()});

    QPointer<AppModel> self(this);
    // Keyring calls block until the keyring answers (it may ask the user to
    // unlock it), so they run off the GUI thread; nothing of the model is touched
    // there.
    // (Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.)
    auto read = [snapshot] {
        QList<Loaded> out;
        for (const auto &[id, keychain] : snapshot) {
            const int moved = keychain.migrateFromLegacyService();
            if (moved > 0)
                EventLog::shared().info(appCategory,
                                        QStringLiteral("已把改名前的鑰匙圈憑證搬到新的 service（%1 筆）").arg(moved));
            out.append({id, keychain.get(KeychainStore::Key::ChannelSecret).value_or(QString()),
                        keychain.get(KeychainStore::Key::ChannelAccessToken).value_or(QString())});
        }
        return out;
    };
    QFuture<QList<Loaded>> reading = QtConcurrent::run(std::move(read));
    const QList<Loaded> loaded = co_await reading;
    if (!self)
        co_return;

    for (const Loaded &item : loaded) {
        if (AccountRuntime *rt = runtime(item.id))
            rt->applyCredentialFlags(item.secret, item.token);
    }
    assign(m_credentialsLoading, false, Aspect::Setup);
    // Stored credentials start the service, but do not make the set-up done:
    // only the wizard's "完成設定" records that, so a user who left the wizard
    // half-way (credentials stored, the console's switches not yet made) meets
    // it again at the next start.
    if (anyCredentials())
        startService();
    refreshBotInfos();
    m_credentialsApplied = true;
}

QFuture<Expected<AccountRuntime::Opened>> AppModel::openAccountFiles(const LineAccount &account)
{
    return QtConcurrent::run(&writer(account.id),
                             [account, inMemory = m_snapshot] { return AccountRuntime::open(account, inMemory); });
}

QFuture<Result> AppModel::saveRegistry()
{
    // The registry outlives the writer's work: the model's end waits for it.
    return QtConcurrent::run(&globalWriter(), [registry = m_registry.get()] {
        Result saved = registry->save();
        if (!saved)
            EventLog::shared().error(appCategory, saved.error().message);
        return saved;
    });
}

void AppModel::addRuntime(std::unique_ptr<AccountRuntime> runtime)
{
    AccountRuntime *rt = runtime.release();
    rt->setParent(this);
    m_runtimes.append(rt);
    const QString id = rt->accountId();
    if (const auto old = m_runtimeSubscriptions.take(id))
        QObject::disconnect(old);
    // The context object makes the subscription end with the model. A view
    // hears the accounts and aspects it draws from this alone; the model's own
    // announcement says nothing of an account's data.
    m_runtimeSubscriptions.insert(id, connect(rt, &AccountRuntime::changed, this,
                                              [this, id](AccountRuntime::Aspects aspects) {
                                                  Q_EMIT accountChanged(id, aspects);
                                              }));
    markChanged(Aspect::Accounts);
}

SettingsEditing &AppModel::settingsEditing()
{
    if (!m_settingsEditing)
        m_settingsEditing = new ModelSettingsEditing(*this);
    return *m_settingsEditing;
}

ManualChecklist &AppModel::manualChecklist()
{
    if (!m_manualChecklist)
        m_manualChecklist = new ModelManualChecklist(*this);
    return *m_manualChecklist;
}

void AppModel::locateTunnelTool()
{
    assign(m_cloudflaredPath, TunnelManager::locateCloudflared(m_global.cloudflaredPath).value_or(QString()),
           Aspect::Tool);
}

void AppModel::markChanged(Aspect aspect)
{
    m_pending |= aspect;
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    QMetaObject::invokeMethod(this, &AppModel::flushChanges, Qt::QueuedConnection);
}

void AppModel::flushChanges()
{
    m_flushPosted = false;
    const Aspects aspects = std::exchange(m_pending, Aspects());
    if (aspects)
        Q_EMIT changed(aspects);
}

// ---- published state ---------------------------------------------------------

void AppModel::setGlobal(const GlobalSettings &global)
{
    assign(m_global, global, Aspect::Global);
}

void AppModel::setSelectedPage(std::optional<Page> page)
{
    assign(m_selectedPage, page, Aspect::Selection);
}

void AppModel::setSelectedChatUser(std::optional<QString> userId)
{
    assign(m_selectedChatUser, std::move(userId), Aspect::Selection);
}

void AppModel::setShowAddAccount(bool show)
{
    assign(m_showAddAccount, show, Aspect::Selection);
}

void AppModel::setShowSetupWizard(bool show)
{
    assign(m_showSetupWizard, show, Aspect::Setup);
}

void AppModel::markSetupCompleted()
{
    m_global.setupCompleted = true;
    m_savedGlobal.setupCompleted = true;
    markChanged(Aspect::Global);
    (void)writeGlobalField([](GlobalSettings &g) { g.setupCompleted = true; });
}

void AppModel::setNotificationStatus(Notifier::Status status)
{
    assign(m_notificationStatus, status, Aspect::Notifications);
}

// ---- accessors ---------------------------------------------------------------

AccountRuntime *AppModel::currentOrNull() const
{
    if (AccountRuntime *rt = runtime(m_currentId))
        return rt;
    return m_runtimes.isEmpty() ? nullptr : m_runtimes.first();
}

AccountRuntime &AppModel::current() const
{
    AccountRuntime *rt = currentOrNull();
    Q_ASSERT(rt);
    return *rt;
}

AccountRuntime *AppModel::runtime(const QString &accountId) const
{
    for (AccountRuntime *rt : m_runtimes) {
        if (rt->accountId() == accountId)
            return rt;
    }
    return nullptr;
}

void AppModel::setSettings(const AppSettings &settings)
{
    if (AccountRuntime *rt = currentOrNull())
        rt->setSettings(settings);
}

bool AppModel::hasCredentials() const
{
    const AccountRuntime *rt = currentOrNull();
    return rt && rt->hasCredentials();
}

bool AppModel::anyCredentials() const
{
    return std::any_of(m_runtimes.begin(), m_runtimes.end(),
                       [](const AccountRuntime *rt) { return rt->hasCredentials(); });
}

bool AppModel::isSettingsDirty() const
{
    return m_global != m_savedGlobal || std::any_of(m_runtimes.begin(), m_runtimes.end(), [](const AccountRuntime *rt) {
               return rt->settings() != rt->savedSettings();
           });
}

bool AppModel::isSettingsDirty(const QString &accountId) const
{
    const AccountRuntime *rt = runtime(accountId);
    return rt && rt->settings() != rt->savedSettings();
}

// ---- operations --------------------------------------------------------------

void AppModel::selectAccount(const QString &accountId)
{
    if (accountId == m_currentId)
        return;
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        return;
    m_currentId = accountId;
    markChanged(Aspect::Accounts);
    setSelectedChatUser(std::nullopt);
    rt->reloadAll();
    if (m_global.selectedAccountId != accountId || m_savedGlobal.selectedAccountId != accountId) {
        m_global.selectedAccountId = accountId;
        m_savedGlobal.selectedAccountId = accountId;
        markChanged(Aspect::Global);
    }
    // Only this field is written: other unsaved edits of the global settings stay.
    (void)writeGlobalField([accountId](GlobalSettings &g) { g.selectedAccountId = accountId; });
}

QFuture<Result> AppModel::renameAccount(AccountRuntime &runtime, const QString &name)
{
    const QString trimmed = Text::trimmedSpaces(name);
    if (trimmed.isEmpty())
        return QtFuture::makeReadyFuture(Result());
    LineAccount account = runtime.account();
    account.name = trimmed;
    runtime.setAccount(account);
    if (m_snapshot)
        return QtFuture::makeReadyFuture(Result());
    if (Result refused = m_registry->updateInMemory(account); !refused) {
        m_log.error(appCategory, refused.error().message);
        return QtFuture::makeReadyFuture(refused);
    }
    return saveRegistry();
}

} // namespace OstrelApp
