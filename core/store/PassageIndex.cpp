/*
 * Keeps an inverted index of chunk_fts in memory and ranks rows from it. Rows get ascending slots
 * as they are added, and each term has a byte list of the slots that hold it. buildStep fills the
 * structures from the table, while track, removing, adding and follow collect one unit's changes
 * and hand them to take after the commit. Both routes go through eachToken, termOf and addRow, so
 * a row yields the same entries either way. Queries first turn words into term numbers with terms,
 * then pass them to passagesWith or best. m_built and m_seenWrites decide whether the copy may be
 * used; a failed update only clears m_built.
 */
#include "core/store/PassageIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Ostrel {

namespace {

// FTS5 stores the column text of chunk_fts in this shadow table, so inserting or deleting an
// indexed row shows up as writes to it. The write count of this table serves as the copy's version
// number.
const QByteArray contentTable = QByteArrayLiteral("chunk_fts_content");

// k1 bounds how much repeats of a term can add, and b sets how strongly a row's length counts.
// Another value for either would make the scores differ from SQLite's bm25().
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// Slots are 32-bit list entries; the copy is built again long before.
constexpr std::size_t maxSlots = std::size_t(std::numeric_limits<qint32>::max());

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last. For
// example 300 becomes AC 02: the low seven bits 2C with the top bit set, then 300 >> 7 = 2.
void putVarint(std::vector<quint8> &out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(quint8(value | 0x80));
        value >>= 7;
    }
    out.push_back(quint8(value));
}

// Reverses putVarint and leaves the pointer on the byte after the number: AC 02 gives 0x2C + (2 <<
// 7) = 300. It has no end check, so it must start at the first byte of a number written whole.
quint64 getVarint(const quint8 *&at)
{
    quint64 value = 0;
    int shift = 0;
    while (*at & 0x80) {
        value |= quint64(*at++ & 0x7f) << shift;
        shift += 7;
    }
    value |= quint64(*at++) << shift;
    return value;
}

// A piece of a row's text (between spaces) that unicode61 keeps as one token,
// unchanged: lowercase ASCII letters, digits and the Han characters of the
// CJK Unified Ideographs block as first encoded (U+4E00 to U+9FA5), all of
// them letters or digits without case or diacritics to fold in every Unicode
// version SQLite's tables follow. Anything else goes through FTS5's tokenizer.
bool plainToken(QByteArrayView piece)
{
    const qsizetype size = piece.size();
    // The limit is in bytes. A longer piece is not rejected as a token; it merely takes the slower
    // way through the tokenizer.
    if (size == 0 || size > 64)
        return false;
    const char *text = piece.data();
    for (qsizetype i = 0; i < size;) {
        const auto c = quint8(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        // A three-byte UTF-8 sequence; the bound on i keeps both continuation bytes inside the
        // piece. E4 B8 AD, for instance, gives 0x4000 | 0xE00 | 0x2D = U+4E2D, which is in the
        // range.
        if ((c & 0xF0) == 0xE0 && i + 2 < size) {
            const auto c1 = quint8(text[i + 1]);
            const auto c2 = quint8(text[i + 2]);
            if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
                const quint32 scalar = (quint32(c & 0x0F) << 12) | (quint32(c1 & 0x3F) << 6) | quint32(c2 & 0x3F);
                if (scalar >= 0x4E00 && scalar <= 0x9FA5) {
                    i += 3;
                    continue;
                }
            }
        }
        return false;
    }
    return true;
}

} // namespace

PassageIndex::PassageIndex() = default;
PassageIndex::~PassageIndex() = default;

// Resets everything indexed by slot or by term together, because both numberings start again from
// 0 and a leftover entry would refer to another row or term. m_buildWrites and m_builtUpTo are
// left alone, as buildStep sets them right after its call.
void PassageIndex::clear()
{
    m_built = false;
    m_building = false;
    m_rowids = {};
    m_lengths = {};
    m_slotOf = {};
    m_liveRows = 0;
    m_totalTokens = 0;
    m_entries = 0;
    m_deadEntries = 0;
    m_shortTerms = {};
    m_longTerms = {};
    m_terms = {};
    m_scores = {};
    m_reached = {};
    m_touched = {};
    m_rowCounts = {};
    m_rowTerms = {};
}

bool PassageIndex::isCurrent(SqlConnection &db) const
{
    return m_built && db.writesTo(contentTable) == m_seenWrites;
}

