// Customers' activity state, the staff's notes and tags, and the merged
// per-customer view that broadcast audiences are built from.

#include "core/store/KnowledgeStore.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // One statement each: the row is made at the first touch and updated at
    // every later one (an event touches its customer every time).
    const auto touched = m_dbQueue->writeStatement([&](SqlConnection &db) {
        if (!unfollowed) {
            db.prepare(QStringLiteral("INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt) VALUES (?, ?, ?) "
                                      "ON CONFLICT(userId) DO UPDATE SET lastActiveAt = excluded.lastActiveAt"))
                .bindAll(userId, at, at)
                .run();
        } else if (*unfollowed) {
            db.prepare(QStringLiteral("INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt, unfollowedAt) "
                                      "VALUES (?, ?, ?, ?) "
                                      "ON CONFLICT(userId) DO UPDATE SET unfollowedAt = excluded.unfollowedAt"))
                .bindAll(userId, at, at, at)
                .run();
        } else {
            db.prepare(QStringLiteral("INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt) VALUES (?, ?, ?) "
                                      "ON CONFLICT(userId) DO UPDATE SET unfollowedAt = NULL, "
                                      "lastActiveAt = excluded.lastActiveAt"))
                .bindAll(userId, at, at)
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
    const DatabaseResult saved = writeCustomerNote(note);
    Q_UNUSED(saved) // dropped: the earlier note stays
}

DatabaseResult KnowledgeStore::writeCustomerNote(const CustomerNote &note)
{
    const QDateTime savedAt = now();
    return m_dbQueue->write([&](SqlConnection &db) { writeNote(db, note, savedAt); });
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
    // The customers are read in their table's order, then the profiles, notes,
    // grouped bookings and latest deliveries each whole, every row handed to its
    // customer through a map of the customers' ids: one lookup in memory costs
    // less than a seek into each table for each customer. The map compares the
    // ids' UTF-8 bytes, as SQLite's join on them would, and needs no QString of
    // its own. A customer takes what a join on the user's id would give:
    // nothing from a table without a row of that user. The latest delivery of
    // each customer is kept up to date in a table of its own by the recipients'
    // triggers (see the schema).
    auto summaries = m_dbQueue->read([&](SqlConnection &db) {
        QList<CustomerSummary> list;
        std::vector<QByteArray> ids;
        {
            SqlStatement count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM customer_state"));
            if (count.step()) {
                list.reserve(qsizetype(count.int64(0)));
                ids.reserve(std::size_t(count.int64(0)));
            }
        }
        SqlStatement customers = db.prepare(
            QStringLiteral("SELECT userId, firstSeenAt, lastActiveAt, unfollowedAt FROM customer_state"));
        while (customers.step()) {
            const QByteArrayView id = customers.utf8(0);
            ids.emplace_back(id.data(), id.size());
            CustomerSummary summary;
            summary.userId = QString::fromUtf8(id);
            summary.firstSeenAt = customers.time(1);
            summary.lastActiveAt = customers.time(2);
            summary.unfollowedAt = customers.optTime(3);
            list.append(std::move(summary));
        }
        // The ids' bytes stay where they are once every customer is read.
        std::unordered_map<std::string_view, qsizetype> byId;
        byId.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            byId.emplace(std::string_view(ids[i].constData(), std::size_t(ids[i].size())), qsizetype(i));
        const auto each = [&](const QString &sql, const auto &take) {
            SqlStatement select = db.prepare(sql);
            while (select.step()) {
                const QByteArrayView id = select.utf8(0);
                const auto found = byId.find(std::string_view(id.data(), std::size_t(id.size())));
                if (found != byId.end())
                    take(select, list[found->second]);
            }
        };
        each(QStringLiteral("SELECT userId, displayName FROM user_profile"),
             [](const SqlStatement &row, CustomerSummary &summary) { summary.displayName = row.text(1); });
        each(QStringLiteral("SELECT userId, tags, blocked FROM customer_note"),
             [](const SqlStatement &row, CustomerSummary &summary) {
                 if (const std::optional<QString> tagText = row.optText(1))
                     summary.tags = CustomerNote::splitTags(*tagText);
                 summary.blacklisted = row.flag(2);
             });
        each(QStringLiteral(
                 "SELECT userId, SUM(status != 'cancelled'), SUM(status = 'confirmed') FROM booking GROUP BY userId"),
             [](const SqlStatement &row, CustomerSummary &summary) {
                 summary.bookingCount = row.int64(1);
                 summary.hasConfirmedBooking = row.int64(2) > 0;
             });
        each(QStringLiteral("SELECT userId, sentAt FROM customer_last_broadcast"),
             [](const SqlStatement &row, CustomerSummary &summary) { summary.lastBroadcastAt = row.time(1); });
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
