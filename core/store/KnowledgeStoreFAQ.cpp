// FAQ entries and documents with their derived search data, and the three
// searches of the answer chain.

#include "core/store/KnowledgeStore.h"

#include "core/text/TextTokenizer.h"
#include "core/store/DocumentQA.h"
#include "core/store/FullTextIndex.h"
#include "core/store/PassageIndex.h"
#include "core/store/QuestionFeatures.h"
#include "core/util/Text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace Ostrel {

namespace {

// FAQ candidates come from the full-text index; only this many are scored.
constexpr int faqCandidates = 20;
// MATCH expressions hold at most this many terms.
constexpr int maxMatchTerms = 60;
// The passage search ranks at most about this many passages per question. bm25
// is computed for every row a MATCH reaches, and a question's common characters
// reach nearly every passage of a large shop: when its terms together reach
// more passages than this, the search keeps its rarest terms (the ones that say
// what the question is about, and that weigh most in bm25) up to this many
// passages, and ranks by those. Below it every term is searched.
constexpr qint64 passageRowBudget = 2000;
// The passages' in-memory copy is built this many passages per unit (about a
// tenth of a second each), so that the account's other units (the window's
// reads, the processor's writes) wait for one step at most.
constexpr qint64 buildStepRows = 500;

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

// The columns of readFAQAt, in its order.
#define FAQ_COLUMNS "id, question, aliases, answer, enabled, createdAt, updatedAt"

// readFAQ by position, for a select of FAQ_COLUMNS: the matcher reads a row
// for every candidate of every message, and finding each column by its name
// costs more than reading it.
FAQItem readFAQAt(const SqlStatement &row)
{
    FAQItem item;
    item.id = row.optInt64(0);
    item.question = row.text(1);
    item.aliases = row.text(2);
    item.answer = row.text(3);
    item.enabled = row.flag(4);
    item.createdAt = row.time(5);
    item.updatedAt = row.time(6);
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

// The full-text rows carry no foreign key, so the passages' rows are removed by
// hand. Each passage's row has the passage's id as its rowid, so every delete is
// a lookup by the table's key rather than a scan of all rows.
void deletePassageRows(SqlConnection &db, qint64 documentId, const PassageIndex &index,
                       std::optional<PassageIndex::Change> &change)
{
    QList<qint64> chunkIds;
    {
        SqlStatement select = db.prepare(QStringLiteral("SELECT id FROM chunk WHERE documentId = ?"));
        select.bind(documentId);
        while (select.step())
            chunkIds.append(select.int64(0));
    }
    for (qint64 chunkId : chunkIds) {
        if (change)
            index.removing(db, *change, chunkId);
        db.prepare(QStringLiteral("DELETE FROM chunk_fts WHERE rowid = ?")).bind(chunkId).run();
    }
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
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM faq ORDER BY updatedAt DESC, id DESC"));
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
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM document ORDER BY updatedAt DESC, id DESC"));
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
        // The passage copy follows these rows once the unit has committed.
        std::optional<PassageIndex::Change> change = m_passageIndex->track(db);
        deletePassageRows(db, documentId, *m_passageIndex, change);
        db.prepare(QStringLiteral("DELETE FROM chunk WHERE documentId = ?")).bind(documentId).run();
        for (qsizetype i = 0; i < passages.size(); ++i) {
            const Passage &passage = passages.at(i);
            db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, ?, ?, ?)"))
                .bindAll(documentId, qint64(i), passage.chunk.heading, passage.chunk.content)
                .run();
            const qint64 chunkId = db.lastInsertRowId();
            db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
                .bindAll(chunkId, chunkId, passage.tokens)
                .run();
            if (change)
                PassageIndex::adding(*change, chunkId, passage.tokens);
        }
        if (change)
            m_passageIndex->follow(db, std::move(*change));
        insertDocumentQA(db, documentId, saved.content);
        return saved;
    });
}

