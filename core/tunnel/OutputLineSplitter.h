#pragma once

// Splits the tool's output, as it arrives in pieces, into lines at every line feed.
// A line that is not valid UTF-8 is dropped; a carriage return before the line feed
// stays part of the line. A line longer than the cap keeps its first `maxLineBytes`
// bytes (cut before an incomplete character) and the rest up to its line feed is
// discarded, so a tool that never prints a line feed cannot grow the buffer.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace Ostrel {

class OutputLineSplitter
{
public:
    explicit OutputLineSplitter(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes < 1 ? 1 : maxLineBytes) {}

    // The complete lines in `bytes` and what came before them, in order.
    QStringList feed(QByteArrayView bytes);

    // Forgets the bytes after the last line feed (the end of one child's output).
    void reset();

    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    void append(QByteArrayView part);

    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    bool m_cut = false;
};

} // namespace Ostrel
