/*
 * Paints a menu layout as a small schematic scaled to the widget's width. drawingRect() is the
 * shared basis: heightForWidth() derives the widget's height from it and paintEvent() scales the
 * cells' fractional coordinates by it. The layout is fixed at construction, and only the selected
 * state changes afterwards, which alters colours and outline but not the size.
 */
#include "app/pages/RichMenu/LayoutDiagram.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

double ratio(RichMenuSize size)
{
    return double(height(size)) / double(width(size));
}

} // namespace

LayoutDiagram::LayoutDiagram(RichMenuLayout layout, QWidget *parent)
    : QWidget(parent)
    , m_layout(std::move(layout))
{
    // Reads the member, because the parameter has already been moved from.
    setObjectName(QStringLiteral("layoutDiagram-") + m_layout.id);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Mouse events pass through to the widget underneath, so whatever holds the diagram receives
    // the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LayoutDiagram::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// Width 72 leaves 66 for drawing; at a ratio of 0.5 that would be 33 high, and 39 with both
// margins. Widths below 6 give an empty area instead of a negative one.
QRectF LayoutDiagram::drawingRect(int available) const
{
    const qreal w = std::max<qreal>(available - 2 * margin, 0);
    return {margin, margin, w, w * ratio(m_layout.size)};
}

int LayoutDiagram::heightForWidth(int available) const
{
    // Rounded up so that the bottom margin is not cut by a fraction of a pixel.
    return int(std::ceil(drawingRect(available).height() + 2 * margin));
}

QSize LayoutDiagram::sizeHint() const
{
    return {72, heightForWidth(72)};
}

void LayoutDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = drawingRect(width());
    QPainterPath frame;
    frame.addRoundedRect(area, 5, 5);
    painter.fillPath(frame, Theme::field().resolve());
    const qreal W = area.width();
    const qreal H = area.height();
    const QColor line = Theme::line().resolve();
    const QColor secondary = namedColor(NamedColor::SecondaryText).resolve();
    for (int i = 0; i < m_layout.cells.size(); ++i) {
        const RMRect &cell = m_layout.cells[i];
        const QPointF origin(area.left() + cell.x * W + 1, area.top() + cell.y * H + 1);
        QColor color = m_selected ? line : secondary;
        if (m_layout.circles.contains(i)) {
            color.setAlphaF(m_selected ? 0.75 : 0.35);
            const qreal boxW = cell.w * W;
            const qreal boxH = cell.h * H;
            // The circle takes the shorter side: a box of 22 by 16.5 gives a diameter of 13.5.
            const qreal d = std::max<qreal>(std::min(boxW, boxH) - 3, 0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(origin.x() + (boxW - d) / 2, origin.y() + (boxH - d) / 2, d, d));
        } else {
            // Only blocks set the first cell apart by strength; circles share one opacity.
            color.setAlphaF(m_selected ? (i == 0 ? 0.75 : 0.45) : (i == 0 ? 0.35 : 0.20));
            // One pixel is left free on each side, which makes a gap of two between neighbours.
            // The minimum of 1 keeps very thin cells visible.
            const QRectF block(origin, QSizeF(std::max(cell.w * W - 2, 1.0), std::max(cell.h * H - 2, 1.0)));
            QPainterPath path;
            path.addRoundedRect(block, 2, 2);
            painter.fillPath(path, color);
        }
    }
    const qreal width = m_selected ? 2 : 1;
    painter.setPen(QPen(m_selected ? line : Theme::border().resolve(), width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving in by half its width keeps the outline inside the
    // area. Selected, that is an inset of 1 and a radius of 4.
    const qreal inset = width / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), 5 - inset, 5 - inset);
}

} // namespace OstrelApp
