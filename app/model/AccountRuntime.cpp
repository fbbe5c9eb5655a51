/*
 * Holds the live state of one account: its stores and clients, and the copies of stored data that
 * the views show. create() opens the stores, builds the object and starts the first readings.
 * Database work runs on pool threads that hold the shared store and not this object, and its
 * results are applied on the GUI thread. Changes to the shown state are marked by aspect and
 * announced together in one changed() signal on a later turn of the event loop. The fields have no
 * lock, so the setters belong to the GUI thread.
 */
#include "app/model/AccountRuntime.h"

#include "app/model/RichMenuPublishing.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/line/InboundMedia.h"
#include "core/util/Files.h"
#include "core/util/LowDelayNetwork.h"
#include "core/util/Text.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QMetaObject>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace OstrelApp {

using namespace Ostrel;

// A store that cannot be opened ends this with its error before any runtime exists. On success the
// readings have been started but not applied, so the lists of the returned runtime are still
// empty.
Expected<std::unique_ptr<AccountRuntime>> AccountRuntime::create(const LineAccount &account, bool inMemory,
                                                               const Environment &environment)
{
    auto opened = open(account, inMemory);
    if (!opened)
        return unexpected(opened.error());
    return assemble(account, inMemory, std::move(*opened), environment);
}

// Does the steps that can fail before the object is built, because a constructor has no way to
// return an error. The knowledge store is the one part whose failure ends the opening.
Expected<AccountRuntime::Opened> AccountRuntime::open(const LineAccount &account, bool inMemory)
{
    Opened opened{QString(), nullptr, KeychainStore(AppPaths::bundleIdentifier, account.keychainPrefix()), nullptr,
                  LineClient::TokenProvider(), nullptr};
    // Snapshot mode uses the temporary folder, a database in memory, a keychain service of its own
    // and a provider that never has a token. It returns before the journal is opened, so the
    // journal stays null.
    if (inMemory) {
        opened.dataDirectory = QDir::tempPath() + QStringLiteral("/vorsk-snapshot/") + account.id;
        opened.settingsStore = std::make_shared<SettingsStore>(QDir::tempPath() + QStringLiteral("/ostrel-snap-")
                                                               + account.id + QStringLiteral(".json"));
        auto store = KnowledgeStore::inMemory();
        if (!store)
            return unexpected(Error{store.error().message});
        opened.store = std::move(*store);
        opened.keychain = KeychainStore(snapshotKeychainService, account.id);
        opened.tokenProvider = [] { return std::optional<QString>(); };
        return opened;
    }
    opened.dataDirectory = AppPaths::accountDirectory(account.id);
    opened.settingsStore = std::make_shared<SettingsStore>(opened.dataDirectory + QStringLiteral("/settings.json"));
    auto store = KnowledgeStore::open(opened.dataDirectory + QStringLiteral("/ostrel.sqlite"));
    if (!store)
        return unexpected(Error{store.error().message});
    opened.store = std::move(*store);
    // Read on every request, so a token saved or cleared applies at once.
    opened.tokenProvider = [reader = opened.keychain] { return reader.get(KeychainStore::Key::ChannelAccessToken); };
    const QString journal = QDir(opened.dataDirectory).filePath(QStringLiteral("intake.sqlite"));
    // A journal that cannot be opened is logged and left null while the account still runs, so
    // code that uses m_journal has to check it first.
    if (auto intake = WebhookJournal::open(journal)) {
        opened.journal = std::move(*intake);
        opened.journal->setFillAhead(WebhookJournal::fillPause);
    } else {
        EventLog::shared().error(QStringLiteral("queue"), u"[" + account.name + u"] 無法開啟 webhook 收件紀錄："
                                                                + intake.error().message);
    }
    return opened;
}

std::unique_ptr<AccountRuntime> AccountRuntime::assemble(const LineAccount &account, bool inMemory, Opened opened,
                                                         const Environment &environment)
{
    std::unique_ptr<AccountRuntime> runtime(new AccountRuntime(account, inMemory, std::move(opened), environment));
    runtime->reloadAll();
    return runtime;
}

