// Conversation messages and customers' requests for staff.

#include "core/store/KnowledgeStore.h"

#include "core/line/InboundMedia.h"

#include <algorithm>

namespace Ostrel {

namespace {

// Keeps chat messages and customers' requests for staff in SQLite, handing the work to m_dbQueue
// as lambdas that run on its connection. Messages are appended, sometimes rewritten in place, read
// back in pages and pruned by age; a page is selected newest first so that the limit keeps the
// latest rows, then reversed into reading order. A customer's request stays one open row that
// repeated requests count up, until resolving closes it and the next request starts a new row.
// Some methods hand a database failure to the caller, while others swallow it or return an empty
// result.
constexpr qint64 secondsPerDay = 86400;

// Columns are found by name, so a select passed here must yield all of these; the callers use
// SELECT *.
ConversationMessage readMessage(const SqlStatement &row)
{
    ConversationMessage message;
    message.id = row.optInt64(u"id");
    message.userId = row.text(u"userId");
    message.role = row.text(u"role");
    message.text = row.text(u"text");
    message.source = row.text(u"source");
    message.createdAt = row.time(u"createdAt");
    return message;
}

// resolvedAt is read as optional because a request has no such time while it is open.
HandoffRequest readRequest(const SqlStatement &row)
{
    HandoffRequest request;
    request.id = row.optInt64(u"id");
    request.userId = row.text(u"userId");
    request.reason = row.text(u"reason");
    request.question = row.text(u"question");
    request.count = row.int64(u"count");
    request.status = row.text(u"status");
    request.createdAt = row.time(u"createdAt");
    request.lastAt = row.time(u"lastAt");
    request.resolvedAt = row.optTime(u"resolvedAt");
    return request;
}

} // namespace

// The time is taken before the write is queued, so waiting for the queue does not shift the
// message's place in the order.
DatabaseExpected<qint64> KnowledgeStore::appendMessage(const QString &userId, const QString &role,
                                                       const QString &text, const QString &source)
{
    return appendMessage(userId, role, text, source, now());
}

// The caller may give a time in any zone; it is bound as UTC.
DatabaseExpected<qint64> KnowledgeStore::appendMessage(const QString &userId, const QString &role,
                                                       const QString &text, const QString &source,
                                                       const QDateTime &createdAt)
{
    return m_dbQueue->writeStatement([&](SqlConnection &db) {
        db.prepare(QStringLiteral(
                       "INSERT INTO conversation_message(userId, role, text, source, createdAt) VALUES (?, ?, ?, ?, ?)"))
            .bindAll(userId, role, text, source, createdAt.toUTC())
            .run();
        // Read in the same unit as the insert: it is the connection's latest insert id, which a
        // later insert would replace.
        return db.lastInsertRowId();
    });
}

// Only text and source change, so the message keeps its user, role and place in the order. An id
// without a row changes nothing and is not reported.
void KnowledgeStore::updateMessage(qint64 id, const QString &text, const QString &source)
{
    const auto updated = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE conversation_message SET text = ?, source = ? WHERE id = ?"))
            .bindAll(text, source, id)
            .run();
    });
    Q_UNUSED(updated) // swallowed: the placeholder simply stays
}

// Without a userId the page runs across all customers.
DatabaseExpected<QList<ConversationMessage>> KnowledgeStore::newestMessages(const std::optional<QString> &userId,
                                                                              int limit)
{
    return m_dbQueue->read([&](SqlConnection &db) {
        QList<ConversationMessage> messages;
        SqlStatement select = db.prepare(
            userId ? QStringLiteral("SELECT * FROM conversation_message WHERE userId = ? "
                                    "ORDER BY createdAt DESC, id DESC LIMIT ?")
                   : QStringLiteral("SELECT * FROM conversation_message ORDER BY createdAt DESC, id DESC LIMIT ?"));
        // Binding follows the order of the placeholders, and only the per-user query has one for
        // the id ahead of the limit.
        if (userId)
            select.bind(*userId);
        // SQLite reads a negative LIMIT as no limit, so -1 would return the whole table; clamped
        // to 0 it returns nothing.
        select.bind(qint64(std::max(0, limit)));
        while (select.step())
            messages.append(readMessage(select));
        // With messages 1, 2, 3 and a limit of 2, the select gives 3, 2 and the caller gets 2, 3.
        std::reverse(messages.begin(), messages.end());
        return messages;
    });
}

