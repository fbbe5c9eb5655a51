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

// The colour that stands out from `bubble` on any panel: white around a dark
// bubble, black around a light one.
QColor haloFor(const QColor &bubble)
{
    return bubble.lightnessF() < 0.5 ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 170);
}

// Draws in the icon's own space: 20 x 18 points, origin at the bottom left.
// With a halo the bubble and its sparkles are outlined in the contrasting
// colour, so the icon reads on a panel of the bubble's own colour too.
void draw(QPainter &p, const QColor &dot, const QColor &bubble, bool halo)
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
    const QPainterPath sparkles[] = {fourPointedStar(7.6, 11.4, 3.3, 1), fourPointedStar(12.8, 13.7, 1.6, 0.5),
                                     fourPointedStar(12.4, 9.1, 1.1, 0.35)};
    if (halo) {
        p.strokePath(shape.simplified(), QPen(haloFor(bubble), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.fillPath(shape, bubble);

    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QPainterPath &sparkle : sparkles)
        p.fillPath(sparkle, Qt::black);
    p.fillPath(ellipseIn(12.2, -0.8, 8.6, 8.6), Qt::black);
    p.restore();
    if (halo) {
        // The holes outlined: on a panel of the bubble's colour they show as
        // sparkles, not as nothing.
        for (const QPainterPath &sparkle : sparkles)
            p.strokePath(sparkle, QPen(haloFor(bubble), 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }

    p.fillPath(ellipseIn(13.2, 0.2, 6.6, 6.6), dot);
}

QImage render(const QColor &dot, const QColor &bubble, int pixelsWide, int pixelsHigh, double scale, double offsetY,
              bool halo)
{
    QImage canvas(pixelsWide, pixelsHigh, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // Flip into the icon's bottom-left space.
    p.translate(0, offsetY + height * scale);
    p.scale(scale, -scale);
    draw(p, dot, bubble, halo);
    p.end();
    return canvas;
}

} // namespace

QImage image(const QColor &dot, const QColor &bubble, double scale)
{
    const int w = qRound(width * scale);
    const int h = qRound(height * scale);
    return render(dot, bubble, w, h, scale, 0, false);
}

QIcon icon(const QColor &dot, const QColor &bubble)
{
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const double scale = size / width;
        const double offset = (size - height * scale) / 2;
        result.addPixmap(QPixmap::fromImage(render(dot, bubble, size, size, scale, offset, true)));
    }
    return result;
}

} // namespace OstrelApp::StatusIcon
