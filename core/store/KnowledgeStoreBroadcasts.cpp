// Broadcasts, kept whole as JSON, and the planned recipients of list broadcasts
// with their delivery state.

#include "core/store/KnowledgeStore.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QSet>

#include <sqlite3.h>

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

// ---- the plan's pieces -------------------------------------------------------
//
// A plan is stored as pieces of consecutive positions of one status, each with
// its users' IDs in one text: per user the length of its UTF-8 form in decimal,
// a colon and the ID itself, so any ID can be read back as it was. A recipient
// row whose position falls in a piece's run stands for the piece's user at that
// position: it carries that user's own state. Every other piece user is as
// planned: the piece's status, no time, no error, no retry key.

// Big enough that a plan of 100,000 takes a hundred writes, small enough that a
// piece stays a few pages.
constexpr qsizetype usersPerPiece = 1000;

void appendUser(QByteArray &text, QByteArrayView id)
{
    text.append(QByteArray::number(id.size()));
    text.append(':');
    text.append(id);
}

struct PlanPiece
{
    qint64 first = 0;
    qint64 count = 0;
    BroadcastRecipient::Status status = BroadcastRecipient::Status::Pending;
    QByteArray users; // the UTF-8 of the stored text

    bool covers(qint64 position) const { return position >= first && position < first + count; }

    // Calls visit(id, position) for each user in order. A text that ends early
    // or holds more users than counted is a damaged file: it fails the unit rather
    // than handing out a plan that is not the one written.
    template<class Visit>
    void forEachUser(Visit &&visit) const
    {
        const auto damaged = [] {
            return SqlException(DatabaseError::fromSqlite(SQLITE_CORRUPT, QStringLiteral("broadcast_plan")));
        };
        qsizetype at = 0;
        for (qint64 n = 0; n < count; ++n) {
            qint64 length = 0;
            qsizetype digits = 0;
            for (; at < users.size() && users.at(at) != ':'; ++at, ++digits) {
                const char c = users.at(at);
                if (c < '0' || c > '9' || digits > 9)
                    throw damaged();
                length = length * 10 + (c - '0');
            }
            if (digits == 0 || at >= users.size() || length > users.size() - at - 1)
                throw damaged();
            ++at; // the colon
            visit(QByteArrayView(users.constData() + at, qsizetype(length)), first + n);
            at += qsizetype(length);
        }
        if (at != users.size())
            throw damaged();
    }
};

