#include "app/tray/StatusIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace OstrelApp::StatusIcon {

namespace {

QPainterPath fourPointedStar(double x, double y, double outer, double inner)
{
    const double d = 0.7071 * inner;
    QPainterPath star;
    star.moveTo(x, y + outer);
    star.lineTo(x + d, y + d);
    star.lineTo(x + outer, y);
    star.lineTo(x + d, y - d);
    star.lineTo(x, y - outer);
    star.lineTo(x - d, y - d);
    star.lineTo(x - outer, y);
    star.lineTo(x - d, y + d);
    star.closeSubpath();
    star.setFillRule(Qt::WindingFill);
    return star;
}

QPainterPath ellipseIn(double x, double y, double w, double h)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, w, h));
    return path;
}

// Draws in the icon's own space: 20 x 18 points, origin at the bottom left.
void draw(QPainter &p, const QColor &dot, const QColor &bubble)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(QRectF(1, 5.5, 16, 11.5), 3.6, 3.6);
    shape.moveTo(4.2, 5.8);
    shape.lineTo(2.6, 2.9);
    shape.quadTo(4.6, 4.9, 7.2, 5.7);
    shape.closeSubpath();
    p.fillPath(shape, bubble);

    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(fourPointedStar(7.6, 11.4, 3.3, 1), Qt::black);
    p.fillPath(fourPointedStar(12.8, 13.7, 1.6, 0.5), Qt::black);
    p.fillPath(fourPointedStar(12.4, 9.1, 1.1, 0.35), Qt::black);
    p.fillPath(ellipseIn(12.2, -0.8, 8.6, 8.6), Qt::black);
    p.restore();

    p.fillPath(ellipseIn(13.2, 0.2, 6.6, 6.6), dot);
}

QImage render(const QColor &dot, const QColor &bubble, int pixelsWide, int pixelsHigh, double scale, double offsetY)
{
    QImage canvas(pixelsWide, pixelsHigh, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // Flip into the icon's bottom-left space.
    p.translate(0, offsetY + height * scale);
    p.scale(scale, -scale);
    draw(p, dot, bubble);
    p.end();
    return canvas;
}

} // namespace

QImage image(const QColor &dot, const QColor &bubble, double scale)
{
    const int w = qRound(width * scale);
    const int h = qRound(height * scale);
    return render(dot, bubble, w, h, scale, 0);
}

QIcon icon(const QColor &dot, const QColor &bubble)
{
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const double scale = size / width;
        const double offset = (size - height * scale) / 2;
        result.addPixmap(QPixmap::fromImage(render(dot, bubble, size, size, scale, offset)));
    }
    return result;
}

} // namespace OstrelApp::StatusIcon
