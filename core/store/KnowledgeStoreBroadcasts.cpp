// Broadcasts, kept whole as JSON, and the planned recipients of list broadcasts
// with their delivery state.

#include "core/store/KnowledgeStore.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace Ostrel {

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<Broadcast> decodeBroadcast(const std::optional<QString> &json)
{
    if (!json)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return Broadcast::fromJson(document.object());
}

BroadcastRecipient readRecipient(const SqlStatement &row)
{
    BroadcastRecipient recipient;
    recipient.userId = row.text(u"userId");
    recipient.position = row.int64(u"position");
    // A status of no known kind is set aside rather than sent.
    recipient.status = enumFromString<BroadcastRecipient::Status>(row.text(u"status"))
                           .value_or(BroadcastRecipient::Status::Held);
    recipient.sentAt = row.optTime(u"sentAt");
    recipient.error = row.text(u"error");
    recipient.batchKey = row.text(u"batchKey");
    return recipient;
}

} // namespace

QList<Broadcast> KnowledgeStore::broadcasts()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        QList<Broadcast> found;
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM broadcast ORDER BY updatedAt DESC"));
        while (select.step()) {
            if (auto decoded = decodeBroadcast(select.optText(0)))
                found.append(std::move(*decoded));
        }
        return found;
    });
    return list ? std::move(list).value() : QList<Broadcast>();
}

std::optional<Broadcast> KnowledgeStore::broadcast(const QString &id)
{
    auto found = m_dbQueue->read([&](SqlConnection &db) -> std::optional<Broadcast> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM broadcast WHERE id = ?"));
        select.bind(id);
        if (!select.step())
            return std::nullopt;
        return decodeBroadcast(select.optText(0));
    });
    return found ? *found : std::nullopt;
}

DatabaseResult KnowledgeStore::saveBroadcast(const Broadcast &broadcast)
{
    const QString json = jsonText(broadcast.toJson());
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO broadcast(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(broadcast.id, json, broadcast.updatedAt)
            .run();
    });
}

void KnowledgeStore::deleteBroadcast(const QString &id)
{
    const auto deleted = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM broadcast WHERE id = ?")).bind(id).run();
    });
    Q_UNUSED(deleted)
}

