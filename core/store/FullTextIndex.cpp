#include "core/store/FullTextIndex.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

namespace {

constexpr double k1 = 1.2;
constexpr double b = 0.75;

} // namespace

FullTextIndex::FullTextIndex(QString table, QString idColumn, QString textColumn)
    : m_table(std::move(table)),
      m_idColumn(std::move(idColumn)),
      m_textColumn(std::move(textColumn)),
      m_contentTable(m_table.toUtf8() + "_content"),
      m_dataTable(m_table.toUtf8() + "_data")
{
}

FullTextIndex::~FullTextIndex() = default;

QList<QByteArray> FullTextIndex::tokens(SqlConnection &db, const QByteArray &utf8, bool query)
{
    return m_tokenizer.tokens(db, utf8, query);
}

void FullTextIndex::refresh(SqlConnection &db)
{
    // Any write to the table's content or index rows, rolled back or not, makes
    // the copy stale.
    const quint64 writes = db.writesTo(m_contentTable) + db.writesTo(m_dataTable);
    if (m_built && writes == m_builtAtWrites)
        return;
    m_rows.clear();
    m_postings.clear();
    m_lengthTerms.clear();
    m_totalTokens = 0;
    m_built = false;

    SqlStatement select = db.prepare(QStringLiteral("SELECT rowid, %1, %2 FROM %3 ORDER BY rowid")
                                         .arg(m_idColumn, m_textColumn, m_table));
    QHash<QByteArray, qint32> counts;
    while (select.step()) {
        Row row;
        row.rowid = select.int64(0);
        row.id = select.isNull(1) ? 0 : select.int64(1);
        const QList<QByteArray> rowTokens = tokens(db, select.text(2).toUtf8(), false);
        row.length = rowTokens.size();
        m_totalTokens += row.length;
        counts.clear();
        for (const QByteArray &token : rowTokens)
            ++counts[token];
        const auto index = qint32(m_rows.size());
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            m_postings[it.key()].push_back({index, it.value()});
        m_rows.push_back(row);
    }
    m_built = true;
    m_builtAtWrites = writes;
}

std::optional<QList<FullTextIndex::Hit>> FullTextIndex::best(SqlConnection &db, const QStringList &terms, int limit)
{
    // Each term must be one token for FTS5, else its phrase semantics (several
    // tokens in sequence, or none) are SQLite's to apply.
    QList<QByteArray> phrases;
    phrases.reserve(terms.size());
    for (const QString &term : terms) {
        QList<QByteArray> termTokens = tokens(db, term.toUtf8(), true);
        if (termTokens.size() != 1)
            return std::nullopt;
        phrases.append(std::move(termTokens.first()));
    }
    refresh(db);

    QList<Hit> hits;
    const auto rowCount = qint64(m_rows.size());
    if (rowCount == 0 || limit <= 0)
        return hits;
    const double averageLength = double(m_totalTokens) / double(rowCount);

    // bm25 as FTS5 computes it: for each phrase in query order, idf times the
    // saturated frequency, summed from 0 in that order. Phrases absent from a
    // row add exactly 0, so only the rows in a phrase's list are touched.
    // The length term of each row, k1 * (1 - b + b * D / avgdl), as FTS5 writes it.
    if (m_lengthTerms.size() != m_rows.size() || m_lengthTermsAverage != averageLength) {
        m_lengthTerms.resize(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_lengthTerms[i] = k1 * (1 - b + b * double(m_rows[i].length) / averageLength);
        m_lengthTermsAverage = averageLength;
    }
    std::vector<double> scores(m_rows.size(), 0.0);
    std::vector<char> matched(m_rows.size(), 0);
    std::vector<qint32> touched;
    for (const QByteArray &phrase : std::as_const(phrases)) {
        const auto found = m_postings.constFind(phrase);
        if (found == m_postings.cend())
            continue;
        const std::vector<Posting> &list = *found;
        const auto hitCount = qint64(list.size());
        double idf = std::log((double(rowCount - hitCount) + 0.5) / (double(hitCount) + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        for (const Posting &posting : list) {
            const double frequency = double(posting.count);
            scores[std::size_t(posting.row)] +=
                idf * ((frequency * (k1 + 1.0)) / (frequency + m_lengthTerms[std::size_t(posting.row)]));
            if (!matched[std::size_t(posting.row)]) {
                matched[std::size_t(posting.row)] = 1;
                touched.push_back(posting.row);
            }
        }
    }

    // SQLite orders by -score and keeps equal scores in scan order (rowid).
    const auto better = [&](qint32 x, qint32 y) {
        const double bx = -1.0 * scores[std::size_t(x)];
        const double by = -1.0 * scores[std::size_t(y)];
        if (bx != by)
            return bx < by;
        return m_rows[std::size_t(x)].rowid < m_rows[std::size_t(y)].rowid;
    };
    const auto keep = std::min<std::size_t>(touched.size(), std::size_t(limit));
    std::partial_sort(touched.begin(), touched.begin() + std::ptrdiff_t(keep), touched.end(), better);
    hits.reserve(qsizetype(keep));
    for (std::size_t i = 0; i < keep; ++i) {
        const Row &row = m_rows[std::size_t(touched[i])];
        hits.append({row.rowid, row.id, -1.0 * scores[std::size_t(touched[i])]});
    }
    return hits;
}

} // namespace Ostrel
