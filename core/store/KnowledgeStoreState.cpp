// The short-lived conversation state: handled webhook events, human mode,
// pending hand-off offers and customers' LINE profiles. Expired human-mode and
// offer rows stay in their tables; they only stop counting.

#include "core/store/KnowledgeStore.h"

namespace Ostrel {

namespace {

// Computed in double and then 64 bits, because milliseconds outgrow a 32-bit int after 35791
// minutes. 30 minutes add 1800000 ms; zero or negative minutes give a time that has already run
// out.
QDateTime minutesFrom(const QDateTime &start, int minutes)
{
    return start.addMSecs(qint64(double(minutes) * 60.0 * 1000.0));
}

} // namespace

// True means this call recorded the event, false that it was already recorded. A database error is
// neither, and callers have to handle it apart from a duplicate.
DatabaseExpected<bool> KnowledgeStore::markEventProcessed(const QString &eventId)
{
    const QDateTime current = now();
    // The check and the insert are one statement: of two callers with the
    // same id only the first inserts a row, and so sees it as new.
    return m_dbQueue->writeStatement([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO processed_event(eventId, createdAt) VALUES (?, ?) "
                                  "ON CONFLICT(eventId) DO NOTHING"))
            .bindAll(eventId, current)
            .run();
        // On a conflict nothing is inserted and this is 0. It must be read on the same connection
        // directly after the insert, before another statement changes the count.
        return db.changes() > 0;
    });
}

// Only a look, which records nothing. Another caller may mark the event right after it, so the
// claim itself has to go through markEventProcessed.
bool KnowledgeStore::hasProcessedEvent(const QString &eventId)
{
    const auto found = m_dbQueue->read([&](SqlConnection &db) {
        SqlStatement exists =
            db.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM processed_event WHERE eventId = ?)"));
        exists.bind(eventId);
        return exists.step() && exists.int64(0) != 0;
    });
    // A failed read answers "not processed".
    return found.valueOr(false);
}

DatabaseResult KnowledgeStore::markEventSending(const QString &eventId, int stage)
{
    const QDateTime current = now();
    return m_dbQueue->writeStatement([&](SqlConnection &db) {
        // The stage only rises: with 2 stored, a call with 1 leaves 2 and a call with 3 makes it
        // 3, so a late or repeated call cannot set an event back. createdAt stays that of the
        // first mark.
        db.prepare(QStringLiteral("INSERT INTO sending_event(eventId, stage, createdAt) VALUES (?, ?, ?) "
                                  "ON CONFLICT(eventId) DO UPDATE SET stage = max(stage, excluded.stage)"))
            .bindAll(eventId, stage, current)
            .run();
    });
}

DatabaseResult KnowledgeStore::endEventSending(const QString &eventId)
{
    // A statement of its own rather than a trigger on the handled mark's
    // insert: SQLite runs a trigger as a program of its own for every row, at
    // several times the cost of the plain delete. A mark that outlives its
    // handled event is harmless: the handled mark drops the event first.
    return m_dbQueue->writeStatement([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM sending_event WHERE eventId = ?")).bind(eventId).run();
    });
}

// The marks not yet ended, with the highest stage each one reached. A failed read comes back as an
// error, so it is not mistaken for having none.
DatabaseExpected<QHash<QString, int>> KnowledgeStore::sendingEvents()
{
    return m_dbQueue->read([](SqlConnection &db) {
        QHash<QString, int> sending;
        SqlStatement select = db.prepare(QStringLiteral("SELECT eventId, stage FROM sending_event"));
        while (select.step())
            sending.insert(select.text(0), int(select.int64(1)));
        return sending;
    });
}

// Shared by human mode and offers, whose tables both have the columns userId, until and reason.
// The row is replaced, so the time starts again from now instead of adding up: 30 minutes set
// twice, 10 minutes apart, end 40 minutes after the first call. The new reason replaces the old
// one as well.
DatabaseResult KnowledgeStore::setUntil(const QString &table, const QString &userId, int minutes,
                                        const QString &reason)
{
    // Taken before the write is queued, so waiting for the queue does not lengthen the period.
    const QDateTime until = minutesFrom(now(), minutes);
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO ") + table
                   + QStringLiteral("(userId, until, reason) VALUES (?, ?, ?)"))
            .bindAll(userId, until, reason)
            .run();
    });
}

