// Starting and stopping the service (processors, route table, local server,
// tunnel and health checker), following the tunnel's states, and the reset of
// everything.

#include "app/model/AppModel.h"

#include "core/foundation/AppPaths.h"
#include "core/platform/LoginItem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString appCategory = QStringLiteral("app");

// Holds a turn of the model's service gate for the rest of a scope; a model
// that went away meanwhile took its gate with it.
class GateTurn
{
public:
    GateTurn(QPointer<AppModel> owner, InferenceGate &gate) : m_owner(std::move(owner)), m_gate(&gate) {}
    GateTurn(const GateTurn &) = delete;
    GateTurn &operator=(const GateTurn &) = delete;
    ~GateTurn()
    {
        if (m_owner)
            m_gate->release();
    }

private:
    QPointer<AppModel> m_owner;
    InferenceGate *m_gate;
};

} // namespace

QCoro::Task<bool> AppModel::pause(std::chrono::milliseconds duration)
{
    return m_waits.sleep(duration);
}

void AppModel::notify(const QString &title, const QString &body) const
{
    Notifier::shared().notify(title, body, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

void AppModel::refreshModelAvailability()
{
    assign(m_modelAvailability, m_engine->engine().availability(), Aspect::Model);
}

QCoro::Task<> AppModel::startService()
{
    if (m_isServiceRunning)
        co_return;
    if (!anyCredentials()) {
        m_log.warning(appCategory, QStringLiteral("尚未設定任何帳號的 LINE 憑證，不啟動服務"));
        co_return;
    }
    // Set before the first suspension: a second start meanwhile returns at once.
    assign(m_isServiceRunning, true, Aspect::Service);
    refreshModelAvailability();
    const quint64 generation = ++m_serviceGeneration;
    QPointer<AppModel> self(this);

    co_await m_serviceGate.acquire();
    if (!self)
        co_return;
    GateTurn turn(self, m_serviceGate);
    // A stop (and maybe another start) came in while this start waited or ran:
    // it owns the service from here, and this start adds nothing more.
    const auto overtaken = [&] { return !self || m_serviceGeneration != generation; };
    if (overtaken())
        co_return;

    const GlobalSettings copy = m_global;

    QList<QPointer<AccountRuntime>> accounts;
    for (AccountRuntime *rt : std::as_const(m_runtimes))
        accounts.append(rt);
    for (const QPointer<AccountRuntime> &rt : accounts) {
        // Looked at again for each: a deletion may have started during the last wait.
        if (rt && rt->hasCredentials() && !m_deleting.contains(rt->accountId())) {
            co_await ensureProcessor(rt.data());
            if (overtaken())
                co_return;
        }
    }
    m_routes->setDefaultId(m_runtimes.isEmpty() ? std::nullopt : std::optional<QString>(m_runtimes.first()->accountId()));

    WebhookRoutes *routes = m_routes.get();
    auto server = std::make_shared<WebhookServer>(
        quint16(copy.port), [routes](const std::optional<QString> &account) { return routes->target(account); }, m_log,
        m_options.server);
    m_server = server;
    const auto started = co_await server->start();
    if (overtaken())
        co_return;
    if (started) {
        assign(m_serverRunning, true, Aspect::Service);
    } else {
        assign(m_serverRunning, false, Aspect::Service);
        m_log.error(appCategory, started.error().message);
        notify(QStringLiteral("HTTP 服務啟動失敗"), started.error().message);
    }

    auto tunnel = std::make_shared<TunnelManager>(copy.port, copy.metricsPort, copy.cloudflaredPath, m_log,
                                                  m_options.tunnel);
    m_tunnel = tunnel;
    auto health = std::make_shared<HealthChecker>(
        copy.healthCheckIntervalSeconds, healthFailureThreshold,
        [self](QString reason) -> QCoro::Task<void> {
            if (!self || !self->m_tunnel)
                co_return;
            const std::shared_ptr<TunnelManager> current = self->m_tunnel;
            co_await current->restart(reason);
        },
        m_log);
    // When the local server itself does not answer, a new tunnel cannot help: the
    // checker then reports the server as down and leaves the tunnel alone.
    const auto localPort = quint16(copy.port);
    health->setLocalServerCheck([localPort] { return WebhookServer::probeLocal(localPort); }, {});
    m_health = health;

    // The consumer of the tunnel's states: one state at a time, in order.
    m_tunnelConnection = tunnel->states(this, [this, generation](const TunnelState &state) {
        enqueueTunnelState(generation, state);
    });
    health->start();
    // Not awaited: the tunnel's start returns only once its address is known.
    // The task holds the supervisor, so a stop meanwhile ends it normally.
    [](std::shared_ptr<TunnelManager> starting) -> QCoro::Task<> { co_await starting->start(); }(tunnel);

    pruneAccounts();

    const auto configured = std::count_if(m_runtimes.begin(), m_runtimes.end(),
                                          [](const AccountRuntime *rt) { return rt->hasCredentials(); });
    m_log.info(appCategory, QStringLiteral("服務已啟動（%1 個帳號）").arg(configured));
}

void AppModel::pruneAccounts()
{
    m_lastPruneDay = KnowledgeStore::dayKey(m_jobClock->now());
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        // The retention as saved: an edit still under the save bar deletes nothing.
        // 0 days keeps no conversation message at all.
        const int days = rt->savedSettings().conversationRetentionDays;
        if (days < 0)
            continue;
        rt->pruneConversations(days);
    }
}

void AppModel::pruneAccountsIfDue()
{
    if (m_lastPruneDay != KnowledgeStore::dayKey(m_jobClock->now()))
        pruneAccounts();
}

QCoro::Task<> AppModel::stopService()
{
    if (!m_isServiceRunning)
        co_return;
    assign(m_isServiceRunning, false, Aspect::Service);
    ++m_serviceGeneration;
    QPointer<AppModel> self(this);

    co_await m_serviceGate.acquire();
    if (!self)
        co_return;
    GateTurn turn(self, m_serviceGate);

    // The service's long-running task: the tunnel-state consumer.
    QObject::disconnect(m_tunnelConnection);
    m_tunnelConnection = {};
    m_tunnelStates.clear();

    if (const auto health = m_health)
        health->stop();
    if (const auto tunnel = m_tunnel) {
        co_await tunnel->stop();
        if (!self)
            co_return;
    }
    if (const auto server = m_server)
        server->stop();
    m_routes->clear();

    co_await stopProcessors();
    if (!self)
        co_return;

    m_health.reset();
    // A start still waiting for the stopped tunnel's address holds its supervisor;
    // ending its waits lets both go now rather than at the wait's next turn.
    if (m_tunnel)
        m_tunnel->abandon();
    m_tunnel.reset();
    m_server.reset();
    assign(m_serverRunning, false, Aspect::Service);
    assign(m_tunnelState, TunnelState::stopped(), Aspect::Tunnel);
    m_log.info(appCategory, QStringLiteral("服務已停止"));
}

QCoro::Task<> AppModel::stopProcessors()
{
    QPointer<AppModel> self(this);
    std::vector<std::unique_ptr<ProcessorHost>> retiring;
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        // Registration loops of the stopped service end without a word.
        rt->endSyncs();
        rt->cancelRecords();
        if (auto host = rt->takeProcessorHost()) {
            host->processor()->stop();
            retiring.push_back(std::move(host));
        }
        rt->setLineSync(rt->hasCredentials() ? LineSyncState::idle() : LineSyncState::notConfigured());
    }
    const auto patience = m_options.timings.processorStopPatience;
    for (auto &host : retiring)
        co_await ProcessorHost::retire(std::move(host), patience);
}