DatabaseExpected<QList<ConversationMessage>> KnowledgeStore::recentMessages(const QString &userId, int limit)
{
    return newestMessages(userId, limit);
}

// Pages backwards from a message instead of by offset, so messages arriving meanwhile do not shift
// the pages. Before a message of 10:00 with id 7 come id 6 of 10:00 and id 9 of 9:59, but not id 8
// of 10:00.
DatabaseExpected<QList<ConversationMessage>> KnowledgeStore::messagesBefore(const QString &userId,
                                                                              const ConversationMessage &before,
                                                                              int limit)
{
    return m_dbQueue->read([&](SqlConnection &db) {
        QList<ConversationMessage> messages;
        // The same order as the newest page, so pages join without a gap or an
        // overlap even when several messages share one instant.
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT * FROM conversation_message WHERE userId = ? AND (createdAt < ? OR (createdAt = ? AND id < ?)) "
            "ORDER BY createdAt DESC, id DESC LIMIT ?"));
        // The time is bound twice, once for each comparison. A message without an id counts as 0,
        // below the ids SQLite hands out, so only strictly earlier messages match.
        select.bindAll(userId, before.createdAt, before.createdAt, before.id.value_or(0),
                       qint64(std::max(0, limit)));
        while (select.step())
            messages.append(readMessage(select));
        std::reverse(messages.begin(), messages.end());
        return messages;
    });
}

// The limit counts messages, not conversations: one busy customer can fill it alone.
DatabaseExpected<QList<ConversationMessage>> KnowledgeStore::recentConversations(int limit)
{
    return newestMessages(std::nullopt, limit);
}

DatabaseResult KnowledgeStore::pruneConversations(int olderThanDays)
{
    // Read once, so that the three cutoffs are measured from the same instant.
    const QDateTime current = now();
    // With 30 days, messages and sending marks go after 30 days and processed events after one.
    // With 0 days the cutoff is the current time, so all earlier messages go, while sending marks
    // still stay a day.
    const QDateTime cutoff = current.addSecs(-qint64(olderThanDays) * secondsPerDay);
    // Processed event ids are only needed against LINE's redeliveries: one day.
    const QDateTime eventCutoff = current.addSecs(-secondsPerDay);
    // A sending mark guards an event that may still be in hand: kept a day at
    // least, also when the conversations are not kept at all (0 days).
    const QDateTime sendingCutoff = std::min(cutoff, eventCutoff);
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM conversation_message WHERE createdAt < ?")).bind(cutoff).run();
        db.prepare(QStringLiteral("DELETE FROM processed_event WHERE createdAt < ?")).bind(eventCutoff).run();
        // A sending mark outlives its event only when its end could not be
        // written or the event left the journal without being recorded as
        // handled (a journal lost with its file): kept as long as the
        // conversation, long past any delivery.
        db.prepare(QStringLiteral("DELETE FROM sending_event WHERE createdAt < ?")).bind(sendingCutoff).run();
    });
}

// A failed read gives nullopt rather than an empty set, which would claim that no message refers
// to a file.
std::optional<QSet<QString>> KnowledgeStore::referencedImageFiles()
{
    // The unit only collects the source texts; decoding them waits until it has ended, which keeps
    // the unit short.
    auto sources = m_dbQueue->read([](SqlConnection &db) {
        QStringList found;
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT source FROM conversation_message WHERE source LIKE 'image:%' OR source LIKE 'media:%'"));
        while (select.step())
            found.append(select.text(0));
        return found;
    });
    if (!sources)
        return std::nullopt;
    QSet<QString> files;
    for (const QString &source : *sources) {
        // A source that does not decode refers to no file.
        if (const auto attachment = InboundMedia::attachment(source)) {
            for (const QString &file : attachment->files())
                files.insert(file);
        }
    }
    return files;
}

