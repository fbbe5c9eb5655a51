#include "app/ui/TextLabel.h"

#include "app/ui/Appearance.h"
#include "app/ui/KitFont.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace OstrelApp {

TextLabel::TextLabel(const QString &text, qreal pixels, QFont::Weight weight, DynamicColor color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(KitFont::font(pixels, weight));
    applyColor();
    connect(&Appearance::shared(), &Appearance::changed, this, &TextLabel::applyColor);
}

void TextLabel::setColor(const DynamicColor &color)
{
    m_color = color;
    applyColor();
}

void TextLabel::setPixelFont(qreal pixels, QFont::Weight weight)
{
    setFont(KitFont::font(pixels, weight));
}

namespace {

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han || (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF);
}

// Marks that may not begin a line (closing brackets, full stops, commas).
bool closes(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote
           || QStringView(u"。，、．！？：；）」』】〉》…%").contains(c) || category == QChar::Punctuation_Other;
}

bool opens(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote;
}

// A last line that holds at most one character besides its punctuation and spaces.
bool isOrphan(QStringView line)
{
    int letters = 0;
    bool han = false;
    for (const QChar c : line) {
        if (c.isSpace() || closes(c) || opens(c))
            continue;
        han = han || isHan(c);
        if (c.isLowSurrogate())
            continue;
        ++letters;
    }
    return han && letters <= 1;
}

QList<int> layOut(QTextLayout &layout, qreal width, int lineToCut, int columns)
{
    QList<int> lengths;
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (index == lineToCut)
            line.setNumColumns(columns, width);
        else
            line.setLineWidth(width);
        lengths.append(line.textLength());
    }
    layout.endLayout();
    return lengths;
}

QTextOption wrapping()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

QList<int> TextLabel::lineLengths(const QString &paragraph, const QFont &font, qreal width)
{
    QTextLayout layout(paragraph, font);
    layout.setTextOption(wrapping());
    const QList<int> natural = layOut(layout, width, -1, 0);
    const qsizetype count = natural.size();
    if (count < 2 || !isOrphan(QStringView(paragraph).right(natural.last())))
        return natural;
    // Move one or two characters of the line before down, at a place where
    // Chinese may break: between two Han characters, not before a closing mark
    // nor after an opening one.
    int start = 0;
    for (qsizetype i = 0; i + 2 < count; ++i)
        start += natural.at(i);
    const int previous = natural.at(count - 2);
    for (int moved = 1; moved <= 3 && moved < previous; ++moved) {
        const int cut = start + previous - moved;
        const QChar before = paragraph.at(cut - 1);
        const QChar after = paragraph.at(cut);
        if (after.isLowSurrogate() || closes(after) || opens(before))
            continue;
        if (!isHan(after) && !isHan(before))
            continue;
        const QList<int> mended = layOut(layout, width, int(count - 2), previous - moved);
        if (mended.size() == count && !isOrphan(QStringView(paragraph).right(mended.last())))
            return mended;
    }
    return natural;
}

bool TextLabel::paintsItsOwnLines() const
{
    // Links are QLabel's to draw (a plain text has none, whatever QLabel's
    // default flags say of them); a selection too, so what is highlighted is
    // what QLabel hit-tests (a selectable text is ours again once unselected).
    const Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    const Qt::TextInteractionFlags links = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    if (!wordWrap() || textFormat() != Qt::PlainText || (textInteractionFlags() & ~(selectable | links))
        || hasSelectedText())
        return false;
    return hasHan(text());
}

bool TextLabel::hasHan(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), isHan);
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    if (!paintsItsOwnLines()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRectF box = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    const qreal width = box.width();
    struct Placed
    {
        QString text;
        qreal x;
    };
    QList<Placed> lines;
    const QFontMetricsF metrics(font());
    for (const QString &paragraph : text().split(u'\n')) {
        if (paragraph.isEmpty()) {
            lines.append({QString(), 0});
            continue;
        }
        int at = 0;
        for (const int length : lineLengths(paragraph, font(), width)) {
            QString piece = paragraph.mid(at, length);
            at += length;
            while (piece.endsWith(u' '))
                piece.chop(1);
            const qreal advance = metrics.horizontalAdvance(piece);
            qreal x = 0;
            if (alignment() & Qt::AlignHCenter)
                x = (width - advance) / 2;
            else if (alignment() & Qt::AlignRight)
                x = width - advance;
            lines.append({piece, x});
        }
    }
    const qreal lineHeight = metrics.height();
    const qreal total = lineHeight * qreal(lines.size());
    qreal y = box.top();
    if (alignment() & Qt::AlignVCenter)
        y += (box.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += box.height() - total;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const Placed &line : std::as_const(lines)) {
        painter.drawText(QPointF(box.left() + line.x, y + metrics.ascent()), line.text);
        y += lineHeight;
    }
}

void TextLabel::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.resolve());
    p.setColor(QPalette::Text, m_color.resolve());
    setPalette(p);
}

} // namespace OstrelApp