DatabaseResult KnowledgeStore::deleteDocument(qint64 id)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        std::optional<PassageIndex::Change> change = m_passageIndex->track(db);
        deletePassageRows(db, id, *m_passageIndex, change);
        if (change)
            m_passageIndex->follow(db, std::move(*change));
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
    // Tokenized once: the search terms and the scoring features both come from it.
    const TextTokenizer::Tokens tokens = TextTokenizer::tokenize(text);
    const QStringList terms = TextTokenizer::ftsTerms(tokens, maxMatchTerms);
    if (terms.isEmpty())
        return QList<FAQMatch>();
    return m_dbQueue->read([&](SqlConnection &db) {
        // The best candidates by bm25 over the whole OR of the terms: from the
        // in-memory copy of faq_fts, which ranks exactly as SQLite does, or from
        // SQLite itself when a term is one the copy leaves to it.
        QList<qint64> candidates;
        if (const auto hits = m_faqIndex->best(db, terms, faqCandidates)) {
            for (const FullTextIndex::Hit &hit : *hits)
                candidates.append(hit.id);
        } else {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT faqId FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts) LIMIT ")
                + QString::number(faqCandidates));
            select.bind(*TextTokenizer::ftsExpression(terms));
            while (select.step())
                candidates.append(select.int64(0));
        }
        struct Candidate
        {
            FAQItem item;
            QStringList questions;
            std::vector<std::shared_ptr<const QuestionFeatures>> features;
        };
        QList<Candidate> found;
        for (qint64 id : candidates) {
            SqlStatement select = db.prepare(QStringLiteral("SELECT " FAQ_COLUMNS " FROM faq WHERE id = ?"));
            select.bind(id);
            if (!select.step())
                continue;
            FAQItem item = readFAQAt(select);
            if (!item.enabled)
                continue;
            Candidate candidate{std::move(item), {}, {}};
            candidate.questions = candidate.item.allQuestions();
            for (const QString &question : std::as_const(candidate.questions))
                candidate.features.push_back(m_scorer->stored(question));
            found.append(std::move(candidate));
        }
        // The customer's side after the candidates': it is numbered against the
        // terms they brought.
        const QuestionFeatures asked = m_scorer->asked(text, tokens);
        QList<FAQMatch> matches;
        for (Candidate &candidate : found) {
            if (candidate.questions.isEmpty()) {
                matches.append({std::move(candidate.item), 0, QString()});
                continue;
            }
            const QuestionScorer::Best best = QuestionScorer::best(asked, candidate.features, 0);
            QString question = candidate.questions.at(best.index);
            matches.append({std::move(candidate.item), best.score, std::move(question)});
        }
        keepBest(matches, limit);
        return matches;
    });
}

struct KnowledgeStore::DocumentPair
{
    qint64 id = 0;
    QString question;
    QString aliases;
    QString answer;
    QStringList candidates; // the question, then the non-empty alias lines
    std::vector<std::shared_ptr<const QuestionFeatures>> features;
};

// Every pair's candidate questions, flattened, with an index from each term to
// the candidates whose term sets hold it. A candidate that shares no term with
// the customer's text has similarity 0, so only the candidates the index
// reaches, and those whose question key may equal or contain the text's, can
// score above 0; every other candidate is skipped instead of scored.
struct KnowledgeStore::DocumentPairs
{
    // What the scoring loop reads of a candidate, side by side.
    struct Candidate
    {
        qsizetype pair;  // position in `pairs`
        qsizetype index; // position among the pair's candidates
        std::array<quint32, 3> sizes; // of its three term sets
        qsizetype keyLength;
        quint64 keyUnits; // keyUnitMask of its key
        const QuestionFeatures *features; // owned by the pair
    };
    std::vector<DocumentPair> pairs;
    std::vector<Candidate> candidates; // pair by pair, each pair's in order
    // Term id to the candidates (positions in `candidates`, ascending) whose
    // search terms, unigrams and words, and content terms hold it.
    std::array<QHash<int, std::vector<quint32>>, 3> postings;

    // One bit per UTF-16 unit of the key (by its value modulo 64): a key that
    // contains another has every bit of the other's.
    static quint64 keyUnitMask(const QString &key)
    {
        quint64 mask = 0;
        for (QChar unit : key)
            mask |= quint64(1) << (unit.unicode() % 64);
        return mask;
    }

