// FAQ entries and documents with their derived search data, and the three
// searches of the answer chain.

#include "core/store/KnowledgeStore.h"

#include "core/ai/TextTokenizer.h"
#include "core/store/DocumentQA.h"
#include "core/util/Text.h"

#include <algorithm>

namespace Ostrel {

namespace {

// FAQ candidates come from the full-text index; only this many are scored.
constexpr int faqCandidates = 20;
// MATCH expressions hold at most this many terms.
constexpr int maxMatchTerms = 60;

FAQItem readFAQ(const SqlStatement &row)
{
    FAQItem item;
    item.id = row.optInt64(u"id");
    item.question = row.text(u"question");
    item.aliases = row.text(u"aliases");
    item.answer = row.text(u"answer");
    item.enabled = row.flag(u"enabled");
    item.createdAt = row.time(u"createdAt");
    item.updatedAt = row.time(u"updatedAt");
    return item;
}

KnowledgeDocument readDocument(const SqlStatement &row)
{
    KnowledgeDocument document;
    document.id = row.optInt64(u"id");
    document.title = row.text(u"title");
    document.content = row.text(u"content");
    document.sourceType = row.text(u"sourceType");
    document.createdAt = row.time(u"createdAt");
    document.updatedAt = row.time(u"updatedAt");
    return document;
}

// Insert when the id is absent; else update the row, else insert with the id.
void saveRow(SqlConnection &db, FAQItem &item)
{
    if (item.id) {
        db.prepare(QStringLiteral("UPDATE faq SET question = ?, aliases = ?, answer = ?, enabled = ?, createdAt = ?, "
                                  "updatedAt = ? WHERE id = ?"))
            .bindAll(item.question, item.aliases, item.answer, item.enabled, item.createdAt, item.updatedAt, *item.id)
            .run();
        if (db.changes() > 0)
            return;
        db.prepare(QStringLiteral("INSERT INTO faq(id, question, aliases, answer, enabled, createdAt, updatedAt) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"))
            .bindAll(*item.id, item.question, item.aliases, item.answer, item.enabled, item.createdAt, item.updatedAt)
            .run();
        return;
    }
    db.prepare(QStringLiteral("INSERT INTO faq(question, aliases, answer, enabled, createdAt, updatedAt) "
                              "VALUES (?, ?, ?, ?, ?, ?)"))
        .bindAll(item.question, item.aliases, item.answer, item.enabled, item.createdAt, item.updatedAt)
        .run();
    item.id = db.lastInsertRowId();
}

void saveRow(SqlConnection &db, KnowledgeDocument &document)
{
    if (document.id) {
        db.prepare(QStringLiteral("UPDATE document SET title = ?, content = ?, sourceType = ?, createdAt = ?, "
                                  "updatedAt = ? WHERE id = ?"))
            .bindAll(document.title, document.content, document.sourceType, document.createdAt, document.updatedAt,
                     *document.id)
            .run();
        if (db.changes() > 0)
            return;
        db.prepare(QStringLiteral("INSERT INTO document(id, title, content, sourceType, createdAt, updatedAt) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"))
            .bindAll(*document.id, document.title, document.content, document.sourceType, document.createdAt,
                     document.updatedAt)
            .run();
        return;
    }
    db.prepare(QStringLiteral("INSERT INTO document(title, content, sourceType, createdAt, updatedAt) "
                              "VALUES (?, ?, ?, ?, ?)"))
        .bindAll(document.title, document.content, document.sourceType, document.createdAt, document.updatedAt)
        .run();
    document.id = db.lastInsertRowId();
}

// The full-text rows carry no foreign key, so the passages' rows are removed by hand.
void deletePassageRows(SqlConnection &db, qint64 documentId)
{
    QList<qint64> chunkIds;
    {
        SqlStatement select = db.prepare(QStringLiteral("SELECT id FROM chunk WHERE documentId = ?"));
        select.bind(documentId);
        while (select.step())
            chunkIds.append(select.int64(0));
    }
    for (qint64 chunkId : chunkIds)
        db.prepare(QStringLiteral("DELETE FROM chunk_fts WHERE chunkId = ?")).bind(chunkId).run();
}

QString questionsDocument(const FAQItem &item)
{
    return TextTokenizer::ftsDocument(item.allQuestions().join(QLatin1Char('\n')));
}

template<class T>
void keepBest(QList<T> &matches, int limit)
{
    std::stable_sort(matches.begin(), matches.end(),
                     [](const T &a, const T &b) { return a.confidence > b.confidence; });
    if (matches.size() > qsizetype(std::max(0, limit)))
        matches.resize(qsizetype(std::max(0, limit)));
}

} // namespace

DatabaseExpected<QList<FAQItem>> KnowledgeStore::allFAQs()
{
    return m_dbQueue->read([](SqlConnection &db) {
        QList<FAQItem> items;
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM faq ORDER BY updatedAt DESC"));
        while (select.step())
            items.append(readFAQ(select));
        return items;
    });
}

DatabaseExpected<FAQItem> KnowledgeStore::saveFAQ(const FAQItem &item)
{
    FAQItem saved = item;
    saved.updatedAt = now();
    return m_dbQueue->write([&](SqlConnection &db) {
        saveRow(db, saved);
        db.prepare(QStringLiteral("DELETE FROM faq_fts WHERE faqId = ?")).bind(*saved.id).run();
        db.prepare(QStringLiteral("INSERT INTO faq_fts(faqId, tokens) VALUES (?, ?)"))
            .bindAll(*saved.id, questionsDocument(saved))
            .run();
        return saved;
    });
}

DatabaseResult KnowledgeStore::deleteFAQ(qint64 id)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM faq WHERE id = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM faq_fts WHERE faqId = ?")).bind(id).run();
    });
}