bool PassageIndex::buildStep(SqlConnection &db, qint64 rows)
{
    const quint64 writes = db.writesTo(contentTable);
    if (m_built && writes == m_seenWrites)
        return true;
    // Steps may only be joined while the table has not changed between them; otherwise rows
    // already read could be gone or different. A copy that was built but went stale also arrives
    // here, with m_building false, and is cleared.
    if (!m_building || writes != m_buildWrites) {
        clear();
        m_building = true;
        m_buildWrites = writes;
        m_builtUpTo = std::numeric_limits<qint64>::min();
    }
    SqlStatement select = db.prepare(
        QStringLiteral("SELECT rowid, tokens FROM chunk_fts WHERE rowid > ? ORDER BY rowid LIMIT ?"));
    // A negative LIMIT means no limit in SQLite, so rows = 0 reads all that is left. The last
    // rowid read is where the next step resumes.
    select.bindAll(m_builtUpTo, rows > 0 ? rows : qint64(-1));
    qint64 read = 0;
    try {
        while (select.step()) {
            const qint64 rowid = select.int64(0);
            addRow(db, rowid, select.isNull(1) ? QByteArrayView() : select.utf8(1));
            m_builtUpTo = rowid;
            ++read;
        }
    } catch (...) {
        // A row half added: the next step starts again.
        clear();
        throw;
    }
    // A full step cannot tell whether more rows follow. With 200 rows and steps of 100, the first
    // two steps return false and the third reads nothing and finishes the copy.
    if (rows > 0 && read == rows)
        return false;
    for (Postings &list : m_terms)
        list.bytes.shrink_to_fit();
    m_building = false;
    m_built = true;
    m_seenWrites = writes;
    return true;
}

// Cuts the text at spaces and passes on each token in text order, repeats included. The views
// point into utf8 or spill, so they are valid only as long as both are; a caller that keeps a
// token longer must copy it.
template<class Take>
void PassageIndex::eachToken(SqlConnection &db, QByteArrayView utf8, std::vector<QByteArray> &spill, Take take)
{
    const char *text = utf8.data();
    const qsizetype size = utf8.size();
    qsizetype from = 0;
    while (from < size) {
        const void *space = std::memchr(text + from, ' ', std::size_t(size - from));
        const qsizetype to = space ? qsizetype(static_cast<const char *>(space) - text) : size;
        const QByteArrayView piece(text + from, to - from);
        if (plainToken(piece)) {
            take(piece);
        } else if (!piece.isEmpty()) {
            // A space separates tokens for unicode61, so the piece's tokens are
            // the ones it has inside the whole text. The views point into the
            // kept arrays' own data, which stays put when `spill` grows.
            const std::size_t first = spill.size();
            for (QByteArray &token : m_tokenizer.tokens(db, piece, false))
                spill.push_back(std::move(token));
            for (std::size_t i = first; i < spill.size(); ++i)
                take(QByteArrayView(spill[i]));
        }
        // Steps over the space. Two spaces in a row give an empty piece, which yields no token.
        from = to + 1;
    }
}

QList<QByteArray> PassageIndex::rowTokens(SqlConnection &db, QByteArrayView utf8)
{
    QList<QByteArray> found;
    std::vector<QByteArray> spill;
    eachToken(db, utf8, spill, [&](QByteArrayView token) { found.append(token.toByteArray()); });
    return found;
}