// The broadcast's pieces in position order.
std::vector<PlanPiece> planPieces(SqlConnection &db, const QString &broadcastId)
{
    std::vector<PlanPiece> pieces;
    SqlStatement select = db.prepare(QStringLiteral(
        "SELECT firstPosition, userCount, status, userIds FROM broadcast_plan WHERE broadcastId = ? "
        "ORDER BY firstPosition"));
    select.bind(broadcastId);
    while (select.step()) {
        PlanPiece piece;
        piece.first = select.int64(0);
        piece.count = select.int64(1);
        piece.status = select.utf8(2) == "held" ? BroadcastRecipient::Status::Held : BroadcastRecipient::Status::Pending;
        piece.users = select.utf8(3).toByteArray();
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// The piece covering a position, if any (pieces in position order, not overlapping).
const PlanPiece *pieceAt(const std::vector<PlanPiece> &pieces, qint64 position)
{
    auto it = std::upper_bound(pieces.begin(), pieces.end(), position,
                               [](qint64 p, const PlanPiece &piece) { return p < piece.first; });
    if (it == pieces.begin())
        return nullptr;
    --it;
    return it->covers(position) ? &*it : nullptr;
}

// For each piece, which of its positions have a row of their own.
std::vector<std::vector<bool>> rowPositions(SqlConnection &db, const QString &broadcastId,
                                            const std::vector<PlanPiece> &pieces)
{
    std::vector<std::vector<bool>> taken;
    taken.reserve(pieces.size());
    for (const PlanPiece &piece : pieces)
        taken.emplace_back(std::size_t(piece.count), false);
    if (pieces.empty())
        return taken;
    SqlStatement select =
        db.prepare(QStringLiteral("SELECT position FROM broadcast_recipient WHERE broadcastId = ? AND position >= ?"));
    select.bindAll(broadcastId, pieces.front().first);
    while (select.step()) {
        const qint64 position = select.int64(0);
        if (const PlanPiece *piece = pieceAt(pieces, position))
            taken[std::size_t(piece - pieces.data())][std::size_t(position - piece->first)] = true;
    }
    return taken;
}

// Gives the users among `userIds` who have no row of their own (in the
// broadcast at all) but are in the plan a row: their planned state, changed by
// `write` (which binds the rest of the insert). Users in neither are left
// alone, as an update of no row would. The pieces are read in position order
// until every such user is found; for a few users, a piece is decoded only when
// its text holds one of their IDs (as the send asks for one customer at a time).
// Returns how many users it gave a row.
template<class Write>
qsizetype giveRows(SqlConnection &db, const QString &broadcastId, const QStringList &userIds, const QString &insertSql,
                   Write &&write)
{
    if (userIds.isEmpty())
        return 0;
    QSet<QByteArray> wanted;
    for (const QString &userId : userIds)
        wanted.insert(userId.toUtf8());
    const bool few = wanted.size() <= 8;
    SqlStatement select = db.prepare(QStringLiteral(
        "SELECT firstPosition, userCount, status, userIds FROM broadcast_plan WHERE broadcastId = ? "
        "ORDER BY firstPosition"));
    select.bind(broadcastId);
    std::vector<std::pair<qint64, BroadcastRecipient::Status>> rows; // position, planned status
    QStringList ids;
    while (!wanted.isEmpty() && select.step()) {
        PlanPiece piece;
        piece.users = select.utf8(3).toByteArray();
        if (few && std::none_of(wanted.cbegin(), wanted.cend(),
                                [&](const QByteArray &id) { return piece.users.contains(id); }))
            continue;
        piece.first = select.int64(0);
        piece.count = select.int64(1);
        piece.status = select.utf8(2) == "held" ? BroadcastRecipient::Status::Held : BroadcastRecipient::Status::Pending;
        piece.forEachUser([&](QByteArrayView id, qint64 position) {
            const auto it = wanted.find(QByteArray::fromRawData(id.data(), id.size()));
            if (it == wanted.end())
                return;
            ids.append(QString::fromUtf8(id));
            rows.push_back({position, piece.status});
            wanted.erase(it);
        });
    }
    SqlStatement insert = db.prepare(insertSql);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        write(insert, ids.at(qsizetype(i)), rows[i].first, rows[i].second);
        insert.run();
        insert.reset();
    }
    return qsizetype(rows.size());
}

// Where a user stood before a new plan: new to it, a row of another state, or
// a delivered, pending or held one.
enum class PriorState : quint8 { New, Other, Sent, Pending, Held };

// The retry key a user's row takes into a new plan. A pending or held row may
// stand for a request that LINE took under its key (its answer lost, or the send
// ended while it was out), and only the same key lets LINE recognise it when the
// row goes again; the planning keeps such a batch whole
// (BroadcastPlanner::splitKeepingBatches), since LINE answers for the whole
// request. A failed row was refused and a new user has none: theirs is empty.
QString retryKeyIntoPlan(PriorState before, const QString &key)
{
    switch (before) {
    case PriorState::Pending:
    case PriorState::Held:
        return key;
    case PriorState::New:
    case PriorState::Other:
    case PriorState::Sent:
        break;
    }
    return QString();
}

// Inside one write unit: the record as stored, what `change` makes of it, and
// (when it asks for a write) what else goes with it before the record is stored.
bool changeStoredBroadcast(SqlConnection &db, const QString &id,
                           const std::function<std::optional<Broadcast>(const std::optional<Broadcast> &stored)> &change,
                           const std::function<void(SqlConnection &db)> &alsoWrite = {})
{
    SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM broadcast WHERE id = ?"));
    select.bind(id);
    std::optional<Broadcast> stored;
    if (select.step())
        stored = decodeBroadcast(select.optText(0));
    select.reset();
    const std::optional<Broadcast> changed = change(stored);
    if (!changed)
        return false;
    if (alsoWrite)
        alsoWrite(db);
    db.prepare(QStringLiteral("INSERT OR REPLACE INTO broadcast(id, json, updatedAt) VALUES (?, ?, ?)"))
        .bindAll(changed->id, jsonText(changed->toJson()), changed->updatedAt)
        .run();
    return true;
}

} // namespace

