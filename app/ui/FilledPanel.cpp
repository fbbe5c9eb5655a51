/*
 * Paints a rounded surface, resolving fill and outline at each paint. The shorter constructor
 * delegates with a default DynamicColor, whose invalid value stands for no outline.
 */
#include "app/ui/FilledPanel.h"

#include "app/ui/KitPaint.h"

#include <QPainter>

namespace OstrelApp {

FilledPanel::FilledPanel(DynamicColor fill, qreal radius, QWidget *parent)
    : FilledPanel(std::move(fill), radius, DynamicColor(), parent)
{
}

FilledPanel::FilledPanel(DynamicColor fill, qreal radius, DynamicColor outline, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_outline(std::move(outline))
    , m_radius(radius)
{
}

void FilledPanel::setFill(const DynamicColor &fill)
{
    // An equal fill ends here, so repeated calls with one colour cause no repaint.
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void FilledPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPaint::roundedPanel(painter, QRectF(rect()), m_radius, m_fill.resolve(),
                           m_outline.isValid() ? m_outline.resolve() : QColor());
}

} // namespace OstrelApp
