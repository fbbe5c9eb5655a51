// Customers' activity state, the staff's notes and tags, and the merged
// per-customer view that broadcast audiences are built from.

#include "core/store/KnowledgeStore.h"

#include <algorithm>

namespace Ostrel {

namespace {

CustomerNote readNote(const SqlStatement &row)
{
    CustomerNote note;
    note.userId = row.text(u"userId");
    note.tags = CustomerNote::splitTags(row.text(u"tags"));
    note.memo = row.text(u"memo");
    note.blocked = row.flag(u"blocked");
    note.updatedAt = row.time(u"updatedAt");
    return note;
}

std::optional<CustomerNote> readStoredNote(SqlConnection &db, const QString &userId)
{
    SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM customer_note WHERE userId = ?"));
    select.bind(userId);
    if (!select.step())
        return std::nullopt;
    return readNote(select);
}

void writeNote(SqlConnection &db, const CustomerNote &note, const QDateTime &savedAt)
{
    if (note.isEmpty()) {
        db.prepare(QStringLiteral("DELETE FROM customer_note WHERE userId = ?")).bind(note.userId).run();
        return;
    }
    QStringList tags;
    for (const QString &tag : note.tags)
        tags.append(CustomerNote::cleanTag(tag));
    db.prepare(QStringLiteral("INSERT OR REPLACE INTO customer_note(userId, tags, memo, blocked, updatedAt) "
                              "VALUES (?, ?, ?, ?, ?)"))
        .bindAll(note.userId, tags.join(QLatin1Char(',')), note.memo, note.blocked, savedAt)
        .run();
}

} // namespace

void KnowledgeStore::touchCustomer(const QString &userId, const QDateTime &at, std::optional<bool> unfollowed)
{
    const auto touched = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR IGNORE INTO customer_state(userId, firstSeenAt, lastActiveAt) "
                                  "VALUES (?, ?, ?)"))
            .bindAll(userId, at, at)
            .run();
        if (!unfollowed) {
            db.prepare(QStringLiteral("UPDATE customer_state SET lastActiveAt = ? WHERE userId = ?"))
                .bindAll(at, userId)
                .run();
        } else if (*unfollowed) {
            db.prepare(QStringLiteral("UPDATE customer_state SET unfollowedAt = ? WHERE userId = ?"))
                .bindAll(at, userId)
                .run();
        } else {
            db.prepare(QStringLiteral("UPDATE customer_state SET unfollowedAt = NULL, lastActiveAt = ? WHERE userId = ?"))
                .bindAll(at, userId)
                .run();
        }
    });
    Q_UNUSED(touched) // dropped: the activity is simply not recorded
}

CustomerNote KnowledgeStore::customerNote(const QString &userId)
{
    auto note = m_dbQueue->read([&](SqlConnection &db) { return readStoredNote(db, userId); });
    if (note && *note)
        return **note;
    return CustomerNote::empty(userId, now());
}

void KnowledgeStore::saveCustomerNote(const CustomerNote &note)
{
    const QDateTime savedAt = now();
    const auto saved = m_dbQueue->write([&](SqlConnection &db) { writeNote(db, note, savedAt); });
    Q_UNUSED(saved) // dropped: the earlier note stays
}

QHash<QString, CustomerNote> KnowledgeStore::allCustomerNotes()
{
    auto notes = m_dbQueue->read([](SqlConnection &db) {
        QHash<QString, CustomerNote> all;
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM customer_note"));
        while (select.step()) {
            CustomerNote note = readNote(select);
            all.insert(note.userId, std::move(note));
        }
        return all;
    });
    return notes ? std::move(notes).value() : QHash<QString, CustomerNote>();
}

void KnowledgeStore::setTag(const QString &tag, const QStringList &userIds, bool add)
{
    const QString cleaned = CustomerNote::cleanTag(tag);
    if (cleaned.isEmpty())
        return;
    for (const QString &userId : userIds) {
        // Read and write are two units: a customer whose note cannot be read is
        // skipped rather than overwritten with an empty note.
        auto stored = m_dbQueue->read([&](SqlConnection &db) { return readStoredNote(db, userId); });
        if (!stored)
            continue;
        CustomerNote note = stored->value_or(CustomerNote::empty(userId, now()));
        if (add) {
            if (!note.tags.contains(cleaned))
                note.tags.append(cleaned);
        } else {
            note.tags.removeAll(cleaned);
        }
        saveCustomerNote(note);
    }
}

