/*
 * Cuts plain text into heading-tagged passages in three stages. The text first becomes a sequence
 * of headings and paragraphs, then each paragraph over the maximum is cut into pieces, and last
 * the pieces are gathered in a buffer that is closed when it is full or when a new heading finds
 * it long enough. Cutting works on lists of grapheme clusters, so an emoji or a letter with
 * combining marks is not split.
 */
#include "core/store/Chunker.h"

#include "core/store/TextLines.h"
#include "core/util/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Ostrel {

namespace {

QStringList graphemesOf(const QString &text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

// The count is compared as 64 bits before it is narrowed, so a huge overlap gives the whole list.
QStringList lastOf(const QStringList &clusters, qint64 count)
{
    if (count <= 0)
        return {};
    if (count >= clusters.size())
        return clusters;
    return clusters.sliced(clusters.size() - qsizetype(count));
}

// The Latin full stop is left out, so "9.5" stays in one sentence. A closing quote after a
// terminator starts the next sentence.
bool endsSentence(const QString &cluster)
{
    static const QStringList terminators = {
        QStringLiteral("。"), QStringLiteral("！"), QStringLiteral("？"), QStringLiteral("!"), QStringLiteral("?"),
        QStringLiteral("；"), QStringLiteral(";"), QStringLiteral("\n"),
    };
    return terminators.contains(cluster);
}

} // namespace

// Lines are trimmed and gathered until a blank line, a heading or the end of the text. The open
// paragraph is closed before a heading is added; otherwise its text would land under the wrong
// heading.
QList<Chunker::Block> Chunker::splitIntoBlocks(QStringView text) const
{
    QList<Block> blocks;
    QStringList pending;
    const auto closeParagraph = [&] {
        const QString paragraph = Text::trimmedWhitespace(pending.join(QLatin1Char('\n')));
        if (!paragraph.isEmpty())
            blocks.append({false, paragraph});
        pending.clear();
    };

    for (const QString &rawLine : TextLines::split(text)) {
        const QString line = Text::trimmedSpaces(rawLine);
        if (line.isEmpty()) {
            closeParagraph();
        } else if (line.startsWith(QLatin1Char('#'))) {
            closeParagraph();
            qsizetype marks = 0;
            while (marks < line.size() && line.at(marks) == QLatin1Char('#'))
                ++marks;
            // "## 價格" gives "價格"; no space is needed after the marks. A line of marks alone gives
            // an empty heading, which leaves the following text untagged.
            blocks.append({true, Text::trimmedSpaces(QStringView(line).sliced(marks))});
        } else if (line.startsWith(QStringLiteral("【")) && line.endsWith(QStringLiteral("】")) && line.size() >= 2
                   && Text::graphemeCount(line) <= 30) {
            // The limit of 30 counts both brackets, so at most 28 characters stand between them; a
            // longer line is ordinary text.
            closeParagraph();
            blocks.append({true, line.sliced(1, line.size() - 2)});
        } else {
            pending.append(line);
        }
    }
    closeParagraph();
    return blocks;
}

QStringList Chunker::splitLongParagraph(const QString &paragraph) const
{
    const qint64 max = m_maxCharacters;
    const qint64 overlap = std::max<qint64>(0, m_overlapCharacters);
    const QStringList clusters = graphemesOf(paragraph);
    if (clusters.size() <= max)
        return {paragraph};

    QList<QStringList> sentences;
    QStringList sentence;
    for (const QString &cluster : clusters) {
        sentence.append(cluster);
        if (endsSentence(cluster)) {
            sentences.append(sentence);
            sentence.clear();
        }
    }
    // Text after the last terminator counts as a sentence too and is not lost.
    if (!sentence.isEmpty())
        sentences.append(sentence);

    QList<QStringList> pieces;
    QStringList current;
    for (const QStringList &next : sentences) {
        if (next.size() <= max) {
            // With `current` empty this holds, since `next` alone fits, so the other branch does
            // not add an empty piece.
            if (current.size() + next.size() <= max) {
                current += next;
            } else {
                pieces.append(current);
                // The new piece opens with the end of the one just closed, then takes the whole
                // sentence; the overlap comes on top of the sentence's own length.
                current = lastOf(current, overlap) + next;
            }
            continue;
        }
        if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
        // Hard cuts of a sentence longer than a passage share `overlap` characters.
        const qsizetype advance = qsizetype(std::max<qint64>(1, max - overlap));
        QStringList rest = next;
        // With a maximum of 10 and an overlap of 2, a sentence of 25 gives characters 0 to 9 and 8
        // to 17, and leaves 16 to 24 in `current` for the next sentence to join. The step of at
        // least 1 ends the loop even when the overlap reaches the maximum.
        while (rest.size() > max) {
            pieces.append(rest.first(qsizetype(max)));
            rest = rest.sliced(std::min(advance, rest.size()));
        }
        current = rest;
    }
    if (!current.isEmpty())
        pieces.append(current);

    QStringList result;
    for (const QStringList &piece : pieces) {
        const QString trimmed = Text::trimmedWhitespace(piece.join(QString()));
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

QList<Chunker::Chunk> Chunker::chunk(QStringView text) const
{
    QList<Chunk> result;
    QString buffer;
    QString bufferHeading;
    QString currentHeading;

    // Leaves the buffer as it is; callers reset it when they go on.
    const auto closePassage = [&] {
        const QString content = Text::trimmedWhitespace(buffer);
        if (!content.isEmpty())
            result.append({bufferHeading, content});
    };

    for (const Block &block : splitIntoBlocks(text)) {
        if (block.isHeading) {
            // No overlap is carried over a heading. When the buffer is too short to close, it
            // keeps its first heading, and the new one shows up only in `currentHeading` for the
            // passage after it.
            if (Text::graphemeCount(buffer) >= m_minCharacters) {
                closePassage();
                buffer.clear();
            }
            // A short section stays open under its own heading and runs on.
            if (buffer.isEmpty())
                bufferHeading = block.text;
            currentHeading = block.text;
            continue;
        }
        for (const QString &piece : splitLongParagraph(block.text)) {
            if (buffer.isEmpty())
                bufferHeading = currentHeading;
            if (!buffer.isEmpty()
                && Text::graphemeCount(buffer) + Text::graphemeCount(piece) + 1 > m_maxCharacters) {
                // The 1 in the test is the joining line feed: with a maximum of 300, a buffer of
                // 250 takes a piece of 49 but not one of 50.
                const QString tail = Text::suffixGraphemes(buffer, qsizetype(std::max<qint64>(0, m_overlapCharacters)));
                closePassage();
                // Set after closing, because the closed passage is still filed under the old
                // heading.
                bufferHeading = currentHeading;
                buffer = tail.isEmpty() ? QString() : tail + QLatin1Char('\n');
            }
            // A carried-over tail already ends in a line feed, so none is added twice.
            if (!buffer.isEmpty() && !buffer.endsWith(QLatin1Char('\n')))
                buffer.append(QLatin1Char('\n'));
            buffer.append(piece);
        }
    }
    // The last passage is kept however short it is.
    closePassage();
    return result;
}

} // namespace Ostrel