// Members are initialised in the order the header declares them, not in the order written here.
// m_accountId reads m_account, m_line reads m_tokenProvider, m_retriever reads m_store and both
// settings copies read m_settingsStore, so each source must be declared before its reader.
AccountRuntime::AccountRuntime(LineAccount account, bool inMemory, Opened opened, const AccountEnvironment &environment)
    : m_account(std::move(account)),
      m_accountId(m_account.id),
      m_inMemory(inMemory),
      m_dataDirectory(std::move(opened.dataDirectory)),
      m_settingsStore(std::move(opened.settingsStore)),
      m_keychain(std::move(opened.keychain)),
      m_store(std::move(opened.store)),
      m_tokenProvider(std::move(opened.tokenProvider)),
      m_line(std::make_shared<LineClient>(m_tokenProvider, environment.lineEndpoints)),
      m_retriever(std::make_shared<Retriever>(m_store, retrieverMinimumCoverage, environment.embedding)),
      m_journal(std::move(opened.journal)),
      m_forwarder(
          [&] {
              auto *session = new LowDelayNetwork();
              auto *forwarder =
                  new WebhookForwarder(session, EventLog::shared(), forwardRetryDelays, m_account.name);
              // The session dies with the forwarder, after it.
              session->setParent(forwarder);
              // The deleter is deleteLater() and not a plain delete because the forward hook
              // shares ownership: the last reference may be dropped on another thread, and the
              // forwarder with its network session must be destroyed on the thread it lives in.
              return forwarder;
          }(),
          [](WebhookForwarder *forwarder) { forwarder->deleteLater(); }),
      m_settings(m_settingsStore->current()),
      m_savedSettings(m_settingsStore->current())
{
}

AccountRuntime::~AccountRuntime()
{
    m_ending = true;
    // Cut before the members go, so that no further record comes in through this connection while
    // the runtime is being taken down.
    cancelRecords();
    // First, while the store and the client still exist: a send waiting for a
    // pause or a retry ends there.
    m_broadcastSender.reset();
}

// Made on first use. The reference is valid until the destructor resets the sender, so callers
// must not keep it longer than the runtime.
BroadcastSender &AccountRuntime::broadcastSender()
{
    if (!m_broadcastSender)
        m_broadcastSender = std::make_unique<BroadcastSender>(m_store, m_line, EventLog::shared(), broadcastRetryDelays);
    return *m_broadcastSender;
}

// The hook captures the shared settings store and forwarder instead of this, so it may still be
// called after the runtime is gone. The URLs are read from the store at each call, so a change
// there applies to the next webhook without a new hook. With no valid URL the body is not
// forwarded and the hook lets go of its receipt.
WebhookRoutes::ForwardHook AccountRuntime::makeForwardHandler() const
{
    return [settings = m_settingsStore, forwarder = m_forwarder](const QByteArray &body,
                                                                 const std::optional<QString> &signature,
                                                                 std::shared_ptr<ForwardReceipt> receipt) {
        const QList<QUrl> urls = settings->current().forward.validURLs();
        if (urls.isEmpty())
            return;
        forwarder->forward(body, signature, urls, std::move(receipt));
    };
}

// A failure to create the folder is not reported, so callers must be ready for a read or write
// under this path to fail.
QString AccountRuntime::richMenuDir() const
{
    const QString folder = m_dataDirectory + QStringLiteral("/richmenu");
    (void)Files::ensureDirectory(folder);
    return folder;
}

void AccountRuntime::setProcessorHost(std::unique_ptr<ProcessorHost> host)
{
    m_processorHost = std::move(host);
}

// Hands over ownership and leaves m_processorHost null, so a second call returns null until a new
// host is set.
std::unique_ptr<ProcessorHost> AccountRuntime::takeProcessorHost()
{
    return std::move(m_processorHost);
}

// Holds one connection at a time. The old one is cut first: once its handle is overwritten it
// could no longer be disconnected from here, and its records would keep arriving beside the new
// ones.
void AccountRuntime::setRecordsConnection(QMetaObject::Connection connection)
{
    cancelRecords();
    m_recordsConnection = connection;
}

// May be called with no connection set, and clearing the field makes a repeated call do nothing.
void AccountRuntime::cancelRecords()
{
    if (m_recordsConnection)
        QObject::disconnect(m_recordsConnection);
    m_recordsConnection = {};
}

void AccountRuntime::setBotInfo(const std::optional<LineBotInfo> &info)
{
    assign(m_botInfo, info, Aspect::BotInfo);
}

void AccountRuntime::setQuota(const std::optional<LineQuota> &quota)
{
    assign(m_quota, quota, Aspect::Quota);
}

void AccountRuntime::setForwardStatuses(const WebhookForwarder::Statuses &statuses)
{
    assign(m_forwardStatuses, statuses, Aspect::Forwarding);
}

// Newest first, so trimming from the end drops the oldest records once there are more than
// maxRecentRecords.
void AccountRuntime::addRecord(const ProcessedRecord &record)
{
    m_recentRecords.prepend(record);
    while (m_recentRecords.size() > maxRecentRecords)
        m_recentRecords.removeLast();
    markChanged(Aspect::Records);
}

void AccountRuntime::setLineDefaultMenu(const LineDefaultMenu &menu)
{
    assign(m_lineDefaultMenu, menu, Aspect::RichMenus);
}

void AccountRuntime::beginLineDefaultMenuQuery()
{
    ++m_lineDefaultQueries;
    markChanged(Aspect::RichMenus);
}

