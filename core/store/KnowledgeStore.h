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

#include "core/store/Chunker.h"
#include "core/store/ChunkHit.h"
#include "core/store/ConversationMessage.h"
#include "core/store/DatabaseQueue.h"
#include "core/store/FAQItem.h"
#include "core/store/FAQMatch.h"
#include "core/store/HandoffRequest.h"
#include "core/store/KnowledgeDocument.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Ostrel {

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
    // Rewrites text and source of a message; nothing changes on error or no row.
    void updateMessage(qint64 id, const QString &text, const QString &source);
    // The customer's newest `limit` messages, oldest first.
    DatabaseExpected<QList<ConversationMessage>> recentMessages(const QString &userId, int limit);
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

private:
    KnowledgeStore(std::unique_ptr<DatabaseQueue> queue, Clock clock);
    static DatabaseExpected<std::shared_ptr<KnowledgeStore>> create(const QString &path, Clock clock);

    DatabaseExpected<QList<ConversationMessage>> newestMessages(const std::optional<QString> &userId, int limit);
    DatabaseResult setUntil(const QString &table, const QString &userId, int minutes, const QString &reason);

    std::unique_ptr<DatabaseQueue> m_dbQueue;
    Chunker m_chunker{300, 600, 50};
    Clock m_clock;
};

} // namespace Ostrel
