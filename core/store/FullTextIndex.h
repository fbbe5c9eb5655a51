#pragma once

// An in-memory copy of one FTS5 table's index (one text column besides an
// unindexed identifier), used to pick the best rows of an OR of single-token
// terms by SQLite's own bm25 without visiting every matching row in SQLite.
//
// Why: a customer's question ORs every character of it, and characters such as
// 嗎 or 請 occur in nearly every row, so SQLite ranks nearly the whole table on
// every message. Here each term's rows are a list in memory, and the ranking
// walks those lists once. The ranking is SQLite's exactly: the rows are cut
// into tokens by FTS5's own unicode61 tokenizer, the row count, the average row
// length and each term's row count are the table's, and bm25 is computed with
// FTS5's constants in FTS5's order of operations, so every score is the same
// number SQLite gives, and equal scores keep SQLite's order (ascending rowid).
// A term that FTS5 would not treat as one token (it splits into several, or
// into none) is left to SQLite: `best` then answers nothing and the caller
// runs the query in SQLite.
//
// The copy is rebuilt from the table when the table has changed since it was
// built (SqlConnection::writesTo on the table's content and index rows). It is
// used only inside the store's units of work, which run one at a time.

#include "core/store/FtsTokenizer.h"
#include "core/store/SqlConnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Ostrel {

class FullTextIndex final
{
public:
    // `table` is the FTS5 table, `idColumn` its unindexed identifier column and
    // `textColumn` the indexed one.
    FullTextIndex(QString table, QString idColumn, QString textColumn);
    ~FullTextIndex();
    FullTextIndex(const FullTextIndex &) = delete;
    FullTextIndex &operator=(const FullTextIndex &) = delete;

    struct Hit
    {
        qint64 rowid = 0;
        qint64 id = 0;      // the identifier column
        double bm25 = 0;    // as SQLite's bm25(): smaller is better
    };

    // The rows of `terms` ORed (each term one quoted phrase, in this order) with
    // the smallest bm25 first, at most `limit`: what
    // "SELECT rowid, id, bm25(t) FROM t WHERE t MATCH ? ORDER BY bm25(t) LIMIT ?"
    // returns. Absent when a term is not exactly one FTS5 token. Throws
    // SqlException when the table cannot be read.
    std::optional<QList<Hit>> best(SqlConnection &db, const QStringList &terms, int limit);

private:
    struct Row
    {
        qint64 rowid = 0;
        qint64 id = 0;
        qint64 length = 0; // tokens
    };
    struct Posting
    {
        qint32 row = 0; // index into m_rows
        qint32 count = 0;
    };

    void refresh(SqlConnection &db);
    // The unicode61 tokens of the text; `query` for a MATCH term.
    QList<QByteArray> tokens(SqlConnection &db, const QByteArray &utf8, bool query);

    const QString m_table;
    const QString m_idColumn;
    const QString m_textColumn;
    const QByteArray m_contentTable;
    const QByteArray m_dataTable;

    bool m_built = false;
    quint64 m_builtAtWrites = 0;
    std::vector<Row> m_rows; // ascending rowid
    QHash<QByteArray, std::vector<Posting>> m_postings;
    qint64 m_totalTokens = 0;
    std::vector<double> m_lengthTerms; // per row, for the average below
    double m_lengthTermsAverage = 0;

    FtsTokenizer m_tokenizer;
};

} // namespace Ostrel