// Overlapping queries are counted, not flagged, so the end of one does not make the others look
// finished. An end without a begin leaves the count at 0. Each end replaces the failure, so the
// query that ends last decides it, and an end without a failure clears an earlier one.
void AccountRuntime::endLineDefaultMenuQuery(const std::optional<QString> &failure)
{
    m_lineDefaultQueries = std::max(0, m_lineDefaultQueries - 1);
    m_lineDefaultMenuFailure = failure;
    markChanged(Aspect::RichMenus);
}

void AccountRuntime::setFollowerStats(const std::optional<LineFollowerStats> &stats)
{
    assign(m_followerStats, stats, Aspect::Insights);
}

void AccountRuntime::setFollowerHistory(const QHash<int, LineFollowerStats> &history)
{
    assign(m_followerHistory, history, Aspect::Insights);
}

void AccountRuntime::setDemographics(const std::optional<LineDemographics> &demographics)
{
    assign(m_demographics, demographics, Aspect::Insights);
}

void AccountRuntime::setDeliveryYesterday(const std::optional<LineDeliveryStats> &stats)
{
    assign(m_deliveryYesterday, stats, Aspect::Insights);
}

void AccountRuntime::setBroadcastStats(const QHash<QString, LineMessageStats> &stats)
{
    assign(m_broadcastStats, stats, Aspect::Insights);
}

// Marks no aspect, so a change of the day alone is not announced; setLastSyncedURL() behaves the
// same way.
void AccountRuntime::setInsightsDay(const QString &day)
{
    m_insightsDay = day;
}

void AccountRuntime::setInsightsFailure(const std::optional<QString> &failure)
{
    assign(m_insightsFailure, failure, Aspect::Insights);
}

// Refreshes may overlap, and only the first begin and the last end are announced. Two overlapping
// ones take the count through 0, 1, 2, 1, 0 and mark a change at the first and the last step.
void AccountRuntime::beginInsightsRefresh()
{
    if (m_insightsRefreshes++ == 0)
        markChanged(Aspect::Insights);
}

void AccountRuntime::endInsightsRefresh()
{
    // The test for more than zero comes first, so an end without a begin neither takes the count
    // below zero nor announces anything.
    if (m_insightsRefreshes > 0 && --m_insightsRefreshes == 0)
        markChanged(Aspect::Insights);
}

// An absent progress removes the entry. Removing an unknown id or repeating an equal value marks
// nothing, so a sender may report often without raising changed() each time.
void AccountRuntime::setBroadcastProgress(const QString &broadcastId, const std::optional<BroadcastProgress> &progress)
{
    if (!progress) {
        if (m_broadcastProgress.remove(broadcastId) > 0)
            markChanged(Aspect::Broadcasts);
        return;
    }
    const auto it = m_broadcastProgress.constFind(broadcastId);
    if (it != m_broadcastProgress.constEnd() && *it == *progress)
        return;
    m_broadcastProgress.insert(broadcastId, *progress);
    markChanged(Aspect::Broadcasts);
}

// These ids are the claims reloadBroadcasts() checks: a row stored as sending whose id is not
// among them is taken for a send that was cut off. The id must therefore be set before the row is
// stored as sending, and stay until the row has left that state.
void AccountRuntime::setBroadcastActive(const QString &broadcastId, bool active)
{
    if (active) {
        m_activeBroadcastIds.insert(broadcastId);
    } else {
        m_activeBroadcastIds.remove(broadcastId);
        // The commitment ends with the claim, so a send that is over leaves no count behind.
        m_broadcastCommitments.remove(broadcastId);
    }
}

// A negative count is stored as 0. The entry stays until setBroadcastActive() is called with false
// for the same id.
void AccountRuntime::setBroadcastCommitment(const QString &broadcastId, qint64 count)
{
    m_broadcastCommitments.insert(broadcastId, std::max<qint64>(count, 0));
}

// The first mark posts one flush, and later marks only add their aspect until it runs. Marking
// Bookings and then Quotes in the same turn of the event loop gives one changed() that carries
// both. Because the flush is queued, a caller may mark before it assigns, as
// applyCredentialFlags() does.
void AccountRuntime::markChanged(Aspect aspect)
{
    m_pending |= aspect;
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    QMetaObject::invokeMethod(this, &AccountRuntime::flushChanges, Qt::QueuedConnection);
}

void AccountRuntime::flushChanges()
{
    // Both fields are reset before the signal goes out, so a slot that changes the runtime again
    // posts a new flush and its aspect is not lost.
    m_flushPosted = false;
    const Aspects aspects = std::exchange(m_pending, Aspects());
    if (aspects)
        Q_EMIT changed(aspects);
}