// Removes messages only; event marks and staff requests stay.
DatabaseResult KnowledgeStore::clearConversations()
{
    return m_dbQueue->write(
        [](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM conversation_message")).run(); });
}

// Returns the request as stored: a first call gives count 1, a second the same id with count 2,
// and one after resolving a new row with count 1. A failed write gives nullopt.
std::optional<HandoffRequest> KnowledgeStore::addHandoffRequest(const QString &userId, const QString &reason,
                                                                const QString &question)
{
    const QDateTime current = now();
    // The look-up and the write belong in one unit: split up, two calls could both find no open
    // row and both insert one.
    auto stored = m_dbQueue->write([&](SqlConnection &db) {
        std::optional<HandoffRequest> open;
        {
            // The inner block ends this select before the same table is written.
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT * FROM handoff_request WHERE userId = ? AND status = 'open' ORDER BY id DESC LIMIT 1"));
            select.bind(userId);
            if (select.step())
                open = readRequest(select);
        }
        if (!open) {
            HandoffRequest request;
            request.userId = userId;
            request.reason = reason;
            request.question = question;
            request.count = 1;
            // Must equal the 'open' literal in this file's queries, or the row would never be
            // found again.
            request.status = HandoffRequest::statusOpen;
            request.createdAt = current;
            request.lastAt = current;
            db.prepare(QStringLiteral("INSERT INTO handoff_request(userId, reason, question, count, status, "
                                      "createdAt, lastAt, resolvedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
                .bindAll(request.userId, request.reason, request.question, request.count, request.status,
                         request.createdAt, request.lastAt, request.resolvedAt)
                .run();
            request.id = db.lastInsertRowId();
            return request;
        }
        HandoffRequest request = *open;
        request.count += 1;
        request.lastAt = current;
        // An empty question or reason keeps the earlier one, so a repeat without details does not
        // erase what staff can already read.
        if (!question.isEmpty())
            request.question = question;
        if (!reason.isEmpty())
            request.reason = reason;
        // createdAt is written back unchanged, so a repeated request keeps its place in the queue,
        // which is ordered by that time.
        db.prepare(QStringLiteral("UPDATE handoff_request SET userId = ?, reason = ?, question = ?, count = ?, "
                                  "status = ?, createdAt = ?, lastAt = ?, resolvedAt = ? WHERE id = ?"))
            .bindAll(request.userId, request.reason, request.question, request.count, request.status,
                     request.createdAt, request.lastAt, request.resolvedAt, *request.id)
            .run();
        return request;
    });
    if (!stored)
        return std::nullopt;
    return std::move(stored).value();
}

// Longest waiting first. A failed read looks the same as an empty queue.
QList<HandoffRequest> KnowledgeStore::openHandoffRequests()
{
    auto requests = m_dbQueue->read([](SqlConnection &db) {
        QList<HandoffRequest> open;
        SqlStatement select =
            db.prepare(QStringLiteral("SELECT * FROM handoff_request WHERE status = 'open' ORDER BY createdAt ASC"));
        while (select.step())
            open.append(readRequest(select));
        return open;
    });
    return requests ? std::move(requests).value() : QList<HandoffRequest>();
}

// Closes every open row of the user; the status condition keeps the resolvedAt of requests closed
// earlier.
void KnowledgeStore::resolveHandoffRequests(const QString &userId)
{
    const QDateTime current = now();
    const auto resolved = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral(
                       "UPDATE handoff_request SET status = 'resolved', resolvedAt = ? WHERE userId = ? AND status = 'open'"))
            .bindAll(current, userId)
            .run();
    });
    Q_UNUSED(resolved) // swallowed: the request stays in the queue
}

} // namespace Ostrel
