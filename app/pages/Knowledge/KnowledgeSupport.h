#pragma once

// Small pieces the knowledge page's sections share: the character counts and
// time stamps of their rows, the blank test of the editors and the search test
// of the lists.

#include <QDateTime>
#include <QString>

namespace OstrelApp::KnowledgeText {

// The characters a reader counts (grapheme clusters), with the locale's digit
// grouping, then " 字".
QString characterCount(const QString &text);
// A count already made, written the same way.
QString characterCount(qint64 characters);
// The date in the locale's abbreviated style and the time of day.
QString stamp(const QDateTime &instant);
// Nothing but space separators (the full-width space too) and tabs; line
// breaks count as content.
bool isBlank(const QString &text);
// Case-insensitive substring test with the whole search text as typed.
bool matches(const QString &text, const QString &search);

} // namespace OstrelApp::KnowledgeText