// m_accountId, the data folder, the keychain and the store stay those of the account given at
// construction, so the new value must be the same account with changed details, not another one.
void AccountRuntime::setAccount(const LineAccount &account)
{
    assign(m_account, account, Aspect::Account);
}

// Changes the copy in memory only. Nothing is written to m_settingsStore here, so the forward
// hook, which reads the store, does not see this change until the settings are stored.
void AccountRuntime::setSettings(const AppSettings &settings)
{
    assign(m_settings, settings, Aspect::Settings);
}

void AccountRuntime::setSavedSettings(const AppSettings &settings)
{
    assign(m_savedSettings, settings, Aspect::Settings);
}

void AccountRuntime::setLineSync(const LineSyncState &state)
{
    assign(m_lineSync, state, Aspect::Sync);
}

void AccountRuntime::setLastSyncedURL(const QUrl &url)
{
    m_lastSyncedURL = url;
}

// Replaces the list in memory only: the next reading applied by reloadBookings() overwrites it
// with what the store holds. The same goes for setQuotes() and reloadQuotes().
void AccountRuntime::setBookings(QList<Booking> bookings)
{
    assign(m_bookings, std::move(bookings), Aspect::Bookings);
}

void AccountRuntime::setQuotes(QList<QuoteRequest> quotes)
{
    assign(m_quotes, std::move(quotes), Aspect::Quotes);
}

void AccountRuntime::setActiveBookingUser(const QString &userId, bool active)
{
    // Equal means the user is already in the wanted state, so a repeated call marks nothing.
    if (m_activeBookingUsers.contains(userId) == active)
        return;
    if (active)
        m_activeBookingUsers.insert(userId);
    else
        m_activeBookingUsers.remove(userId);
    markChanged(Aspect::Dialogues);
}

void AccountRuntime::setActiveQuoteUser(const QString &userId, bool active)
{
    if (m_activeQuoteUsers.contains(userId) == active)
        return;
    if (active)
        m_activeQuoteUsers.insert(userId);
    else
        m_activeQuoteUsers.remove(userId);
    markChanged(Aspect::Dialogues);
}

// An absent time removes the window. The time is not compared with the clock here, so a window
// that has passed stays in the map until it is replaced or removed.
void AccountRuntime::setReplyWindow(const QString &userId, const std::optional<QDateTime> &until)
{
    if (!until) {
        if (m_replyWindows.remove(userId) > 0)
            markChanged(Aspect::Dialogues);
        return;
    }
    const auto it = m_replyWindows.constFind(userId);
    if (it != m_replyWindows.constEnd() && *it == *until)
        return;
    m_replyWindows.insert(userId, *until);
    markChanged(Aspect::Dialogues);
}

void AccountRuntime::setSendError(const std::optional<QString> &text)
{
    assign(m_sendError, text, Aspect::SendError);
}

void AccountRuntime::setQueueDepth(qint64 depth)
{
    assign(m_queueDepth, depth, Aspect::Queue);
}

// This object keeps whether a secret and a token exist, not their text.
void AccountRuntime::applyCredentialFlags(const QString &secret, const QString &token)
{
    const bool hasSecret = !secret.isEmpty();
    const bool hasToken = !token.isEmpty();
    // The first call marks a change even when both values are empty, because going from not loaded
    // to loaded is news in itself.
    if (m_hasSecret != hasSecret || m_hasToken != hasToken || !m_credentialsLoaded)
        markChanged(Aspect::Credentials);
    m_hasSecret = hasSecret;
    m_hasToken = hasToken;
    m_credentialsLoaded = true;

    if (!m_migratedKeychain && (hasSecret || hasToken)) {
        // Once per run: the values read come back through this service, so items
        // found only in the cache of an older layout end up stored here too.
        m_migratedKeychain = true;
        // Queued, so the GUI thread does not wait for the keyring.
        if (hasSecret)
            m_keychain.setLater(secret, KeychainStore::Key::ChannelSecret);
        if (hasToken)
            m_keychain.setLater(token, KeychainStore::Key::ChannelAccessToken);
    }

    // Only the not-configured state moves to idle, so a repeated call with both values leaves any
    // other sync state as it is. When either value is missing the state goes back to not
    // configured, whatever it was.
    if (hasSecret && hasToken) {
        if (m_lineSync.is(LineSyncState::Kind::NotConfigured))
            setLineSync(LineSyncState::idle());
    } else {
        setLineSync(LineSyncState::notConfigured());
    }
}

// Sets the loaded flag alone: the secret and token flags keep their values, and the sync state is
// not touched.
void AccountRuntime::markCredentialsLoaded()
{
    assign(m_credentialsLoaded, true, Aspect::Credentials);
}

// Starts the readings and drops their futures; readsSettled() tells when the counted ones have
// been applied.
void AccountRuntime::reloadAll()
{
    reloadBroadcasts();
    reloadRichMenus();
    reloadKnowledge();
    reloadConversations();
    reloadStats();
    reloadBookings();
    reloadQuotes();
    reloadGaps();
}

