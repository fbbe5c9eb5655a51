#pragma once

#include <QString>

namespace Ostrel {

// One document passage found by the full-text passage search.
struct ChunkHit
{
    qint64 id = 0; // the chunk row
    qint64 documentId = 0;
    QString documentTitle;
    QString heading; // empty when the passage stands before any heading
    QString content;
    double bm25 = 0; // SQLite's bm25 negated: larger is better
    double coverage = 0; // share of the question's topic covered, 0 to 1

    // "【heading】", a line feed and the content; the content alone without heading.
    QString textForPrompt() const;

    friend bool operator==(const ChunkHit &, const ChunkHit &) = default;
};

} // namespace Ostrel
