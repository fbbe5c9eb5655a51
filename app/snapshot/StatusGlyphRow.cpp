#include "app/snapshot/StatusGlyphRow.h"

#include "app/tray/OverallStatusColor.h"
#include "app/tray/StatusIcon.h"

#include <QPainter>

namespace OstrelApp {

StatusGlyphRow::StatusGlyphRow(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusGlyphRow::sizeHint() const
{
    const auto count = int(statuses.size());
    return {count * glyphWidth + (count - 1) * spacing + 2 * padding, glyphHeight + 2 * padding};
}

void StatusGlyphRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int level = m_dark ? qRound(0.16 * 255) : qRound(0.93 * 255);
    p.fillRect(rect(), QColor(level, level, level));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn at the enlarged size rather than scaled up from 20 x 18 pixels: the
    // same picture, with sharp edges.
    const double scale = glyphWidth / StatusIcon::width * devicePixelRatioF();
    int x = padding;
    for (const OverallStatus status : statuses) {
        const QImage glyph =
            StatusIcon::image(statusColor(overallStatusColor(status), m_dark), statusLabelColor(m_dark), scale);
        p.drawImage(QRect(x, padding, glyphWidth, glyphHeight), glyph);
        x += glyphWidth + spacing;
    }
}

} // namespace OstrelApp
