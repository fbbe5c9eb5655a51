#pragma once

// The one application model. It lives on the GUI thread for the whole run, owns
// what exists once per machine (account registry, global settings, keep-awake
// assertions and, while the service runs, the webhook server, tunnel and health
// checker) and one AccountRuntime per registered account, and is the only writer
// of the state the views show. Changes are announced once per event-loop turn as
// a set of aspects; a change of any account runtime is re-announced here as
// AccountData, so views that watch only the model refresh too.
//
// Operations the user starts are coroutines that return nothing on success or
// one Traditional Chinese message for the page to show.

#include "app/model/AccountRuntime.h"
#include "app/model/Page.h"
#include "core/foundation/AccountRegistry.h"
#include "core/foundation/EventLog.h"
#include "core/foundation/LogEntry.h"
#include "core/platform/Notifier.h"
#include "core/platform/PowerAssertion.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/tunnel/TunnelState.h"

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace OstrelApp {

struct AppModelOptions
{
    AccountEnvironment accounts;
    // Absent: decided by the command line (AppModel::isSnapshotMode()).
    std::optional<bool> snapshotMode;
};

class AppModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

public:
    enum class Aspect : quint32 {
        Accounts = 1u << 0,     // runtimes, currentId
        Global = 1u << 1,       // global, savedGlobal
        Service = 1u << 2,      // isServiceRunning, serverRunning
        Tunnel = 1u << 3,       // tunnelState
        Health = 1u << 4,       // lastHealth
        Model = 1u << 5,        // modelAvailability
        Logs = 1u << 6,
        LoginItem = 1u << 7,
        StoreError = 1u << 8,
        Tool = 1u << 9,         // cloudflaredPath
        Setup = 1u << 10,       // showSetupWizard, credentialsLoading
        Selection = 1u << 11,   // selectedPage, selectedChatUser, showAddAccount
        KeepAwake = 1u << 12,
        Inbound = 1u << 13,     // lastInboundAt
        Verification = 1u << 14,
        Media = 1u << 15,
        Notifications = 1u << 16,
        AccountData = 1u << 17, // some runtime's published state
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    using Options = AppModelOptions;

    // True when a command-line argument begins with "--snapshot"; decided once.
    static bool isSnapshotMode();

    static inline const QString firstAccountName = QStringLiteral("我的官方帳號");
    static inline const QString addedAccountName = QStringLiteral("新官方帳號");

    explicit AppModel(Options options = AppModelOptions(), QObject *parent = nullptr);
    ~AppModel() override;

    bool snapshotMode() const { return m_snapshot; }

    // ---- owned services -----------------------------------------------------

    Ostrel::EventLog &log() const { return m_log; }
    Ostrel::AccountRegistry &registry() const { return *m_registry; }
    Ostrel::GlobalSettingsStore &globalStore() const { return *m_globalStore; }
    Ostrel::PowerAssertion &power() const { return *m_power; }

    // ---- published state ----------------------------------------------------

    const QList<AccountRuntime *> &runtimes() const { return m_runtimes; }
    const QString &currentId() const { return m_currentId; }
    const Ostrel::GlobalSettings &global() const { return m_global; }
    const Ostrel::GlobalSettings &savedGlobal() const { return m_savedGlobal; }
    bool isServiceRunning() const { return m_isServiceRunning; }
    bool serverRunning() const { return m_serverRunning; }
    const Ostrel::TunnelState &tunnelState() const { return m_tunnelState; }
    const QList<Ostrel::LogEntry> &logs() const { return m_logs; }
    bool loginItemEnabled() const { return m_loginItemEnabled; }
    const QString &loginItemStatus() const { return m_loginItemStatus; }
    const std::optional<QString> &storeError() const { return m_storeError; }
    const QString &cloudflaredPath() const { return m_cloudflaredPath; }
    bool showSetupWizard() const { return m_showSetupWizard; }
    bool credentialsLoading() const { return m_credentialsLoading; }
    const std::optional<Page> &selectedPage() const { return m_selectedPage; }
    const std::optional<QString> &selectedChatUser() const { return m_selectedChatUser; }
    bool showAddAccount() const { return m_showAddAccount; }
    bool keepAwakeActive() const { return m_keepAwakeActive; }
    const std::optional<QDateTime> &lastInboundAt() const { return m_lastInboundAt; }
    const std::optional<QDateTime> &verificationStartedAt() const { return m_verificationStartedAt; }
    bool mediaEnabling() const { return m_mediaEnabling; }
    const std::optional<QString> &mediaError() const { return m_mediaError; }
    Ostrel::Notifier::Status notificationStatus() const { return m_notificationStatus; }

    // The settings pages edit these working copies; saving writes them.
    void setGlobal(const Ostrel::GlobalSettings &global);
    void setSelectedPage(std::optional<Page> page);
    void setSelectedChatUser(std::optional<QString> userId);
    void setShowAddAccount(bool show);
    void setShowSetupWizard(bool show);

    // ---- accessors ----------------------------------------------------------

    // The runtime of currentId, else the first. Requires a runtime.
    AccountRuntime &current() const;
    AccountRuntime *currentOrNull() const;
    AccountRuntime *runtime(const QString &accountId) const;
    // The current account's working copy of its settings.
    const Ostrel::AppSettings &settings() const { return current().settings(); }
    // The current account's working copy changes (the settings pages).
    void setSettings(const Ostrel::AppSettings &settings);
    bool hasCredentials() const;
    bool anyCredentials() const;
    bool isSettingsDirty() const;

    // ---- operations ---------------------------------------------------------

    void selectAccount(const QString &accountId);

    // Settings saving and keep-awake.
    void saveSettings();
    void revertSettings();
    void setAutoReply(bool on, AccountRuntime *account = nullptr);
    void setKeepAwake(bool on, std::optional<double> durationSeconds = std::nullopt);
    void setKeepDisplayAwake(bool on);
    void applyPowerState();
    QString keepAwakeLabel() const;

    // Accounts.
    void renameAccount(AccountRuntime &runtime, const QString &name);

    // Runs once the credential load of start-up has been applied (tests).
    bool credentialsApplied() const { return m_credentialsApplied; }

Q_SIGNALS:
    void changed(OstrelApp::AppModel::Aspects aspects);

private:
    void startUp();
    void startUpSnapshot();
    QCoro::Task<> loadCredentials();
    void addRuntime(std::unique_ptr<AccountRuntime> runtime);
    std::optional<std::unique_ptr<AccountRuntime>> openRuntime(const Ostrel::LineAccount &account);
    void locateTunnelTool();

    void markChanged(Aspect aspect);
    void flushChanges();
    template<class T>
    void assign(T &field, T value, Aspect aspect)
    {
        if (field == value)
            return;
        field = std::move(value);
        markChanged(aspect);
    }

    const Options m_options;
    const bool m_snapshot;
    Ostrel::EventLog &m_log;
    std::unique_ptr<Ostrel::AccountRegistry> m_registry;
    std::unique_ptr<Ostrel::GlobalSettingsStore> m_globalStore;
    std::unique_ptr<Ostrel::PowerAssertion> m_power;
    QHash<QString, QMetaObject::Connection> m_runtimeSubscriptions;

    QList<AccountRuntime *> m_runtimes; // children of the model
    QString m_currentId;
    Ostrel::GlobalSettings m_global;
    Ostrel::GlobalSettings m_savedGlobal;
    bool m_isServiceRunning = false;
    bool m_serverRunning = false;
    Ostrel::TunnelState m_tunnelState;
    QList<Ostrel::LogEntry> m_logs;
    bool m_loginItemEnabled = false;
    QString m_loginItemStatus;
    std::optional<QString> m_storeError;
    QString m_cloudflaredPath;
    bool m_showSetupWizard = false;
    bool m_credentialsLoading = false;
    std::optional<Page> m_selectedPage = Page::Overview;
    std::optional<QString> m_selectedChatUser;
    bool m_showAddAccount = false;
    bool m_keepAwakeActive = false;
    std::optional<QDateTime> m_lastInboundAt;
    std::optional<QDateTime> m_verificationStartedAt;
    bool m_mediaEnabling = false;
    std::optional<QString> m_mediaError;
    Ostrel::Notifier::Status m_notificationStatus = Ostrel::Notifier::Status::NotDetermined;
    bool m_credentialsApplied = false;

    Aspects m_pending;
    bool m_flushPosted = false;
};

} // namespace OstrelApp

Q_DECLARE_OPERATORS_FOR_FLAGS(OstrelApp::AppModel::Aspects)