    static const std::vector<int> &termSet(const QuestionFeatures &features, std::size_t set)
    {
        return set == 0 ? features.searchTerms : set == 1 ? features.unigramsAndWords : features.contentTerms;
    }
};

std::shared_ptr<const KnowledgeStore::DocumentPairs> KnowledgeStore::documentPairs(SqlConnection &db)
{
    const quint64 writes = db.writesTo(QByteArrayLiteral("doc_qa"));
    if (m_documentPairs && writes == m_documentPairsWrites)
        return m_documentPairs;
    auto made = std::make_shared<DocumentPairs>();
    SqlStatement select = db.prepare(QStringLiteral("SELECT id, question, aliases, answer FROM doc_qa ORDER BY id"));
    while (select.step()) {
        DocumentPair pair;
        pair.id = select.int64(0);
        pair.question = select.text(1);
        pair.aliases = select.text(2);
        pair.answer = select.text(3);
        pair.candidates.append(pair.question);
        for (const QString &alias : pair.aliases.split(QLatin1Char('\n'))) {
            if (!alias.isEmpty())
                pair.candidates.append(alias);
        }
        // Texts seen before (every pair of the documents not saved since) come
        // from the scorer's cache.
        for (const QString &candidate : std::as_const(pair.candidates))
            pair.features.push_back(m_scorer->stored(candidate));
        made->pairs.push_back(std::move(pair));
    }
    for (std::size_t p = 0; p < made->pairs.size(); ++p) {
        const DocumentPair &pair = made->pairs[p];
        for (std::size_t i = 0; i < pair.features.size(); ++i) {
            const auto position = quint32(made->candidates.size());
            const QuestionFeatures &features = *pair.features[i];
            made->candidates.push_back({qsizetype(p),
                                        qsizetype(i),
                                        {quint32(features.searchTerms.size()), quint32(features.unigramsAndWords.size()),
                                         quint32(features.contentTerms.size())},
                                        features.keyLength,
                                        DocumentPairs::keyUnitMask(features.key),
                                        &features});
            for (std::size_t set = 0; set < made->postings.size(); ++set) {
                for (int term : DocumentPairs::termSet(*pair.features[i], set))
                    made->postings[set][term].push_back(position);
            }
        }
    }
    m_documentPairs = std::move(made);
    m_documentPairsWrites = writes;
    return m_documentPairs;
}

