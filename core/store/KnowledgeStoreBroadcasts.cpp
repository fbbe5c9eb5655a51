// Broadcasts, kept whole as JSON, and the planned recipients of list broadcasts
// with their delivery state.

#include "core/store/KnowledgeStore.h"

#include <QJsonDocument>
#include <QSet>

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
    return m_dbQueue->write([&](SqlConnection &db) {
        // The retry keys of the pending recipients travel into their new rows.
        QHash<QString, QString> keys;
        {
            SqlStatement select = db.prepare(QStringLiteral("SELECT userId, batchKey FROM broadcast_recipient WHERE "
                                                            "broadcastId = ? AND status = 'pending' AND batchKey != ''"));
            select.bind(broadcastId);
            while (select.step())
                keys.insert(select.text(0), select.text(1));
        }
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND status != 'sent'"))
            .bind(broadcastId)
            .run();
        // Delivered users are never planned again; a user listed twice keeps the
        // first listing instead of breaking the table's key (which would roll the
        // whole plan back and leave the previous one in force).
        QSet<QString> taken;
        {
            SqlStatement select = db.prepare(QStringLiteral("SELECT userId FROM broadcast_recipient WHERE broadcastId = ?"));
            select.bind(broadcastId);
            while (select.step())
                taken.insert(select.text(0));
        }
        qint64 position = 0;
        {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT COALESCE(MAX(position), -1) FROM broadcast_recipient WHERE broadcastId = ?"));
            select.bind(broadcastId);
            position = select.step() ? select.int64(0) + 1 : 0;
        }
        // One statement for every row of the plan.
        SqlStatement insert = db.prepare(QStringLiteral(
            "INSERT INTO broadcast_recipient(broadcastId, userId, position, status, batchKey) VALUES (?, ?, ?, ?, ?)"));
        const auto plan = [&](const QStringList &userIds, BroadcastRecipient::Status status) {
            const QString statusName = enumToString(status);
            for (const QString &userId : userIds) {
                if (taken.contains(userId))
                    continue;
                taken.insert(userId);
                const QString key =
                    status == BroadcastRecipient::Status::Pending ? keys.value(userId) : QString();
                insert.bindAll(broadcastId, userId, position, statusName, key).run();
                insert.reset();
                ++position;
            }
        };
        plan(send, BroadcastRecipient::Status::Pending);
        plan(hold, BroadcastRecipient::Status::Held);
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

void KnowledgeStore::setBatchKey(const QString &broadcastId, const QStringList &userIds, const QString &key)
{
    const auto set = m_dbQueue->write([&](SqlConnection &db) {
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET batchKey = ? WHERE broadcastId = ? AND userId = ?"))
                .bindAll(key, broadcastId, userId)
                .run();
        }
    });
    Q_UNUSED(set)
}

void KnowledgeStore::markRecipients(const QString &broadcastId, const QStringList &userIds,
                                    BroadcastRecipient::Status status, const QString &error, const QDateTime &at)
{
    const std::optional<QDateTime> sentAt =
        status == BroadcastRecipient::Status::Sent ? std::optional<QDateTime>(at) : std::nullopt;
    const auto marked = m_dbQueue->write([&](SqlConnection &db) {
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET status = ?, error = ?, sentAt = ? WHERE "
                                      "broadcastId = ? AND userId = ?"))
                .bindAll(enumToString(status), error, sentAt, broadcastId, userId)
                .run();
        }
    });
    Q_UNUSED(marked)
}

void KnowledgeStore::holdPendingRecipients(const QString &broadcastId)
{
    const auto held = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE broadcast_recipient SET status = 'held', batchKey = '' WHERE broadcastId = ? "
                                  "AND status = 'pending'"))
            .bind(broadcastId)
            .run();
    });
    Q_UNUSED(held)
}

} // namespace Ostrel
