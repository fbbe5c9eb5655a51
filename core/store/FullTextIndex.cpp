#include "core/store/FullTextIndex.h"

#include "core/store/TopScores.h"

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
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            Term &term = m_postings[it.key()];
            term.postings.push_back({index, it.value()});
            term.maxCount = std::max(term.maxCount, it.value());
            term.minLength = std::min(term.minLength, row.length);
        }
        m_rows.push_back(row);
    }
    m_built = true;
    m_builtAtWrites = writes;
}

std::optional<QList<QByteArray>> FullTextIndex::phrasesOf(SqlConnection &db, const QStringList &terms)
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
    return phrases;
}

// One term's rows, skipping ahead by halving.
class FullTextIndex::Cursor
{
public:
    explicit Cursor(const std::vector<Posting> &list) : m_at(list.data()), m_end(list.data() + list.size()) {}

    bool done() const { return m_at == m_end; }
    std::uint32_t row() const { return std::uint32_t(m_at->row); }
    std::uint32_t count() const { return std::uint32_t(m_at->count); }
    void next() { ++m_at; }
    void seek(std::uint32_t row)
    {
        if (m_at == m_end || std::uint32_t(m_at->row) >= row)
            return;
        // Galloping, then halving: the rows asked for are near, mostly.
        std::ptrdiff_t step = 1;
        const Posting *from = m_at;
        while (m_end - from > step && std::uint32_t(from[step].row) < row) {
            from += step;
            step *= 2;
        }
        const Posting *to = m_end - from > step ? from + step + 1 : m_end;
        m_at = std::lower_bound(from, to, row, [](const Posting &p, std::uint32_t r) { return std::uint32_t(p.row) < r; });
    }

private:
    const Posting *m_at;
    const Posting *m_end;
};

std::optional<QList<FullTextIndex::Hit>> FullTextIndex::best(SqlConnection &db, const QStringList &terms, int limit)
{
    const auto phrases = phrasesOf(db, terms);
    if (!phrases)
        return std::nullopt;
    refresh(db);

    QList<Hit> hits;
    const auto rowCount = qint64(m_rows.size());
    if (rowCount == 0 || limit <= 0)
        return hits;
    const double averageLength = double(m_totalTokens) / double(rowCount);
    refreshLengthTerms(averageLength);

    std::vector<const Term *> distinct;
    std::vector<int> positions;
    for (const QByteArray &phrase : *phrases) {
        const auto found = m_postings.constFind(phrase);
        if (found == m_postings.cend())
            continue;
        const auto known = std::find(distinct.begin(), distinct.end(), &*found);
        positions.push_back(int(known - distinct.begin()));
        if (known == distinct.end())
            distinct.push_back(&*found);
    }
    std::vector<Cursor> cursors;
    std::vector<double> idfs;
    std::vector<double> bounds;
    for (const Term *term : distinct) {
        const auto hitCount = qint64(term->postings.size());
        double idf = std::log((double(rowCount - hitCount) + 0.5) / (double(hitCount) + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        idfs.push_back(idf);
        // The shortest row's length term, written as every row's is.
        const double lengthTerm = k1 * (1 - b + b * double(term->minLength) / averageLength);
        const double frequency = double(term->maxCount);
        const double most = idf * ((frequency * (k1 + 1.0)) / (frequency + lengthTerm));
        bounds.push_back(most * double(std::count(positions.begin(), positions.end(), int(bounds.size()))));
        cursors.emplace_back(term->postings);
    }
    const std::vector<TopScores::Found> top = TopScores::best(
        cursors, bounds, positions, limit,
        [&](std::size_t term, std::uint32_t count, std::uint32_t row) {
            const double frequency = double(count);
            return idfs[term] * ((frequency * (k1 + 1.0)) / (frequency + m_lengthTerms[row]));
        },
        [](std::uint32_t) { return true; }, [&](std::uint32_t row) { return m_rows[row].rowid; });
    hits.reserve(qsizetype(top.size()));
    for (const TopScores::Found &found : top) {
        const Row &row = m_rows[found.row];
        hits.append({row.rowid, row.id, -1.0 * found.score});
    }
    return hits;
}

void FullTextIndex::refreshLengthTerms(double averageLength)
{
    // The length term of each row, k1 * (1 - b + b * D / avgdl), as FTS5 writes it.
    if (m_lengthTerms.size() != m_rows.size() || m_lengthTermsAverage != averageLength) {
        m_lengthTerms.resize(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_lengthTerms[i] = k1 * (1 - b + b * double(m_rows[i].length) / averageLength);
        m_lengthTermsAverage = averageLength;
    }
}

std::optional<QList<FullTextIndex::Hit>> FullTextIndex::bestExhaustive(SqlConnection &db, const QStringList &terms,
                                                                       int limit)
{
    const auto asked = phrasesOf(db, terms);
    if (!asked)
        return std::nullopt;
    const QList<QByteArray> &phrases = *asked;
    refresh(db);

    QList<Hit> hits;
    const auto rowCount = qint64(m_rows.size());
    if (rowCount == 0 || limit <= 0)
        return hits;
    const double averageLength = double(m_totalTokens) / double(rowCount);

    // bm25 as FTS5 computes it: for each phrase in query order, idf times the
    // saturated frequency, summed from 0 in that order. Phrases absent from a
    // row add exactly 0, so only the rows in a phrase's list are touched.
    refreshLengthTerms(averageLength);
    std::vector<double> scores(m_rows.size(), 0.0);
    std::vector<char> matched(m_rows.size(), 0);
    std::vector<qint32> touched;
    for (const QByteArray &phrase : std::as_const(phrases)) {
        const auto found = m_postings.constFind(phrase);
        if (found == m_postings.cend())
            continue;
        const std::vector<Posting> &list = found->postings;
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
