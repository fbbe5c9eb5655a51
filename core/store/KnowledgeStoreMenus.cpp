// Rich-menu designs and content decks, kept whole as JSON, the lookups the
// processor needs at reply time, and the records of the hosted images.

#include "core/store/KnowledgeStore.h"

#include "core/util/Text.h"

#include <QJsonDocument>

namespace Ostrel {

namespace {

template<class Record>
QList<Record> decodeAll(SqlStatement &select)
{
    QList<Record> records;
    while (select.step()) {
        // A row whose JSON is missing or no longer decodes is left out.
        const std::optional<QString> json = select.optText(0);
        if (!json)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
        if (!document.isObject())
            continue;
        if (auto record = Record::fromJson(document.object()))
            records.append(std::move(*record));
    }
    return records;
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

MediaAsset readAsset(const SqlStatement &row)
{
    return {row.text(u"url"),       row.text(u"key"),        row.int64(u"bytes"),
            row.int64(u"width"),    row.int64(u"height"),    row.time(u"createdAt")};
}

} // namespace

QList<RichMenuDesign> KnowledgeStore::richMenus()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM rich_menu ORDER BY updatedAt DESC"));
        return decodeAll<RichMenuDesign>(select);
    });
    return list ? std::move(list).value() : QList<RichMenuDesign>();
}

DatabaseResult KnowledgeStore::saveRichMenu(const RichMenuDesign &design)
{
    const QString json = jsonText(design.toJson());
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO rich_menu(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(design.id, json, design.updatedAt)
            .run();
    });
}

void KnowledgeStore::deleteRichMenu(const QString &id)
{
    const auto deleted = m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM rich_menu WHERE id = ?")).bind(id).run(); });
    Q_UNUSED(deleted)
}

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
        SqlStatement select = db.prepare(QStringLiteral("SELECT json FROM content_deck ORDER BY updatedAt DESC"));
        return decodeAll<ContentDeck>(select);
    });
    return list ? std::move(list).value() : QList<ContentDeck>();
}

std::optional<ContentDeck> KnowledgeStore::contentDeck(const QString &id)
{
    for (ContentDeck &deck : contentDecks()) {
        if (deck.id == id)
            return std::move(deck);
    }
    return std::nullopt;
}

DatabaseResult KnowledgeStore::saveContentDeck(const ContentDeck &deck)
{
    const QString json = jsonText(deck.toJson());
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO content_deck(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(deck.id, json, deck.updatedAt)
            .run();
    });
}

void KnowledgeStore::deleteContentDeck(const QString &id)
{
    const auto deleted = m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM content_deck WHERE id = ?")).bind(id).run(); });
    Q_UNUSED(deleted)
}

std::optional<ContentDeck> KnowledgeStore::contentDeckMatchingKeyword(const QString &text)
{
    const QString message = Text::trimmedWhitespace(text);
    if (message.isEmpty())
        return std::nullopt;
    // Equal whole messages, whatever the letter case and the character widths.
    const QString folded = Text::foldWidthAndCase(message);
    for (ContentDeck &deck : contentDecks()) {
        for (const QString &keyword : deck.keywords) {
            const QString trimmed = Text::trimmedWhitespace(keyword);
            if (!trimmed.isEmpty() && Text::foldWidthAndCase(trimmed) == folded)
                return std::move(deck);
        }
    }
    return std::nullopt;
}

QList<MediaAsset> KnowledgeStore::mediaAssets()
{
    auto list = m_dbQueue->read([](SqlConnection &db) {
        QList<MediaAsset> assets;
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM media_asset ORDER BY createdAt DESC"));
        while (select.step())
            assets.append(readAsset(select));
        return assets;
    });
    return list ? std::move(list).value() : QList<MediaAsset>();
}

DatabaseResult KnowledgeStore::saveMediaAsset(const MediaAsset &asset)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO media_asset(url, \"key\", bytes, width, height, createdAt) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"))
            .bindAll(asset.url, asset.key, asset.bytes, asset.width, asset.height, asset.createdAt)
            .run();
    });
}

void KnowledgeStore::deleteMediaAsset(const QString &url)
{
    const auto deleted = m_dbQueue->write(
        [&](SqlConnection &db) { db.prepare(QStringLiteral("DELETE FROM media_asset WHERE url = ?")).bind(url).run(); });
    Q_UNUSED(deleted)
}

} // namespace Ostrel