namespace {

// One reading of the broadcasts: the records, and the recipient counts of
// those stored as sending.
struct BroadcastsReading
{
    QList<Broadcast> broadcasts;
    QHash<QString, QMap<BroadcastRecipient::Status, qint64>> counts;
};

} // namespace

// Starts two separate readings, the customer list and the broadcasts. The returned future and
// readsSettled() cover the broadcasts only; the customer list is announced by its own Customers
// change when it is ready.
QFuture<void> AccountRuntime::reloadBroadcasts()
{
    // The customer list reads every customer with their bookings and last
    // broadcast, tens of milliseconds at a large shop: off the GUI thread. The
    // result is applied here, on the GUI thread, unless a newer reading has
    // started meanwhile (it would carry newer data), or this runtime is gone.
    // The watcher is a child of this runtime: gone with it, it reports nothing
    // (the reading itself finishes on the store it holds).
    const quint64 reading = ++m_customersReading;
    auto *watcher = new QFutureWatcher<QList<CustomerSummary>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
        // Two calls number their readings 1 and 2. If reading 1 finishes last, 1 no longer equals
        // m_customersReading and its older result is dropped.
        if (reading == m_customersReading)
            assign(m_customers, watcher->result(), Aspect::Customers);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([store = m_store] { return store->customerSummaries(); }));

    return readInBackground<BroadcastsReading>(
        m_broadcastsRead,
        [](KnowledgeStore &store) {
            BroadcastsReading read;
            read.broadcasts = store.broadcasts();
            for (const Broadcast &b : std::as_const(read.broadcasts)) {
                if (b.status == BroadcastStatus::Sending)
                    read.counts.insert(b.id, store.recipientCounts(b.id));
            }
            return read;
        },
        [this](BroadcastsReading read) {
            // Sends that the end of the process cut off: no send of this
            // process runs them (decided here, on the GUI thread, where the
            // claims are made), so their rows say how far they got. A list
            // becomes partial (its rows keep their retry keys, so a resume is
            // not delivered twice), an all-friends request waits for the user
            // to confirm it did not go out, anything else is a draft again. A
            // narrowcast with a phase is followed by the job loop.
            QList<Broadcast> settled;
            QList<Broadcast> asRead;
            QList<Broadcast> broadcasts = std::move(read.broadcasts);
            for (Broadcast &b : broadcasts) {
                if (b.status != BroadcastStatus::Sending || m_activeBroadcastIds.contains(b.id))
                    continue;
                if (b.target == BroadcastTarget::Attributes && !b.narrowcastPhase.isEmpty())
                    continue;
                // Copied before b is changed: settleInterruptedSends() compares the updatedAt of
                // this copy with the stored row. Both lists are appended once per settled
                // broadcast, so their indices match.
                asRead << b;
                const QMap<BroadcastRecipient::Status, qint64> counts = read.counts.value(b.id);
                const qint64 pending = counts.value(BroadcastRecipient::Status::Pending);
                const qint64 sent = counts.value(BroadcastRecipient::Status::Sent);
                const qint64 held = counts.value(BroadcastRecipient::Status::Held);
                // A list with 3 pending, 5 sent, 1 held and 2 failed recipients becomes partial
                // with 5 sent, 2 failed and 4 unsent. A list without pending, sent or held rows
                // has nothing to resume and becomes a draft.
                if (b.target == BroadcastTarget::List && pending + sent + held > 0)
                    b.status = BroadcastStatus::Partial;
                else if (b.target == BroadcastTarget::AllFriends)
                    b.status = BroadcastStatus::Unconfirmed;
                else
                    b.status = BroadcastStatus::Draft;
                b.sentCount = sent;
                b.failedCount = counts.value(BroadcastRecipient::Status::Failed);
                b.unsentCount = pending + held;
                b.lastError = b.status == BroadcastStatus::Unconfirmed ? unconfirmedAllFriendsText : interruptedSendText;
                settled << b;
            }
            // The settled states are shown before they are stored. If a stored row turns out to
            // have moved, the list is read again and corrected.
            assign(m_broadcasts, std::move(broadcasts), Aspect::Broadcasts);
            if (!settled.isEmpty())
                settleInterruptedSends(asRead, settled);
        });
}