DatabaseExpected<QList<FAQMatch>> KnowledgeStore::matchDocumentQA(const QString &text, int limit)
{
    if (questionKey(text).isEmpty())
        return QList<FAQMatch>();

    // Every pair, in ascending id, as the database holds them now.
    auto rows = m_dbQueue->read([&](SqlConnection &db) { return documentPairs(db); });
    if (!rows)
        return unexpected(rows.error());
    const std::shared_ptr<const DocumentPairs> pairs = std::move(rows).value();

    // Scoring runs after the unit, on the caller's thread: bestScore of every
    // pair, through the term index. The shared terms of each set are counted
    // from the postings of the text's terms (its terms are distinct, and so
    // are each candidate's), which gives the same counts as merging the sets.
    const QuestionFeatures asked = m_scorer->asked(text);
    std::vector<std::array<quint32, 3>> shared(pairs->candidates.size(), {0, 0, 0});
    for (std::size_t set = 0; set < pairs->postings.size(); ++set) {
        for (int term : DocumentPairs::termSet(asked, set)) {
            const auto found = pairs->postings[set].constFind(term);
            if (found == pairs->postings[set].cend())
                continue;
            for (quint32 candidate : *found)
                ++shared[candidate][set];
        }
    }
    constexpr double minContainRatio = 0.5;
    const auto dice = [](quint32 common, std::size_t a, std::size_t b) {
        // TextTokenizer::dice over the same counts.
        if (a == 0 || b == 0)
            return 0.0;
        return 2.0 * double(common) / double(qsizetype(a) + qsizetype(b));
    };
    const quint64 askedUnits = DocumentPairs::keyUnitMask(asked.key);

    struct Scored
    {
        double confidence;
        qsizetype pair;
        qsizetype candidate;
    };
    std::vector<Scored> scored;
    QuestionScorer::Best best;
    qsizetype bestPair = -1;
    const auto closePair = [&] {
        if (bestPair >= 0 && best.score > 0)
            scored.push_back({best.score, bestPair, best.index});
    };
    for (std::size_t c = 0; c < pairs->candidates.size(); ++c) {
        const DocumentPairs::Candidate &candidate = pairs->candidates[c];
        if (candidate.pair != bestPair) {
            closePair();
            bestPair = candidate.pair;
            best = {};
        }
        // QuestionScorer::best, step for step.
        double score = 0;
        const std::array<quint32, 3> &common = shared[c];
        if (common[0] || common[1] || common[2]) {
            const double s1 = dice(common[0], asked.searchTerms.size(), candidate.sizes[0]);
            const double s2 = dice(common[1], asked.unigramsAndWords.size(), candidate.sizes[1]);
            const double s3 = dice(common[2], asked.contentTerms.size(), candidate.sizes[2]);
            score = std::max(0.7 * s1 + 0.3 * s2, s3);
        }
        if (candidate.keyLength >= 2) {
            const QString &key = candidate.features->key;
            if (candidate.keyLength == asked.keyLength && key == asked.key) {
                score = 1;
            } else {
                // A containment counts only from 4 characters and half the
                // longer key, and needs every unit of the one key in the
                // other, so the substring search runs only then.
                const qsizetype shorter = std::min(asked.keyLength, candidate.keyLength);
                const qsizetype longer = std::max(asked.keyLength, candidate.keyLength);
                if (shorter >= 4) {
                    const double ratio = double(shorter) / double(longer);
                    if (ratio >= minContainRatio
                        && (((candidate.keyUnits & ~askedUnits) == 0 && asked.key.contains(key))
                            || ((askedUnits & ~candidate.keyUnits) == 0 && key.contains(asked.key))))
                        score = std::max(score, 0.75 + 0.25 * ratio);
                }
            }
        }
        // An equal score keeps the earlier candidate.
        if (score > best.score)
            best = {score, candidate.index};
    }
    closePair();
    // The first `limit` of a stable sort by confidence: pairs are in row order,
    // so ties broken by that order give the same ones in the same order.
    const std::size_t kept = std::min(scored.size(), std::size_t(std::max(0, limit)));
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(kept), scored.end(),
                      [](const Scored &a, const Scored &b) {
                          return a.confidence > b.confidence || (a.confidence == b.confidence && a.pair < b.pair);
                      });
    scored.resize(kept);

    const QDateTime stamp = now();
    QList<FAQMatch> matches;
    for (const Scored &entry : scored) {
        const DocumentPair &pair = pairs->pairs[std::size_t(entry.pair)];
        FAQItem item;
        item.id = pair.id; // a doc_qa identifier, not an faq one
        item.question = pair.question;
        item.aliases = pair.aliases;
        item.answer = pair.answer;
        item.enabled = true;
        item.createdAt = stamp;
        item.updatedAt = stamp;
        matches.append({std::move(item), entry.confidence, pair.candidates.at(entry.candidate)});
    }
    return matches;
}

