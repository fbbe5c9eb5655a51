#pragma once

// One LINE Official Account's database: FAQ entries and documents with their
// full-text indexes, conversations, hand-offs and the short-lived conversation
// state. Shared by reference among every user of the account.
//
// Every operation is one synchronous unit on the account's single connection: a
// read unit, or a write unit that commits when the operation returns and is rolled
// back entirely when any statement fails. Operations that pass a database failure
// on return a DatabaseExpected; those that answer a fallback return plain values.
// Safe to call from any thread; units of one store run one at a time. A routine
// that needs the database inside a unit takes the SqlConnection instead.

#include "core/booking/Booking.h"
#include "core/booking/BookingSession.h"
#include "core/booking/QuoteRequest.h"
#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastRecipient.h"
#include "core/broadcast/CustomerSummary.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuArea.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/store/Chunker.h"
#include "core/store/ChunkHit.h"
#include "core/store/ConversationMessage.h"
#include "core/store/CustomerNote.h"
#include "core/store/DailyStats.h"
#include "core/store/DatabaseQueue.h"
#include "core/store/FAQItem.h"
#include "core/store/FAQMatch.h"
#include "core/store/GapGroup.h"
#include "core/store/HandoffRequest.h"
#include "core/store/KnowledgeDocument.h"
#include "core/store/MediaAsset.h"
#include "core/store/MessageHit.h"
#include "core/store/UsageGranularity.h"
#include "core/store/UsageReport.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Ostrel {

class FullTextIndex;
class PassageIndex;
class QuestionScorer;

class KnowledgeStore final
{
public:
    // The current time; tests hand in a clock of their own.
    using Clock = std::function<QDateTime()>;

    // Opens (or creates) the database at `path` and brings it to the latest
    // migration. Fails when the file cannot be opened or created, is no database,
    // or a migration fails.
    static DatabaseExpected<std::shared_ptr<KnowledgeStore>> open(const QString &path, Clock clock = {});
    // A fresh, private, fully migrated in-memory database.
    static DatabaseExpected<std::shared_ptr<KnowledgeStore>> inMemory(Clock clock = {});

    KnowledgeStore(const KnowledgeStore &) = delete;
    KnowledgeStore &operator=(const KnowledgeStore &) = delete;
    ~KnowledgeStore();

    DatabaseQueue &dbQueue() { return *m_dbQueue; }
    const Chunker &chunker() const { return m_chunker; }
    QDateTime now() const;

    // ---- FAQ entries and documents ----------------------------------------

    DatabaseExpected<QList<FAQItem>> allFAQs(); // latest updatedAt first
    DatabaseExpected<FAQItem> saveFAQ(const FAQItem &item); // with its id and new updatedAt
    DatabaseResult deleteFAQ(qint64 id);
    DatabaseExpected<QList<KnowledgeDocument>> allDocuments(); // latest updatedAt first
    DatabaseExpected<KnowledgeDocument> saveDocument(const KnowledgeDocument &document);
    DatabaseResult deleteDocument(qint64 id);
    // Document id to its number of question-answer pairs; empty on any failure.
    QHash<qint64, qint64> documentQACounts();
    DatabaseExpected<qint64> chunkCount();

    // FAQ entries for a customer's text, best first, at most `limit`.
    DatabaseExpected<QList<FAQMatch>> matchFAQ(const QString &text, int limit);
    // Question-answer pairs of the documents, best first, at most `limit`.
    DatabaseExpected<QList<FAQMatch>> matchDocumentQA(const QString &text, int limit);
    // Document passages, best bm25 first, at most `limit`.
    DatabaseExpected<QList<ChunkHit>> searchChunks(const QString &text, int limit);
    // Builds the passage search's in-memory index now, in steps. Without it the
    // first search builds it when the passages are few, and otherwise starts a
    // thread of the store's own that builds it, while the searches until then
    // ask SQLite (the same hits, at a higher cost).
    DatabaseResult preparePassageSearch();

    // Replaces the document's pairs with those extracted from `content`, inside
    // the caller's write unit (throws SqlException).
    static void insertDocumentQA(SqlConnection &db, qint64 documentId, const QString &content);

    struct ScoredQuestion
    {
        double score = 0;
        QString question;
    };
    // The best score of `text` against the candidate questions, and the candidate.
    static ScoredQuestion bestScore(const QString &text, const QStringList &questions, double minContainRatio);
    // The comparison form of a question: normalized(contentWords(text)).
    static QString questionKey(const QString &text);

