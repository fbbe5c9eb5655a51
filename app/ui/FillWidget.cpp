/*
 * Fills its whole rectangle at each paint, resolving the colour then instead of storing the
 * result.
 */
#include "app/ui/FillWidget.h"

#include <QPainter>

namespace OstrelApp {

FillWidget::FillWidget(DynamicColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color)) {}

void FillWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color.resolve());
}

} // namespace OstrelApp
