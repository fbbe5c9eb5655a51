#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

// One FAQ entry, a row of table "faq".
struct FAQItem
{
    static inline const QString databaseTableName = QStringLiteral("faq");

    std::optional<qint64> id; // absent until first stored
    QString question;
    QString aliases; // further wordings, one per line
    QString answer;
    bool enabled = true; // a disabled entry stays listed but never matches
    QDateTime createdAt;
    QDateTime updatedAt; // set by the save

    // The alias lines trimmed of spaces and tabs, empty ones dropped, in order.
    QStringList aliasList() const;
    // The question (untrimmed, first even when empty), then the aliases.
    QStringList allQuestions() const;

    friend bool operator==(const FAQItem &, const FAQItem &) = default;
};

} // namespace Ostrel
