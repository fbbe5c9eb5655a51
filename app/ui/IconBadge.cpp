/*
 * Paints a gradient panel and then a white glyph centred on it, both measured from the fractional
 * size. Symbol and colour are resolved at paint time, so their setters only store the value and
 * ask for a repaint.
 */
#include "app/ui/IconBadge.h"

#include "app/ui/IconProvider.h"
#include "app/ui/KitPaint.h"

#include <QPainter>

#include <cmath>

namespace OstrelApp {

IconBadge::IconBadge(const QString &symbol, DynamicColor color, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(std::move(color))
    , m_size(size)
{
    // Rounded up so that the square is not clipped: a size of 24.5 gives a 25 px widget.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void IconBadge::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void IconBadge::setColor(const DynamicColor &color)
{
    m_color = color;
    update();
}

QSize IconBadge::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void IconBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square(0, 0, m_size, m_size);
    KitPaint::roundedPanel(painter, square, cornerRadius(), KitPaint::gradient(m_color.resolve(), square), QColor());
    const qreal glyph = glyphSize();
    const QRectF box(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph);
    IconProvider::shared().paint(painter, box, m_symbol, Qt::white);
}

} // namespace OstrelApp
