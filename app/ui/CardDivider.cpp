/*
 * Paints a one-pixel separator line that starts at a fixed inset from the left.
 */
#include "app/ui/CardDivider.h"

#include "app/ui/Theme.h"

#include <QPainter>

namespace OstrelApp {

CardDivider::CardDivider(qreal inset, QWidget *parent)
    : QWidget(parent)
    , m_inset(inset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An inset of 18 in a 10 px wide widget gives width 0, not -8.
    painter.fillRect(QRectF(m_inset, 0, std::max<qreal>(0, width() - m_inset), 1), Theme::separator().resolve());
}

} // namespace OstrelApp