// ---- tunnel states -------------------------------------------------------------

void AppModel::enqueueTunnelState(quint64 generation, const TunnelState &state)
{
    if (generation != m_serviceGeneration)
        return;
    m_tunnelStates.push_back(state);
    // A consumer of a stopped service may still be finishing its last state; it
    // takes no more, so this service gets a consumer of its own.
    if (m_tunnelConsumer != generation)
        consumeTunnelStates(generation);
}

QCoro::Task<> AppModel::consumeTunnelStates(quint64 generation)
{
    QPointer<AppModel> self(this);
    m_tunnelConsumer = generation;
    while (!m_tunnelStates.empty() && m_serviceGeneration == generation) {
        const TunnelState state = m_tunnelStates.front();
        m_tunnelStates.pop_front();
        co_await handleTunnelState(state);
        if (gone(self))
            co_return;
    }
    if (m_tunnelConsumer == generation)
        m_tunnelConsumer.reset();
}

QCoro::Task<> AppModel::handleTunnelState(TunnelState state)
{
    QPointer<AppModel> self(this);
    // The service this state belongs to. Once it has been stopped (and maybe
    // started anew) while an alert was on its way, the rest would point the next
    // service's health checker and every account at LINE to the old address.
    const quint64 generation = m_serviceGeneration;
    const auto stale = [&] { return !self || m_serviceGeneration != generation; };
    assign(m_tunnelState, state, Aspect::Tunnel);
    switch (state.kind()) {
    case TunnelState::Kind::Running: {
        const QUrl url = state.publicURL().value_or(QUrl());
        if (m_tunnelWasDown) {
            m_tunnelWasDown = false;
            // Named arguments: g++ 12 can destroy temporaries of a co_await twice.
            const QString kind = QStringLiteral("tunnelUp");
            const QString title = QStringLiteral("連線已恢復");
            const QString body = QStringLiteral("LINE 訊息可以正常接收了，不用做任何事。");
            co_await sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, true);
            if (stale())
                co_return;
        }
        if (m_health)
            m_health->setPublicURL(url);
        QList<QPointer<AccountRuntime>> moved;
        for (AccountRuntime *rt : std::as_const(m_runtimes)) {
            if (rt->hasCredentials() && rt->lastSyncedURL() != url)
                moved << rt;
        }
        const QString host = url.host().isEmpty() ? url.toString(QUrl::FullyEncoded) : url.host();
        for (const QPointer<AccountRuntime> &rt : std::as_const(moved)) {
            if (!rt)
                continue;
            // On the account's writer; the day's figures are read once it is in.
            QFuture<void> recording =
                QtConcurrent::run(&writer(rt->accountId()), [store = rt->store(), host] { store->recordURLChange(host); });
            co_await recording;
            if (stale())
                co_return;
            if (rt)
                rt->reloadStats();
        }
        co_await syncAllWebhooks(url);
        co_return;
    }
    case TunnelState::Kind::Failed: {
        notify(QStringLiteral("Tunnel 失敗"), state.text());
        if (m_health)
            m_health->setPublicURL(std::nullopt);
        m_tunnelWasDown = true;
        const QString kind = QStringLiteral("tunnelDown");
        const QString title = QStringLiteral("連線中斷，LINE 訊息暫時不會自動回覆");
        const QString body = QStringLiteral("怎麼做：1. 確認電腦有連上網路。2. 等 1 分鐘，Vorsk會自動重連。3. 超過 10 "
                                            "分鐘仍沒收到「連線已恢復」，打開Vorsk按「重啟 Tunnel」。（原因：")
                             + state.text() + QStringLiteral("）");
        co_await sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false);
        co_return;
    }
    case TunnelState::Kind::Restarting:
    case TunnelState::Kind::Stopped:
    case TunnelState::Kind::Starting:
        if (m_health)
            m_health->setPublicURL(std::nullopt);
        co_return;
    }
}