    // ---- conversation messages and hand-off requests ----------------------

    // Stores a message with createdAt = now; returns its row id.
    DatabaseExpected<qint64> appendMessage(const QString &userId, const QString &role, const QString &text,
                                           const QString &source);
    // The same, stamped `createdAt` (a history written after the fact).
    DatabaseExpected<qint64> appendMessage(const QString &userId, const QString &role, const QString &text,
                                           const QString &source, const QDateTime &createdAt);
    // Rewrites text and source of a message; nothing changes on error or no row.
    void updateMessage(qint64 id, const QString &text, const QString &source);
    // The customer's newest `limit` messages, oldest first.
    DatabaseExpected<QList<ConversationMessage>> recentMessages(const QString &userId, int limit);
    // The customer's `limit` messages stored just before `before` (earlier
    // createdAt, or the same instant and a smaller id), oldest first: the page
    // that comes into view when a thread is scrolled back. `before` needs an id.
    DatabaseExpected<QList<ConversationMessage>> messagesBefore(const QString &userId,
                                                                const ConversationMessage &before, int limit);
    // The account's newest `limit` messages over all customers, oldest first.
    DatabaseExpected<QList<ConversationMessage>> recentConversations(int limit);
    // Deletes messages older than `days` days and processed event ids older than one day.
    DatabaseResult pruneConversations(int olderThanDays);
    // The inbound media file names that messages still refer to. Absent when they
    // could not be read: a sweep of the media folder must then not run, since an
    // empty set would delete every file the conversations still show.
    std::optional<QSet<QString>> referencedImageFiles();
    DatabaseResult clearConversations();
    // Opens a request or bumps the customer's open one; absent on error.
    std::optional<HandoffRequest> addHandoffRequest(const QString &userId, const QString &reason,
                                                    const QString &question);
    // The open requests, oldest createdAt first; empty on error.
    QList<HandoffRequest> openHandoffRequests();
    // Resolves every open request of the customer; errors are swallowed.
    void resolveHandoffRequests(const QString &userId);

    // ---- conversation state -----------------------------------------------

    // True when the event id is new (and now recorded), false when already seen.
    DatabaseExpected<bool> markEventProcessed(const QString &eventId);
    bool hasProcessedEvent(const QString &eventId); // false on error
    // The event's reply or push may go out from now on (`stage`: how far its
    // handling got, as the processor counts it; a stage never goes back). Kept
    // until the event is recorded as handled (endEventSending, after
    // markEventProcessed), so that a run after a crash knows not to answer it
    // afresh.
    DatabaseResult markEventSending(const QString &eventId, int stage);
    DatabaseResult endEventSending(const QString &eventId);
    // Every event marked so and not yet recorded as handled, with its stage.
    DatabaseExpected<QHash<QString, int>> sendingEvents();
    DatabaseResult setHumanMode(const QString &userId, int minutes, const QString &reason);
    DatabaseResult clearHumanMode(const QString &userId);
    DatabaseExpected<bool> isInHumanMode(const QString &userId);
    // Customers whose human mode ends later than now, earliest end first.
    DatabaseExpected<QList<std::pair<QString, QDateTime>>> activeHumanModes();
    DatabaseResult setHandoffOffer(const QString &userId, int minutes, const QString &reason);
    // The reason of the customer's offer while it is valid.
    DatabaseExpected<std::optional<QString>> pendingHandoffOffer(const QString &userId);
    DatabaseResult clearHandoffOffer(const QString &userId);
    DatabaseResult saveProfile(const QString &userId, const QString &displayName,
                               const std::optional<QString> &pictureUrl);
    DatabaseExpected<std::optional<QString>> displayName(const QString &userId);
    DatabaseExpected<QHash<QString, QString>> allDisplayNames();

    // ---- knowledge gaps ----------------------------------------------------

    // Stores an unanswered question with its question key; failures are dropped.
    void recordGap(const QString &userId, const QString &question, const QString &reason);
    // The newest 500 open questions grouped, most asked first; empty on error.
    QList<GapGroup> openGaps();
    // Every open row, not only the newest 500; 0 on error.
    qint64 openGapCount();
    // Sets status ("resolved" or "ignored") and FAQ id of those of the rows
    // that are still open, all or none: a row resolved or ignored meanwhile
    // keeps what it got.
    DatabaseResult resolveGaps(const QList<qint64> &ids, const QString &status, std::optional<qint64> faqId);