DatabaseResult KnowledgeStore::setHumanMode(const QString &userId, int minutes, const QString &reason)
{
    return setUntil(QStringLiteral("handoff"), userId, minutes, reason);
}

// Ends human mode at once by removing the row. A user without one is no error.
DatabaseResult KnowledgeStore::clearHumanMode(const QString &userId)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM handoff WHERE userId = ?")).bind(userId).run();
    });
}

// A user without a row and one whose time has run out both give false; a failed read is an error
// instead, and the caller decides what that means.
DatabaseExpected<bool> KnowledgeStore::isInHumanMode(const QString &userId)
{
    const QDateTime current = now();
    return m_dbQueue->read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT until FROM handoff WHERE userId = ?"));
        select.bind(userId);
        if (!select.step())
            return false;
        // Strictly later: at the very instant of until, the mode has ended. activeHumanModes uses
        // the same test in SQL, and the two must stay alike or the list and the single answer
        // would disagree.
        return select.time(0) > current;
    });
}

DatabaseExpected<QList<std::pair<QString, QDateTime>>> KnowledgeStore::activeHumanModes()
{
    const QDateTime current = now();
    return m_dbQueue->read([&](SqlConnection &db) {
        QList<std::pair<QString, QDateTime>> active;
        // Expired rows are filtered here because nothing removes them when they run out. The mode
        // that ends soonest comes first.
        SqlStatement select =
            db.prepare(QStringLiteral("SELECT userId, until FROM handoff WHERE until > ? ORDER BY until"));
        select.bind(current);
        while (select.step())
            active.append({select.text(0), select.time(1)});
        return active;
    });
}

// Kept in a table apart from human mode: setting or clearing one does not change the other.
DatabaseResult KnowledgeStore::setHandoffOffer(const QString &userId, int minutes, const QString &reason)
{
    return setUntil(QStringLiteral("handoff_offer"), userId, minutes, reason);
}

// Two layers: the outer one is an error when the read fails, the inner one is empty when there is
// no offer or it has run out. An offer with an empty reason is still pending, so test whether
// there is a value, not whether the text is empty.
DatabaseExpected<std::optional<QString>> KnowledgeStore::pendingHandoffOffer(const QString &userId)
{
    const QDateTime current = now();
    return m_dbQueue->read([&](SqlConnection &db) -> std::optional<QString> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT until, reason FROM handoff_offer WHERE userId = ?"));
        select.bind(userId);
        if (!select.step() || !(select.time(0) > current))
            return std::nullopt;
        return select.text(1);
    });
}

DatabaseResult KnowledgeStore::clearHandoffOffer(const QString &userId)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM handoff_offer WHERE userId = ?")).bind(userId).run();
    });
}

// Replaces the whole row, so saving without a picture URL drops the one stored before.
DatabaseResult KnowledgeStore::saveProfile(const QString &userId, const QString &displayName,
                                           const std::optional<QString> &pictureUrl)
{
    const QDateTime current = now();
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO user_profile(userId, displayName, pictureUrl, updatedAt) "
                                  "VALUES (?, ?, ?, ?)"))
            .bindAll(userId, displayName, pictureUrl, current)
            .run();
    });
}

// An empty inner value means no profile is stored, which differs from a stored but empty name. The
// age of the profile is not considered.
DatabaseExpected<std::optional<QString>> KnowledgeStore::displayName(const QString &userId)
{
    return m_dbQueue->read([&](SqlConnection &db) -> std::optional<QString> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT displayName FROM user_profile WHERE userId = ?"));
        select.bind(userId);
        if (!select.step())
            return std::nullopt;
        return select.text(0);
    });
}

// Reads all names in one query, which spares a caller listing many users a displayName call for
// each. Users without a profile are missing from the result.
DatabaseExpected<QHash<QString, QString>> KnowledgeStore::allDisplayNames()
{
    return m_dbQueue->read([](SqlConnection &db) {
        QHash<QString, QString> names;
        SqlStatement select = db.prepare(QStringLiteral("SELECT userId, displayName FROM user_profile"));
        while (select.step())
            names.insert(select.text(0), select.text(1));
        return names;
    });
}

} // namespace Ostrel
