// Rich-menu designs and content decks, kept whole as JSON, the lookups the
// processor needs at reply time, and the records of the hosted images.

#include "core/store/KnowledgeStore.h"

#include "core/foundation/EventLog.h"

#include <QDateTime>
#include <QJsonDocument>

#include <sqlite3.h>

#include <functional>

namespace Ostrel {

namespace {

// Gives nothing when the column is null, when the text is malformed or when its top level is not
// an object: "[]" parses but is refused here. Reading and the check before saving both go through
// this, so they agree on what is readable.
template<class Record>
std::optional<Record> decode(const std::optional<QString> &json)
{
    if (!json)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return Record::fromJson(document.object());
}

// Expects the JSON in the first column of the select, and keeps the order of its rows.
template<class Record>
QList<Record> decodeAll(SqlStatement &select)
{
    QList<Record> records;
    while (select.step()) {
        // A row whose JSON is missing or no longer decodes is left out.
        if (auto record = decode<Record>(select.optText(0)))
            records.append(std::move(*record));
    }
    return records;
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Designs and decks are documents users keep and restore from backups. A row under
// the same id that no longer decodes (written by another version, or damaged) is
// never replaced silently: it is kept under an id of its own, which no record
// carries, before the new record takes its place. Returns that id.
std::optional<QString> keepUnreadableRowAside(SqlConnection &db, const QString &table, const QString &id,
                                              const std::function<bool(const std::optional<QString> &)> &decodes)
{
    // A table name cannot be a bound parameter, so it is joined into the SQL. The callers pass
    // fixed literals, and the id is still bound.
    SqlStatement existing = db.prepare(QStringLiteral("SELECT json, updatedAt FROM ") + table + QStringLiteral(" WHERE id = ?"));
    existing.bind(id);
    if (!existing.step())
        return std::nullopt;
    const std::optional<QString> json = existing.optText(0);
    // A readable row may simply be replaced. A row whose JSON is null does not decode either, so
    // it is kept aside too.
    if (decodes(json))
        return std::nullopt;
    const std::optional<QString> updatedAt = existing.optText(1);
    // Both columns are copied out before this, because the reset ends the row. It also finishes
    // the read before the inserts into the same table.
    existing.reset();

    const QString stem = id + QStringLiteral(".unreadable-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // An id already taken makes the insert do nothing, so changes() is 0 and the next suffix is
    // tried. For id "m1" the names are the stem "m1.unreadable-" plus the time, then the same with
    // "-2", "-3" and so on. Earlier copies made within the same second are therefore not
    // overwritten.
    for (int n = 1;; ++n) {
        const QString aside = n == 1 ? stem : stem + u'-' + QString::number(n);
        db.prepare(QStringLiteral("INSERT OR IGNORE INTO ") + table + QStringLiteral("(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(aside, json, updatedAt)
            .run();
        if (db.changes() > 0)
            return aside;
    }
}

// Writes the record whole, after checking that what is written reads back: a
// document that would not decode would vanish from every list at the next read.
template<class Record>
DatabaseResult saveWhole(DatabaseQueue &queue, const QString &table, const Record &record, const QString &what)
{
    const QString json = jsonText(record.toJson());
    // Checked before the queue is used, so a refused record leaves the stored row as it was.
    if (!decode<Record>(json))
        return unexpected(DatabaseError::fromSqlite(SQLITE_MISMATCH, what + QStringLiteral(" %1 的內容無法存成可讀回的資料").arg(record.id)));
    // Filled inside the write but reported after it: if the write fails, the copy was not kept
    // either and the warning would be wrong.
    std::optional<QString> keptAs;
    auto written = queue.write([&](SqlConnection &db) {
        // Must come before the replace, which removes the old row. Both are in one write, so the
        // old content is not lost between them.
        keptAs = keepUnreadableRowAside(db, table, record.id, [](const std::optional<QString> &stored) {
            return decode<Record>(stored).has_value();
        });
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral("(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(record.id, json, record.updatedAt)
            .run();
    });
    if (written && keptAs) {
        EventLog::shared().warning(QStringLiteral("richmenu"),
                                   QStringLiteral("%1 %2 原本的資料無法讀取，已另存為 %3").arg(what, record.id, *keptAs));
    }
    return written;
}

// Columns are read by name, so the column order behind SELECT * does not matter, but the values
// must follow the field order of MediaAsset.
MediaAsset readAsset(const SqlStatement &row)
{
    return {row.text(u"url"),       row.text(u"key"),        row.int64(u"bytes"),
            row.int64(u"width"),    row.int64(u"height"),    row.time(u"createdAt")};
}

} // namespace

QList<RichMenuDesign> KnowledgeStore::richMenus()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        // The rowid decides between designs with the same updatedAt, which keeps the order stable
        // from one read to the next.
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM rich_menu ORDER BY updatedAt DESC, rowid DESC"));
        return decodeAll<RichMenuDesign>(select);
    });
    // A failed read gives an empty list, which callers cannot tell from having no designs.
    return list ? std::move(list).value() : QList<RichMenuDesign>();
}

DatabaseResult KnowledgeStore::saveRichMenu(const RichMenuDesign &design)
{
    return saveWhole(*m_dbQueue, QStringLiteral("rich_menu"), design, QStringLiteral("圖文選單"));
}

// Reads, changes and writes a design within one write, so no other write on the queue falls
// between the read and the save. The callback gets nothing when the row is missing or does not
// decode, and returns nothing to leave the table alone. The result is true only when a design was
// written, false when the callback declined.
DatabaseExpected<bool> KnowledgeStore::updateRichMenu(
    const QString &id, const std::function<std::optional<RichMenuDesign>(const std::optional<RichMenuDesign> &stored)> &change)
{
    std::optional<QString> unreadable;
    std::optional<QString> keptAs;
    auto written = m_dbQueue->write([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM rich_menu WHERE id = ?"));
        select.bind(id);
        std::optional<RichMenuDesign> stored;
        if (select.step())
            stored = decode<RichMenuDesign>(select.optText(0));
        // The read is finished before the callback runs and before the same table is written.
        select.reset();
        const std::optional<RichMenuDesign> changed = change(stored);
        if (!changed)
            return false;
        const QString json = jsonText(changed->toJson());
        if (!decode<RichMenuDesign>(json)) {
            // The write can only return a bool, so the refusal is carried out in this variable and
            // turned into an error below. Without it, a design that cannot be read back would look
            // like a callback that declined.
            unreadable = changed->id;
            return false;
        }
        // Works on the id of the changed design, which is also the id written. If the callback
        // gives it another id, the row it was read from stays.
        keptAs = keepUnreadableRowAside(db, QStringLiteral("rich_menu"), changed->id, [](const std::optional<QString> &row) {
            return decode<RichMenuDesign>(row).has_value();
        });
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO rich_menu(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(changed->id, json, changed->updatedAt)
            .run();
        return true;
    });
    if (!written)
        return written;
    if (unreadable)
        return unexpected(
            DatabaseError::fromSqlite(SQLITE_MISMATCH, QStringLiteral("圖文選單 %1 的內容無法存成可讀回的資料").arg(*unreadable)));
    if (keptAs) {
        EventLog::shared().warning(QStringLiteral("richmenu"),
                                   QStringLiteral("圖文選單 %1 原本的資料無法讀取，已另存為 %2").arg(id, *keptAs));
    }
    return written;
}

// Returns nothing, so a failed delete shows only in the design still being listed.
void KnowledgeStore::deleteRichMenu(const QString &id)
{
    const auto deleted = m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM rich_menu WHERE id = ?")).bind(id).run(); });
    Q_UNUSED(deleted)
}

// Goes through the designs newest first, so if two contain the same area id, the one updated last
// answers. Each call reads and decodes the whole table, and a design that does not decode is not
// searched.
std::optional<RichMenuArea> KnowledgeStore::richMenuArea(const QString &areaId)
{
    for (const RichMenuDesign &design : richMenus()) {
        if (auto area = design.area(areaId))
            return area;
    }
    return std::nullopt;
}

QList<ContentDeck> KnowledgeStore::contentDecks()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM content_deck ORDER BY updatedAt DESC, rowid DESC"));
        return decodeAll<ContentDeck>(select);
    });
    return list ? std::move(list).value() : QList<ContentDeck>();
}

// Looks through the decoded list rather than selecting by id, so a deck that does not decode
// counts as not found.
std::optional<ContentDeck> KnowledgeStore::contentDeck(const QString &id)
{
    // The list is a temporary that lives as long as the loop and belongs to nobody else, so the
    // matching deck can be moved out instead of copied.
    for (ContentDeck &deck : contentDecks()) {
        if (deck.id == id)
            return std::move(deck);
    }
    return std::nullopt;
}

// Same path as saveRichMenu: the deck must read back before it is written, and an unreadable row
// under its id is kept aside first.
DatabaseResult KnowledgeStore::saveContentDeck(const ContentDeck &deck)
{
    return saveWhole(*m_dbQueue, QStringLiteral("content_deck"), deck, QStringLiteral("內容組"));
}

void KnowledgeStore::deleteContentDeck(const QString &id)
{
    const auto deleted = m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM content_deck WHERE id = ?")).bind(id).run(); });
    Q_UNUSED(deleted)
}

std::optional<ContentDeck> KnowledgeStore::contentDeckMatchingKeyword(const QString &text)
{
    // Newest first: of two decks sharing a keyword, the one saved last answers.
    for (ContentDeck &deck : contentDecks()) {
        if (deck.matches(text))
            return std::move(deck);
    }
    // Also reached when the decks could not be read, since contentDecks then gives an empty list.
    return std::nullopt;
}

QList<MediaAsset> KnowledgeStore::mediaAssets()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        QList<MediaAsset> assets;
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM media_asset ORDER BY createdAt DESC, rowid DESC"));
        while (select.step())
            assets.append(readAsset(select));
        return assets;
    });
    return list ? std::move(list).value() : QList<MediaAsset>();
}

DatabaseResult KnowledgeStore::saveMediaAsset(const MediaAsset &asset)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        // The column name is quoted because KEY is an SQL keyword.
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO media_asset(url, \"key\", bytes, width, height, createdAt) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"))
            .bindAll(asset.url, asset.key, asset.bytes, asset.width, asset.height, asset.createdAt)
            .run();
    });
}

// Removes the record only; the hosted image itself is not touched here. Unlike the deletes of
// designs and decks, the result goes back to the caller, and a url without a row still succeeds.
DatabaseResult KnowledgeStore::deleteMediaAsset(const QString &url)
{
    return m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM media_asset WHERE url = ?")).bind(url).run(); });
}

} // namespace Ostrel