QList<Broadcast> KnowledgeStore::broadcasts()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        QList<Broadcast> found;
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM broadcast ORDER BY updatedAt DESC, rowid DESC"));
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

DatabaseExpected<bool> KnowledgeStore::updateBroadcast(
    const QString &id, const std::function<std::optional<Broadcast>(const std::optional<Broadcast> &stored)> &change)
{
    return m_dbQueue->write([&](SqlConnection &db) { return changeStoredBroadcast(db, id, change); });
}

DatabaseExpected<bool> KnowledgeStore::deleteBroadcastUnlessSending(const QString &id)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM broadcast WHERE id = ?"));
        select.bind(id);
        if (select.step()) {
            if (const std::optional<Broadcast> stored = decodeBroadcast(select.optText(0));
                stored && stored->status == BroadcastStatus::Sending)
                return false;
        }
        select.reset();
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM broadcast_plan WHERE broadcastId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM broadcast WHERE id = ?")).bind(id).run();
        return true;
    });
}

void KnowledgeStore::deleteBroadcast(const QString &id)
{
    const auto deleted = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM broadcast_plan WHERE broadcastId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM broadcast WHERE id = ?")).bind(id).run();
    });
    Q_UNUSED(deleted)
}

namespace {

// The plan of planRecipients, inside a write unit of the caller's.
void writePlan(SqlConnection &db, const QString &broadcastId, const QStringList &send, const QStringList &hold)
{
    // The plan replaces every recipient not yet delivered. The recipients it
    // ends with are those of deleting them and inserting the plan as rows; it
    // is written as pieces instead, and only the users whose new state is their
    // own (a retry key) keep a row, updated in place where it changes.
    using Kind = PriorState;
    using enum PriorState;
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
        bool inTable = false; // the user has a row of their own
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
                planned.push_back({&userId, kind, New, 0, false, QString(), false});
                slot = {hash, planned.size()};
            }
        }
    }

    // User ids are ASCII as a rule: those are widened in place instead of
    // decoded into a string of their own for each one read.
    char16_t wide[64];
    QString decoded;
    const auto lookUp = [&](QByteArrayView id) -> const Slot & {
        decoded = QString();
        QStringView userId;
        if (id.size() <= qsizetype(std::size(wide))
            && std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::copy(id.begin(), id.end(), wide);
            userId = QStringView(wide, id.size());
        } else {
            decoded = QString::fromUtf8(id);
            userId = decoded;
        }
        return slotOf(userId, qHash(userId, seed));
    };

    // The users of the plan in force, as planned; the rows read next replace
    // what they say of a user with the row's own state.
    for (const PlanPiece &piece : planPieces(db, broadcastId)) {
        piece.forEachUser([&](QByteArrayView id, qint64 at) {
            const Slot &found = lookUp(id);
            if (found.place == 0)
                return; // left out: goes with the piece
            Planned &user = planned[found.place - 1];
            user.existing = piece.status == BroadcastRecipient::Status::Held ? Held : Pending;
            user.position = at;
            user.clean = true;
            user.batchKey = QString();
        });
    }

    // Every row of the broadcast, matched to its planned user.
    qint64 position = 0; // after the last delivered row
    QStringList removed; // rows that go: undelivered users the plan leaves out
    {
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT userId, position, status, sentAt IS NULL AND error = '', batchKey FROM "
                           "broadcast_recipient WHERE broadcastId = ?"));
        select.bind(broadcastId);
        while (select.step()) {
            const QByteArrayView status = select.utf8(2);
            const Kind kind = status == "sent" ? Sent : status == "pending" ? Pending : status == "held" ? Held : Other;
            const qint64 rowPosition = select.int64(1);
            if (kind == Sent)
                position = std::max(position, rowPosition + 1);
            const Slot &found = lookUp(select.utf8(0));
            if (found.place == 0) {
                if (kind != Sent)
                    removed.append(select.text(0));
                continue;
            }
            Planned &row = planned[found.place - 1];
            row.existing = kind;
            row.inTable = true;
            row.position = rowPosition;
            row.clean = select.int64(3) != 0;
            row.batchKey = select.text(4);
        }
    }

    // The new plan's positions in send order. A user keeps a row only while
    // the row carries something of its own: the retry key of a pending
    // recipient travels into its new row, so a batch that goes out again
    // carries the same key. Everyone else is carried by the pieces alone.
    struct Row
    {
        const QString *userId;
        qint64 position;
        const QString *status;
        QString key;
    };
    std::vector<Row> inserted;
    std::vector<Row> updated;
    std::vector<const Planned *> inPlan; // in position order
    inPlan.reserve(planned.size());
    const qint64 firstPosition = position;
    const QString pending = enumToString(BroadcastRecipient::Status::Pending);
    const QString held = enumToString(BroadcastRecipient::Status::Held);
    qsizetype keptRows = 0;
    for (const Planned &user : planned) {
        if (user.existing == Sent)
            continue;
        inPlan.push_back(&user);
        const QString *status = user.kind == Pending ? &pending : &held;
        Row row{user.userId, position++, status, retryKeyIntoPlan(user.existing, user.batchKey)};
        if (row.key.isEmpty()) {
            if (user.inTable)
                removed.append(*user.userId);
            continue;
        }
        if (!user.inTable) {
            inserted.push_back(std::move(row));
            continue;
        }
        ++keptRows;
        if (user.position != row.position || user.existing != user.kind || !user.clean || user.batchKey != row.key)
            updated.push_back(std::move(row));
    }

    db.prepare(QStringLiteral("DELETE FROM broadcast_plan WHERE broadcastId = ?")).bind(broadcastId).run();
    if (keptRows == 0) {
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND status != 'sent'"))
            .bind(broadcastId)
            .run();
    } else {
        SqlStatement remove =
            db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND userId = ?"));
        for (const QString &userId : std::as_const(removed)) {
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
    SqlStatement insert = db.prepare(QStringLiteral(
        "INSERT INTO broadcast_recipient(broadcastId, userId, position, status, batchKey) VALUES (?, ?, ?, ?, ?)"));
    for (const Row &row : inserted) {
        insert.bindAll(broadcastId, *row.userId, row.position, *row.status, row.key).run();
        insert.reset();
    }

    // The pieces: runs of one status, at most usersPerPiece users each.
    SqlStatement piece = db.prepare(QStringLiteral(
        "INSERT INTO broadcast_plan(broadcastId, firstPosition, userCount, status, userIds) VALUES (?, ?, ?, ?, ?)"));
    QByteArray text;
    for (std::size_t start = 0; start < inPlan.size();) {
        const Kind kind = inPlan[start]->kind;
        std::size_t end = start;
        text.clear();
        while (end < inPlan.size() && end - start < std::size_t(usersPerPiece) && inPlan[end]->kind == kind) {
            appendUser(text, inPlan[end]->userId->toUtf8());
            ++end;
        }
        piece.bindAll(broadcastId, firstPosition + qint64(start), qint64(end - start), kind == Pending ? pending : held,
                      QString::fromUtf8(text))
            .run();
        piece.reset();
        start = end;
    }
}

} // namespace