    // ---- customers, notes and tags ------------------------------------------

    // Records an event of the customer at `at`: unfollowed true for an unfollow,
    // false for a follow, absent for any other event.
    void touchCustomer(const QString &userId, const QDateTime &at, std::optional<bool> unfollowed);
    // The stored note, or the empty note (also on error).
    CustomerNote customerNote(const QString &userId);
    // Stores the note with the time of saving (an empty note deletes the row).
    // Every "," in a tag becomes "，", so a tag never splits on the next read.
    void saveCustomerNote(const CustomerNote &note);
    // The same, with the write's failure for whoever tells the user.
    DatabaseResult writeCustomerNote(const CustomerNote &note);
    QHash<QString, CustomerNote> allCustomerNotes();
    // Adds the tag to, or removes it from, each customer's note, one customer at
    // a time; a blank tag does nothing.
    void setTag(const QString &tag, const QStringList &userIds, bool add);
    // The distinct tags in use, most used first, equal counts in text order.
    QStringList allTags();
    QList<CustomerSummary> customerSummaries();
    // The time of the newest customer message.
    std::optional<QDateTime> lastInboundAt();

    // ---- bookings, quote requests and their dialogues ---------------------------

    std::optional<BookingSession> bookingSession(const QString &userId);
    // Insert or replace; the stored updatedAt is the time of saving.
    void saveBookingSession(const BookingSession &session);
    void clearBookingSession(const QString &userId);
    // The booking with its id. A failure reaches the caller: a booking the
    // customer completed must not vanish unnoticed.
    DatabaseExpected<Booking> saveBooking(const Booking &booking);
    std::optional<Booking> booking(qint64 id);
    // includePast: every booking, latest first; else from today on and not
    // cancelled, earliest first.
    QList<Booking> bookings(bool includePast, int limit);
    // The customer's pending and confirmed bookings from today on.
    QList<Booking> upcomingBookings(const QString &userId);
    // Confirmed bookings from today on whose sent list lacks the kind.
    QList<Booking> bookingsNeedingReminder(const QString &kind);
    void markReminderSent(qint64 bookingId, const QString &kind);
    void setAttendance(qint64 bookingId, const QString &value);
    // One field of a stored booking, every other left as stored: the chat (an
    // owner's command, the customer) may have changed them since the caller read
    // it. The booking as stored afterwards; absent when it no longer exists.
    DatabaseExpected<std::optional<Booking>> setBookingStatus(qint64 id, const QString &status);
    DatabaseExpected<std::optional<Booking>> setBookingStaffNote(qint64 id, const QString &note);
    // The request with its id (and, with touch, updatedAt = now). A failure
    // reaches the caller.
    DatabaseExpected<QuoteRequest> saveQuote(const QuoteRequest &request, bool touch);
    std::optional<QuoteRequest> quote(qint64 id);
    // The same for a request: the status (updatedAt = now) or the staff note
    // (updatedAt kept). The request as stored before and after the change;
    // absent when it no longer exists.
    struct QuoteChange
    {
        QuoteRequest before;
        QuoteRequest after;
    };
    DatabaseExpected<std::optional<QuoteChange>> setQuoteStatus(qint64 id, QuoteRequest::Status status);
    DatabaseExpected<std::optional<QuoteChange>> setQuoteStaffNote(qint64 id, const QString &note);
    // Every request but the empty ones, most recently updated first; nothing
    // when the read failed.
    QList<QuoteRequest> quotes(int limit);
    // The same, with the failure for the caller: the export must not pass an
    // unreadable table off as an empty one.
    DatabaseExpected<QList<QuoteRequest>> exportQuotes(int limit);
    QList<QuoteRequest> pendingQuotes(const QString &userId);
    // Deletes the request and every dialogue that fills it.
    DatabaseResult deleteQuote(qint64 id);
    // Deletes incomplete requests without entries last updated over a day ago.
    void purgeEmptyQuotes();
    // The dialogue (without date and time) and the request it fills.
    std::optional<std::pair<BookingSession, qint64>> quoteSession(const QString &userId);
    // Insert or replace, with exactly `updatedAt` as the update time.
    void saveQuoteSession(const BookingSession &session, qint64 requestId, const QDateTime &updatedAt);
    // Ends the customer's quote dialogue. A failure reaches the caller: the
    // dialogue is still open and the customer's next message is read as an answer.
    DatabaseResult clearQuoteSession(const QString &userId);
    // Today's day key, from which "from today on" counts.
    QString today() const;