// The two lists run in parallel: index i is the same broadcast in both, as it was read and as it
// should be stored.
void AccountRuntime::settleInterruptedSends(const QList<Broadcast> &read, const QList<Broadcast> &settled)
{
    // Stored off the GUI thread, each only while its row is still the one
    // read: a send started or ended meanwhile has written a row of its own,
    // which stays.
    const QString name = m_account.name;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // A row that had moved is read again, so the list shows it as stored.
        if (watcher->result())
            reloadBroadcasts();
        watcher->deleteLater();
    });
    // The name is captured by value because the worker must not read m_account while the GUI
    // thread may be changing it.
    watcher->setFuture(QtConcurrent::run([store = m_store, read, settled, name] {
        bool moved = false;
        for (qsizetype i = 0; i < settled.size(); ++i) {
            const Broadcast &before = read.at(i);
            const Broadcast &after = settled.at(i);
            // Tells a refused write from a completed one, since neither is a database error. A
            // refusal counts as moved and leads to a new reading. A database error is only logged:
            // reading again would find the same row still sending, settle it again and could fail
            // in the same way without end.
            bool written = false;
            const DatabaseExpected<bool> saved =
                store->updateBroadcast(after.id, [&](const std::optional<Broadcast> &stored) -> std::optional<Broadcast> {
                    // A row deleted meanwhile is refused as well and counts as moved, so the new
                    // reading takes it off the list.
                    if (!stored || stored->status != BroadcastStatus::Sending || stored->updatedAt != before.updatedAt)
                        return std::nullopt;
                    written = true;
                    return after;
                });
            if (!saved)
                EventLog::shared().error(QStringLiteral("broadcast"),
                                         u"[" + name + u"] 無法記錄中斷的群發：" + saved.error().message);
            else if (!written)
                moved = true;
        }
        return moved;
    }));
}

QFuture<void> AccountRuntime::reloadRichMenus()
{
    return readRichMenus();
}

namespace {

// The four parts are read in one pass and applied in one step, so a single changed() announces
// them together.
struct RichMenuLists
{
    QList<RichMenuDesign> designs;
    QList<ContentDeck> decks;
    QList<MediaAsset> assets;
    QHash<QString, QString> hashes;
};

} // namespace

QFuture<void> AccountRuntime::readRichMenus()
{
    return readInBackground<RichMenuLists>(
        m_richMenusRead,
        // Screenshot mode keeps no file of the user's: no hashes are read.
        [id = accountId(), inMemory = m_inMemory](KnowledgeStore &store) {
            return RichMenuLists{store.richMenus(), store.contentDecks(), store.mediaAssets(),
                                 inMemory ? QHash<QString, QString>() : readPublishedHashes(id)};
        },
        [this](RichMenuLists lists) {
            assign(m_richMenus, std::move(lists.designs), Aspect::RichMenus);
            assign(m_contentDecks, std::move(lists.decks), Aspect::RichMenus);
            assign(m_mediaAssets, std::move(lists.assets), Aspect::RichMenus);
            assign(m_publishedHashes, std::move(lists.hashes), Aspect::RichMenus);
        });
}

QFuture<void> AccountRuntime::reloadStats()
{
    return readInBackground<DatabaseExpected<DailyStats>>(
        m_statsRead, [](KnowledgeStore &store) { return store.todayStats(); },
        [this](DatabaseExpected<DailyStats> stats) { assignRead(m_stats, std::move(stats), Aspect::Stats, "今日統計"); });
}

QFuture<void> AccountRuntime::reloadBookings()
{
    return readInBackground<QList<Booking>>(
        m_bookingsRead, [](KnowledgeStore &store) { return store.bookings(true, maxBookings); },
        [this](QList<Booking> bookings) { assign(m_bookings, std::move(bookings), Aspect::Bookings); });
}

QFuture<void> AccountRuntime::reloadQuotes()
{
    return readInBackground<QList<QuoteRequest>>(
        m_quotesRead, [](KnowledgeStore &store) { return store.quotes(maxQuotes); },
        [this](QList<QuoteRequest> quotes) { assign(m_quotes, std::move(quotes), Aspect::Quotes); });
}

QFuture<void> AccountRuntime::reloadGaps()
{
    return readInBackground<QList<GapGroup>>(
        m_gapsRead, [](KnowledgeStore &store) { return store.openGaps(); },
        [this](QList<GapGroup> gaps) { assign(m_gaps, std::move(gaps), Aspect::Gaps); });
}

namespace {

// The read step fills both optionals before it returns, so the apply step dereferences them
// without a check. A new path through the read step has to fill them too.
struct KnowledgeReading
{
    std::optional<DatabaseExpected<QList<FAQItem>>> faqs;
    std::optional<DatabaseExpected<QList<KnowledgeDocument>>> documents;
    QHash<qint64, AccountRuntime::DocumentFacts> facts;
};

} // namespace