DatabaseResult KnowledgeStore::planRecipients(const QString &broadcastId, const QStringList &send,
                                              const QStringList &hold)
{
    // The plan replaces every row not yet delivered. The rows it ends with are
    // those of deleting them and inserting the plan; only the writing is
    // spared: a row the plan gives the same values stays as it is, a row it
    // changes is updated in place, and only new users are inserted.
    return m_dbQueue->write([&](SqlConnection &db) {
        enum Kind : quint8 { New, Other, Sent, Pending, Held };
        // The plan by user, each user at their first listing: delivered users are
        // never planned again, and a user listed twice keeps the first listing
        // instead of breaking the table's key (which would roll the whole plan
        // back and leave the previous one in force). The users are looked up by
        // the caller's own strings, so the table needs no string of its own.
        struct Planned
        {
            const QString *userId;
            Kind kind; // Pending or Held, as planned
            Kind existing = New; // the user's row before the plan
            qint64 position = 0;
            bool clean = false; // no time and no error, as a newly planned row
            QString batchKey;
        };
        std::vector<Planned> planned;
        planned.reserve(std::size_t(send.size() + hold.size()));
        // An open-addressed table of the planned users: a slot holds a user's
        // hash beside their place in the plan (plus one; 0 is a free slot), so a
        // lookup reads one slot and compares ids only when the hashes agree. At
        // most half the slots are taken, so a search always ends.
        struct Slot
        {
            std::size_t hash = 0;
            std::size_t place = 0;
        };
        std::size_t capacity = 16;
        while (capacity < 2 * std::size_t(send.size() + hold.size()))
            capacity *= 2;
        std::vector<Slot> slots(capacity);
        const std::size_t seed = QHashSeed::globalSeed();
        const auto slotOf = [&](QStringView userId, std::size_t hash) -> Slot & {
            for (std::size_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
                Slot &slot = slots[i];
                if (slot.place == 0 || (slot.hash == hash && *planned[slot.place - 1].userId == userId))
                    return slot;
            }
        };
        for (const auto &[userIds, kind] : {std::pair{&send, Pending}, std::pair{&hold, Held}}) {
            for (const QString &userId : *userIds) {
                const std::size_t hash = qHash(QStringView(userId), seed);
                Slot &slot = slotOf(userId, hash);
                if (slot.place == 0) {
                    planned.push_back({&userId, kind, New, 0, false, QString()});
                    slot = {hash, planned.size()};
                }
            }
        }

        // Every row of the broadcast, matched to its planned user.
        qint64 position = 0; // after the last delivered row
        QStringList dropped; // undelivered rows of users the plan leaves out
        {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT userId, position, status, sentAt IS NULL AND error = '', batchKey FROM "
                               "broadcast_recipient WHERE broadcastId = ?"));
            select.bind(broadcastId);
            // User ids are ASCII as a rule: those are widened in place instead of
            // decoded into a string of their own for each row.
            char16_t wide[64];
            while (select.step()) {
                const QByteArrayView status = select.utf8(2);
                const Kind kind = status == "sent" ? Sent : status == "pending" ? Pending : status == "held" ? Held : Other;
                const qint64 rowPosition = select.int64(1);
                if (kind == Sent)
                    position = std::max(position, rowPosition + 1);
                const QByteArrayView id = select.utf8(0);
                QString decoded;
                QStringView userId;
                if (id.size() <= qsizetype(std::size(wide))
                    && std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                    std::copy(id.begin(), id.end(), wide);
                    userId = QStringView(wide, id.size());
                } else {
                    decoded = QString::fromUtf8(id);
                    userId = decoded;
                }
                const Slot &found = slotOf(userId, qHash(userId, seed));
                if (found.place == 0) {
                    if (kind != Sent)
                        dropped.append(decoded.isNull() ? userId.toString() : decoded);
                    continue;
                }
                Planned &row = planned[found.place - 1];
                row.existing = kind;
                row.position = rowPosition;
                row.clean = select.int64(3) != 0;
                row.batchKey = select.text(4);
            }
        }

        struct Row
        {
            const QString *userId;
            qint64 position;
            const QString *status;
            QString key;
        };
        std::vector<Row> inserted;
        std::vector<Row> updated;
        const QString pending = enumToString(BroadcastRecipient::Status::Pending);
        const QString held = enumToString(BroadcastRecipient::Status::Held);
        qsizetype kept = 0;
        for (const Planned &user : planned) {
            if (user.existing == Sent)
                continue;
            const QString *status = user.kind == Pending ? &pending : &held;
            if (user.existing == New) {
                inserted.push_back({user.userId, position++, status, QString()});
                continue;
            }
            ++kept;
            // The retry keys of the pending and held recipients travel into
            // their new rows, held or pending: a request under such a key may
            // have been accepted, and only that key makes LINE recognise it when
            // the row goes out again. A failed row was refused, so its key goes;
            // a new row would have no time and no error.
            Row row{user.userId, position++, status,
                    user.existing == Pending || user.existing == Held ? user.batchKey : QString()};
            if (user.position != row.position || user.existing != user.kind || !user.clean || user.batchKey != row.key)
                updated.push_back(std::move(row));
        }

        if (kept == 0) {
            db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND status != 'sent'"))
                .bind(broadcastId)
                .run();
        } else {
            SqlStatement remove =
                db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND userId = ?"));
            for (const QString &userId : std::as_const(dropped)) {
                remove.bindAll(broadcastId, userId).run();
                remove.reset();
            }
        }
        SqlStatement update = db.prepare(
            QStringLiteral("UPDATE broadcast_recipient SET position = ?, status = ?, sentAt = NULL, error = '', "
                           "batchKey = ? WHERE broadcastId = ? AND userId = ?"));
        for (const Row &row : updated) {
            update.bindAll(row.position, *row.status, row.key, broadcastId, *row.userId).run();
            update.reset();
        }
        // Many rows per statement: each statement's own start and end (and its
        // statement journal) would otherwise cost more than its row.
        constexpr std::size_t rowsPerInsert = 200;
        const auto insertSql = [](std::size_t count) {
            QString sql = QStringLiteral(
                "INSERT INTO broadcast_recipient(broadcastId, userId, position, status, batchKey) VALUES (?, ?, ?, ?, ?)");
            for (std::size_t i = 1; i < count; ++i)
                sql += QStringLiteral(", (?, ?, ?, ?, ?)");
            return sql;
        };
        const QString fullInsert = insertSql(rowsPerInsert);
        for (std::size_t start = 0; start < inserted.size(); start += rowsPerInsert) {
            const std::size_t count = std::min(rowsPerInsert, inserted.size() - start);
            SqlStatement insert = db.prepare(count == rowsPerInsert ? fullInsert : insertSql(count));
            for (std::size_t i = start; i < start + count; ++i) {
                const Row &row = inserted[i];
                insert.bindAll(broadcastId, *row.userId, row.position, *row.status, row.key);
            }
            insert.run();
        }
    });
}