    // ---- broadcasts and their recipients ------------------------------------------

    QList<Broadcast> broadcasts(); // most recently updated first
    std::optional<Broadcast> broadcast(const QString &id);
    DatabaseResult saveBroadcast(const Broadcast &broadcast);
    // Reads the broadcast (none when no row reads), hands it to `change` and
    // stores what that gives back, in one write unit, so that nothing written
    // meanwhile is replaced unseen; `change` gives none to leave the row as it
    // is. True when a record was stored.
    DatabaseExpected<bool> updateBroadcast(
        const QString &id, const std::function<std::optional<Broadcast>(const std::optional<Broadcast> &stored)> &change);
    void deleteBroadcast(const QString &id);
    // The same delete, refused (false) while the stored record is being sent.
    DatabaseExpected<bool> deleteBroadcastUnlessSending(const QString &id);
    // Replaces the broadcast's undelivered recipients with `send` (pending) and
    // `hold` (held); delivered ones stay. A user listed again (in either list)
    // keeps only the first listing.
    DatabaseResult planRecipients(const QString &broadcastId, const QStringList &send, const QStringList &hold);
    // The plan and the broadcast's record in one write unit, as updateBroadcast
    // does the record alone: when `change` gives none, neither the plan nor the
    // record is touched (a start refused because its record moved meanwhile
    // leaves no plan behind). True when both were stored.
    DatabaseExpected<bool> planAndUpdateBroadcast(
        const QString &id, const QStringList &send, const QStringList &hold,
        const std::function<std::optional<Broadcast>(const std::optional<Broadcast> &stored)> &change);
    // In send order; all of them without a status.
    QList<BroadcastRecipient> recipients(const QString &broadcastId,
                                         std::optional<BroadcastRecipient::Status> status = std::nullopt);
    QMap<BroadcastRecipient::Status, qint64> recipientCounts(const QString &broadcastId);
    // The three writes of a send report their failure: a send must not go on
    // (nor a request go out) on a row whose state did not reach the database.
    DatabaseResult setBatchKey(const QString &broadcastId, const QStringList &userIds, const QString &key);
    DatabaseResult markRecipients(const QString &broadcastId, const QStringList &userIds,
                                  BroadcastRecipient::Status status, const QString &error, const QDateTime &at);
    // Every pending row becomes held; its batch key stays.
    DatabaseResult holdPendingRecipients(const QString &broadcastId);

    // ---- rich menus, content decks and media assets -------------------------------

    QList<RichMenuDesign> richMenus(); // most recently updated first
    DatabaseResult saveRichMenu(const RichMenuDesign &design);
    // Reads the design (none when no row reads), hands it to `change` and
    // stores what that gives back, in one write unit, so that a save or a
    // publication written meanwhile is never replaced unseen; `change` gives
    // none to leave the row as it is. True when a record was stored.
    DatabaseExpected<bool> updateRichMenu(
        const QString &id,
        const std::function<std::optional<RichMenuDesign>(const std::optional<RichMenuDesign> &stored)> &change);
    void deleteRichMenu(const QString &id);
    // The area of the most recently updated design that has one with this id.
    std::optional<RichMenuArea> richMenuArea(const QString &areaId);
    QList<ContentDeck> contentDecks(); // most recently updated first
    std::optional<ContentDeck> contentDeck(const QString &id);
    DatabaseResult saveContentDeck(const ContentDeck &deck);
    void deleteContentDeck(const QString &id);
    // The deck one of whose keywords is the whole message, ignoring case, width
    // and surrounding white space.
    std::optional<ContentDeck> contentDeckMatchingKeyword(const QString &text);
    QList<MediaAsset> mediaAssets(); // newest first
    DatabaseResult saveMediaAsset(const MediaAsset &asset);
    DatabaseResult deleteMediaAsset(const QString &url);

    // ---- message search, export and ratings -----------------------------------------

