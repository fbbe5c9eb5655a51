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
    // The profiles, notes, bookings and latest deliveries are each read whole
    // into a map once, and the customers then in their table's order: a lookup
    // in a map costs less than a seek into the table for each customer. A
    // customer takes what a join on the user's id would give: nothing from a
    // table without a row of that user, and the bookings counted in one grouped
    // pass. The latest delivery of each customer is kept up to date in a table
    // of its own by the recipients' triggers (see the schema).
    auto summaries = m_dbQueue->read([&](SqlConnection &db) {
        QHash<QString, QString> displayNames;
        {
            SqlStatement select = db.prepare(QStringLiteral("SELECT userId, displayName FROM user_profile"));
            while (select.step())
                displayNames.insert(select.text(0), select.text(1));
        }
        struct Note
        {
            QStringList tags;
            bool blocked = false;
        };
        QHash<QString, Note> notes;
        {
            SqlStatement select = db.prepare(QStringLiteral("SELECT userId, tags, blocked FROM customer_note"));
            while (select.step()) {
                Note note;
                if (const std::optional<QString> tagText = select.optText(1))
                    note.tags = CustomerNote::splitTags(*tagText);
                note.blocked = select.flag(2);
                notes.insert(select.text(0), std::move(note));
            }
        }
        struct Bookings
        {
            qint64 count = 0;
            bool confirmed = false;
        };
        QHash<QString, Bookings> bookings;
        {
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT userId, SUM(status != 'cancelled'), SUM(status = 'confirmed') FROM booking GROUP BY userId"));
            while (select.step())
                bookings.insert(select.text(0), {select.int64(1), select.int64(2) > 0});
        }

        QHash<QString, QDateTime> lastBroadcasts;
        {
            SqlStatement select = db.prepare(QStringLiteral("SELECT userId, sentAt FROM customer_last_broadcast"));
            while (select.step())
                lastBroadcasts.insert(select.text(0), select.time(1));
        }

        QList<CustomerSummary> list;
        {
            SqlStatement count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM customer_state"));
            if (count.step())
                list.reserve(qsizetype(count.int64(0)));
        }
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT userId, firstSeenAt, lastActiveAt, unfollowedAt FROM customer_state"));
        while (select.step()) {
            CustomerSummary summary;
            summary.userId = select.text(0);
            summary.firstSeenAt = select.time(1);
            summary.lastActiveAt = select.time(2);
            summary.unfollowedAt = select.optTime(3);
            if (const auto last = lastBroadcasts.constFind(summary.userId); last != lastBroadcasts.cend())
                summary.lastBroadcastAt = *last;
            summary.displayName = displayNames.value(summary.userId);
            if (const auto note = notes.constFind(summary.userId); note != notes.cend()) {
                summary.tags = note->tags;
                summary.blacklisted = note->blocked;
            }
            if (const auto booked = bookings.constFind(summary.userId); booked != bookings.cend()) {
                summary.bookingCount = booked->count;
                summary.hasConfirmedBooking = booked->confirmed;
            }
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
