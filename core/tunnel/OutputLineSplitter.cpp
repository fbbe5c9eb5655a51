/*
 * Turns a byte stream into whole text lines within bounded memory. feed cuts at line feeds and
 * hands each segment to append, which fills the pending buffer up to the cap; bytes after the last
 * line feed wait there for the next call. Once a line is cut, append ignores the rest of it until
 * feed reaches its line feed.
 */
#include "core/tunnel/OutputLineSplitter.h"

#include <QStringDecoder>

namespace Ostrel {

namespace {

// Drops a multi-byte character that the cap cut in two.
void dropIncompleteCharacter(QByteArray &bytes)
{
    qsizetype i = bytes.size() - 1;
    int continuation = 0;
    while (i >= 0 && continuation < 3 && (static_cast<uchar>(bytes[i]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i < 0)
        return;
    const auto lead = static_cast<uchar>(bytes[i]);
    int length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // For E4 B8 the lead byte asks for three bytes but one continuation follows, so both are
    // removed.
    if (continuation + 1 < length)
        bytes.truncate(i);
}

} // namespace

void OutputLineSplitter::append(QByteArrayView part)
{
    if (m_cut || part.isEmpty())
        return;
    const qsizetype room = m_maxLineBytes - m_pending.size();
    if (part.size() <= room) {
        m_pending.append(part);
        return;
    }
    m_pending.append(part.first(room));
    dropIncompleteCharacter(m_pending);
    m_cut = true;
}

QStringList OutputLineSplitter::feed(QByteArrayView bytes)
{
    QStringList lines;
    qsizetype from = 0;
    // from equals the size when the input ends in a line feed; the empty remainder is then ignored
    // by append.
    while (from <= bytes.size()) {
        const qsizetype lineFeed = bytes.indexOf('\n', from);
        if (lineFeed < 0) {
            append(bytes.sliced(from));
            break;
        }
        append(bytes.sliced(from, lineFeed - from));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = decoder.decode(m_pending);
        if (!decoder.hasError())
            lines.append(std::move(line));
        m_pending.clear();
        m_cut = false;
        from = lineFeed + 1;
    }
    return lines;
}

void OutputLineSplitter::reset()
{
    m_pending.clear();
    m_cut = false;
}

} // namespace Ostrel
