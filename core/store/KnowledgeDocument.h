#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel {

// One reference document, a row of table "document".
struct KnowledgeDocument
{
    static inline const QString databaseTableName = QStringLiteral("document");

    std::optional<qint64> id; // absent until first stored
    QString title;
    QString content; // the whole plain text
    // Where the text came from: "pdf", "markdown" or "text"; the store only keeps it.
    QString sourceType = QStringLiteral("text");
    QDateTime createdAt;
    QDateTime updatedAt; // set by the save

    friend bool operator==(const KnowledgeDocument &, const KnowledgeDocument &) = default;
};

} // namespace Ostrel