// ---- reset ---------------------------------------------------------------------

std::function<void()> &AppModel::resetRemovalHook()
{
    static std::function<void()> hook;
    return hook;
}

QCoro::Task<std::optional<QString>> AppModel::resetEverything()
{
    QPointer<AppModel> self(this);
    co_await stopService();
    if (!self)
        co_return std::nullopt;
    m_power->update(false, false);
    // The keyring is awaited, never waited for: the window stays live while it
    // answers (or asks the user to unlock it). The keychains are copies taken
    // before the first wait, so accounts that go meanwhile lose theirs too.
    QList<KeychainStore> keychains;
    for (const AccountRuntime *rt : std::as_const(m_runtimes))
        keychains.append(rt->keychain());
    for (const KeychainStore &keychain : std::as_const(keychains)) {
        const QFuture<void> deletingSecret = keychain.deleteKeyAsync(KeychainStore::Key::ChannelSecret);
        const QFuture<void> deletingToken = keychain.deleteKeyAsync(KeychainStore::Key::ChannelAccessToken);
        co_await deletingSecret;
        co_await deletingToken;
    }
    const QFuture<void> deletingAll = KeychainStore::deleteAllAsync(AppPaths::bundleIdentifier);
    co_await deletingAll;
    const QFuture<void> deletingLegacy = KeychainStore::deleteAllAsync(AppPaths::legacyBundleIdentifier);
    co_await deletingLegacy;
    if (gone(self))
        co_return std::nullopt;
    // Disk work, so off the GUI thread: the whole data folder can hold many
    // files. The window goes on meanwhile.
    auto removal = [hook = resetRemovalHook()]() -> std::optional<QString> {
        (void)LoginItem::setEnabled(false);
        if (hook)
            hook();
        if (auto removed = AppPaths::removeAllData(); !removed)
            return removed.error().message;
        return std::nullopt;
    };
    QFuture<std::optional<QString>> removing = QtConcurrent::run(std::move(removal));
    const std::optional<QString> notRemoved = co_await removing;
    if (gone(self))
        co_return std::nullopt;
    if (notRemoved)
        co_return QString(QStringLiteral("刪除資料失敗：") + *notRemoved);
    if (m_options.relaunch) {
        m_options.relaunch();
    } else {
        // The program's path travels as an argument of the shell, never inside
        // the command text, so no character of it can change the command.
        QProcess::startDetached(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""),
                                 QCoreApplication::applicationFilePath()});
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    co_return std::nullopt;
}

QCoro::Task<> AppModel::checkHealthNow(QString trigger)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<HealthChecker> health = m_health;
    if (!health)
        co_return;
    co_await health->checkNow(trigger);
    if (!self)
        co_return;
    assign(m_lastHealth, health->lastResult(), Aspect::Health);
}

QCoro::Task<> AppModel::restartTunnel(QString reason)
{
    const std::shared_ptr<TunnelManager> tunnel = m_tunnel;
    if (!tunnel)
        co_return;
    co_await tunnel->restart(reason);
}

} // namespace OstrelApp
