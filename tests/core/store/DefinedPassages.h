#pragma once

// The passage search's rows as defined, straight from the full-text table: the
// whole join sorted by bm25, each hit's coverage of the caller's own text. The
// search's answers below the passage budget must equal these field for field.

#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace TestSupport {

// The hits of the defined query over `terms`, or over all of the text's terms.
inline QList<Ostrel::ChunkHit> definedPassages(Ostrel::KnowledgeStore &store, const QString &text, int limit,
                                               const std::optional<QStringList> &terms = std::nullopt)
{
    using namespace Ostrel;
    const auto query = terms ? TextTokenizer::ftsExpression(*terms)
                             : TextTokenizer::ftsQuery(TextTokenizer::expandedQuery(text), 60);
    if (!query)
        return {};
    auto rows = store.dbQueue().read([&](SqlConnection &db) {
        QList<ChunkHit> found;
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT c.id AS id, c.documentId AS documentId, d.title AS title, c.heading AS heading, "
            "c.content AS content, bm25(chunk_fts) AS score FROM chunk_fts "
            "JOIN chunk c ON c.id = chunk_fts.chunkId JOIN document d ON d.id = c.documentId "
            "WHERE chunk_fts MATCH ? ORDER BY score LIMIT ?"));
        select.bindAll(*query, qint64(limit));
        while (select.step()) {
            ChunkHit hit;
            hit.id = select.int64(u"id");
            hit.documentId = select.int64(u"documentId");
            hit.documentTitle = select.text(u"title");
            hit.heading = select.text(u"heading");
            hit.content = select.text(u"content");
            hit.bm25 = -select.real(u"score");
            hit.coverage = TextTokenizer::coverage(text, hit.documentTitle + hit.heading + hit.content);
            found.append(hit);
        }
        return found;
    });
    EXPECT_TRUE(rows);
    return rows.valueOr({});
}

} // namespace TestSupport