DatabaseResult KnowledgeStore::planRecipients(const QString &broadcastId, const QStringList &send,
                                              const QStringList &hold)
{
    return m_dbQueue->write([&](SqlConnection &db) { writePlan(db, broadcastId, send, hold); });
}

DatabaseExpected<bool> KnowledgeStore::planAndUpdateBroadcast(
    const QString &id, const QStringList &send, const QStringList &hold,
    const std::function<std::optional<Broadcast>(const std::optional<Broadcast> &stored)> &change)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        return changeStoredBroadcast(db, id, change, [&](SqlConnection &unit) { writePlan(unit, id, send, hold); });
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
        const std::vector<PlanPiece> pieces = planPieces(db, broadcastId);
        if (pieces.empty())
            return found;
        // The planned users without a row of their own, merged in by position.
        const std::vector<std::vector<bool>> taken = rowPositions(db, broadcastId, pieces);
        QList<BroadcastRecipient> planned;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const PlanPiece &piece = pieces[p];
            if (status && piece.status != *status)
                continue;
            piece.forEachUser([&](QByteArrayView id, qint64 position) {
                if (!taken[p][std::size_t(position - piece.first)])
                    planned.append({QString::fromUtf8(id), position, piece.status, std::nullopt, QString(), QString()});
            });
        }
        QList<BroadcastRecipient> merged;
        merged.reserve(found.size() + planned.size());
        std::merge(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()),
                   std::make_move_iterator(planned.begin()), std::make_move_iterator(planned.end()),
                   std::back_inserter(merged),
                   [](const BroadcastRecipient &a, const BroadcastRecipient &b) { return a.position < b.position; });
        return merged;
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
        // Piece users with a row are counted by their row.
        std::vector<PlanPiece> plan;
        {
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT firstPosition, userCount, status FROM broadcast_plan WHERE broadcastId = ? ORDER BY firstPosition"));
            select.bind(broadcastId);
            while (select.step()) {
                PlanPiece piece;
                piece.first = select.int64(0);
                piece.count = select.int64(1);
                piece.status = select.utf8(2) == "held" ? BroadcastRecipient::Status::Held
                                                        : BroadcastRecipient::Status::Pending;
                plan.push_back(std::move(piece));
            }
        }
        if (plan.empty())
            return found;
        std::vector<qint64> left;
        for (const PlanPiece &piece : plan)
            left.push_back(piece.count);
        SqlStatement rows =
            db.prepare(QStringLiteral("SELECT position FROM broadcast_recipient WHERE broadcastId = ? AND position >= ?"));
        rows.bindAll(broadcastId, plan.front().first);
        while (rows.step()) {
            if (const PlanPiece *piece = pieceAt(plan, rows.int64(0)))
                --left[std::size_t(piece - plan.data())];
        }
        for (std::size_t p = 0; p < plan.size(); ++p) {
            if (left[p] > 0)
                found[plan[p].status] += left[p];
        }
        return found;
    });
    return counts ? std::move(counts).value() : QMap<BroadcastRecipient::Status, qint64>();
}