    // Messages whose text contains the query literally (ASCII letters in any
    // case), newest first.
    QList<MessageHit> searchMessages(const QString &query, int limit);
    // Oldest first; every customer's without a user id. A failed read is passed
    // on: an export must never stand for the whole conversation when it is not.
    DatabaseExpected<QList<ConversationMessage>> exportMessages(const std::optional<QString> &userId);
    // Stores, replaces or (with 0) removes the rating of a message.
    void rate(qint64 messageId, int rating);
    QHash<qint64, int> ratings();
    // The customer's own latest message stored before the given one.
    std::optional<ConversationMessage> precedingUserMessage(qint64 before, const QString &userId);

    // ---- usage counters and reports --------------------------------------------------

    // Adds to the kind's day and hour counters of `on`; failures are dropped.
    void increment(const QString &kind, qint64 by, const QDateTime &on);
    // Several kinds at once, in one unit (one commit instead of one per kind).
    void increment(const QList<std::pair<QString, qint64>> &counts, const QDateTime &on);
    DatabaseExpected<DailyStats> todayStats();
    // Time key to kind to count, for the keys from `fromKey` (included) to `toKey`
    // (excluded) in the granularity's key form. A failed read is passed on.
    DatabaseExpected<QMap<QString, QMap<QString, qint64>>> usageCounts(UsageGranularity granularity,
                                                                       const QString &fromKey, const QString &toKey);
    void recordURLChange(const QString &hostname);
    // The report of the period that contains `now`, in the given time zone. A
    // failed read of the counters is passed on: zeros would stand for figures
    // nobody could read.
    DatabaseExpected<UsageReport> usageReport(UsagePeriod period, const QDateTime &now,
                                              const QTimeZone &zone = QTimeZone::systemTimeZone());

    // The counter keys in local time: "yyyy-MM-dd" and "yyyy-MM-dd HH".
    static QString dayKey(const QDateTime &instant, const QTimeZone &zone = QTimeZone::systemTimeZone());
    static QString hourKey(const QDateTime &instant, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The system's zone as the counters use it: asked for again when TZ changes
    // and at least once a second.
    static QTimeZone usageZone();

private:
    KnowledgeStore(std::unique_ptr<DatabaseQueue> queue, Clock clock);
    static DatabaseExpected<std::shared_ptr<KnowledgeStore>> create(const QString &path, Clock clock);

    DatabaseExpected<QList<ConversationMessage>> newestMessages(const std::optional<QString> &userId, int limit);
    DatabaseResult setUntil(const QString &table, const QString &userId, int minutes, const QString &reason);

    struct DocumentPair;
    struct DocumentPairs;
    // Inside a read unit: the document pairs with their scoring features and
    // an index of their terms, read again only when doc_qa has been written since.
    std::shared_ptr<const DocumentPairs> documentPairs(SqlConnection &db);
    // Inside a read unit: the passage search's terms, bounded (see searchChunks).
    QStringList passageTerms(SqlConnection &db, const QStringList &terms);

    std::unique_ptr<DatabaseQueue> m_dbQueue;
    // Usage counts gathered into the open group of the processor's thread, by
    // hour key and kind; written by the group's commit (under the queue's lock).
    QMap<QString, QMap<QString, qint64>> m_pendingCounts;
    static void writeCounts(SqlConnection &db, const QString &hour, const QList<std::pair<QString, qint64>> &counts);
    void writePendingCounts(SqlConnection &db);
    // Before a read of the counters: the gathered counts, written.
    void includePendingCounts();
    Chunker m_chunker{300, 600, 50};
    Clock m_clock;

    // Caches of the matchers. Touched only inside units (which run one at a
    // time), except m_scorer, which locks for itself.
    std::unique_ptr<QuestionScorer> m_scorer;
    std::unique_ptr<FullTextIndex> m_faqIndex;
    std::unique_ptr<PassageIndex> m_passageIndex;
    // Builds m_passageIndex for a search that found it missing; joined when
    // the store goes.
    void startPassageBuild();
    std::mutex m_passageBuilderMutex;
    std::thread m_passageBuilder;
    std::atomic<bool> m_passageBuilderRunning{false};
    std::atomic<bool> m_stopping{false};
    std::shared_ptr<const DocumentPairs> m_documentPairs;
    quint64 m_documentPairsWrites = 0;
    // Passages holding each term: exact up to the passage budget; above it
    // exact only when `exact`, else just "more than the budget".
    struct PassageTermRows
    {
        qint64 rows = 0;
        bool exact = true;
    };
    QHash<QString, PassageTermRows> m_passageTermRows;
    quint64 m_passageTermRowsWrites = 0;
};

} // namespace Ostrel
