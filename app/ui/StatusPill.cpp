/*
 * Paints a capsule in one tint: a faint fill, an optional dot and a line of text. Size hints and
 * painting both take the text's offset from textStart(), and the paint step draws what shownText()
 * returns, so measuring and drawing must keep the same insets and font.
 */
#include "app/ui/StatusPill.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

StatusPill::StatusPill(const QString &text, DynamicColor color, bool showsDot, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(std::move(color))
    , m_showsDot(showsDot)
{
    setFont(KitFont::font(fontSize, QFont::Medium));
    // Maximum lets a layout squeeze the pill below its hint, where the text is cut, but not
    // stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString &text)
{
    m_text = text;
    // The size hint depends on the text, so the layout must be told; a new colour needs only a
    // repaint.
    updateGeometry();
    update();
}

void StatusPill::setColor(const DynamicColor &color)
{
    m_color = color;
    update();
}

qreal StatusPill::textStart() const
{
    return horizontalInset + (m_showsDot ? dotSize + spacing : 0);
}

QString StatusPill::shownText() const
{
    const QFontMetricsF metrics(font());
    const qreal room = width() - textStart() - horizontalInset;
    // Clamped because a very narrow pill gives negative room: with a dot, a width of 25 leaves 25
    // - 20 - 9 = -4.
    return metrics.elidedText(m_text, Qt::ElideRight, std::max<qreal>(0, room));
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal w = textStart() + metrics.horizontalAdvance(m_text) + horizontalInset;
    const qreal h = std::max(metrics.height(), m_showsDot ? dotSize : 0.0) + 2 * verticalInset;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize StatusPill::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal w = textStart() + metrics.horizontalAdvance(QStringLiteral("…")) + horizontalInset;
    return {int(std::ceil(w)), sizeHint().height()};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.resolve();
    const QRectF body(0, 0, width(), height());
    QColor fill = color;
    // Scales the tint's own alpha: 0.5 gives a fill of 0.07.
    fill.setAlphaF(float(color.alphaF() * fillOpacity));
    KitPaint::roundedPanel(painter, body, body.height() / 2, fill, QColor());
    if (m_showsDot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(horizontalInset, body.center().y() - dotSize / 2, dotSize, dotSize));
    }
    painter.setPen(color);
    painter.setFont(font());
    const QRectF textBox(textStart(), 0, width() - textStart() - horizontalInset, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

} // namespace OstrelApp
