// Message search, the conversations export and the staff's ratings of replies.

#include "core/store/KnowledgeStore.h"

#include "core/util/Text.h"

namespace Ostrel {

namespace {

ConversationMessage readMessage(const SqlStatement &row)
{
    return {row.optInt64(u"id"),  row.text(u"userId"), row.text(u"role"),
            row.text(u"text"),    row.text(u"source"), row.time(u"createdAt")};
}

// The query as a LIKE pattern that finds it literally: the escape character
// itself and both wildcards are escaped, so "_" and "%" match only themselves.
QString containsPattern(const QString &query)
{
    QString escaped;
    escaped.reserve(query.size() + 2);
    escaped.append(QLatin1Char('%'));
    for (QChar c : query) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    escaped.append(QLatin1Char('%'));
    return escaped;
}

// The text as one FTS5 phrase: in double quotes, each inner quote doubled, so
// no character of it is query syntax.
QString ftsPhrase(const QString &text)
{
    QString phrase = text;
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

} // namespace

QList<MessageHit> KnowledgeStore::searchMessages(const QString &query, int limit)
{
    const QString trimmed = Text::trimmedSpaces(query);
    if (trimmed.isEmpty())
        return {};
    const qsizetype characters = trimmed.toUcs4().size();
    auto hits = m_dbQueue->read([&](SqlConnection &db) {
        QList<MessageHit> found;
        const auto collect = [&](SqlStatement &select) {
            while (select.step())
                found.append({select.int64(0), select.text(1), select.text(2), select.text(3), select.time(4)});
        };
        // The index gives the rows; CROSS JOIN keeps it the outer loop.
        const QString fromIndex = QStringLiteral(
            "SELECT m.id, m.userId, m.role, m.text, m.createdAt FROM message_fts CROSS JOIN conversation_message m "
            "ON m.id = message_fts.rowid WHERE message_fts MATCH ? ORDER BY m.createdAt DESC, m.id DESC LIMIT ?");
        if (characters >= 3) {
            SqlStatement select = db.prepare(fromIndex);
            select.bindAll(ftsPhrase(trimmed), qint64(std::max(0, limit)));
            collect(select);
            return found;
        }
        if (characters == 2) {
            // Every two characters of a text begin one of its trigrams (the end
            // mark follows the last two): the trigrams that begin with them.
            const QString prefix = trimmed.toLower();
            QStringList phrases;
            SqlStatement terms = db.prepare(QStringLiteral(
                "SELECT term FROM message_fts_terms WHERE term >= ?1 AND term < ?1 || char(1114111)"));
            terms.bind(prefix);
            while (terms.step())
                phrases.append(ftsPhrase(terms.text(0)));
            if (phrases.isEmpty())
                return found;
            SqlStatement select = db.prepare(fromIndex);
            select.bindAll(phrases.join(QStringLiteral(" OR ")), qint64(std::max(0, limit)));
            collect(select);
            return found;
        }
        // One character: as many trigrams begin with it as it has neighbours,
        // so the texts themselves are read.
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT id, userId, role, text, createdAt FROM conversation_message WHERE text LIKE ? "
                           "ESCAPE '\\' ORDER BY createdAt DESC, id DESC LIMIT ?"));
        select.bindAll(containsPattern(trimmed), qint64(std::max(0, limit)));
        collect(select);
        return found;
    });
    return hits ? std::move(hits).value() : QList<MessageHit>();
}

DatabaseExpected<QList<ConversationMessage>> KnowledgeStore::exportMessages(const std::optional<QString> &userId)
{
    return m_dbQueue->read([&](SqlConnection &db) {
        QList<ConversationMessage> found;
        SqlStatement select = db.prepare(
            userId ? QStringLiteral("SELECT * FROM conversation_message WHERE userId = ? ORDER BY createdAt, id")
                   : QStringLiteral("SELECT * FROM conversation_message ORDER BY createdAt, id"));
        if (userId)
            select.bind(*userId);
        while (select.step())
            found.append(readMessage(select));
        return found;
    });
}

void KnowledgeStore::rate(qint64 messageId, int rating)
{
    const QDateTime ratedAt = now();
    const auto rated = m_dbQueue->write([&](SqlConnection &db) {
        if (rating == 0) {
            db.prepare(QStringLiteral("DELETE FROM message_rating WHERE messageId = ?")).bind(messageId).run();
            return;
        }
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO message_rating(messageId, rating, createdAt) VALUES (?, ?, ?)"))
            .bindAll(messageId, qint64(rating), ratedAt)
            .run();
    });
    Q_UNUSED(rated)
}

QHash<qint64, int> KnowledgeStore::ratings()
{
    auto all = m_dbQueue->read([](SqlConnection &db) {
        QHash<qint64, int> found;
        SqlStatement select = db.prepare(QStringLiteral("SELECT messageId, rating FROM message_rating"));
        while (select.step())
            found.insert(select.int64(0), int(select.int64(1)));
        return found;
    });
    return all ? std::move(all).value() : QHash<qint64, int>();
}

std::optional<ConversationMessage> KnowledgeStore::precedingUserMessage(qint64 before, const QString &userId)
{
    auto found = m_dbQueue->read([&](SqlConnection &db) -> std::optional<ConversationMessage> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM conversation_message WHERE userId = ? AND id < ? "
                                                        "AND role = ? ORDER BY id DESC LIMIT 1"));
        select.bindAll(userId, before, ConversationMessage::roleUser);
        if (!select.step())
            return std::nullopt;
        return readMessage(select);
    });
    return found ? *found : std::nullopt;
}

} // namespace Ostrel