namespace {

// The positions of the terms the passage search keeps, in order, from the
// passages holding each: rows(i, exact) counts term i's, exactly, or without
// `exact` only up to one more than the budget. A term beyond the budget never
// fits beside another, so its exact count matters only when every term of the
// question is beyond it and the rarest one is kept.
template<class Rows>
QList<qsizetype> keptTerms(qsizetype count, Rows rows)
{
    struct Term
    {
        qsizetype position;
        qint64 rows;
    };
    QList<Term> ranked;
    QList<qsizetype> kept;
    qint64 total = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 found = rows(i, false);
        ranked.append({i, found});
        kept.append(i);
        total += found;
    }
    if (total <= passageRowBudget)
        return kept;
    kept.clear();
    const auto rarer = [](const Term &a, const Term &b) { return a.rows < b.rows; };
    std::stable_sort(ranked.begin(), ranked.end(), rarer);
    if (ranked.first().rows > passageRowBudget) {
        // Every term is beyond the budget: the rarest one, by exact counts.
        for (Term &term : ranked)
            term.rows = rows(term.position, true);
        std::sort(ranked.begin(), ranked.end(), [](const Term &a, const Term &b) { return a.position < b.position; });
        std::stable_sort(ranked.begin(), ranked.end(), rarer);
    }
    // The rarest terms first, until the passages they reach would pass the
    // budget; the rarest one always.
    qint64 reached = 0;
    for (const Term &term : std::as_const(ranked)) {
        if (!kept.isEmpty() && reached + term.rows > passageRowBudget)
            break;
        kept.append(term.position);
        reached += term.rows;
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace

QStringList KnowledgeStore::passageTerms(SqlConnection &db, const QStringList &terms)
{
    const quint64 writes = db.writesTo(QByteArrayLiteral("chunk_fts_content"));
    if (writes != m_passageTermRowsWrites) {
        m_passageTermRows.clear();
        m_passageTermRowsWrites = writes;
    }
    // Counting a common term's passages in full is what made its first use slow.
    const auto rowsOf = [&](qsizetype position, bool exact) -> qint64 {
        const QString &term = terms.at(position);
        auto known = m_passageTermRows.find(term);
        if (known != m_passageTermRows.end() && (known->exact || !exact))
            return known->rows;
        SqlStatement count = db.prepare(
            exact ? QStringLiteral("SELECT COUNT(*) FROM chunk_fts WHERE chunk_fts MATCH ?")
                  : QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM chunk_fts WHERE chunk_fts MATCH ?1 LIMIT ?2)"));
        count.bind(*TextTokenizer::ftsExpression({term}));
        if (!exact)
            count.bind(passageRowBudget + 1);
        const qint64 rows = count.step() ? count.int64(0) : 0;
        return m_passageTermRows.insert(term, {rows, exact || rows <= passageRowBudget})->rows;
    };
    QStringList bounded;
    for (qsizetype position : keptTerms(terms.size(), rowsOf))
        bounded.append(terms.at(position));
    return bounded;
}

DatabaseExpected<QList<ChunkHit>> KnowledgeStore::searchChunks(const QString &text, int limit)
{
    const QStringList terms = TextTokenizer::ftsTerms(TextTokenizer::expandedQuery(text), maxMatchTerms);
    if (terms.isEmpty())
        return QList<ChunkHit>();
    bool buildLater = false;
    auto hits = m_dbQueue->read([&](SqlConnection &db) {
        const qint64 wanted = std::max(0, limit);
        const auto readHit = [](const SqlStatement &row, ChunkHit &hit) {
            hit.id = row.int64(u"id");
            hit.documentId = row.int64(u"documentId");
            hit.documentTitle = row.text(u"title");
            hit.heading = row.text(u"heading");
            hit.content = row.text(u"content");
        };
        QList<ChunkHit> found;
        // The best rows of the full-text table alone first: when each has its
        // passage and document, as it has unless a write left a full-text row
        // behind, they are the best of the rows that have them, in the same
        // order, without looking up the passage of every row the terms reach.
        // They come from the in-memory copy of the table, which counts and
        // ranks exactly as SQLite does, or from SQLite itself when a term is
        // one the copy leaves to it. The passage is found by the row's rowid,
        // which is its chunkId: reading the chunkId column would load the row's
        // whole token text.
        QString expression;
        // A missing copy is built here when the table is small (one step);
        // else SQLite answers until a thread of the store's own has built it.
        bool current = m_passageIndex->isCurrent(db);
        if (!current && !m_passageBuilderRunning.load()) {
            current = m_passageIndex->buildStep(db, buildStepRows);
            buildLater = !current;
        }
        std::optional<std::vector<qint64>> indexed;
        if (current)
            indexed = m_passageIndex->terms(db, terms);
        if (indexed) {
            const auto rowsOf = [&](qsizetype position, bool exact) {
                const qint64 rows = m_passageIndex->passagesWith(indexed->at(std::size_t(position)));
                return exact ? rows : std::min(rows, passageRowBudget + 1);
            };
            QStringList bounded;
            std::vector<qint64> boundedTerms;
            for (qsizetype position : keptTerms(terms.size(), rowsOf)) {
                bounded.append(terms.at(position));
                boundedTerms.push_back(indexed->at(std::size_t(position)));
            }
            expression = *TextTokenizer::ftsExpression(bounded);
            for (const PassageIndex::Hit &ranked : m_passageIndex->best(boundedTerms, int(wanted))) {
                ChunkHit hit;
                hit.id = ranked.rowid;
                hit.bm25 = -ranked.bm25;
                found.append(std::move(hit));
            }
        } else {
            expression = *TextTokenizer::ftsExpression(passageTerms(db, terms));
            SqlStatement ranked = db.prepare(QStringLiteral(
                "SELECT chunk_fts.rowid, bm25(chunk_fts) AS score FROM chunk_fts WHERE chunk_fts MATCH ? "
                "ORDER BY score LIMIT ?"));
            ranked.bindAll(expression, wanted);
            while (ranked.step()) {
                ChunkHit hit;
                hit.id = ranked.int64(0);
                hit.bm25 = -ranked.real(1);
                found.append(std::move(hit));
            }
        }
        bool whole = true;
        for (ChunkHit &hit : found) {
            SqlStatement passage = db.prepare(QStringLiteral(
                "SELECT c.id AS id, c.documentId AS documentId, d.title AS title, c.heading AS heading, "
                "c.content AS content FROM chunk c JOIN document d ON d.id = c.documentId WHERE c.id = ?"));
            passage.bind(hit.id);
            if (!passage.step()) {
                whole = false;
                break;
            }
            readHit(passage, hit);
        }
        if (whole)
            return found;
        // Ranked first, joined after: only the returned passages' texts are
        // read, instead of every reached passage's text going through the sort.
        // A full-text row takes part only when its passage and document exist,
        // as in the join, and equal scores keep the full-text table's order.
        found.clear();
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT c.id AS id, c.documentId AS documentId, d.title AS title, c.heading AS heading, c.content AS "
            "content, ranked.score AS score\n"
            "FROM (SELECT chunk_fts.rowid AS chunkId, bm25(chunk_fts) AS score FROM chunk_fts\n"
            "      WHERE chunk_fts MATCH ?\n"
            "        AND EXISTS (SELECT 1 FROM chunk c JOIN document d ON d.id = c.documentId WHERE c.id = chunk_fts.rowid)\n"
            "      ORDER BY score LIMIT ?) ranked\n"
            "JOIN chunk c ON c.id = ranked.chunkId\n"
            "JOIN document d ON d.id = c.documentId\n"
            "ORDER BY ranked.score"));
        select.bindAll(expression, wanted);
        while (select.step()) {
            ChunkHit hit;
            readHit(select, hit);
            hit.bm25 = -select.real(u"score");
            found.append(std::move(hit));
        }
        return found;
    });
    if (buildLater)
        startPassageBuild();
    if (!hits)
        return hits;
    // Coverage of the caller's own text (without the synonyms), outside the unit.
    for (ChunkHit &hit : *hits)
        hit.coverage = TextTokenizer::coverage(text, hit.documentTitle + hit.heading + hit.content);
    return hits;
}

void KnowledgeStore::startPassageBuild()
{
    std::lock_guard lock(m_passageBuilderMutex);
    if (m_passageBuilderRunning.load() || m_stopping.load())
        return;
    if (m_passageBuilder.joinable())
        m_passageBuilder.join(); // done: it cleared the flag as it ended
    m_passageBuilderRunning.store(true);
    m_passageBuilder = std::thread([this] {
        // Step after step, each its own unit, with a pause between them that
        // lets the units waiting meanwhile in first. A write between steps
        // starts the building again; a failure ends it (the next search that
        // finds the copy missing starts it again).
        while (!m_stopping.load()) {
            const auto built =
                m_dbQueue->read([&](SqlConnection &db) { return m_passageIndex->buildStep(db, buildStepRows); });
            if (!built || *built)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_passageBuilderRunning.store(false);
    });
}

DatabaseResult KnowledgeStore::preparePassageSearch()
{
    for (;;) {
        const auto built =
            m_dbQueue->read([&](SqlConnection &db) { return m_passageIndex->buildStep(db, buildStepRows); });
        if (!built)
            return unexpected(built.error());
        if (*built)
            return {};
    }
}

} // namespace Ostrel
