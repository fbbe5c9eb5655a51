#pragma once

// The one application model. It lives on the GUI thread for the whole run, owns
// what exists once per machine (account registry, global settings, keep-awake
// assertions and, while the service runs, the webhook server, tunnel and health
// checker) and one AccountRuntime per registered account, and is the only writer
// of the state the views show. Changes are announced once per event-loop turn as
// a set of aspects. A change of an account's runtime is announced per account
// and per aspect (accountChanged), never as an aspect of the model's own: a
// view hears the accounts it shows (its own, or every one where it shows all)
// in the aspects it draws.
//
// Operations the user starts are coroutines that return nothing on success or
// one Traditional Chinese message for the page to show.

#include "app/jobs/JobClock.h"
#include "app/model/AccountRuntime.h"
#include "app/model/EngineHost.h"
#include "app/model/Page.h"
#include "app/model/UpdateState.h"
#include "app/model/WebhookRoutes.h"
#include "core/ai/AIEngine.h"
#include "core/ai/ModelAvailability.h"
#include "core/ai/ModelServerClient.h"
#include "core/booking/Booking.h"
#include "core/broadcast/BroadcastChecks.h"
#include "core/booking/QuoteRequest.h"
#include "core/line/ThumbnailEncoder.h"
#include "core/foundation/AccountRegistry.h"
#include "app/model/RichMenuPublishing.h"
#include "core/ai/InferenceGate.h"
#include "core/foundation/EventLog.h"
#include "core/line/MediaClient.h"
#include "core/foundation/LogEntry.h"
#include "core/platform/Notifier.h"
#include "core/platform/PowerAssertion.h"
#include "core/server/ForwardAttemptResult.h"
#include "core/server/HealthChecker.h"
#include "core/server/HealthResult.h"
#include "core/server/WebhookForwarder.h"
#include "core/server/WebhookServer.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/tunnel/TunnelManager.h"
#include "core/tunnel/TunnelOptions.h"
#include "core/tunnel/TunnelState.h"
#include "core/util/Waits.h"
#include "core/update/ChangelogEntry.h"
#include "core/update/UpdateClient.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <QDBusConnection>

class QNetworkAccessManager;
class QThreadPool;
class QProcessEnvironment;

