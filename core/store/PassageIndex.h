#pragma once

// An in-memory copy of the passages' full-text index (chunk_fts), kept in step
// with the table write by write, so that a question's passages are counted and
// ranked without SQLite's full-text statements.
//
// Why: at a large shop's 100,000 passages, each question cost SQLite a count of
// the passages of each of its terms (up to the passage budget) and then bm25 of
// every reached row, each reading that row's size record. Here each term's
// passages are a compact list in memory with their count beside it.
//
// The ranking is SQLite's exactly, as FullTextIndex's is: the rows are cut into
// FTS5's own unicode61 tokens, the row count, the total of tokens and each
// term's count of rows are the table's, and bm25 is computed with FTS5's
// constants in FTS5's order of operations, so every score is the number SQLite
// gives, and equal scores keep SQLite's order (ascending rowid).
//
// Keeping in step. The copy is built from the table on first use, in steps
// (buildStep) that the store runs as units of their own. A write unit
// that changes the table tells the copy what it removes and adds (track, then
// removing/adding), and the copy takes those changes once the unit has
// committed (SqlConnection::afterCommit), inside the unit's turn: no unit ever
// sees the copy ahead of or behind the database. Any other write to the table
// (one of another kind, or one rolled back: SqlConnection::writesTo moves
// without a change taken) makes the copy stale, and the next use builds it
// again from the table. Used only inside the store's units, which run one at a
// time.
//
// Memory: each term's list holds, per passage, the distance to the previous
// passage of the list and whether the term occurs more than once (then its
// count follows), as variable-length integers: one or two bytes for most.
// Removed passages stay in their lists, skipped, until they are half of all
// entries; the copy is then built again.

#include "core/store/FtsTokenizer.h"
#include "core/store/SqlConnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ostrel {

class PassageIndex final
{
public:
    PassageIndex();
    ~PassageIndex();
    PassageIndex(const PassageIndex &) = delete;
    PassageIndex &operator=(const PassageIndex &) = delete;

    struct Hit
    {
        qint64 rowid = 0;
        double bm25 = 0; // as SQLite's bm25(): smaller is better
    };

    // Brings the copy in step with the table, building it when the table has
    // changed other than through changes taken. Throws SqlException.
    void refresh(SqlConnection &db) { (void)buildStep(db, 0); }
    // Built and in step with the table.
    bool isCurrent(SqlConnection &db) const;
    // One step of that: reads up to `rows` more passages of the table (0: all
    // the rest) into a copy being built, so that building can be spread over
    // several units; true once the copy is built and in step. A write to the
    // table between steps starts the building again. Throws SqlException.
    bool buildStep(SqlConnection &db, qint64 rows);

    // The copy's terms for MATCH terms, in their order (-1: a term in no
    // passage); absent when a term is not exactly one FTS5 token, whose phrase
    // semantics are SQLite's to apply. After refresh.
    std::optional<std::vector<qint64>> terms(SqlConnection &db, const QStringList &matchTerms);
    // Passages holding the term (one of terms()).
    qint64 passagesWith(qint64 term) const;
    // The rows of the terms ORed (in this order), smallest bm25 first, at most
    // `limit`: what "SELECT rowid, bm25(chunk_fts) FROM chunk_fts WHERE chunk_fts
    // MATCH ? ORDER BY bm25(chunk_fts) LIMIT ?" returns for them.
    QList<Hit> best(const std::vector<qint64> &terms, int limit);

    // A write unit's changes to the table, taken after its commit.
    struct Change
    {
        quint64 writesBefore = 0;
        std::vector<std::pair<qint64, QByteArray>> removed; // rowid, its token text
        std::vector<std::pair<qint64, QByteArray>> added;
    };
    // Inside a write unit, before it writes to the table: a change to fill, or
    // absent when the copy is not built or not in step (it is built on its next
    // use then, and nothing needs telling).
    std::optional<Change> track(SqlConnection &db) const;
    // Before the unit deletes the row.
    void removing(SqlConnection &db, Change &change, qint64 rowid) const;
    // The row the unit inserted, with its token text.
    static void adding(Change &change, qint64 rowid, const QString &tokens);
    // After the unit's last write to the table: the copy takes the change once
    // the unit has committed.
    void follow(SqlConnection &db, Change change);

    // The tokens of a row's text as FTS5 cuts it (most through a fast path for
    // the texts the store writes, the rest through FTS5's tokenizer).
    QList<QByteArray> rowTokens(SqlConnection &db, QByteArrayView utf8);

    // Passages and terms held, for the benchmark's figures.
    qint64 passageCount() const { return m_liveRows; }
    qint64 termCount() const { return qint64(m_terms.size()); }
    // Bytes of the lists, the term table and the rows, roughly.
    qint64 memoryBytes() const;

private:
    struct Postings
    {
        std::vector<quint8> bytes;
        quint32 lastSlot = 0;
        quint32 live = 0; // live passages holding the term
    };

    void clear();
    void take(SqlConnection &db, const Change &change, quint64 writesAfter);
    // Calls take(view) for each token of the row text; tokens that are not in
    // the fast path's form go through FTS5's tokenizer and are kept in `spill`.
    template<class Take>
    void eachToken(SqlConnection &db, QByteArrayView utf8, std::vector<QByteArray> &spill, Take take);
    void addRow(SqlConnection &db, qint64 rowid, QByteArrayView utf8);
    bool removeRow(SqlConnection &db, qint64 rowid, QByteArrayView utf8);
    // The term of a token; -1 when unknown and not `create`.
    qint64 termOf(QByteArrayView token, bool create);

    FtsTokenizer m_tokenizer;
    bool m_built = false;
    quint64 m_seenWrites = 0; // chunk_fts_content's writes the copy is in step with
    // A copy being built: the writes it started at and the last rowid read.
    bool m_building = false;
    quint64 m_buildWrites = 0;
    qint64 m_builtUpTo = 0;

    // Per slot (a passage as it was added, in order): its rowid and length in
    // tokens, -1 once removed.
    std::vector<qint64> m_rowids;
    std::vector<qint32> m_lengths;
    std::unordered_map<qint64, quint32> m_slotOf; // live rows
    qint64 m_liveRows = 0;
    qint64 m_totalTokens = 0; // of the live rows
    qint64 m_entries = 0;     // list entries, removed passages' too
    qint64 m_deadEntries = 0;

    // Tokens of up to seven bytes (nearly all: one or two Han characters, short
    // words) are keyed by their bytes packed in an integer, longer ones by text.
    // An open-addressing table (a node per term would cost a cache miss more
    // per token while building): keys, 0 for a free place, and their terms.
    struct ShortTerms
    {
        std::vector<quint64> keys;
        std::vector<quint32> terms;
        std::size_t used = 0;
    };
    ShortTerms m_shortTerms;
    std::unordered_map<std::string, quint32> m_longTerms;
    std::vector<Postings> m_terms;

    // The ranking's scratch, per slot.
    std::vector<double> m_scores;
    std::vector<quint8> m_reached;
    std::vector<quint32> m_touched;
    // Adding a row's scratch, per term.
    std::vector<quint32> m_rowCounts;
    std::vector<quint32> m_rowTerms;
};

} // namespace Ostrel