DatabaseResult KnowledgeStore::setBatchKey(const QString &broadcastId, const QStringList &userIds, const QString &key)
{
    // The key goes on disk before its request goes out; a recipient without a
    // row (the broadcast was deleted meanwhile) must not be sent to, so a
    // missing row fails the whole write.
    return m_dbQueue->write([&](SqlConnection &db) {
        QStringList withoutRow;
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET batchKey = ? WHERE broadcastId = ? AND userId = ?"))
                .bindAll(key, broadcastId, userId)
                .run();
            if (db.changes() == 0)
                withoutRow.append(userId);
        }
        // A planned user has no key of their own: an empty key changes nothing.
        if (key.isEmpty())
            return;
        withoutRow.removeDuplicates();
        const qsizetype given = giveRows(
            db, broadcastId, withoutRow,
            QStringLiteral("INSERT INTO broadcast_recipient(broadcastId, userId, position, status, batchKey) "
                           "VALUES (?, ?, ?, ?, ?)"),
            [&](SqlStatement &insert, const QString &userId, qint64 position, BroadcastRecipient::Status planned) {
                insert.bindAll(broadcastId, userId, position, enumToString(planned), key);
            });
        if (given < withoutRow.size()) {
            throw SqlException(DatabaseError::fromSqlite(
                SQLITE_NOTFOUND, QStringLiteral("群發名單裡已經沒有這位收件人，可能整筆群發被刪除了")));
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
        QStringList withoutRow;
        for (const QString &userId : userIds) {
            db.prepare(QStringLiteral("UPDATE broadcast_recipient SET status = ?, error = ?, sentAt = ? WHERE "
                                      "broadcastId = ? AND userId = ?"))
                .bindAll(enumToString(status), error, sentAt, broadcastId, userId)
                .run();
            if (db.changes() == 0)
                withoutRow.append(userId);
        }
        giveRows(db, broadcastId, withoutRow,
                 QStringLiteral("INSERT INTO broadcast_recipient(broadcastId, userId, position, status, error, "
                                "sentAt) VALUES (?, ?, ?, ?, ?, ?)"),
                 [&](SqlStatement &insert, const QString &userId, qint64 position, BroadcastRecipient::Status) {
                     insert.bindAll(broadcastId, userId, position, enumToString(status), error, sentAt);
                 });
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
        db.prepare(QStringLiteral("UPDATE broadcast_plan SET status = 'held' WHERE broadcastId = ? AND status = 'pending'"))
            .bind(broadcastId)
            .run();
    });
}

} // namespace Ostrel
