#pragma once

// The live object of one registered LINE Official Account: it owns the account's
// services (settings store, keychain store, database, Messaging API client) and
// mirrors the account's data into the state the pages draw from. It lives on the
// GUI thread; the application model's operations write most of that state through
// the setters below, and every change is announced once per event-loop turn as a
// set of aspects (changed()), so a burst of writes redraws a page once.

#include "app/model/LineSyncState.h"
#include "app/model/ProcessorHost.h"
#include "core/ai/InferenceGate.h"
#include "core/ai/LanguageModel.h"
#include "core/ai/Retriever.h"
#include "core/processor/WebhookJournal.h"
#include "core/booking/Booking.h"
#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastSender.h"
#include "core/broadcast/CustomerSummary.h"
#include "core/booking/QuoteRequest.h"
#include "core/foundation/LineAccount.h"
#include "core/line/LineBotInfo.h"
#include "core/line/LineClient.h"
#include "core/line/LineDeliveryStats.h"
#include "core/line/LineDemographics.h"
#include "core/line/LineFollowerStats.h"
#include "core/line/LineMessageStats.h"
#include "core/line/LineQuota.h"
#include "core/platform/KeychainStore.h"
#include "core/processor/ProcessedRecord.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/server/WebhookForwarder.h"
#include "core/server/WebhookTarget.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ConversationMessage.h"
#include "core/store/CustomerNote.h"
#include "core/store/DailyStats.h"
#include "core/store/FAQItem.h"
#include "core/store/GapGroup.h"
#include "core/store/HandoffRequest.h"
#include "core/store/KnowledgeDocument.h"
#include "core/store/KnowledgeStore.h"
#include "core/store/MediaAsset.h"
#include "core/util/Expected.h"

#include <QDateTime>
#include <QFlags>
#include <QFuture>
#include <QPromise>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace OstrelApp {

// What an account's services talk to; the product's by default, loopback
// stand-ins in tests.
struct AccountEnvironment
{
    Ostrel::LineEndpoints lineEndpoints = Ostrel::LineEndpoints::production();
    // The sentence embeddings of the retriever; none: full-text coverage alone.
    Ostrel::EmbeddingModel *embedding = nullptr;
};

class AccountRuntime final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountRuntime)