QList<BroadcastRecipient> KnowledgeStore::recipients(const QString &broadcastId,
                                                     std::optional<BroadcastRecipient::Status> status)
{
    auto list = m_dbQueue->read([&](SqlConnection &db) {
        QList<BroadcastRecipient> found;
        SqlStatement select = db.prepare(
            status ? QStringLiteral("SELECT * FROM broadcast_recipient WHERE broadcastId = ? AND status = ? "
                                    "ORDER BY position")
                   : QStringLiteral("SELECT * FROM broadcast_recipient WHERE broadcastId = ? ORDER BY position"));
        select.bind(broadcastId);
        if (status)
            select.bind(enumToString(*status));
        while (select.step())
            found.append(readRecipient(select));
        return found;
    });
    return list ? std::move(list).value() : QList<BroadcastRecipient>();
}

QMap<BroadcastRecipient::Status, qint64> KnowledgeStore::recipientCounts(const QString &broadcastId)
{
    auto counts = m_dbQueue->read([&](SqlConnection &db) {
        QMap<BroadcastRecipient::Status, qint64> found;
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT status, COUNT(*) AS n FROM broadcast_recipient WHERE broadcastId = ? GROUP BY status"));
        select.bind(broadcastId);
        while (select.step()) {
            if (const auto status = enumFromString<BroadcastRecipient::Status>(select.text(0)))
                found.insert(*status, select.int64(1));
        }
        return found;
    });
    return counts ? std::move(counts).value() : QMap<BroadcastRecipient::Status, qint64>();
}

DatabaseResult KnowledgeStore::setBatchKey(const QString &broadcastId, const QStringList &userIds, const QString &key)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET batchKey = ? WHERE broadcastId = ? AND userId = ?"))
                .bindAll(key, broadcastId, userId)
                .run();
        }
    });
}

DatabaseResult KnowledgeStore::markRecipients(const QString &broadcastId, const QStringList &userIds,
                                              BroadcastRecipient::Status status, const QString &error,
                                              const QDateTime &at)
{
    const std::optional<QDateTime> sentAt =
        status == BroadcastRecipient::Status::Sent ? std::optional<QDateTime>(at) : std::nullopt;
    return m_dbQueue->write([&](SqlConnection &db) {
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET status = ?, error = ?, sentAt = ? WHERE "
                                      "broadcastId = ? AND userId = ?"))
                .bindAll(enumToString(status), error, sentAt, broadcastId, userId)
                .run();
        }
    });
}

DatabaseResult KnowledgeStore::holdPendingRecipients(const QString &broadcastId)
{
    // A held row keeps its batch key: the request under that key may have been
    // accepted (its answer lost to a time-out or the end of the process), and
    // only the same key lets LINE recognise it when the row is sent again.
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE broadcast_recipient SET status = 'held' WHERE broadcastId = ? "
                                  "AND status = 'pending'"))
            .bind(broadcastId)
            .run();
    });
}

} // namespace Ostrel