DatabaseExpected<QList<KnowledgeDocument>> KnowledgeStore::allDocuments()
{
    return m_dbQueue->read([](SqlConnection &db) {
        QList<KnowledgeDocument> documents;
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM document ORDER BY updatedAt DESC"));
        while (select.step())
            documents.append(readDocument(select));
        return documents;
    });
}

DatabaseExpected<KnowledgeDocument> KnowledgeStore::saveDocument(const KnowledgeDocument &document)
{
    KnowledgeDocument saved = document;
    saved.updatedAt = now();

    // Cutting and tokenizing are pure, so they run before the unit and keep it short.
    struct Passage
    {
        Chunker::Chunk chunk;
        QString tokens;
    };
    QList<Passage> passages;
    for (Chunker::Chunk &chunk : m_chunker.chunk(saved.content)) {
        QString tokens = TextTokenizer::ftsDocument(saved.title + QLatin1Char('\n') + chunk.heading
                                                    + QLatin1Char('\n') + chunk.content);
        passages.append({std::move(chunk), std::move(tokens)});
    }

    return m_dbQueue->write([&](SqlConnection &db) {
        saveRow(db, saved);
        const qint64 documentId = *saved.id;
        deletePassageRows(db, documentId);
        db.prepare(QStringLiteral("DELETE FROM chunk WHERE documentId = ?")).bind(documentId).run();
        for (qsizetype i = 0; i < passages.size(); ++i) {
            const Passage &passage = passages.at(i);
            db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, ?, ?, ?)"))
                .bindAll(documentId, qint64(i), passage.chunk.heading, passage.chunk.content)
                .run();
            const qint64 chunkId = db.lastInsertRowId();
            db.prepare(QStringLiteral("INSERT INTO chunk_fts(chunkId, tokens) VALUES (?, ?)"))
                .bindAll(chunkId, passage.tokens)
                .run();
        }
        insertDocumentQA(db, documentId, saved.content);
        return saved;
    });
}

DatabaseResult KnowledgeStore::deleteDocument(qint64 id)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        deletePassageRows(db, id);
        // Its chunk and doc_qa rows go with it through their foreign keys.
        db.prepare(QStringLiteral("DELETE FROM document WHERE id = ?")).bind(id).run();
    });
}

void KnowledgeStore::insertDocumentQA(SqlConnection &db, qint64 documentId, const QString &content)
{
    db.prepare(QStringLiteral("DELETE FROM doc_qa WHERE documentId = ?")).bind(documentId).run();
    for (const DocumentQA::Pair &pair : DocumentQA::extract(content)) {
        db.prepare(QStringLiteral("INSERT INTO doc_qa(documentId, question, aliases, answer) VALUES (?, ?, ?, ?)"))
            .bindAll(documentId, pair.question, pair.aliases.join(QLatin1Char('\n')), pair.answer)
            .run();
    }
}

QHash<qint64, qint64> KnowledgeStore::documentQACounts()
{
    auto counts = m_dbQueue->read([](SqlConnection &db) {
        QHash<qint64, qint64> result;
        SqlStatement select =
            db.prepare(QStringLiteral("SELECT documentId, COUNT(*) AS n FROM doc_qa GROUP BY documentId"));
        while (select.step())
            result.insert(select.int64(u"documentId"), select.int64(u"n"));
        return result;
    });
    return counts ? std::move(counts).value() : QHash<qint64, qint64>();
}

DatabaseExpected<qint64> KnowledgeStore::chunkCount()
{
    return m_dbQueue->read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT COUNT(*) FROM chunk"));
        return select.step() ? select.int64(0) : qint64(0);
    });
}

QString KnowledgeStore::questionKey(const QString &text)
{
    return TextTokenizer::normalized(TextTokenizer::contentWords(text));
}

