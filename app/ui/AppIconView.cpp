#include "app/ui/AppIconView.h"

#include "app/ui/IconProvider.h"
#include "app/ui/KitPaint.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

AppIconView::AppIconView(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

bool AppIconView::hasApplicationIcon()
{
    return !QApplication::windowIcon().isNull();
}

QSize AppIconView::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    if (hasApplicationIcon()) {
        // The icon's artwork has its own margin; 1.18 times the box makes up for it.
        const qreal side = m_size * 1.18;
        const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        const qreal ratio = devicePixelRatioF();
        const QPixmap pixmap = QApplication::windowIcon().pixmap(QSize(int(std::ceil(side)), int(std::ceil(side))), ratio);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        return;
    }
    const QColor green = Theme::line().resolve();
    KitPaint::roundedPanel(painter, box, m_size * 0.27, KitPaint::gradient(green, box), QColor());
    const qreal glyph = m_size * 0.5;
    IconProvider::shared().paint(painter, QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph),
                                 QStringLiteral("bubble.left.fill"), Qt::white);
}

} // namespace OstrelApp