QFuture<void> AccountRuntime::reloadKnowledge()
{
    return readInBackground<KnowledgeReading>(
        m_knowledgeRead,
        [](KnowledgeStore &store) {
            KnowledgeReading reading;
            reading.faqs.emplace(store.allFAQs());
            reading.documents.emplace(store.allDocuments());
            // The facts are worked out here on the pool thread, because counting graphemes walks
            // the whole text of each document. The pair counts are fetched once for all documents,
            // and a document missing from them gets 0. With no documents the query is skipped.
            if (*reading.documents && !reading.documents->value().isEmpty()) {
                const QHash<qint64, qint64> pairs = store.documentQACounts();
                for (const KnowledgeDocument &document : reading.documents->value()) {
                    if (document.id)
                        reading.facts.insert(*document.id,
                                             DocumentFacts{qint64(Text::graphemeCount(document.content)),
                                                           pairs.value(*document.id, 0)});
                }
            }
            return reading;
        },
        [this](KnowledgeReading reading) {
            assignRead(m_faqs, std::move(*reading.faqs), Aspect::Knowledge, "FAQ");
            // After a failed reading the facts are empty and would wipe those of the documents
            // still shown, so they are applied only with a good one. The test has to come before
            // the next call, which moves the documents away.
            if (*reading.documents)
                assign(m_documentFacts, std::move(reading.facts), Aspect::Knowledge);
            assignRead(m_documents, std::move(*reading.documents), Aspect::Knowledge, "文件");
        });
}

// Adds, replaces or removes the import with this id; an absent value removes it. The id passed in
// wins over the one inside the value. New imports go to the end and a replaced one keeps its
// place, so the order is that of their first report.
void AccountRuntime::setDocumentImport(quint64 id, const std::optional<DocumentImport> &import)
{
    const auto it = std::find_if(m_documentImports.begin(), m_documentImports.end(),
                                 [id](const DocumentImport &running) { return running.id == id; });
    if (!import) {
        if (it == m_documentImports.end())
            return;
        m_documentImports.erase(it);
    } else if (it == m_documentImports.end()) {
        m_documentImports.append(*import);
        m_documentImports.last().id = id;
    } else {
        if (*it == *import)
            return;
        *it = *import;
        it->id = id;
    }
    markChanged(Aspect::Knowledge);
}

void AccountRuntime::addImportFailure(const QString &failure)
{
    m_importFailures.append(failure);
    markChanged(Aspect::Knowledge);
}

void AccountRuntime::clearImportFailures()
{
    if (m_importFailures.isEmpty())
        return;
    m_importFailures.clear();
    markChanged(Aspect::Knowledge);
}

namespace {

// What one reading of the conversations brings back to the GUI thread.
struct ConversationsReading
{
    // The first three results carry a value or an error, and each is handed to assignRead() on its
    // own, so one failure does not hold back the others. The last three come without an error.
    std::optional<DatabaseExpected<QList<ConversationMessage>>> conversations;
    std::optional<DatabaseExpected<QList<std::pair<QString, QDateTime>>>> humanModes;
    std::optional<DatabaseExpected<QHash<QString, QString>>> displayNames;
    QHash<qint64, int> ratings;
    QHash<QString, CustomerNote> notes;
    QList<HandoffRequest> handoffs;
};

} // namespace

// Runs at most one reading per slot at a time. Calls made while one is running share a single
// repeat after it: three calls in a row give two readings, the first for the first call and the
// second for the other two. A call's future finishes after the reading that answers it has been
// applied, never after an older one.
template<class Result, class Read, class Apply>
QFuture<void> AccountRuntime::readInBackground(BackgroundRead &slot, Read read, Apply apply)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> published = promise->future();
    if (slot.running) {
        // The reading under way may have begun before what the caller wrote.
        if (!slot.again) {
            // The repeat is counted as soon as it is asked for, so the count cannot touch zero
            // between the two readings. One slot alone goes from 1 to 2 at the first ask, and
            // further asks leave it at 2.
            slot.again = true;
            ++m_readsInFlight;
        }
        slot.next.append(std::move(promise));
        return published;
    }
    slot.current.append(std::move(promise));
    ++m_readsInFlight;
    startReading<Result>(slot, std::move(read), std::move(apply));
    return published;
}

