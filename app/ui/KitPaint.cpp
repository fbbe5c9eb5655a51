/*
 * Paints the kit's surfaces: a vertical gradient brush, a rounded panel with an optional outline,
 * and a card that puts a shadow under such a panel in the theme's colours. The painting functions
 * save and restore the painter, so the caller's state is kept.
 */
#include "app/ui/KitPaint.h"

#include "app/ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace OstrelApp::KitPaint {

QBrush gradient(const QColor &color, const QRectF &rect)
{
    // The colour stops are tied to this rectangle, so the brush has to be made for the area it
    // fills.
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, color.lighter(112));
    g.setColorAt(1, color.darker(106));
    return QBrush(g);
}

void roundedPanel(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill, const QColor &outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    if (outline.isValid() && outline.alpha() > 0) {
        // Half a pixel in, so the 1 px line lies wholly inside the shape.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath edge;
        edge.addRoundedRect(inner, std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
    painter.restore();
}

void card(QPainter &painter, const QRectF &rect, qreal radius)
{
    // The body ends cardShadowRoom above the bottom of rect, leaving that strip for the shadow.
    const QRectF body = rect.adjusted(0, 0, 0, -cardShadowRoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow 1 px down: two widening layers of faint black.
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath shade;
        // The layers grow by 0.5 and 1.5, so they reach 1.5 and 2.5 px below the body.
        const qreal grow = 0.5 + layer;
        shade.addRoundedRect(body.translated(0, 1).adjusted(-grow / 2, 0, grow / 2, grow), radius + grow / 2,
                             radius + grow / 2);
        painter.fillPath(shade, QColor(0, 0, 0, layer == 0 ? 6 : 3));
    }
    painter.restore();
    roundedPanel(painter, body, radius, Theme::card().resolve(), Theme::border().resolve());
}

} // namespace OstrelApp::KitPaint
