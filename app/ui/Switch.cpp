/*
 * Paints a checkable button as a track and knob whose colour and side follow isChecked(). The
 * checked state and the toggling belong to QAbstractButton; this class sets the size and the look.
 */
#include "app/ui/Switch.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QPainter>

namespace OstrelApp {

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return {trackWidth, trackHeight};
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, trackWidth - 1, trackHeight - 1);
    QColor fill = isChecked() ? Theme::line().resolve() : namedColor(NamedColor::Gray).withOpacity(0.35).resolve();
    // Fades the track only; the knob stays white.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (hasFocus()) {
        QColor ring = namedColor(NamedColor::Blue).resolve();
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px ring is centred 1 px inside the widget's edge, so it covers 0 to 2 and is not
        // clipped.
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), track.height() / 2, track.height() / 2);
    }
    const qreal knob = trackHeight - 4;
    // With a knob of 16, x is 34 - 2 - 16 = 16 when on and 2 when off, a 2 px margin either way.
    const qreal x = isChecked() ? trackWidth - 2 - knob : 2;
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, 2, knob, knob));
}

} // namespace OstrelApp
