// Customer questions that found no answer, grouped for the knowledge page.

#include "core/store/KnowledgeStore.h"

#include "core/text/TextTokenizer.h"

#include <algorithm>

namespace Ostrel {

namespace {

// The grouping compares each row with every group, so the read is bounded.
constexpr int maxOpenGapRows = 500;
// Similar to a group's first question from here on.
constexpr double groupSimilarity = 0.6;

} // namespace

// The question is stored twice: as typed, for display and for the similarity features, and as its
// questionKey, which openGaps compares for equality. The row starts as 'open', the one status that
// the listing, the count and resolveGaps look at.
void KnowledgeStore::recordGap(const QString &userId, const QString &question, const QString &reason)
{
    const QDateTime createdAt = now();
    const QString normalized = questionKey(question);
    const auto recorded = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO gap_question(userId, question, normalized, reason, status, createdAt) "
                                  "VALUES (?, ?, ?, ?, 'open', ?)"))
            .bindAll(userId, question, normalized, reason, createdAt)
            .run();
    });
    Q_UNUSED(recorded) // dropped: the question is simply not listed
}

QList<GapGroup> KnowledgeStore::openGaps()
{
    struct Row
    {
        GapItem item;
        QString normalized;
    };
    // Takes the newest rows up to the bound. Older open rows stay out of the groups until newer
    // ones are resolved.
    auto rows = m_dbQueue->read([](SqlConnection &db) {
        QList<Row> read;
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT id, userId, question, normalized, reason, createdAt FROM gap_question "
                           "WHERE status = 'open' ORDER BY createdAt DESC LIMIT ")
            + QString::number(maxOpenGapRows));
        while (select.step()) {
            read.append({GapItem{select.int64(u"id"), select.text(u"userId"), select.text(u"question"),
                                 select.text(u"reason"), select.time(u"createdAt")},
                         select.text(u"normalized")});
        }
        return read;
    });
    // A failed read looks the same to the caller as having no open questions.
    if (!rows)
        return {};

    // Rows come newest first, so each group's first item is its newest question,
    // and later rows are compared with that one only.
    QList<GapGroup> groups;
    // Runs parallel to groups: entry g holds the features of group g's first question, so both
    // lists must be appended to together. Keeping the features avoids computing them again for
    // each comparison.
    QList<TextTokenizer::SimilarityFeatures> representatives;
    for (const Row &row : *rows) {
        const TextTokenizer::SimilarityFeatures features = TextTokenizer::similarityFeatures(row.item.question);
        qsizetype joined = -1;
        // Stops at the first group that fits, not the most similar one. If groups 0 and 2 both
        // reach 0.6, the row joins group 0. An equal key settles it without computing the
        // similarity.
        for (qsizetype g = 0; g < groups.size() && joined < 0; ++g) {
            if (groups.at(g).normalized == row.normalized
                || TextTokenizer::similarity(representatives.at(g), features) >= groupSimilarity)
                joined = g;
        }
        if (joined >= 0) {
            groups[joined].items.append(row.item);
        } else {
            groups.append({row.normalized, row.item.question, {row.item}});
            representatives.append(features);
        }
    }
    // Largest group first, then the one with the latest question. Only groups is reordered, so the
    // indexes into representatives no longer match from here on.
    std::stable_sort(groups.begin(), groups.end(), [](const GapGroup &a, const GapGroup &b) {
        if (a.count() != b.count())
            return a.count() > b.count();
        return a.latest() > b.latest();
    });
    return groups;
}

// Counts rows, not groups, and without the read bound: with 620 open rows this gives 620, while
// openGaps groups 500 of them.
qint64 KnowledgeStore::openGapCount()
{
    const auto count = m_dbQueue->read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT COUNT(*) FROM gap_question WHERE status = 'open'"));
        return select.step() ? select.int64(0) : qint64(0);
    });
    return count.valueOr(0);
}

// All ids are updated in one write. An id that is unknown or no longer open changes nothing and is
// not reported as an error.
DatabaseResult KnowledgeStore::resolveGaps(const QList<qint64> &ids, const QString &status, std::optional<qint64> faqId)
{
    if (ids.isEmpty())
        return {};
    return m_dbQueue->write([&](SqlConnection &db) {
        for (qint64 id : ids) {
            // The status test keeps the first resolution: a later call cannot overwrite the status
            // or faqId of a question already closed.
            db.prepare(QStringLiteral("UPDATE gap_question SET status = ?, faqId = ? WHERE id = ? AND status = 'open'"))
                .bindAll(status, faqId, id)
                .run();
        }
    });
}

} // namespace Ostrel
