/*
 * Draws one tinted glyph centred in the area the layout gives, resolving name and colour at paint
 * time, so only a change of glyph size has to reach the layout.
 */
#include "app/ui/IconView.h"

#include "app/ui/IconProvider.h"
#include "app/ui/NamedColor.h"

#include <QPainter>

#include <cmath>

namespace OstrelApp {

IconView::IconView(const QString &symbol, qreal glyphSize, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_glyphSize(glyphSize)
    , m_color(color.isValid() ? color : namedColor(NamedColor::PrimaryText))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconView::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void IconView::setColor(const DynamicColor &color)
{
    m_color = color;
    update();
}

void IconView::setGlyphSize(qreal size)
{
    m_glyphSize = size;
    updateGeometry();
    update();
}

QSize IconView::sizeHint() const
{
    const int side = int(std::ceil(m_glyphSize));
    return {side, side};
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The glyph shrinks to fit a smaller widget but never grows past its own size: 13 px in an 18
    // by 10 box is drawn at 10.
    const qreal side = std::min<qreal>(m_glyphSize, std::min(width(), height()));
    const QRectF box(QPointF(0, 0), QSizeF(width(), height()));
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    IconProvider::shared().paint(painter, glyph, m_symbol, m_color.resolve());
}

} // namespace OstrelApp
