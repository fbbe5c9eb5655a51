/*
 * Draws a name as a coloured disc with one centred character. The widget's paintEvent and callers
 * without a widget meet in the static paint(), which takes the colour from the name's hash and the
 * letter from initial(), so both look alike. Nothing derived is stored: setName() keeps the name
 * and asks for a repaint, which works out the rest.
 */
#include "app/ui/Avatar.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TagEditor.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace OstrelApp {

Avatar::Avatar(const QString &name, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
{
    // Rounded up so that a fractional size is not cut off: 20.5 gives a 21 px square around a
    // circle still 20.5 wide.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

const QList<DynamicColor> &Avatar::palette()
{
    // The order is part of the result: moving an entry gives existing names another colour.
    static const QList<DynamicColor> colours{
        namedColor(NamedColor::Blue),   namedColor(NamedColor::Purple), namedColor(NamedColor::Pink),
        namedColor(NamedColor::Orange), namedColor(NamedColor::Teal),   namedColor(NamedColor::Indigo),
        namedColor(NamedColor::Mint),   namedColor(NamedColor::Cyan),   namedColor(NamedColor::Brown),
    };
    return colours;
}

QString Avatar::initial(const QString &name)
{
    const QString trimmed = TagEditor::trimmed(name);
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // One visible character may take several UTF-16 units, so an emoji or a letter with a
    // combining mark is kept whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1);
}

qint64 Avatar::hash(const QString &name)
{
    // Unsigned arithmetic wraps by definition; the bits are the signed result.
    quint64 h = 0;
    // "AB" gives 65 * 31 + 66 = 2081, and 2081 % 9 = 2 picks pink.
    for (const char32_t scalar : name.toUcs4())
        h = h * 31u + quint64(scalar);
    return qint64(h);
}

int Avatar::paletteIndex(const QString &name)
{
    return indexForHash(hash(name));
}

int Avatar::indexForHash(qint64 hash)
{
    // The remainder keeps the sign of h and lies within -8..8, so its
    // magnitude never overflows, also for the most negative h.
    const qint64 remainder = hash % 9;
    // A remainder of -7 becomes 7, so the index stays within 0..8, the range of palette().
    return int(remainder < 0 ? -remainder : remainder);
}

void Avatar::setName(const QString &name)
{
    m_name = name;
    update();
}

QSize Avatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_name);
}

void Avatar::paint(QPainter &painter, const QRectF &circle, const QString &name)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitPaint::gradient(palette().at(paletteIndex(name)).resolve(), circle));
    painter.drawEllipse(circle);
    painter.setPen(Qt::white);
    painter.setFont(KitFont::font(circle.height() * 0.42, QFont::DemiBold));
    painter.drawText(circle, Qt::AlignCenter, initial(name));
    painter.restore();
}

} // namespace OstrelApp