QStringList KnowledgeStore::allTags()
{
    QHash<QString, qint64> counts;
    for (const CustomerNote &note : allCustomerNotes()) {
        for (const QString &tag : note.tags)
            counts[tag] += 1;
    }
    QList<std::pair<QString, qint64>> ranked;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        ranked.append({it.key(), it.value()});
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    QStringList tags;
    for (const auto &[tag, count] : ranked)
        tags.append(tag);
    return tags;
}

QList<CustomerSummary> KnowledgeStore::customerSummaries()
{
    // One query: the bookings are counted in one grouped pass, and each
    // customer's latest delivered broadcast is one seek to the end of their
    // range of the recipients' (userId, status, sentAt) index rather than a
    // walk over every row sent to them (SQLite does not turn the MAX of a
    // correlated subquery into that seek; the latest non-null time is the MAX).
    auto summaries = m_dbQueue->read([&](SqlConnection &db) {
        QList<CustomerSummary> list;
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT s.userId, s.firstSeenAt, s.lastActiveAt, s.unfollowedAt,\n"
            "       COALESCE(p.displayName, '') AS displayName,\n"
            "       n.tags AS tags, COALESCE(n.blocked, 0) AS blocked,\n"
            "       COALESCE(b.bookings, 0) AS bookings, COALESCE(b.confirmed, 0) AS confirmed,\n"
            "       (SELECT r.sentAt FROM broadcast_recipient r WHERE r.userId = s.userId AND r.status = 'sent'\n"
            "          AND r.sentAt IS NOT NULL ORDER BY r.sentAt DESC LIMIT 1) AS lastBroadcast\n"
            "FROM customer_state s\n"
            "LEFT JOIN user_profile p ON p.userId = s.userId\n"
            "LEFT JOIN customer_note n ON n.userId = s.userId\n"
            "LEFT JOIN (SELECT userId, SUM(status != 'cancelled') AS bookings, SUM(status = 'confirmed') AS confirmed\n"
            "           FROM booking GROUP BY userId) b ON b.userId = s.userId"));
        // Columns by position: finding each by name for each of the many rows
        // costs more than reading it.
        const int userId = select.column(u"userId"), displayName = select.column(u"displayName"),
                  tags = select.column(u"tags"), blocked = select.column(u"blocked"),
                  unfollowedAt = select.column(u"unfollowedAt"), firstSeenAt = select.column(u"firstSeenAt"),
                  lastActiveAt = select.column(u"lastActiveAt"), bookings = select.column(u"bookings"),
                  confirmed = select.column(u"confirmed"), lastBroadcast = select.column(u"lastBroadcast");
        while (select.step()) {
            CustomerSummary summary;
            summary.userId = select.text(userId);
            summary.displayName = select.text(displayName);
            if (const std::optional<QString> tagText = select.optText(tags))
                summary.tags = CustomerNote::splitTags(*tagText);
            summary.blacklisted = select.flag(blocked);
            summary.unfollowedAt = select.optTime(unfollowedAt);
            summary.firstSeenAt = select.time(firstSeenAt);
            summary.lastActiveAt = select.time(lastActiveAt);
            summary.bookingCount = select.int64(bookings);
            summary.hasConfirmedBooking = select.int64(confirmed) > 0;
            summary.lastBroadcastAt = select.optTime(lastBroadcast);
            list.append(std::move(summary));
        }
        return list;
    });
    return summaries ? std::move(summaries).value() : QList<CustomerSummary>();
}

std::optional<QDateTime> KnowledgeStore::lastInboundAt()
{
    auto latest = m_dbQueue->read([](SqlConnection &db) {
        SqlStatement select =
            db.prepare(QStringLiteral("SELECT MAX(createdAt) FROM conversation_message WHERE role = 'user'"));
        return select.step() ? select.optTime(0) : std::optional<QDateTime>();
    });
    return latest ? *latest : std::nullopt;
}

} // namespace Ostrel