namespace OstrelApp {
class ManualChecklist;
class SettingsEditing;
} // namespace OstrelApp

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OstrelApp {

// The waits of the model's own loops; the product's by default, tests shorten them.
struct AppModelTimings
{
    using ms = std::chrono::milliseconds;
    // Webhook registration: the pause between setting the endpoint and LINE's
    // test, and the unit of the growing wait after failed attempt n (n units).
    ms webhookTestPause{2000};
    ms webhookRetryUnit{3000};
    // How long stopping the service waits for an account's event in hand.
    ms processorStopPatience{5000};
};

struct AppModelOptions
{
    AccountEnvironment accounts;
    // Absent: decided by the command line (AppModel::isSnapshotMode()).
    std::optional<bool> snapshotMode;
    AppModelTimings timings;
    Ostrel::TunnelOptions tunnel;
    Ostrel::WebhookServerHardening server;
    // What a reset does once the data is gone; none: start the program again
    // after a second and quit this one.
    std::function<void()> relaunch;
    // For tests: runs between the restore's two renames (the support folder set
    // aside, the restored data not yet in its place).
    std::function<void()> restoreBetweenRenames;
    // The background jobs' clock; none: the computer's.
    std::shared_ptr<JobClock> jobClock;
    // Where logind announces sleep and wake; none: the system bus.
    std::optional<QDBusConnection> sleepBus;
    // Whether the network path is watched (tests report changes themselves).
    bool watchNetwork = true;
    // The running version; none: the build's.
    std::optional<QString> appVersion;
    // The hosts packages may come from; none: the update service's.
    std::optional<QSet<QString>> updateHosts;
};

// Which switch of an account's alert settings governs an owner alert.
enum class AlertSwitch { TunnelDown, ModelUnavailable, WebhookFailed, Quota };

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
        Updates = 1u << 18,     // updateStatus, updateDownload, updateCheckedAt, remoteChangelog
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    using Options = AppModelOptions;

    // True when a command-line argument begins with "--snapshot"; decided once.
    static bool isSnapshotMode();

    static inline const QString firstAccountName = QStringLiteral("我的官方帳號");
    static inline const QString addedAccountName = QStringLiteral("新官方帳號");
    static constexpr int healthFailureThreshold = 3;
    static constexpr int webhookAttempts = 5;

    // What adding an account copies from an existing one.
    struct CopyOptions
    {
        bool rules = false;     // reply rules and the owners' user IDs
        bool shop = false;      // the shop profile
        bool knowledge = false; // every FAQ entry and document, as new records
    };

    explicit AppModel(Options options = AppModelOptions(), QObject *parent = nullptr);
    ~AppModel() override;

    bool snapshotMode() const { return m_snapshot; }

    // ---- owned services -----------------------------------------------------

    Ostrel::EventLog &log() const { return m_log; }
    Ostrel::AccountRegistry &registry() const { return *m_registry; }
    Ostrel::GlobalSettingsStore &globalStore() const { return *m_globalStore; }
    Ostrel::PowerAssertion &power() const { return *m_power; }
    Ostrel::AIEngine &ai() const { return m_engine->engine(); }
    WebhookRoutes &routes() const { return *m_routes; }
    Ostrel::WebhookServer *server() const { return m_server.get(); }
    Ostrel::TunnelManager *tunnel() const { return m_tunnel.get(); }
    Ostrel::HealthChecker *health() const { return m_health.get(); }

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
    const Ostrel::ModelAvailability &modelAvailability() const { return m_modelAvailability; }
    bool supportsTraditionalChinese() const { return m_supportsTraditionalChinese; }
    const std::optional<Ostrel::HealthResult> &lastHealth() const { return m_lastHealth; }
    const std::optional<Ostrel::ProcessedRecord> &verificationRecord() const { return m_verificationRecord; }
    const UpdateStatus &updateStatus() const { return m_updateStatus; }
    const UpdateDownload &updateDownload() const { return m_updateDownload; }
    const std::optional<QDateTime> &updateCheckedAt() const { return m_updateCheckedAt; }
    const QList<Ostrel::ChangelogEntry> &remoteChangelog() const { return m_remoteChangelog; }

    // The settings pages edit these working copies; saving writes them.
    void setGlobal(const Ostrel::GlobalSettings &global);
    void setSelectedPage(std::optional<Page> page);
    void setSelectedChatUser(std::optional<QString> userId);
    void setShowAddAccount(bool show);
    void setShowSetupWizard(bool show);
    // The setup is done: setupCompleted in the working and the saved global
    // settings alike and, outside screenshot mode, in the global settings file
    // (a failed write is ignored; the flag stays set in memory).
    void markSetupCompleted();
    // The notification permission as read again after asking for it.
    void setNotificationStatus(Ostrel::Notifier::Status status);

    // ---- accessors ----------------------------------------------------------

    // The kit's view of the current account's settings under the save bar and
    // of its manual checklist (PageScaffold, SaveBar, ManualChecklistItem).
    SettingsEditing &settingsEditing();
    ManualChecklist &manualChecklist();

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
    // Some account's working copy or the global one differs from what is saved:
    // an account switched away from keeps its unsaved edits, and the save bar,
    // a close and a quit still see them.
    bool isSettingsDirty() const;
    bool isSettingsDirty(const QString &accountId) const;
    // Why the last save of the settings failed, for where the user saved (the
    // save bar); cleared by a save that succeeds and by a revert.
    const std::optional<QString> &settingsSaveFailure() const { return m_settingsSaveFailure; }

    // Across all accounts, recomputed on every read.
    int totalAwaiting() const;
    qsizetype totalOpenHandoffs() const;
    // Every account's rows, newest first; equal times keep account order.
    QList<AccountRuntime::ConversationSummary> allConversationSummaries() const;
    // Every account's open hand-off requests, oldest first.
    QList<std::pair<QString, Ostrel::HandoffRequest>> allHandoffRequests() const;

    // ---- operations ---------------------------------------------------------

    void selectAccount(const QString &accountId);

    // Settings saving and keep-awake: every account's edits and the global ones,
    // written on the accounts' writers and the global settings' writer, the GUI
    // thread going on meanwhile. True once written; false when a file refused
    // (`settingsSaveFailure` says which, the edits stay). A save asked while one
    // runs waits for it, then saves what is there; each caller learns its own.
    QCoro::Task<bool> saveSettings();
    // The working copies back to what is saved; while a save still writes, a
    // save behind it writes them again once it ends, so that the edits
    // discarded are neither in force nor in the files.
    void revertSettings();
    void setAutoReply(bool on, AccountRuntime *account = nullptr);
    // A tick of a console step the program cannot detect, by its key in the
    // account's (by default the current one's) manual checklist: taken by the
    // working and the saved copy and stored at once (not in screenshot mode),
    // leaving every other unsaved edit unsaved. A failed write is not reported.
    void setManualChecklistStep(const QString &key, bool done, AccountRuntime *account = nullptr);
    void setKeepAwake(bool on, std::optional<double> durationSeconds = std::nullopt);
    void setKeepDisplayAwake(bool on);
    void applyPowerState();
    QString keepAwakeLabel() const;

    // Service start and stop. Both are serialized: a stop that arrives while a
    // start is under way makes the start give up at its next step, and nothing
    // the start made survives the stop.
    QCoro::Task<> startService();
    QCoro::Task<> stopService();
    // The overview's manual checks: a public health check now, whose result
    // becomes lastHealth (nothing without a health checker), and a restart of
    // the tunnel (nothing without a tunnel supervisor). Both hold the service
    // they use, so a stop meanwhile ends them normally.
    QCoro::Task<> checkHealthNow(QString trigger);
    QCoro::Task<> restartTunnel(QString reason);
    // Before the application quits: stops the service (tunnel, server, then the
    // processors, each finishing or leaving its event in hand in its journal),
    // and waits for the settings saves asked before it.
    QCoro::Task<> shutDown();
    // Stops the service, deletes every credential and all data; the failure text,
    // or nothing once the relaunch has been asked for. The keyring is awaited,
    // the autostart entry and the data folder are removed on a worker.
    QCoro::Task<std::optional<QString>> resetEverything();
    // Tests: runs on the reset's worker before it removes the data folder.
    static std::function<void()> &resetRemovalHook();

    // Webhook registration at LINE.
    QCoro::Task<> syncWebhook(AccountRuntime *runtime, QUrl base);
    QCoro::Task<> syncAllWebhooks(QUrl url);
    void rememberPreviousWebhook(AccountRuntime &runtime, const QString &endpoint);

    // Accounts and credentials.
    QCoro::Task<std::optional<QString>> saveAndVerify(AccountRuntime *runtime, QString secret, QString token);
    // Stores the account's pending channel secret in place of the old one once
    // a request that LINE signed verified with it (WebhookRoutes::pendingSecret).
    QCoro::Task<> confirmPendingSecret(QString accountId);
    // Deletes the current account's channel credentials from the keyring; the
    // server stops accepting its requests at once, the keyring is awaited.
    QCoro::Task<> clearCredentials();
    QCoro::Task<std::optional<QString>> addAccount(QString name, QString secret, QString token,
                                                   AccountRuntime *copyFrom, CopyOptions options);
    QCoro::Task<> deleteAccount(AccountRuntime *runtime);
    // In force at once; the list's file follows on the global settings'
    // writer (the future ends once written; a failure is logged).
    QFuture<Ostrel::Result> renameAccount(AccountRuntime &runtime, const QString &name);
    QCoro::Task<> refreshBotInfos();
    void installSnapshotRuntimes(std::vector<std::unique_ptr<AccountRuntime>> runtimes);

    // What screenshot mode's demonstration shop shows of the service, which never
    // runs in that mode. Set only in screenshot mode; elsewhere the call does nothing.
    struct DemoServiceState
    {
        bool serviceRunning = false;
        bool serverRunning = false;
        Ostrel::ModelAvailability modelAvailability = Ostrel::ModelAvailability::unavailable(QString());
        bool supportsTraditionalChinese = false;
        Ostrel::TunnelState tunnel;
        std::optional<Ostrel::HealthResult> lastHealth;
        QString cloudflaredPath;
        bool loginItemEnabled = false;
        QString loginItemStatus;
        QList<Ostrel::LogEntry> logs;
        std::optional<QDateTime> lastInboundAt;
    };
    void showDemoServiceState(const DemoServiceState &state);
    // The first-webhook verification as waiting (no record) or having caught the
    // record (screenshot mode only; the accounts' own records stay as they are).
    void showDemoVerification(const std::optional<Ostrel::ProcessedRecord> &caught);
    // The update state as screenshot mode shows it (screenshot mode only).
    void showDemoUpdates(const UpdateStatus &status, const std::optional<QDateTime> &checkedAt,
                         const QList<Ostrel::ChangelogEntry> &remoteChangelog);

    // Owner alerts.
    QCoro::Task<> sendAlert(QString kind, QString title, QString body, AlertSwitch setting, AccountRuntime *only,
                            bool bypassCooldown);
    QCoro::Task<> checkModelAlert();
    QCoro::Task<> refreshQuotasIfDue(bool force);
    // The model's availability as the engine has it now.
    void refreshModelAvailability();

    // Webhook forwarding.
    QCoro::Task<> setUpForwarder(AccountRuntime *runtime);
    QCoro::Task<> sendForwardAlert(AccountRuntime *runtime, Ostrel::WebhookForwarder::Event event);
    QCoro::Task<Ostrel::ForwardAttemptResult> testForward(QString url, AccountRuntime *account = nullptr);
    // "Not this one" for the webhook address found at LINE before ours: cleared
    // in the account's working and saved copy and, outside screenshot mode, in
    // its file at once, leaving every other unsaved edit unsaved. A failed write
    // is not reported.
    void dismissDetectedWebhook(AccountRuntime &runtime);

    // The setup's live test: while it waits, the first record of any account
    // that is not an owner's command becomes verificationRecord.
    void startVerification();
    void stopVerification();

    // Bookings and quotes.
    void handleNewBooking(const Ostrel::Booking &booking, AccountRuntime &runtime);
    void handleNewQuote(const Ostrel::QuoteRequest &request, AccountRuntime &runtime);
    QCoro::Task<> addToCalendar(Ostrel::Booking booking, AccountRuntime *runtime);
    // The bookings page's status and staff-note changes, in the account named
    // (none: the current one), written off the GUI thread on the account's
    // writer, one after another in the order they were asked for. Only the one
    // field is written, so what the chat changed meanwhile stays; a booking
    // deleted meanwhile changes nothing. The calendar file follows the booking
    // as stored. Each ends once the published list shows the change.
    struct BookingChange
    {
        // The booking as stored after the change (none when it is gone, or nothing was saved).
        std::optional<Ostrel::Booking> stored;
        // Why nothing was saved, for the page.
        std::optional<QString> failure;
    };
    QCoro::Task<BookingChange> updateBooking(Ostrel::Booking booking, QString status, QString accountId = {});
    // Nothing once saved, else why not.
    QCoro::Task<std::optional<QString>> updateBookingStaffNote(Ostrel::Booking booking, QString note,
                                                               QString accountId = {});
    // A quote request's new status, in the account named (none: the current
    // one), on the account's writer as the booking changes are. Leaving
    // `incomplete` (as stored) ends the customer's quote dialogue. Nothing once
    // saved, else why not.
    QCoro::Task<std::optional<QString>> updateQuote(Ostrel::QuoteRequest request, Ostrel::QuoteRequest::Status status,
                                                    QString accountId = {});
    // The staff note, trimmed; the request keeps its place in the list.
    QCoro::Task<std::optional<QString>> updateQuoteNote(Ostrel::QuoteRequest request, QString note,
                                                        QString accountId = {});
    // Deletes the request and frees its customer from the quote dialogue marker.
    QCoro::Task<std::optional<QString>> deleteQuote(Ostrel::QuoteRequest request, QString accountId);
    // The quotes file: byte-order mark, header, one quoted line per request.
    static QByteArray quotesCSV(const QList<Ostrel::QuoteRequest> &requests,
                                const std::function<QString(const QString &)> &name,
                                const QDateTime &now = QDateTime::currentDateTime());
    // The account's requests (up to 10,000), read off the GUI thread before the
    // save panel opens; the failure text instead when they could not be read
    // (also logged): an unreadable table is not an empty one.
    struct QuotesSnapshot
    {
        QList<Ostrel::QuoteRequest> requests;
        std::optional<QString> failure;
    };
    QCoro::Task<QuotesSnapshot> quotesForExport(QString accountId);
    // "名稱-詢價單-yyyy-MM-dd.csv".
    QString quotesFileName(const QString &accountId) const;
    // Writes the snapshot to the path as a whole or not at all, off the GUI
    // thread; nothing on success, else the failure text (also logged).
    QCoro::Task<std::optional<QString>> exportQuotes(QList<Ostrel::QuoteRequest> requests, QString path,
                                                     QString accountId);

    // The pages' writes under way, each until the list shows it (tests wait
    // for them beside the readings: Settled.h).
    int writesInFlight() const { return m_writesInFlight; }
    // Tests: the writer of an account's settings file (its database's writes go
    // there too) and the one of the global settings file, to hold them.
    QThreadPool &settingsWriter(const QString &accountId) { return writer(accountId); }
    QThreadPool &globalSettingsWriter() { return globalWriter(); }

    // Permanent observers and the job loop (the constructor starts them, outside
    // screenshot mode; later calls do nothing).
    void startObservers();
    JobClock &jobClock() const { return *m_jobClock; }
    // One tick of the job loop: the published state first, then every periodic
    // job in its fixed order, each awaited to its end.
    QCoro::Task<> runJobTick();
    // The sleep, wake and network rules (called by the watchers).
    void systemWillSleep();
    QCoro::Task<> systemDidWake();
    QCoro::Task<> networkPathChanged(bool usable);
    bool lastPathSatisfied() const { return m_lastPathSatisfied; }

    // Booking reminders, at most once a minute while the service runs.
    QCoro::Task<> runRemindersIfDue();

    // The daily digest to the owners.
    QCoro::Task<> runDigestIfDue();
    QCoro::Task<std::optional<QString>> sendDigest(AccountRuntime *runtime, bool markSent);
    // The digest of the account as it would go now: the period's usage is read
    // off the GUI thread (a reading that fails says so in place of the figures,
    // never zeros), the rest is taken from the runtime once the reading is in.
    // Nothing when the account is gone by then.
    QCoro::Task<std::optional<QString>> digestText(QString accountId, Ostrel::UsagePeriod period);
    QString digestText(const AccountRuntime &runtime, Ostrel::UsagePeriod period,
                       const Ostrel::DatabaseExpected<Ostrel::UsageReport> &usage) const;
    std::optional<QString> dailyTip(const AccountRuntime &runtime, int gaps, int pending) const;

    // The conversations page's operator actions. Each acts on the account it
    // names (the one the view was opened for; the current one where none is
    // named), runs its database work off the GUI thread (the connection is
    // shared with the processor), and has what it changed published before its
    // task ends. A manual message is true when it went out; otherwise the
    // reason is the runtime's sendError (or the text was blank). A push goes
    // under `retryKey`, the composer's one key per composed message, so a press
    // after a lost answer is taken by LINE once (its 409 counts as sent); a
    // null key makes a new one. A message that went out but whose history
    // could not be written leaves manualHistoryFailedText as the sendError.
    static inline const QString manualHistoryFailedText = QStringLiteral(
        "訊息已送到顧客那裡，但沒能記進對話紀錄，所以對話裡看不到這則。請檢查磁碟空間後重新整理。");
    QCoro::Task<bool> sendManualMessage(QString userId, QString text, bool pauseAI, QUuid retryKey = QUuid(),
                                        QString accountId = QString());
    // Take-over (on) and hand-back; nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> setHumanMode(QString accountId, QString userId, bool on);
    QCoro::Task<std::optional<QString>> saveCustomerNote(QString accountId, Ostrel::CustomerNote note);
    // The message search of the account's history, newest first.
    QCoro::Task<QList<Ostrel::MessageHit>> searchMessages(QString accountId, QString query, int limit);
    // A page of a customer's thread, oldest first: the newest `limit` messages,
    // or the `limit` before `before`; nothing when it could not be read.
    QCoro::Task<std::optional<QList<Ostrel::ConversationMessage>>>
    threadPage(QString accountId, QString userId, std::optional<Ostrel::ConversationMessage> before, int limit);
    // Asks LINE for the customer's profile unless the name is known, a request
    // for it is out, or its back-off after a failure has not ended: 1 minute
    // after the first failure, doubling up to 6 hours; 6 hours at once when
    // LINE refuses with 404 (a customer who blocked the account, or unknown).
    static constexpr std::chrono::seconds profileFirstBackOff{60};
    static constexpr std::chrono::seconds profileLongestBackOff{6 * 3600};
    static constexpr std::chrono::seconds profileRefusedBackOff{6 * 3600};
    static std::chrono::seconds profileBackOff(int failures, bool refused);
    void fetchProfileIfNeeded(const QString &userId, const std::optional<QString> &accountId = std::nullopt);
    void resolveHandoff(const QString &userId, const std::optional<QString> &accountId = std::nullopt);
    // A reply's rating in the account named (1, -1, or 0 to clear it) and the
    // day's counts moved with it, from the rating the database holds when the
    // write runs. Ratings are written one at a time in the order pressed.
    QCoro::Task<> rate(QString accountId, Ostrel::ConversationMessage message, int rating);
    // Every stored message of the account, and then the customers' media no
    // message names any more; nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> clearConversations(QString accountId);

    // Rich menus of the current account (`runtime`, where taken: that account).
    // Publishing turns a design into one LINE rich menu per tab and makes it the
    // default; nothing on success. A failure leaves LINE as it was before.
    using RichMenuProgress = std::function<void(QString)>;
    QCoro::Task<std::optional<RichMenuPublishError>> publishRichMenu(Ostrel::RichMenuDesign design,
                                                                     bool allowReplacingForeign,
                                                                     RichMenuProgress progress = {});
    // Nothing on success (also for a design that is not up), else the failure text.
    QCoro::Task<std::optional<QString>> unpublishRichMenu(Ostrel::RichMenuDesign design);
    // A published design is deleted only once it is down at LINE; otherwise the
    // unpublish failure comes back and the design stays.
    QCoro::Task<std::optional<QString>> deleteRichMenu(Ostrel::RichMenuDesign design);
    // A draft copy of the design as stored when its turn comes, into the
    // account named; nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> duplicateRichMenu(QString accountId, Ostrel::RichMenuDesign design);
    // The designer's save, into the account the editor was opened for: the
    // design as edited, with updatedAt now and the status and publication
    // record the database holds when it is written (a publish that ended while
    // the editor was open keeps its record). Saves and copies of one account
    // are written off the GUI thread one at a time in the order asked; each
    // ends once the account's lists show what is stored. Nothing on success,
    // else the failure text.
    QCoro::Task<std::optional<QString>> saveRichMenu(QString accountId, Ostrel::RichMenuDesign design);
    bool richMenuHasUnpublishedChanges(const Ostrel::RichMenuDesign &design,
                                       const AccountRuntime *runtime = nullptr) const;
    // The picture re-encoded as a JPEG at most 2500 pixels wide in the account's
    // rich-menu folder: its file name, or nothing when it cannot be read or written.
    std::optional<QString> importRichMenuImage(const QString &path, AccountRuntime *runtime = nullptr);
    // The same into a folder, from any thread (the designer runs it off the GUI thread).
    static std::optional<QString> importRichMenuImageInto(const QString &path, const QString &folder);
    QCoro::Task<> refreshLineDefaultMenu(AccountRuntime *runtime = nullptr);
    // The library's writes into the account named, off the GUI thread; each
    // ends once the account's lists show it. Nothing on success, else the text.
    // A new design (from a template) is stored with updatedAt now.
    QCoro::Task<std::optional<QString>> createRichMenu(QString accountId, Ostrel::RichMenuDesign design);
    QCoro::Task<std::optional<QString>> saveContentDeck(QString accountId, Ostrel::ContentDeck deck);
    QCoro::Task<std::optional<QString>> deleteContentDeck(QString accountId, QString deckId);

    // Content decks and the image space, on the current account. Usages are the
    // places that name a deck or a hosted picture, menus first.
    QStringList deckUsages(const QString &deckId) const;
    QStringList mediaUsages(const QString &url) const;
    // Nothing when LINE accepts every message the deck would send, else the reason.
    QCoro::Task<std::optional<QString>> validateContentDeck(Ostrel::ContentDeck deck);
    // Registers the account at the image service; the outcome is in mediaEnabling,
    // mediaError and the account's media settings.
    QCoro::Task<> enableMediaSpace();
    QCoro::Task<> refreshMediaUsage(AccountRuntime *runtime = nullptr);
    // The picture's public address. The file is decoded and re-encoded first
    // (orientation applied, metadata left behind) and sent with the type it now has.
    // Into the account named (the current one when none is). The keyring is
    // read, and the picture recorded in the account's list (on the account's
    // writer), off the GUI thread; a picture that could not be recorded is taken
    // back from the host and the reason comes back. The upload ends once the
    // list shows the picture.
    QCoro::Task<Ostrel::Expected<QString, Ostrel::MediaError>> uploadMediaImage(QString path, QString accountId = {});
    // Deletes the picture at the host, then from the list of the account named
    // (none: the current one); nothing on success (also when the service no
    // longer had it), else the reason. Ends once the list shows it.
    QCoro::Task<std::optional<QString>> deleteMediaAsset(Ostrel::MediaAsset asset, QString accountId = {});

    // Conversations export, backup and restore; the views choose the paths.
    // Nothing on success, else the failure text.
    QString suggestedExportName(const std::optional<QString> &userId) const;
    QString suggestedBackupName() const;
    // The conversations export reads and writes off the GUI thread, in the
    // account named (none: the current one).
    QCoro::Task<std::optional<QString>> exportConversations(std::optional<QString> userId, QString path,
                                                            QString accountId = QString());
    QCoro::Task<std::optional<QString>> exportBackup(QString path, bool includeCredentials);
    // On success the program starts again on the restored data.
    QCoro::Task<std::optional<QString>> restoreBackup(QString path);
    // The program a relaunch starts: the AppImage the process runs from, when
    // the environment names an existing one (the process's own path is inside
    // that image's mount, which goes when the process ends), else the process's
    // own program.
    static QString relaunchProgram(const QProcessEnvironment &environment);

    // Knowledge and maintenance; failures go to the log. The saves also hand
    // back the failure text they logged (nothing on success), so an editor can
    // stay open and show it. An editor saves into the account it was opened for
    // (by id; a gone account is a failure); the forms without an id act on the
    // current account.
    // The entry a reply rated down starts from: its text as the answer, the
    // customer's message before it (read off the GUI thread, in the account
    // named) as the question.
    QCoro::Task<Ostrel::FAQItem> faqDraft(QString accountId, Ostrel::ConversationMessage message);
    Ostrel::FAQItem faqDraft(const Ostrel::GapGroup &group) const;
    // The setup wizard's first entry as typed, into the account named, on its
    // writer as the knowledge page's saves are: it replaces the entry whose
    // question and answer are `replacing` (the wizard's earlier one, looked for
    // when the write runs), else it is a new one. Nothing once the list shows
    // it, else why not (logged).
    QCoro::Task<std::optional<QString>> saveFirstFAQ(QString accountId, QString question, QString answer,
                                                     std::optional<std::pair<QString, QString>> replacing);
    // The knowledge page's saves and deletions in the account named, written on
    // the account's writer off the GUI thread, one after another in the order
    // asked (a document's system-prompt section is lifted out, and its text cut
    // into passages and indexed, there too; the prompt goes into the rules once
    // the rest is stored); each ends once the list shows the change. Nothing on success, else the failure text (also logged); a
    // deletion that fails leaves the list as it was.
    QCoro::Task<std::optional<QString>> saveFAQ(QString accountId, Ostrel::FAQItem item);
    QCoro::Task<std::optional<QString>> deleteFAQ(QString accountId, Ostrel::FAQItem item);
    QCoro::Task<std::optional<QString>> saveDocument(QString accountId, Ostrel::KnowledgeDocument document);
    QCoro::Task<std::optional<QString>> deleteDocument(QString accountId, Ostrel::KnowledgeDocument document);
    // Text, Markdown and PDF files, into the account current at the start (each
    // step finds it again by id and the import ends once it is gone). Reading,
    // cutting into passages, indexing and reading the knowledge back run off
    // the GUI thread. Only regular files of at most maxImportBytes are read.
    // The account's runtime publishes the import while it runs
    // (`documentImports`) and why a file was not taken (`importFailures`). For
    // a PDF, `progress` also hears on the GUI thread of every page read: the
    // file's name, the pages done and the page count.
    static constexpr qint64 maxImportBytes = 32 * 1024 * 1024;
    using ImportProgress = std::function<void(const QString &fileName, int done, int pages)>;
    QCoro::Task<> importDocuments(QStringList paths, ImportProgress progress = {});
    // Tests: runs on the worker thread before an import reads a file and before it stores it.
    enum class ImportStep { Reading, Storing };
    using ImportStepHook = std::function<void(ImportStep step, const QString &fileName)>;
    static ImportStepHook &importStepHook();
    // A group of unanswered questions turned into the entry, in the account
    // named, on its writer as the knowledge page's saves are: the entry is
    // stored, then those of the group's questions still open are marked
    // resolved by it; ends once the entry and the gaps are read again. Nothing
    // on success, else why not (logged).
    QCoro::Task<std::optional<QString>> resolveGap(QString accountId, Ostrel::GapGroup group, Ostrel::FAQItem item);
    // The group's questions still open marked ignored, the same way.
    QCoro::Task<std::optional<QString>> ignoreGap(QString accountId, Ostrel::GapGroup group);
    // The answer pipeline's outcome for a test question; nothing is sent.
    QCoro::Task<Ostrel::ProcessingOutcome> testAnswer(QString question);
    // The report of the period for the accounts named (summed bucket by bucket
    // when several), read off the GUI thread at `now` (none: this moment);
    // absent when none of them exists any more. When an account's counters
    // cannot be read the reading fails (a sum without them would be wrong),
    // and the failure goes to the event log with SQLite's text.
    QCoro::Task<std::optional<Ostrel::DatabaseExpected<Ostrel::UsageReport>>>
    loadUsageReport(Ostrel::UsagePeriod period, QStringList accountIds, QDateTime now = {});
    // The usage page's CSV lines written to `path` off the GUI thread; nothing
    // on success, else why not.
    QCoro::Task<std::optional<QString>> exportUsageCsv(QStringList lines, QString path);
    // The switch shows `on` at once; the autostart entry is written off the
    // GUI thread, then what the system has is published (the last toggle's).
    QCoro::Task<> setLoginItem(bool on);
    QCoro::Task<QString> runModelSmokeTest();

    // Broadcast checks, on the given account or the current one. They read the
    // runtime's state; only the refresh asks LINE for the quota and the friend
    // statistics, and only the validation asks LINE about the messages.
    Ostrel::BroadcastContext broadcastContext(AccountRuntime *rt = nullptr) const;
    std::optional<Ostrel::QuotaBudget> quotaBudget(AccountRuntime *rt = nullptr) const;
    // True when LINE gave the quota, or, where LINE is not asked (no
    // credentials, screenshot mode), when a quota is already known.
    QCoro::Task<bool> refreshBroadcastContext(AccountRuntime *rt = nullptr);
    qint64 reachableCustomerCount(AccountRuntime *rt = nullptr) const;
    std::optional<qint64> estimatedFriendCount(AccountRuntime *rt = nullptr) const;
    qint64 estimatedAttributeCount(const Ostrel::Broadcast &broadcast, AccountRuntime *rt = nullptr) const;
    QList<Ostrel::CustomerSummary> taggedCustomers(const QStringList &tags, AccountRuntime *rt = nullptr) const;
    Ostrel::BroadcastCheck checkBroadcast(const Ostrel::Broadcast &broadcast, AccountRuntime *rt = nullptr,
                                          const std::optional<QList<Ostrel::CustomerSummary>> &candidates = std::nullopt) const;
    QStringList broadcastIssues(const Ostrel::Broadcast &broadcast, AccountRuntime *rt = nullptr) const;
    // The time the broadcast checks and plans are made at: the job loop's clock.
    QDateTime broadcastNow() const;
    // The issues joined by line breaks, else LINE's objection; absent when the
    // broadcast may go out.
    QCoro::Task<std::optional<QString>> validateBroadcast(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);

    // Broadcast sends. A start returns once the send has been handed to a task
    // of its own: nothing then, else the reason it did not begin (the stored
    // broadcast unchanged). The broadcast's identifier is claimed at the guard
    // and released at every refusal, so two starts never both send.
    QCoro::Task<std::optional<QString>> startBroadcast(Ostrel::Broadcast broadcast, bool resume,
                                                       AccountRuntime *rt = nullptr);
    void stopBroadcast(const Ostrel::Broadcast &broadcast);
    // The writes below run off the GUI thread, one at a time per account in
    // the order asked, each on the record as stored when its turn comes; each
    // ends once the broadcasts published show what it stored, and gives
    // nothing, else why it stored nothing (for the user). None of them sends.
    //
    // An all-friends send whose outcome was not known: the user has looked at
    // LINE and says it did not go out, so it may be sent again (a draft, under
    // the same retry key). Refused unless the stored record is still of
    // unknown outcome.
    QCoro::Task<std::optional<QString>> confirmBroadcastNotSent(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);
    QCoro::Task<std::optional<QString>> sendBroadcastTest(Ostrel::Broadcast broadcast);
    // Stores the broadcast as scheduled at `at`: refused when it would not pass
    // the checks, when `at` is not later than now, or when the stored record is
    // no longer the one given (another status or a later save).
    QCoro::Task<std::optional<QString>> scheduleBroadcast(Ostrel::Broadcast broadcast, QDateTime at,
                                                          AccountRuntime *rt = nullptr);
    // The stored record becomes a draft without a time; refused unless it is
    // still scheduled.
    QCoro::Task<std::optional<QString>> cancelBroadcastSchedule(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);
    // Deletes the broadcast with its recipients; refused while it is being sent.
    QCoro::Task<std::optional<QString>> deleteBroadcast(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);
    // The job loop's step: every narrowcast followed, then the due schedules.
    QCoro::Task<> runBroadcastsIfDue();
    QCoro::Task<> advanceNarrowcasts();
    QCoro::Task<> advanceNarrowcast(Ostrel::Broadcast broadcast, AccountRuntime *rt);
    // Recipients export to a path the view chose; nothing on success, else the
    // failure text.
    static QString suggestedRecipientsExportName(const Ostrel::Broadcast &broadcast);
    QCoro::Task<std::optional<QString>> exportBroadcastRecipients(Ostrel::Broadcast broadcast, QString path,
                                                                  AccountRuntime *rt = nullptr);
    // A new draft with the stored record's content and audience.
    QCoro::Task<std::optional<QString>> duplicateBroadcast(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);
    // The broadcast editor's and the recipients sheet's reads and writes, in
    // the account they were opened for (`accountId`, found again after every
    // wait), off the GUI thread. The editor's refusals: its account has been
    // removed, or the stored record is no longer the one it opened (`opened`:
    // another status or a later save; any record at all for one that was new
    // then, `isNew`).
    static inline const QString editedAccountGoneText = QStringLiteral("這個官方帳號已經移除，這筆群發沒有儲存。");
    static inline const QString editedRecordMovedText = QStringLiteral(
        "這筆群發在你編輯的時候有了變動（例如排程時間到了已經開始發送，或在別處被修改、刪除），這次沒有儲存也沒有送出。請關閉後重新打開再改。");
    // Nothing while the stored record is still the one opened, else the refusal.
    QCoro::Task<std::optional<QString>> checkEditedBroadcast(QString accountId, Ostrel::Broadcast opened, bool isNew);
    // Stores `record` on the account's writer, in the same write unit as the
    // check that the stored record is still the one opened; nothing once the
    // published list shows it, else the refusal or the database's sentence
    // after "草稿沒有儲存：" (the stored record then as it was).
    QCoro::Task<std::optional<QString>> saveBroadcastDraft(QString accountId, Ostrel::Broadcast record,
                                                           Ostrel::Broadcast opened, bool isNew);
    // Adds the tag to each customer's note on the account's writer; ends once
    // the broadcasts and the conversations have been read again.
    QCoro::Task<> tagCustomers(QString accountId, QString tag, QStringList userIds);
    // The broadcast's recipients in send order; none when the account is not there.
    QCoro::Task<std::optional<QList<Ostrel::BroadcastRecipient>>> broadcastRecipients(QString accountId,
                                                                                       QString broadcastId);
    void setBroadcastReserve(int percent, int minimum);
    // Account insights (once a day unless forced) and one broadcast's statistics.
    // A refresh of which a step failed publishes why on the runtime
    // (`insightsFailure`); one that failed for a passing reason (no
    // connection, a server error, too many requests) is tried again the same day.
    QCoro::Task<> refreshInsights(AccountRuntime *rt, bool force);
    QCoro::Task<std::optional<QString>> refreshBroadcastStats(Ostrel::Broadcast broadcast, AccountRuntime *rt = nullptr);
    std::optional<qint64> followerChange(const AccountRuntime &rt, int since) const;

    // Updates. The running version is the build's (the project version).
    static QString buildVersion();
    QString appVersion() const;
    // The release notes shipped with the program, read once per process.
    static const QList<Ostrel::ChangelogEntry> &changelogEntries();
    // The fetched release notes once a check brought some, else the shipped ones.
    const QList<Ostrel::ChangelogEntry> &displayedChangelog() const;
    // The shipped notes of the running version until their card was dismissed.
    std::optional<Ostrel::ChangelogEntry> whatsNewEntry() const;
    void dismissWhatsNew();
    // The daily check of the job loop.
    QCoro::Task<> checkForUpdatesIfDue();
    QCoro::Task<> checkForUpdates(bool userInitiated);
    // Downloads the offered version into the Downloads folder.
    QCoro::Task<> downloadUpdate();
    // The downloaded package selected in the file manager.
    void revealDownloadedUpdate();
    // Hands the downloaded package to the system's installer and quits 1.5 s later.
    void openDownloadedUpdateAndQuit();
    void setAutoCheckUpdates(bool on);

    // Runs once the credential load of start-up has been applied (tests).
    bool credentialsApplied() const { return m_credentialsApplied; }

Q_SIGNALS:
    void changed(OstrelApp::AppModel::Aspects aspects);
    // The account's runtime published a change of these aspects (once per
    // event-loop turn, as the runtime gathers them). Views filter on the
    // account they show; the list models apply it row by row.
    void accountChanged(const QString &accountId, OstrelApp::AccountRuntime::Aspects aspects);
    // The program is to quit (after handing an update to the installer); the
    // entry stops the service first, as for any other quit.
    void quitRequested();

private:
    // One field into the account's working copy, its saved copy and its file,
    // leaving the working copy's other unsaved edits alone; the future ends once
    // the file has it (see writeSettingsField).
    QFuture<void> applyField(AccountRuntime &rt, const std::function<void(Ostrel::AppSettings &)> &change);
    // The change into the account's settings store alone (the caller has put
    // it into the working and saved copies): in force in the store at once, the
    // file written on the account's writer off the GUI thread; the future ends
    // once it is written. A failure is logged under `category` after `logLead`.
    // Nothing in screenshot mode.
    QFuture<void> writeSettingsField(AccountRuntime &rt, std::function<void(Ostrel::AppSettings &)> change,
                                     QString logLead = {}, QString category = QStringLiteral("settings"));
    // The same for one field of the global settings.
    void applyGlobalField(const std::function<void(Ostrel::GlobalSettings &)> &change);
    // A system prompt lifted from a document into the account's reply rules, logged.
    void applySystemPrompt(AccountRuntime &rt, const QString &title, const QString &prompt);
    // While set, no settings file and no account list is written (a restore's
    // data has taken the support folder's place and this process is ending).
    void refuseDataWrites(bool refused);
    Ostrel::UpdateClient updateClient();
    QCoro::Task<> ensureProcessor(AccountRuntime *runtime);
    QCoro::Task<> buildProcessor(AccountRuntime *runtime);
    void registerRoute(AccountRuntime &runtime);
    // After a booking's status or staff note changed in the chat: the booking as
    // stored, read on the account's writer; a cancelled booking leaves the
    // account's calendar file, any other is written again.
    void syncCalendar(qint64 bookingId, AccountRuntime &runtime);
    void logCalendar(const QString &accountName, int outcome, const QString &text);
    QCoro::Task<BookingChange> changeBooking(
        Ostrel::Booking booking, QString accountId,
        std::function<Ostrel::DatabaseExpected<std::optional<Ostrel::Booking>>(Ostrel::KnowledgeStore &store, qint64 id)>
            write,
        QString failureText);
    // What a write of a quote request left: why it failed, and whether it ended
    // the customer's quote dialogue.
    struct QuoteWrite
    {
        std::optional<QString> failure; // for the log
        std::optional<QString> userText; // instead of the operation's failure text
        bool endedDialogue = false;
    };
    QCoro::Task<std::optional<QString>> changeQuote(Ostrel::QuoteRequest request, QString accountId,
                                                    std::function<QuoteWrite(Ostrel::KnowledgeStore &store)> write,
                                                    QString failureText);
    // What one knowledge write on the account's writer left: why it failed (the
    // text for the user after the caller's prefix, the full one for the log),
    // and the system prompt a document's own section held, for the rules.
    struct KnowledgeWrite
    {
        std::optional<QString> failure;
        QString logText;
        std::optional<QString> systemPrompt;
        // The write touched the gaps: they are read again too, whatever it left.
        bool gaps = false;
    };
    using KnowledgeWriter = std::function<KnowledgeWrite(Ostrel::KnowledgeStore &store)>;
    // A write that only reports its store's result.
    static KnowledgeWrite knowledgeWritten(const Ostrel::DatabaseResult &result);
    static KnowledgeWriter faqSaving(Ostrel::FAQItem item);
    // Stores the entry, then marks the group's open questions resolved by it.
    static KnowledgeWriter gapResolving(Ostrel::GapGroup group, Ostrel::FAQItem item);
    // Lifts the system prompt out, then stores the rest (cut into passages and
    // indexed) unless it is blank.
    static KnowledgeWriter documentSaving(Ostrel::KnowledgeDocument document);
    // The write on the writer; nothing once the list shows it, else why not.
    QCoro::Task<std::optional<QString>> writeKnowledge(QString accountId, KnowledgeWriter write, QString prefix,
                                                       QString title = {});
    // On the GUI thread, once written: the log, the rules' prompt.
    std::optional<QString> takeKnowledgeWrite(AccountRuntime &rt, const KnowledgeWrite &written, const QString &prefix,
                                              const QString &title);
    // The account's writer: the writes the pages start there (and the calendar
    // file's) run off the GUI thread, one at a time, in the order they were asked for.
    QThreadPool &writer(const QString &accountId);
    // The global settings file's writer: one thread, the writes in the order
    // asked. The model's destruction waits for what it holds, as for the
    // accounts' writers, so a quit loses none of them.
    QThreadPool &globalWriter();
    std::unique_ptr<QThreadPool> m_globalWriter;
    // One field of the global settings (both copies already changed by the
    // caller): in force in the store at once, the file written on the global
    // writer; a failure is logged.
    QFuture<void> writeGlobalField(std::function<void(Ostrel::GlobalSettings &)> change);
    // The settings saves, one at a time; while one runs, the single fields
    // stored meanwhile, by account, to keep on top of what it wrote.
    std::shared_ptr<Ostrel::InferenceGate> m_settingsSaveGate = std::make_shared<Ostrel::InferenceGate>(1);
    struct SaveUnderWay
    {
        QHash<QString, QList<std::function<void(Ostrel::AppSettings &)>>> accounts;
        QList<std::function<void(Ostrel::GlobalSettings &)>> global;
    };
    std::optional<SaveUnderWay> m_saveUnderWay;
    // One write of the account's database on its writer, behind the writes
    // asked before it: nothing once it is stored, else the database's sentence
    // for the user (ErrorText::store's). A failure goes to the event log under
    // `category` with SQLite's text, after "[account] " and `logLead`. The
    // caller finds the account again by id after it, and reads what it shows.
    using StoreWrite = std::function<Ostrel::DatabaseResult(Ostrel::KnowledgeStore &store)>;
    QCoro::Task<std::optional<QString>> writeStore(QString accountId, StoreWrite write, QString category,
                                                   QString logLead);
    // The named account, or the current one for an empty id.
    AccountRuntime *accountFor(const QString &accountId) const;
    void handleRecord(QPointer<AccountRuntime> runtime, const Ostrel::ProcessedRecord &record);
    QCoro::Task<> handleTunnelState(Ostrel::TunnelState state);
    void enqueueTunnelState(quint64 generation, const Ostrel::TunnelState &state);
    QCoro::Task<> consumeTunnelStates(quint64 generation);
    QCoro::Task<> stopProcessors();
    // Each account's conversation messages past its saved retention (all of them
    // at 0 days) are deleted at every service start and once a day by the job loop.
    void pruneAccounts();
    void pruneAccountsIfDue();
    // A pause that the model's destruction ends at once: false then, and the
    // coroutine returns without touching the model (see `gone()`).
    QCoro::Task<bool> pause(std::chrono::milliseconds duration);
    // After an await: the model was destroyed meanwhile, or is being destroyed
    // and ended its waits. `self` is a pointer taken before the await.
    // Static, so asking it after the model has gone does not call through a dead object.
    static bool gone(const QPointer<AppModel> &self) { return !self || self->m_waits.ended(); }
    void notify(const QString &title, const QString &body) const;
    // The broadcast engine's tasks and steps.
    // One save of the engine: `record` is stored only while the stored record
    // is still `asRead` (the same status and last save; none: still absent),
    // with the recipients `plan` (to send, to hold) in the same write unit;
    // `usage` messages LINE sent are counted once it is stored.
    struct BroadcastSave
    {
        Ostrel::Broadcast record;
        std::optional<Ostrel::Broadcast> asRead;
        std::optional<std::pair<QStringList, QStringList>> plan;
        qint64 usage = 0;
    };
    // What it stored: the record as written (its last save in whole seconds,
    // as the store keeps it, so the next step's check finds it unchanged);
    // else nothing, `moved` when the stored record was no longer the one read,
    // or the store's failure.
    struct BroadcastSaved
    {
        std::optional<Ostrel::Broadcast> stored;
        bool moved = false;
        QString failure;
    };
    // Written on the account's writer off the GUI thread; ends once the
    // published list shows what is stored.
    QCoro::Task<BroadcastSaved> saveBroadcastOn(QPointer<AccountRuntime> rt, BroadcastSave save);
    QCoro::Task<> runListSend(QPointer<AccountRuntime> rt, Ostrel::Broadcast broadcast,
                              std::optional<Ostrel::ContentDeck> deck, QHash<QString, QString> names);
    QCoro::Task<> runAllFriendsSend(QPointer<AccountRuntime> rt, Ostrel::Broadcast broadcast,
                                    std::optional<Ostrel::ContentDeck> deck, std::optional<qint64> usedBefore);
    // A narrowcast that ends unsent: a draft again, its claim released once stored.
    QCoro::Task<> finishNarrowcast(QPointer<AccountRuntime> rt, Ostrel::Broadcast broadcast,
                                   std::optional<Ostrel::Broadcast> asRead, QString message);
    void deleteAudienceLater(AccountRuntime &rt, qint64 audienceGroupId);
    void notifyBroadcastFinished(const Ostrel::Broadcast &broadcast, const AccountRuntime &rt) const;
    QString stampedText(const QString &title, const QString &body) const;
    // Pushes the text to every owner of the account, in order, counting each
    // success as "pushNotify"; a failure is logged as "[name] " + `failureLabel`
    // + the reason. The number of successful pushes.
    QCoro::Task<int> pushToOwners(AccountRuntime *runtime, QString text, QString failureLabel);
    static bool alertSwitchOn(const Ostrel::AlertSettings &alerts, AlertSwitch setting);

    void startUp();
    void startUpSnapshot();
    // At the model's end: the knowledge tester's answers still under way.
    void endTesterHosts();
    QCoro::Task<> loadCredentials();
    void addRuntime(std::unique_ptr<AccountRuntime> runtime);
    // The account's files opened on its writer (AccountRuntime::open), for
    // AccountRuntime::assemble on the GUI thread once they are.
    QFuture<Ostrel::Expected<AccountRuntime::Opened>> openAccountFiles(const Ostrel::LineAccount &account);
    // The account list as it is now into its file, on the global settings' writer.
    QFuture<Ostrel::Result> saveRegistry();
    // A new entry's disk work: the list's file and the account's files, both
    // begun at once (the list's first) and both awaited. The coroutine touches
    // nothing of the model after its waits.
    struct ListedAndOpened
    {
        Ostrel::Result listed;
        Ostrel::Expected<AccountRuntime::Opened> opened;
    };
    QCoro::Task<ListedAndOpened> listAndOpen(Ostrel::LineAccount account);
    // Whether the bot (LINE's user id) is an account other than `accountId`'s,
    // or claimed for another account by an addition or a credentials change
    // under way.
    bool botTakenElsewhere(const QString &botUserId, const QString &accountId) const;
    // A bot claimed for an account from LINE's answer until the account's
    // runtime has it, so that another account's claim of it meanwhile is
    // refused; given back when it goes (also after the model).
    class BotClaim
    {
    public:
        BotClaim(AppModel &model, QString botUserId, QString accountId);
        ~BotClaim();
        BotClaim(const BotClaim &) = delete;
        BotClaim &operator=(const BotClaim &) = delete;

    private:
        QPointer<AppModel> m_model;
        QString m_bot;
        QString m_accountId;
    };
    void locateTunnelTool();
    void createEngine(double inferenceTimeout);
    static Ostrel::ModelServerConfig modelServerConfig(const Ostrel::GlobalSettings &global);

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

    // The model's own pauses; ended first as it goes, so no frame waits for ever on
    // a timer that went with it. Declared first so it is destroyed last: frames that
    // the other members resume as they go still ask it whether the model is going.
    Ostrel::Waits m_waits;
    const Options m_options;
    const bool m_snapshot;
    AccountEnvironment m_accountEnvironment; // the options' plus the shared embedding model
    Ostrel::EventLog &m_log;
    std::unique_ptr<Ostrel::AccountRegistry> m_registry;
    std::shared_ptr<Ostrel::GlobalSettingsStore> m_globalStore;
    std::unique_ptr<Ostrel::PowerAssertion> m_power;
    std::shared_ptr<const Ostrel::ThumbnailEncoder> m_thumbnails;
    std::unique_ptr<QNetworkAccessManager> m_testSession; // the forwarding test's
    // The model engine and its client, on a thread of their own.
    std::shared_ptr<EngineHost> m_engine;
    // The knowledge tester's processors for accounts without a running one,
    // each on a host of its own, never started, while its answer runs.
    std::vector<std::unique_ptr<ProcessorHost>> m_testerHosts;
    const std::unique_ptr<WebhookRoutes> m_routes;
    std::shared_ptr<Ostrel::WebhookServer> m_server;
    std::shared_ptr<Ostrel::TunnelManager> m_tunnel;
    std::shared_ptr<Ostrel::HealthChecker> m_health;

    // Start and stop take turns through this gate; the generation moves on with
    // every start and stop, and a start that sees it move has been overtaken.
    Ostrel::InferenceGate m_serviceGate{1};
    quint64 m_serviceGeneration = 0;
    QMetaObject::Connection m_tunnelConnection;
    std::deque<Ostrel::TunnelState> m_tunnelStates;
    std::optional<quint64> m_tunnelConsumer; // the generation whose states are being taken
    bool m_tunnelWasDown = false;
    QHash<QString, QDateTime> m_lastAlertAt;
    bool m_modelWasUnavailable = false;
    QDateTime m_lastQuotaCheck;
    QHash<QString, QMetaObject::Connection> m_runtimeSubscriptions;
    std::shared_ptr<JobClock> m_jobClock;
    std::shared_ptr<bool> m_jobLoopEnded = std::make_shared<bool>(false); // set as the model goes
    std::unique_ptr<QObject> m_sleepWatch;
    std::unique_ptr<QObject> m_networkWatch;
    bool m_observersStarted = false;
    bool m_lastPathSatisfied = true;
    std::optional<QDateTime> m_sleptAt;
    QDateTime m_lastReminderCheck;
    QString m_lastPruneDay; // the local day of the last pruning
    QSet<QString> m_deleting; // accounts whose deletion is under way
    // The bots (LINE's user ids) claimed by additions and credential changes
    // past LINE's answer whose runtime does not have the bot yet, each with the
    // account claiming it (one account's two saves at once claim it twice):
    // the check for a bot already added sees them too.
    QMultiHash<QString, QString> m_claimedBots;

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
    quint64 m_loginItemChanges = 0;
    std::optional<QString> m_storeError;
    std::optional<QString> m_settingsSaveFailure;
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
    Ostrel::ModelAvailability m_modelAvailability = Ostrel::ModelAvailability::unavailable(QString());
    bool m_supportsTraditionalChinese = false;
    std::optional<Ostrel::HealthResult> m_lastHealth;
    std::optional<Ostrel::ProcessedRecord> m_verificationRecord;
    UpdateStatus m_updateStatus;
    UpdateDownload m_updateDownload;
    std::optional<QDateTime> m_updateCheckedAt;
    QList<Ostrel::ChangelogEntry> m_remoteChangelog;
    // When the last automatic check of this run began.
    std::optional<QDateTime> m_lastAutoUpdateCheck;
    // The scheduled digest's failed days, by account: a day on which every push
    // failed waits longer before each new try, and one whose refusal cannot pass
    // that day (an unknown owner, a forbidden push, the month's quota used up)
    // is not tried again.
    struct DigestRetry
    {
        QString day;
        int failures = 0;
        QDateTime notBefore;
        bool givenUp = false;
    };
    QHash<QString, DigestRetry> m_digestRetries;
    std::unique_ptr<QNetworkAccessManager> m_updateNetwork;
    quint64 m_downloadGeneration = 0; // moves on with every download and every new offer

    // The media fields into the account's working and saved copy at once, and
    // into its file on the account's writer (the future ends once written).
    QFuture<void> applyMediaSettings(AccountRuntime &rt, const std::function<void(Ostrel::MediaSettings &)> &change);
    void setMediaError(std::optional<QString> error);
    void setMediaEnabling(bool enabling);

    // One publish or unpublish at a time per account (by account id).
    std::shared_ptr<Ostrel::InferenceGate> richMenuGate(const QString &accountId);
    QHash<QString, std::shared_ptr<Ostrel::InferenceGate>> m_richMenuGates;
    // The designs' saves, copies and deletions of each account, one at a time
    // in the order asked (a publish does not hold them up).
    std::shared_ptr<Ostrel::InferenceGate> richMenuWriteGate(const QString &accountId);
    QHash<QString, std::shared_ptr<Ostrel::InferenceGate>> m_richMenuWriteGates;
    // The broadcast writes of each account, one at a time in the order asked.
    std::shared_ptr<Ostrel::InferenceGate> broadcastGate(const QString &accountId);
    QHash<QString, std::shared_ptr<Ostrel::InferenceGate>> m_broadcastGates;
    // One write of a broadcast through the account's gate: `change` gets the
    // stored record and gives what to store (none, with `refusal` set, to store
    // nothing); then the published list is awaited.
    using BroadcastChange = std::function<std::optional<Ostrel::Broadcast>(const std::optional<Ostrel::Broadcast> &stored,
                                                                           QString &refusal)>;
    QCoro::Task<std::optional<QString>> changeBroadcast(QPointer<AccountRuntime> rt, QString id, BroadcastChange change);
    QHash<QString, std::shared_ptr<QThreadPool>> m_writers;
    int m_writesInFlight = 0;
    // Counts one write while it lives.
    class WriteCount
    {
    public:
        explicit WriteCount(AppModel *model) : m_model(model) { ++model->m_writesInFlight; }
        WriteCount(const WriteCount &) = delete;
        WriteCount &operator=(const WriteCount &) = delete;
        ~WriteCount()
        {
            if (m_model)
                --m_model->m_writesInFlight;
        }

    private:
        QPointer<AppModel> m_model;
    };

    // The profile requests out and the back-off of failed ones, by account and customer.
    struct ProfileFailure
    {
        int failures = 0;
        QDateTime notBefore;
    };
    SettingsEditing *m_settingsEditing = nullptr; // children of the model, made on first use
    ManualChecklist *m_manualChecklist = nullptr;
    QSet<QString> m_profilesAsking;
    QHash<QString, ProfileFailure> m_profileFailures;

    Aspects m_pending;
    bool m_flushPosted = false;
};

} // namespace OstrelApp

Q_DECLARE_OPERATORS_FOR_FLAGS(OstrelApp::AppModel::Aspects)
