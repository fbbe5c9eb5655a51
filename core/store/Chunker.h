#pragma once

// Cuts a document's plain text into passages of a few hundred characters, each
// tagged with the heading it stands under. Headings are lines beginning with "#"
// and short lines in full-width lenticular brackets. Long paragraphs are cut at
// sentence ends; consecutive passages share a short overlap so that a fact at a
// cut is found in both. All lengths are counts of grapheme clusters.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Ostrel {

class Chunker final
{
public:
    struct Chunk
    {
        QString heading; // empty before any heading
        QString content; // trimmed, never empty

        friend bool operator==(const Chunk &, const Chunk &) = default;
    };

    Chunker(qint64 minCharacters, qint64 maxCharacters, qint64 overlapCharacters)
        : m_minCharacters(minCharacters), m_maxCharacters(maxCharacters), m_overlapCharacters(overlapCharacters)
    {
    }

    // Below this a section's text runs on into the next section at a new heading.
    qint64 minCharacters() const { return m_minCharacters; }
    // Above this a passage is closed and a paragraph is cut.
    qint64 maxCharacters() const { return m_maxCharacters; }
    // The characters at the end of a closed passage that start the next one.
    qint64 overlapCharacters() const { return m_overlapCharacters; }

    // The passages of the text, in document order. Pure; never fails.
    QList<Chunk> chunk(QStringView text) const;

private:
    struct Block
    {
        bool isHeading = false;
        QString text;
    };

    QList<Block> splitIntoBlocks(QStringView text) const;
    QStringList splitLongParagraph(const QString &paragraph) const;

    qint64 m_minCharacters;
    qint64 m_maxCharacters;
    qint64 m_overlapCharacters;
};

} // namespace Ostrel