// Returns the token's index in m_terms. Short and long tokens live in separate tables but share
// this one numbering, and lookups with create false leave both tables unchanged.
qint64 PassageIndex::termOf(QByteArrayView token, bool create)
{
    if (token.size() <= 7) {
        // Never 0: the length is in the lowest byte.
        quint64 key = quint64(token.size());
        // The bytes go above the length: "ab" becomes 0x626102, that is length 2, then 0x61, then
        // 0x62. Seven bytes and the length fill the 64 bits exactly, so different tokens cannot
        // share a key.
        for (qsizetype i = 0; i < token.size(); ++i)
            key |= quint64(quint8(token.data()[i])) << (8 * (i + 1));
        ShortTerms &table = m_shortTerms;
        if (table.keys.empty()) {
            if (!create)
                return -1;
            table.keys.assign(1024, 0);
            table.terms.assign(1024, 0);
        }
        // Finds the key's place, or the free place where it belongs, by linear probing. The mask
        // needs a power-of-two table size, and the loop ends because growth always leaves free
        // places. The table is captured by reference, so after the swap below the same lambda
        // probes the larger table.
        const auto place = [&table](quint64 wanted) {
            const std::size_t mask = table.keys.size() - 1;
            std::size_t at = std::size_t((wanted * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
            while (table.keys[at] != 0 && table.keys[at] != wanted)
                at = (at + 1) & mask;
            return at;
        };
        std::size_t at = place(key);
        if (table.keys[at] == key)
            return table.terms[at];
        if (!create)
            return -1;
        // With 1024 places, 512 keys fit and the 513th doubles the table. The place found before
        // belongs to the old size and has to be looked up again afterwards.
        if ((table.used + 1) * 2 > table.keys.size()) {
            // At most half full: twice the places, every key placed again.
            ShortTerms grown;
            grown.keys.assign(table.keys.size() * 2, 0);
            grown.terms.assign(table.keys.size() * 2, 0);
            grown.used = table.used;
            std::swap(table, grown);
            for (std::size_t i = 0; i < grown.keys.size(); ++i) {
                if (grown.keys[i] != 0) {
                    const std::size_t to = place(grown.keys[i]);
                    table.keys[to] = grown.keys[i];
                    table.terms[to] = grown.terms[i];
                }
            }
            at = place(key);
        }
        const auto term = quint32(m_terms.size());
        m_terms.emplace_back();
        table.keys[at] = key;
        table.terms[at] = term;
        ++table.used;
        return term;
    }
    std::string key(token.data(), std::size_t(token.size()));
    const auto found = m_longTerms.find(key);
    if (found != m_longTerms.end())
        return found->second;
    if (!create)
        return -1;
    const auto term = quint32(m_terms.size());
    m_terms.emplace_back();
    m_longTerms.emplace(std::move(key), term);
    return term;
}

// Appends the row under a new slot. A first pass counts its tokens per term, a second writes one
// list entry per distinct term. The rowid must not be live already; take checks that, and the
// build reads each rowid once.
void PassageIndex::addRow(SqlConnection &db, qint64 rowid, QByteArrayView utf8)
{
    if (m_rowids.size() >= maxSlots)
        db.fail(SQLITE_FULL);
    // Each distinct term of the row once, with its count (in m_rowCounts,
    // zero again for every term afterwards).
    std::vector<QByteArray> spill;
    m_rowTerms.clear();
    qint64 length = 0;
    eachToken(db, utf8, spill, [&](QByteArrayView token) {
        ++length;
        const auto term = quint32(termOf(token, true));
        if (m_rowCounts.size() <= term)
            m_rowCounts.resize(std::max<std::size_t>(term + 1, m_rowCounts.size() * 2), 0);
        if (m_rowCounts[term]++ == 0)
            m_rowTerms.push_back(term);
    });
    const auto slot = quint32(m_rowids.size());
    for (quint32 term : m_rowTerms) {
        const quint64 count = m_rowCounts[term];
        m_rowCounts[term] = 0;
        Postings &list = m_terms[term];
        // Slots only grow, so the distance is never negative, and the first entry holds the slot
        // itself. A term once in slot 5 and three times in slot 8 is stored as 10 (5 << 1), then 7
        // (3 << 1 | 1) and the count 3.
        const quint64 delta = list.bytes.empty() ? slot : slot - list.lastSlot;
        putVarint(list.bytes, (delta << 1) | (count > 1 ? 1 : 0));
        if (count > 1)
            putVarint(list.bytes, count);
        list.lastSlot = slot;
        ++list.live;
        ++m_entries;
    }
    // A row without tokens still takes a slot and counts as live, since it belongs in the row
    // count and the average length.
    m_rowids.push_back(rowid);
    m_lengths.push_back(qint32(length));
    m_slotOf.emplace(rowid, slot);
    ++m_liveRows;
    m_totalTokens += length;
}

// Marks a row as removed without rewriting any list: the live counts drop and the slot's length
// becomes -1, which best skips. False means the copy does not match the row; some counts may have
// been lowered by then, so the caller must not go on using the copy.
bool PassageIndex::removeRow(SqlConnection &db, qint64 rowid, QByteArrayView utf8)
{
    const auto found = m_slotOf.find(rowid);
    if (found == m_slotOf.end())
        return false;
    const quint32 slot = found->second;
    std::vector<QByteArray> spill;
    std::vector<qint64> rowTerms;
    qint64 length = 0;
    eachToken(db, utf8, spill, [&](QByteArrayView token) {
        ++length;
        rowTerms.push_back(termOf(token, false));
    });
    // Lists hold one entry per distinct term, so repeats must go before the counts are lowered.
    // Sorting also brings an unknown term, -1, to the front, where one comparison finds it.
    std::sort(rowTerms.begin(), rowTerms.end());
    rowTerms.erase(std::unique(rowTerms.begin(), rowTerms.end()), rowTerms.end());
    // The text must be the one the row was added with.
    if (length != m_lengths[slot] || (!rowTerms.empty() && rowTerms.front() < 0))
        return false;
    for (qint64 term : rowTerms) {
        if (m_terms[std::size_t(term)].live == 0)
            return false;
        --m_terms[std::size_t(term)].live;
        ++m_deadEntries;
    }
    m_lengths[slot] = -1;
    m_slotOf.erase(found);
    --m_liveRows;
    m_totalTokens -= length;
    return true;
}

std::optional<PassageIndex::Change> PassageIndex::track(SqlConnection &db) const
{
    const quint64 writes = db.writesTo(contentTable);
    if (!m_built || writes != m_seenWrites)
        return std::nullopt;
    Change change;
    change.writesBefore = writes;
    return change;
}

// Reads the text while the row still exists, because removeRow needs it to find the row's terms. A
// rowid that is not in the table adds nothing to the change.
void PassageIndex::removing(SqlConnection &db, Change &change, qint64 rowid) const
{
    SqlStatement select = db.prepare(QStringLiteral("SELECT tokens FROM chunk_fts WHERE rowid = ?"));
    select.bind(rowid);
    if (select.step())
        change.removed.emplace_back(rowid, select.isNull(0) ? QByteArray() : select.utf8(0).toByteArray());
}

void PassageIndex::adding(Change &change, qint64 rowid, const QString &tokens)
{
    change.added.emplace_back(rowid, tokens.toUtf8());
}

void PassageIndex::follow(SqlConnection &db, Change change)
{
    // The callback holds this index and the connection by reference, so both must still exist at
    // the commit.
    db.afterCommit([this, &db, change = std::move(change)] {
        // The change was recorded against one state of the table. If the copy has since moved to
        // another, applying it could count rows twice or miss some, so the copy is marked stale
        // instead.
        if (!m_built || m_seenWrites != change.writesBefore) {
            m_built = false;
            return;
        }
        take(db, change, db.writesTo(contentTable));
    });
}

void PassageIndex::take(SqlConnection &db, const Change &change, quint64 writesAfter)
{
    // Anything that does not fit what the copy holds leaves it to be built
    // again from the table on its next use.
    m_built = false;
    try {
        // Removals come first so that a row replaced under the same rowid has left m_slotOf before
        // its new text is added. The new text gets a new slot.
        for (const auto &[rowid, tokens] : change.removed) {
            if (!removeRow(db, rowid, tokens))
                return;
        }
        for (const auto &[rowid, tokens] : change.added) {
            if (m_slotOf.count(rowid))
                return;
            addRow(db, rowid, tokens);
        }
    } catch (...) {
        return;
    }
    // Once removed passages are half the lists, building again costs less
    // than skipping them.
    if (m_deadEntries > 0 && m_deadEntries * 2 > m_entries)
        return;
    // Set only once every change is in. Leaving early keeps the flag false, and the next buildStep
    // clears whatever was half applied. With 10 entries, 5 removed ones still pass the test above
    // and 6 do not.
    m_built = true;
    m_seenWrites = writesAfter;
}

std::optional<std::vector<qint64>> PassageIndex::terms(SqlConnection &db, const QStringList &matchTerms)
{
    std::vector<qint64> found;
    found.reserve(std::size_t(matchTerms.size()));
    for (const QString &term : matchTerms) {
        const QByteArray utf8 = term.toUtf8();
        if (plainToken(utf8)) {
            // A word in no passage still takes its position as -1, so the result lines up with
            // matchTerms. Lookups never create terms.
            found.push_back(termOf(utf8, false));
            continue;
        }
        const QList<QByteArray> tokens = m_tokenizer.tokens(db, utf8, true);
        if (tokens.size() != 1)
            return std::nullopt;
        found.push_back(termOf(tokens.first(), false));
    }
    return found;
}

qint64 PassageIndex::passagesWith(qint64 term) const
{
    return term < 0 ? 0 : qint64(m_terms[std::size_t(term)].live);
}

QList<PassageIndex::Hit> PassageIndex::best(const std::vector<qint64> &terms, int limit)
{
    QList<Hit> hits;
    if (m_liveRows == 0 || limit <= 0)
        return hits;
    const double averageLength = double(m_totalTokens) / double(m_liveRows);
    // Scores are reset on first touch, but m_reached must be all zero between calls; the loop at
    // the end restores that for the touched slots only, so the cost follows the hits and not the
    // table.
    if (m_scores.size() < m_rowids.size()) {
        m_scores.resize(m_rowids.size());
        m_reached.resize(m_rowids.size(), 0);
    }
    m_touched.clear();

    // bm25 as FTS5 computes it: for each phrase in query order, idf times the
    // saturated frequency, summed from 0 in that order. Phrases absent from a
    // row add exactly 0, so only the rows in a phrase's list are touched.
    for (qint64 term : terms) {
        if (term < 0)
            continue;
        const Postings &list = m_terms[std::size_t(term)];
        if (list.live == 0)
            continue;
        const auto hitCount = qint64(list.live);
        // A term in 2 of 10 rows gives ln(8.5 / 2.5), about 1.22. One in 8 of 10 gives ln(2.5 /
        // 8.5), which is negative, and gets the tiny positive weight instead, so a match never
        // worsens a row's score.
        double idf = std::log((double(m_liveRows - hitCount) + 0.5) / (double(hitCount) + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        const quint8 *at = list.bytes.data();
        const quint8 *const end = at + list.bytes.size();
        quint64 slot = 0;
        while (at < end) {
            const quint64 entry = getVarint(at);
            slot += entry >> 1;
            // The count has to be read before a removed row is skipped; otherwise the next round
            // would take it for an entry. The slot sum must include removed rows too, as later
            // distances build on them.
            const quint64 count = (entry & 1) ? getVarint(at) : 1;
            const qint32 length = m_lengths[slot];
            if (length < 0)
                continue;
            const double frequency = double(count);
            // For a row of average length this is 1.2, so one occurrence scores 2.2 / 2.2 = 1
            // times idf and three score 6.6 / 4.2, about 1.57. At twice the average it is 2.1, and
            // one occurrence drops to about 0.71.
            const double lengthTerm = k1 * (1 - b + b * double(length) / averageLength);
            if (!m_reached[slot]) {
                m_reached[slot] = 1;
                m_scores[slot] = 0.0;
                m_touched.push_back(quint32(slot));
            }
            m_scores[slot] += idf * ((frequency * (k1 + 1.0)) / (frequency + lengthTerm));
        }
    }

    // SQLite orders by -score and keeps equal scores in scan order (rowid).
    const auto better = [&](quint32 x, quint32 y) {
        const double bx = -1.0 * m_scores[x];
        const double by = -1.0 * m_scores[y];
        if (bx != by)
            return bx < by;
        // Slot order is not enough here: a row replaced later has a higher slot than its rowid
        // suggests.
        return m_rowids[x] < m_rowids[y];
    };
    const auto keep = std::min<std::size_t>(m_touched.size(), std::size_t(limit));
    // Only the first `keep` slots need to be in order; the rest stay unsorted but are still needed
    // below to reset m_reached.
    std::partial_sort(m_touched.begin(), m_touched.begin() + std::ptrdiff_t(keep), m_touched.end(), better);
    hits.reserve(qsizetype(keep));
    for (std::size_t i = 0; i < keep; ++i)
        hits.append({m_rowids[m_touched[i]], -1.0 * m_scores[m_touched[i]]});
    for (quint32 slot : m_touched)
        m_reached[slot] = 0;
    return hits;
}

qint64 PassageIndex::memoryBytes() const
{
    qint64 bytes = 0;
    for (const Postings &list : m_terms)
        bytes += qint64(sizeof(Postings) + list.bytes.capacity());
    // Hash nodes: key, value, link and the allocator's header; one bucket each.
    bytes += qint64(m_shortTerms.keys.capacity() * sizeof(quint64) + m_shortTerms.terms.capacity() * sizeof(quint32));
    bytes += qint64(m_longTerms.size()) * 72;
    bytes += qint64(m_slotOf.size()) * 40;
    bytes += qint64(m_rowids.capacity() * sizeof(qint64) + m_lengths.capacity() * sizeof(qint32));
    bytes += qint64(m_scores.capacity() * sizeof(double) + m_reached.capacity());
    return bytes;
}

} // namespace Ostrel