KnowledgeStore::ScoredQuestion KnowledgeStore::bestScore(const QString &text, const QStringList &questions,
                                                         double minContainRatio)
{
    if (questions.isEmpty())
        return {0, QString()};
    // The text's side is computed once for all candidates.
    const TextTokenizer::SimilarityFeatures textFeatures = TextTokenizer::similarityFeatures(text);
    const QString key = TextTokenizer::normalized(textFeatures.contentWords);
    const qsizetype keyLength = Text::graphemeCount(key);

    ScoredQuestion best{0, questions.first()};
    for (const QString &candidate : questions) {
        const TextTokenizer::SimilarityFeatures features = TextTokenizer::similarityFeatures(candidate);
        double score = TextTokenizer::similarity(textFeatures, features);
        const QString candidateKey = TextTokenizer::normalized(features.contentWords);
        const qsizetype candidateLength = Text::graphemeCount(candidateKey);
        if (candidateLength >= 2) {
            if (candidateKey == key) {
                score = 1;
            } else if (key.contains(candidateKey) || candidateKey.contains(key)) {
                const qsizetype shorter = std::min(keyLength, candidateLength);
                const qsizetype longer = std::max(keyLength, candidateLength);
                if (shorter >= 4) {
                    const double ratio = double(shorter) / double(longer);
                    if (ratio >= minContainRatio)
                        score = std::max(score, 0.75 + 0.25 * ratio);
                }
            }
        }
        // An equal score keeps the earlier candidate.
        if (score > best.score)
            best = {score, candidate};
    }
    return best;
}

DatabaseExpected<QList<FAQMatch>> KnowledgeStore::matchFAQ(const QString &text, int limit)
{
    const auto query = TextTokenizer::ftsQuery(text, maxMatchTerms);
    if (!query)
        return QList<FAQMatch>();
    return m_dbQueue->read([&](SqlConnection &db) {
        QList<qint64> candidates;
        {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT faqId FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts) LIMIT ")
                + QString::number(faqCandidates));
            select.bind(*query);
            while (select.step())
                candidates.append(select.int64(0));
        }
        QList<FAQMatch> matches;
        for (qint64 id : candidates) {
            SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM faq WHERE id = ?"));
            select.bind(id);
            if (!select.step())
                continue;
            FAQItem item = readFAQ(select);
            if (!item.enabled)
                continue;
            ScoredQuestion scored = bestScore(text, item.allQuestions(), 0);
            matches.append({std::move(item), scored.score, std::move(scored.question)});
        }
        keepBest(matches, limit);
        return matches;
    });
}

DatabaseExpected<QList<FAQMatch>> KnowledgeStore::matchDocumentQA(const QString &text, int limit)
{
    if (questionKey(text).isEmpty())
        return QList<FAQMatch>();

    struct PairRow
    {
        qint64 id;
        QString question;
        QString aliases;
        QString answer;
    };
    auto rows = m_dbQueue->read([](SqlConnection &db) {
        QList<PairRow> pairs;
        SqlStatement select = db.prepare(QStringLiteral("SELECT id, question, aliases, answer FROM doc_qa"));
        while (select.step())
            pairs.append({select.int64(0), select.text(1), select.text(2), select.text(3)});
        return pairs;
    });
    if (!rows)
        return unexpected(rows.error());

    // Scoring runs after the unit, on the caller's thread.
    const QDateTime stamp = now();
    QList<FAQMatch> matches;
    for (const PairRow &row : *rows) {
        QStringList candidates{row.question};
        for (const QString &alias : row.aliases.split(QLatin1Char('\n'))) {
            if (!alias.isEmpty())
                candidates.append(alias);
        }
        ScoredQuestion scored = bestScore(text, candidates, 0.5);
        if (scored.score <= 0)
            continue;
        FAQItem item;
        item.id = row.id; // a doc_qa identifier, not an faq one
        item.question = row.question;
        item.aliases = row.aliases;
        item.answer = row.answer;
        item.enabled = true;
        item.createdAt = stamp;
        item.updatedAt = stamp;
        matches.append({std::move(item), scored.score, std::move(scored.question)});
    }
    keepBest(matches, limit);
    return matches;
}

DatabaseExpected<QList<ChunkHit>> KnowledgeStore::searchChunks(const QString &text, int limit)
{
    const auto query = TextTokenizer::ftsQuery(TextTokenizer::expandedQuery(text), maxMatchTerms);
    if (!query)
        return QList<ChunkHit>();
    auto hits = m_dbQueue->read([&](SqlConnection &db) {
        QList<ChunkHit> found;
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT c.id AS id, c.documentId AS documentId, d.title AS title, c.heading AS heading, c.content AS "
            "content,\n"
            "       bm25(chunk_fts) AS score\n"
            "FROM chunk_fts\n"
            "JOIN chunk c ON c.id = chunk_fts.chunkId\n"
            "JOIN document d ON d.id = c.documentId\n"
            "WHERE chunk_fts MATCH ?\n"
            "ORDER BY score\n"
            "LIMIT ?"));
        select.bindAll(*query, qint64(std::max(0, limit)));
        while (select.step()) {
            ChunkHit hit;
            hit.id = select.int64(u"id");
            hit.documentId = select.int64(u"documentId");
            hit.documentTitle = select.text(u"title");
            hit.heading = select.text(u"heading");
            hit.content = select.text(u"content");
            hit.bm25 = -select.real(u"score");
            found.append(std::move(hit));
        }
        return found;
    });
    if (!hits)
        return hits;
    // Coverage of the caller's own text (without the synonyms), outside the unit.
    for (ChunkHit &hit : *hits)
        hit.coverage = TextTokenizer::coverage(text, hit.documentTitle + hit.heading + hit.content);
    return hits;
}

} // namespace Ostrel