public:
    enum class Aspect : quint32 {
        Account = 1u << 0,
        Settings = 1u << 1,
        Credentials = 1u << 2,
        Sync = 1u << 3,
        Stats = 1u << 4,
        Records = 1u << 5,
        Knowledge = 1u << 6,
        Conversations = 1u << 7,
        Bookings = 1u << 8,
        Quotes = 1u << 9,
        Gaps = 1u << 10,
        Dialogues = 1u << 11, // active booking and quote users, reply windows
        Forwarding = 1u << 12,
        Quota = 1u << 13,
        SendError = 1u << 14,
        Queue = 1u << 15,
        BotInfo = 1u << 16,
        Customers = 1u << 17,  // notes, customer summaries, ratings
        Broadcasts = 1u << 18,
        RichMenus = 1u << 19,  // designs, content decks, media assets, LINE's default menu
        Insights = 1u << 20,   // follower statistics, demographics, delivery and broadcast statistics
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    using Environment = AccountEnvironment;

    // How far a send in this process has got.
    struct BroadcastProgress
    {
        qint64 done = 0;
        qint64 total = 0;

        friend bool operator==(const BroadcastProgress &, const BroadcastProgress &) = default;
    };

    // Which rich menu LINE shows by default: one of this account's designs, a
    // menu no design of this account describes, none, or not known yet.
    struct LineDefaultMenu
    {
        enum class Kind { Unknown, None, Ours, Foreign };

        Kind kind = Kind::Unknown;
        QString id{}; // the design's identifier (Ours) or LINE's rich-menu id (Foreign); empty otherwise

        static LineDefaultMenu unknown() { return {}; }
        static LineDefaultMenu none() { return {Kind::None, {}}; }
        static LineDefaultMenu ours(const QString &designId) { return {Kind::Ours, designId}; }
        static LineDefaultMenu foreign(const QString &richMenuId) { return {Kind::Foreign, richMenuId}; }

        friend bool operator==(const LineDefaultMenu &, const LineDefaultMenu &) = default;
    };

    // The keychain service of the in-memory runtimes of screenshot mode.
    static inline const QString snapshotKeychainService = QStringLiteral("com.quarmel.vorsk.snapshot");
    static constexpr int maxConversations = 500;
    static constexpr int maxBookings = 2000;
    static constexpr int maxQuotes = 1000;
    static constexpr int maxRecentRecords = 200;
    static constexpr double retrieverMinimumCoverage = 0.2;
    // The forwarder's waits before its second and third attempt, in seconds.
    static inline const QList<double> forwardRetryDelays{3, 15};

    // Opens the account's settings store, database, keychain store and client,
    // then loads what the pages show. `inMemory` (screenshot mode only) keeps
    // everything in throw-away places. Fails only when the database cannot be
    // opened, with the database's message.
    static Ostrel::Expected<std::unique_ptr<AccountRuntime>> create(const Ostrel::LineAccount &account, bool inMemory,
                                                                  const Environment &environment = AccountEnvironment());
    // `create` in its two halves, for a runtime made while the window is up:
    // what touches the disk (the settings file read, the database opened and
    // migrated, the intake journal opened) on any thread, then the runtime
    // assembled from it on the thread it is to live on (the GUI thread); only
    // the readings it starts touch the database, on workers.
    struct Opened
    {
        QString dataDirectory;
        std::shared_ptr<Ostrel::SettingsStore> settingsStore;
        Ostrel::KeychainStore keychain;
        std::shared_ptr<Ostrel::KnowledgeStore> store;
        Ostrel::LineClient::TokenProvider tokenProvider;
        std::shared_ptr<Ostrel::WebhookJournal> journal; // none: it could not be opened (logged)
    };
    static Ostrel::Expected<Opened> open(const Ostrel::LineAccount &account, bool inMemory);
    static std::unique_ptr<AccountRuntime> assemble(const Ostrel::LineAccount &account, bool inMemory, Opened opened,
                                                    const Environment &environment = AccountEnvironment());
    ~AccountRuntime() override;

    // ---- the account's services -------------------------------------------

    const Ostrel::LineAccount &account() const { return m_account; }
    const QString &accountId() const { return m_accountId; }
    const QString &id() const { return m_accountId; }
    const QString &dataDirectory() const { return m_dataDirectory; }
    QString inboundDirectory() const { return m_dataDirectory + QStringLiteral("/inbound"); }
    Ostrel::SettingsStore &settingsStore() const { return *m_settingsStore; }
    const std::shared_ptr<Ostrel::SettingsStore> &sharedSettingsStore() const { return m_settingsStore; }
    const Ostrel::KeychainStore &keychain() const { return m_keychain; }
    const std::shared_ptr<Ostrel::KnowledgeStore> &store() const { return m_store; }
    // Shared so that a call in flight keeps the client alive when the account is
    // deleted meanwhile.
    const std::shared_ptr<Ostrel::LineClient> &line() const { return m_line; }
    bool isInMemory() const { return m_inMemory; }
    Ostrel::Retriever &retriever() const { return *m_retriever; }
    const std::shared_ptr<Ostrel::Retriever> &sharedRetriever() const { return m_retriever; }
    const std::shared_ptr<Ostrel::WebhookJournal> &journal() const { return m_journal; }
    Ostrel::WebhookForwarder &forwarder() const { return *m_forwarder; }
    // The account's broadcast sender, made on first use (retry delays 2 s and
    // 6 s). It goes with the runtime: a send under way then ends at its next
    // step, leaving its rows as the database has them.
    Ostrel::BroadcastSender &broadcastSender();
    // True from the start of the destructor: a send that resumes while its
    // runtime goes (its sender ends its waits) must leave the runtime alone.
    bool isEnding() const { return m_ending; }
    static inline const QList<std::chrono::milliseconds> broadcastRetryDelays{std::chrono::seconds(2),
                                                                             std::chrono::seconds(6)};
    // The text of a send the end of the process cut off.
    static inline const QString interruptedSendText = QStringLiteral(
        "上次發送到一半時Vorsk被關閉。已經送出的不會重發，可以按「續發」接著發給還沒收到的人。");
    // The text of an all-friends request cut off the same way.
    static inline const QString unconfirmedAllFriendsText = QStringLiteral(
        "上次發給全部好友時Vorsk在等 LINE 回覆的途中被關閉，不知道 LINE 有沒有收到。請先到 LINE 後台確認有沒有發出去，確定沒有再重發。");
    Ostrel::LineClient::TokenProvider tokenProvider() const { return m_tokenProvider; }
    // The folder of imported rich-menu photos, created (with its parents) at every
    // call when missing; a failure shows only when a file is written there.
    QString richMenuDir() const;

    // The forwarding hook of the route table: callable from any thread, it reads
    // the forwarding settings at every call and hands the raw body and signature
    // to the forwarder without waiting. It holds the settings store and the
    // forwarder, not the runtime, so a request in flight outlives a deletion.
    WebhookRoutes::ForwardHook makeForwardHandler() const;

    // ---- the processor, while the service runs for the account ---------------

    Ostrel::MessageProcessor *processor() const { return m_processorHost ? m_processorHost->processor() : nullptr; }
    bool hasProcessor() const { return m_processorHost != nullptr; }
    // Where calls into the processor from outside its queue go (ProcessorHost::call).
    ProcessorHost *processorHost() const { return m_processorHost.get(); }
    // What the route table hands the server to queue a body at the processor.
    WebhookRoutes::Intake processorIntake() const
    {
        return m_processorHost ? m_processorHost->intake() : WebhookRoutes::Intake();
    }
    WebhookRoutes::AsyncIntake processorIntakeThen() const
    {
        return m_processorHost ? m_processorHost->intakeThen() : WebhookRoutes::AsyncIntake();
    }
    void setProcessorHost(std::unique_ptr<ProcessorHost> host);
    std::unique_ptr<ProcessorHost> takeProcessorHost();
    // The subscription to the processor's records (the "records task").
    void setRecordsConnection(QMetaObject::Connection connection);
    void cancelRecords();
    // Serializes the building of the account's processor.
    Ostrel::InferenceGate &processorGate() { return m_processorGate; }
    bool forwardHandlersReady() const { return m_forwardHandlersReady; }
    void setForwardHandlersReady() { m_forwardHandlersReady = true; }

    // ---- published state ----------------------------------------------------

    const Ostrel::AppSettings &settings() const { return m_settings; }
    const Ostrel::AppSettings &savedSettings() const { return m_savedSettings; }
    bool hasSecret() const { return m_hasSecret; }
    bool hasToken() const { return m_hasToken; }
    bool hasCredentials() const { return m_hasSecret && m_hasToken; }
    bool credentialsLoaded() const { return m_credentialsLoaded; }
    const LineSyncState &lineSync() const { return m_lineSync; }
    const std::optional<QUrl> &lastSyncedURL() const { return m_lastSyncedURL; }
    const QList<Ostrel::FAQItem> &faqs() const { return m_faqs; }
    const QList<Ostrel::KnowledgeDocument> &documents() const { return m_documents; }
    // What the documents list shows of each document beside its title, counted
    // with the reading: a document of megabytes is never counted on the GUI thread.
    struct DocumentFacts
    {
        qint64 characters = 0; // user-perceived characters
        qint64 qaPairs = 0;    // question-and-answer pairs found in it
        friend bool operator==(const DocumentFacts &, const DocumentFacts &) = default;
    };
    const QHash<qint64, DocumentFacts> &documentFacts() const { return m_documentFacts; }
    const QList<Ostrel::ConversationMessage> &conversations() const { return m_conversations; }
    const QList<std::pair<QString, QDateTime>> &humanModes() const { return m_humanModes; }
    const QHash<QString, QString> &displayNames() const { return m_displayNames; }
    const QList<Ostrel::HandoffRequest> &handoffRequests() const { return m_handoffRequests; }
    const QList<Ostrel::Booking> &bookings() const { return m_bookings; }
    const QList<Ostrel::QuoteRequest> &quotes() const { return m_quotes; }
    const QSet<QString> &activeBookingUsers() const { return m_activeBookingUsers; }
    const QSet<QString> &activeQuoteUsers() const { return m_activeQuoteUsers; }
    const QHash<QString, QDateTime> &replyWindows() const { return m_replyWindows; }
    const std::optional<QString> &sendError() const { return m_sendError; }
    const std::optional<Ostrel::LineBotInfo> &botInfo() const { return m_botInfo; }
    const std::optional<Ostrel::LineQuota> &quota() const { return m_quota; }
    const QList<Ostrel::ProcessedRecord> &recentRecords() const { return m_recentRecords; }
    const Ostrel::WebhookForwarder::Statuses &forwardStatuses() const { return m_forwardStatuses; }
    const Ostrel::DailyStats &stats() const { return m_stats; }
    const QList<Ostrel::GapGroup> &gaps() const { return m_gaps; }
    const QHash<qint64, int> &ratings() const { return m_ratings; }
    const QHash<QString, Ostrel::CustomerNote> &customerNotes() const { return m_customerNotes; }
    // Read on a worker thread (every customer with their bookings and broadcasts):
    // filled a moment after each reload, announced as Aspect::Customers.
    const QList<Ostrel::CustomerSummary> &customers() const { return m_customers; }
    const QList<Ostrel::Broadcast> &broadcasts() const { return m_broadcasts; }
    const QList<Ostrel::RichMenuDesign> &richMenus() const { return m_richMenus; }
    const QList<Ostrel::ContentDeck> &contentDecks() const { return m_contentDecks; }
    const QList<Ostrel::MediaAsset> &mediaAssets() const { return m_mediaAssets; }
    // The hash of each design's form as last published (by design id), read
    // with the designs.
    const QHash<QString, QString> &publishedHashes() const { return m_publishedHashes; }
    qint64 queueDepth() const { return m_queueDepth; }
    const LineDefaultMenu &lineDefaultMenu() const { return m_lineDefaultMenu; }
    // Whether a question to LINE about its default menu is out, and why the
    // last one that ended failed (none: it was answered), so that a card never
    // says "asking" once no question is out.
    bool lineDefaultMenuQuerying() const { return m_lineDefaultQueries > 0; }
    const std::optional<QString> &lineDefaultMenuFailure() const { return m_lineDefaultMenuFailure; }
    const std::optional<Ostrel::LineFollowerStats> &followerStats() const { return m_followerStats; }
    // Keyed by how many days back the statistics were taken.
    const QHash<int, Ostrel::LineFollowerStats> &followerHistory() const { return m_followerHistory; }
    const std::optional<Ostrel::LineDemographics> &demographics() const { return m_demographics; }
    const std::optional<Ostrel::LineDeliveryStats> &deliveryYesterday() const { return m_deliveryYesterday; }
    const QHash<QString, Ostrel::LineMessageStats> &broadcastStats() const { return m_broadcastStats; }
    // The day the insights were last refreshed for; empty before the first time.
    const QString &insightsDay() const { return m_insightsDay; }
    // Why the last insights refresh could not read everything from LINE, in
    // words for the user; absent after one that read every step.
    const std::optional<QString> &insightsFailure() const { return m_insightsFailure; }
    // An insights refresh of this account is under way.
    bool insightsRefreshing() const { return m_insightsRefreshes > 0; }
    const QHash<QString, BroadcastProgress> &broadcastProgress() const { return m_broadcastProgress; }

    // A document import of this account under way (AppModel::importDocuments):
    // the model owns it, so a page opened meanwhile shows it too.
    struct DocumentImport
    {
        quint64 id = 0;
        QString fileName; // the file in hand
        int pagesDone = 0; // a PDF's pages read so far
        int pages = 0;     // its page count; 0 until known, and for text files
        bool storing = false; // read; being cut into passages and indexed

        friend bool operator==(const DocumentImport &, const DocumentImport &) = default;
    };
    const QList<DocumentImport> &documentImports() const { return m_documentImports; }
    // Adds the import or replaces the one with its id; none: it has ended.
    void setDocumentImport(quint64 id, const std::optional<DocumentImport> &import);
    // Why files of the latest imports were not taken, one sentence per file for
    // the page; a new import started while none runs begins a new list.
    const QStringList &importFailures() const { return m_importFailures; }
    void addImportFailure(const QString &failure);
    void clearImportFailures();
    // The broadcasts whose send runs in this process now (not published); an
    // identifier joins at the start's guard and leaves at every refusal or
    // when the send's outcome has been taken.
    const QSet<QString> &activeBroadcastIds() const { return m_activeBroadcastIds; }
    // What an all-friends or attribute send of this process under way will
    // still take of the quota, set when it begins and gone with its claim
    // (a list send's is its progress).
    const QHash<QString, qint64> &broadcastCommitments() const { return m_broadcastCommitments; }
    void setBroadcastCommitment(const QString &broadcastId, qint64 count);
    // The narrowcasts one of whose steps runs now: one step at a time each.
    QSet<QString> &narrowcastSteps() { return m_narrowcastSteps; }

    void setAccount(const Ostrel::LineAccount &account);
    void setSettings(const Ostrel::AppSettings &settings);
    void setSavedSettings(const Ostrel::AppSettings &settings);
    void setLineSync(const LineSyncState &state);
    void setLastSyncedURL(const QUrl &url);
    void setBookings(QList<Ostrel::Booking> bookings);
    void setQuotes(QList<Ostrel::QuoteRequest> quotes);
    void setActiveBookingUser(const QString &userId, bool active);
    void setActiveQuoteUser(const QString &userId, bool active);
    // An absent time removes the customer's window.
    void setReplyWindow(const QString &userId, const std::optional<QDateTime> &until);
    void setSendError(const std::optional<QString> &text);
    void setQueueDepth(qint64 depth);
    void setBotInfo(const std::optional<Ostrel::LineBotInfo> &info);
    void setQuota(const std::optional<Ostrel::LineQuota> &quota);
    void setForwardStatuses(const Ostrel::WebhookForwarder::Statuses &statuses);
    // Newest first; the list keeps the newest 200.
    void addRecord(const Ostrel::ProcessedRecord &record);
    void setLineDefaultMenu(const LineDefaultMenu &menu);
    // Counted, since the list's appearance, its button and an unpublish may overlap.
    void beginLineDefaultMenuQuery();
    void endLineDefaultMenuQuery(const std::optional<QString> &failure);
    void setFollowerStats(const std::optional<Ostrel::LineFollowerStats> &stats);
    void setFollowerHistory(const QHash<int, Ostrel::LineFollowerStats> &history);
    void setDemographics(const std::optional<Ostrel::LineDemographics> &demographics);
    void setDeliveryYesterday(const std::optional<Ostrel::LineDeliveryStats> &stats);
    void setBroadcastStats(const QHash<QString, Ostrel::LineMessageStats> &stats);
    void setInsightsDay(const QString &day);
    void setInsightsFailure(const std::optional<QString> &failure);
    // Counted, since an automatic and a forced refresh may overlap.
    void beginInsightsRefresh();
    void endInsightsRefresh();
    // An absent progress removes the broadcast's entry.
    void setBroadcastProgress(const QString &broadcastId, const std::optional<BroadcastProgress> &progress);
    void setBroadcastActive(const QString &broadcastId, bool active);

    // ---- operations ---------------------------------------------------------

    // Sets the credential flags and the sync state from freshly read credentials
    // (empty means none). The first time either is present in this run, the
    // values are written back to the keychain once (a failure is ignored).
    void applyCredentialFlags(const QString &secret, const QString &token);

    // A blank account that is known to have no credentials yet.
    void markCredentialsLoaded();

    void reloadAll();
    // The broadcasts, read off the GUI thread like the conversations (below).
    // A send that the end of an earlier process cut off (stored as sending,
    // run by no send of this process) is published as how far it got, and
    // stored so, only while its row is still the one read.
    QFuture<void> reloadBroadcasts();
    // The designs, content decks and media assets, read off the GUI thread
    // (the model's operations await it). `readRichMenus` is the same reading.
    QFuture<void> reloadRichMenus();
    QFuture<void> readRichMenus();
    // The FAQ entries and documents with their facts, read off the GUI thread
    // as the conversations are (see below).
    QFuture<void> reloadKnowledge();
    // The conversations (the newest messages, human modes, display names,
    // ratings, notes and open hand-offs) and today's counters are read off the
    // GUI thread: the database's connection is shared with the processor, whose
    // transaction may hold it, and the six reads of the conversations cost tens
    // of milliseconds at a large shop. What was read is published on the GUI
    // thread as one change. A reload asked for while a reading of its kind runs
    // reads once more after it, so a write made before the ask is always
    // shown, and a burst of asks costs at most two readings. The future ends
    // once a reading that began after the ask has been published (cancelled
    // when the runtime goes first).
    QFuture<void> reloadConversations();
    QFuture<void> reloadStats();
    // The bookings and the quote requests, read the same way.
    QFuture<void> reloadBookings();
    QFuture<void> reloadQuotes();
    // Deletes the conversation messages older than `days` (0: all of them)
    // and then the received files no message shows any more, on a worker:
    // the processor's transaction may hold the database for a while. The
    // conversations are read again once it is done; counted among the
    // readings in flight until then.
    void pruneConversations(int days);
    // Readings under way or asked for; `readsSettled` follows the last one.
    int readsInFlight() const { return m_readsInFlight; }
    // The open questions the assistant could not answer, grouped, read the same way.
    QFuture<void> reloadGaps();

    // ---- derived views, recomputed on every read ------------------------------

    struct ConversationSummary
    {
        QString accountId;
        QString userId;
        QString name;
        QString lastText;
        QDateTime lastDate;
        bool awaitingReply = false;
        std::optional<QDateTime> humanUntil;
        QStringList tags;
        bool blocked = false;

        // Distinct across accounts: account, "/", customer.
        QString id() const { return accountId + u'/' + userId; }
        friend bool operator==(const ConversationSummary &, const ConversationSummary &) = default;
    };

    // One row per customer of the mirrored conversations, newest first.
    QList<ConversationSummary> conversationSummaries() const;
    int awaitingCount() const;
    int pendingQuoteCount() const;
    std::optional<Ostrel::QuoteRequest> pendingQuote(const QString &userId) const;
    int bookingCount(const QString &status) const;
    qsizetype openGapCount() const;
    // Today's and later bookings that are not cancelled, by date and time.
    QList<Ostrel::Booking> upcomingBookings() const;
    int pendingBookingCount() const;
    std::optional<Ostrel::HandoffRequest> openHandoff(const QString &userId) const;
    // Whether staff wrote to the request's customer at or after the request.
    bool staffReplied(const Ostrel::HandoffRequest &request) const;
    // The stored note, or a fresh empty one (not stored).
    Ostrel::CustomerNote note(const QString &userId) const;

    // The customer's display name, else "顧客 …" and the last six characters of
    // the user ID.
    QString customerName(const QString &userId) const;
    static QString fallbackCustomerName(const QString &userId);

    // A generation per account's webhook registration: a newer registration (or
    // a stop, or the account's deletion) makes an older loop end silently.
    quint64 syncGeneration() const { return m_syncGeneration; }
    quint64 beginSync() { return ++m_syncGeneration; }
    void endSyncs() { ++m_syncGeneration; }

Q_SIGNALS:
    // Once per event-loop turn, with every aspect that changed during it.
    void changed(OstrelApp::AccountRuntime::Aspects aspects);
    // Every background reading asked for has been published.
    void readsSettled();

private:
    AccountRuntime(Ostrel::LineAccount account, bool inMemory, Opened opened, const AccountEnvironment &environment);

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
    // A reading that failed leaves the mirror as it was: an empty list would show
    // every customer as answered by the AI, and the next click would act on that.
    template<class T>
    void assignRead(T &field, Ostrel::DatabaseExpected<T> read, Aspect aspect, const char *what)
    {
        if (read) {
            assign(field, std::move(*read), aspect);
            return;
        }
        logFailedRead(what, read.error());
    }
    void logFailedRead(const char *what, const Ostrel::DatabaseError &error) const;
    // One kind of background reading: whether it runs, and whether it is to run
    // once more when it ends.
    struct BackgroundRead
    {
        bool running = false;
        bool again = false;
        // Told when the reading under way is published, and when the next one is.
        QList<std::shared_ptr<QPromise<void>>> current;
        QList<std::shared_ptr<QPromise<void>>> next;
    };
    template<class Result, class Read, class Apply>
    QFuture<void> readInBackground(BackgroundRead &slot, Read read, Apply apply);
    template<class Result, class Read, class Apply>
    void startReading(BackgroundRead &slot, Read read, Apply apply);
    BackgroundRead m_conversationsRead;
    BackgroundRead m_statsRead;
    BackgroundRead m_bookingsRead;
    BackgroundRead m_quotesRead;
    BackgroundRead m_knowledgeRead;
    BackgroundRead m_richMenusRead;
    BackgroundRead m_broadcastsRead;
    void settleInterruptedSends(const QList<Ostrel::Broadcast> &read, const QList<Ostrel::Broadcast> &settled);
    BackgroundRead m_gapsRead;
    int m_readsInFlight = 0;

    Ostrel::LineAccount m_account;
    const QString m_accountId;
    const bool m_inMemory;
    const QString m_dataDirectory;
    const std::shared_ptr<Ostrel::SettingsStore> m_settingsStore;
    const Ostrel::KeychainStore m_keychain;
    const std::shared_ptr<Ostrel::KnowledgeStore> m_store;
    const Ostrel::LineClient::TokenProvider m_tokenProvider;
    const std::shared_ptr<Ostrel::LineClient> m_line;
    // Shared with the processor, which may still be answering with it after the
    // runtime is gone.
    const std::shared_ptr<Ostrel::Retriever> m_retriever;
    // The account's durable webhook intake, opened with the runtime; absent when
    // it could not be opened (the processor then keeps one in memory).
    std::shared_ptr<Ostrel::WebhookJournal> m_journal;
    // Deleted through the event loop, so a hook still running on the server's
    // thread keeps it alive without ever deleting it there.
    const std::shared_ptr<Ostrel::WebhookForwarder> m_forwarder;

    std::unique_ptr<ProcessorHost> m_processorHost;
    QMetaObject::Connection m_recordsConnection;
    Ostrel::InferenceGate m_processorGate{1};
    bool m_forwardHandlersReady = false;

    bool m_migratedKeychain = false;
    std::optional<QUrl> m_lastSyncedURL;
    quint64 m_syncGeneration = 0;

    Ostrel::AppSettings m_settings;
    Ostrel::AppSettings m_savedSettings;
    bool m_hasSecret = false;
    bool m_hasToken = false;
    bool m_credentialsLoaded = false;
    LineSyncState m_lineSync;
    QList<Ostrel::FAQItem> m_faqs;
    QList<Ostrel::KnowledgeDocument> m_documents;
    QHash<qint64, DocumentFacts> m_documentFacts;
    QList<Ostrel::ConversationMessage> m_conversations;
    QList<std::pair<QString, QDateTime>> m_humanModes;
    QHash<QString, QString> m_displayNames;
    QList<Ostrel::HandoffRequest> m_handoffRequests;
    QList<Ostrel::Booking> m_bookings;
    QList<Ostrel::QuoteRequest> m_quotes;
    QSet<QString> m_activeBookingUsers;
    QSet<QString> m_activeQuoteUsers;
    QHash<QString, QDateTime> m_replyWindows;
    std::optional<QString> m_sendError;
    qint64 m_queueDepth = 0;
    std::optional<Ostrel::LineBotInfo> m_botInfo;
    std::optional<Ostrel::LineQuota> m_quota;
    QList<Ostrel::ProcessedRecord> m_recentRecords;
    Ostrel::WebhookForwarder::Statuses m_forwardStatuses;
    Ostrel::DailyStats m_stats;
    QList<Ostrel::GapGroup> m_gaps;
    QHash<qint64, int> m_ratings;
    QHash<QString, Ostrel::CustomerNote> m_customerNotes;
    QList<Ostrel::CustomerSummary> m_customers;
    quint64 m_customersReading = 0; // the newest reading started; older ones are dropped
    QList<Ostrel::Broadcast> m_broadcasts;
    QList<Ostrel::RichMenuDesign> m_richMenus;
    QList<Ostrel::ContentDeck> m_contentDecks;
    QList<Ostrel::MediaAsset> m_mediaAssets;
    QHash<QString, QString> m_publishedHashes;
    LineDefaultMenu m_lineDefaultMenu;
    int m_lineDefaultQueries = 0;
    std::optional<QString> m_lineDefaultMenuFailure;
    std::optional<Ostrel::LineFollowerStats> m_followerStats;
    QHash<int, Ostrel::LineFollowerStats> m_followerHistory;
    std::optional<Ostrel::LineDemographics> m_demographics;
    std::optional<Ostrel::LineDeliveryStats> m_deliveryYesterday;
    QHash<QString, Ostrel::LineMessageStats> m_broadcastStats;
    QString m_insightsDay;
    std::optional<QString> m_insightsFailure;
    int m_insightsRefreshes = 0;
    QHash<QString, BroadcastProgress> m_broadcastProgress;
    QList<DocumentImport> m_documentImports;
    QStringList m_importFailures;
    QSet<QString> m_activeBroadcastIds;
    QHash<QString, qint64> m_broadcastCommitments;
    QSet<QString> m_narrowcastSteps;
    std::unique_ptr<Ostrel::BroadcastSender> m_broadcastSender;
    bool m_ending = false;

    Aspects m_pending;
    bool m_flushPosted = false;
};

} // namespace OstrelApp

Q_DECLARE_OPERATORS_FOR_FLAGS(OstrelApp::AccountRuntime::Aspects)