// The slot is held by reference in the callbacks, so it must be a member of this runtime and not a
// local. read and apply are copied into the callbacks and kept for a repeat, so both must be
// copyable and callable as const.
template<class Result, class Read, class Apply>
void AccountRuntime::startReading(BackgroundRead &slot, Read read, Apply apply)
{
    slot.running = true;
    // The watcher is a child of this runtime: gone with it, it reports nothing
    // (the reading itself finishes on the store it holds, and the promises,
    // gone with the runtime, end their futures as cancelled).
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, &slot, read, apply] {
        apply(watcher->result());
        watcher->deleteLater();
        // The rest after the change just marked has been announced (its flush
        // was posted first), so whoever waits finds the views up to date.
        QMetaObject::invokeMethod(
            this,
            [this, &slot, read, apply] {
                // Cleared only in this queued step. A call that comes between the apply and this
                // point therefore asks for a repeat and does not start a second reading beside
                // this one.
                slot.running = false;
                for (const std::shared_ptr<QPromise<void>> &promise : std::exchange(slot.current, {}))
                    promise->finish();
                if (slot.again) {
                    // The asks made meanwhile are the next reading's, counted when asked.
                    slot.again = false;
                    // Takes off the finished reading only: the count goes from 2 to 1, and the 1
                    // left belongs to the repeat started below.
                    --m_readsInFlight;
                    slot.current = std::exchange(slot.next, {});
                    // The repeat runs the read and apply of the call that started the chain, not
                    // those of the later asks. A slot must therefore serve one kind of reading,
                    // with captures that do not differ between calls.
                    startReading<Result>(slot, read, apply);
                    return;
                }
                // Prunes are in this count too, so the signal waits until no counted reading,
                // repeat or prune is left.
                if (--m_readsInFlight == 0)
                    Q_EMIT readsSettled();
            },
            Qt::QueuedConnection);
    });
    watcher->setFuture(QtConcurrent::run([store = m_store, read] { return read(*store); }));
}

QFuture<void> AccountRuntime::reloadConversations()
{
    return readInBackground<ConversationsReading>(
        m_conversationsRead,
        [](KnowledgeStore &store) {
            ConversationsReading reading;
            reading.conversations.emplace(store.recentConversations(maxConversations));
            reading.humanModes.emplace(store.activeHumanModes());
            reading.displayNames.emplace(store.allDisplayNames());
            reading.ratings = store.ratings();
            reading.notes = store.allCustomerNotes();
            reading.handoffs = store.openHandoffRequests();
            return reading;
        },
        [this](ConversationsReading reading) {
            assignRead(m_conversations, std::move(*reading.conversations), Aspect::Conversations, "對話");
            assignRead(m_humanModes, std::move(*reading.humanModes), Aspect::Conversations, "真人接手狀態");
            assignRead(m_displayNames, std::move(*reading.displayNames), Aspect::Conversations, "顧客名稱");
            // Ratings and notes belong to the Customers aspect though they are read with the
            // conversations, so a listener to Customers must expect changes from this reading as
            // well.
            assign(m_ratings, std::move(reading.ratings), Aspect::Customers);
            assign(m_customerNotes, std::move(reading.notes), Aspect::Customers);
            assign(m_handoffRequests, std::move(reading.handoffs), Aspect::Conversations);
        });
}

// Deletes old conversations and then the image files no longer referenced, on a pool thread. It
// does not go through readInBackground(), so it keeps its own count, and two calls start two
// prunes that are not merged.
void AccountRuntime::pruneConversations(int days)
{
    ++m_readsInFlight;
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (const std::optional<QString> failure = watcher->result())
            EventLog::shared().warning(QStringLiteral("app"), u'[' + m_account.name
                                                                  + QStringLiteral("] 刪除過期的對話失敗：") + *failure);
        // Counted before this prune's count ends, so nobody hears "settled"
        // between the two.
        reloadConversations();
        if (--m_readsInFlight == 0)
            Q_EMIT readsSettled();
    });
    watcher->setFuture(QtConcurrent::run([store = m_store, days, directory = inboundDirectory()]() -> std::optional<QString> {
        // Pruned before the references are read, so files used only by the deleted conversations
        // are already unreferenced when the sweep runs. The sweep goes ahead even if the prune
        // failed, and the failure is returned after it.
        const DatabaseResult pruned = store->pruneConversations(days);
        // Only with the complete set of referenced files: an unreadable set
        // would delete every file the conversations still show.
        if (const auto referenced = store->referencedImageFiles())
            InboundMedia::sweep(directory, *referenced);
        if (!pruned)
            return pruned.error().message;
        return std::nullopt;
    }));
}

// The text passed as what must be UTF-8. The message says that the view keeps its last content, so
// a caller must leave the old value in place when it logs this.
void AccountRuntime::logFailedRead(const char *what, const DatabaseError &error) const
{
    EventLog::shared().warning(QStringLiteral("app"), u'[' + m_account.name + QStringLiteral("] 讀取") + QString::fromUtf8(what)
                                                         + QStringLiteral("失敗，畫面保留上次的內容：") + error.message);
}

// An id ending in 12ab34 is shown as "顧客 …12ab34". An id shorter than six characters is used
// whole.
QString AccountRuntime::fallbackCustomerName(const QString &userId)
{
    return QStringLiteral("顧客 …") + userId.right(6);
}

QString AccountRuntime::customerName(const QString &userId) const
{
    const auto it = m_displayNames.constFind(userId);
    // A stored but empty name counts as no name, so the views do not show a blank customer.
    if (it != m_displayNames.constEnd() && !it->isEmpty())
        return *it;
    return fallbackCustomerName(userId);
}

} // namespace OstrelApp
