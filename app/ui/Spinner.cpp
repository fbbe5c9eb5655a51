/*
 * Draws an arc over a full ring and turns it with a timer that ticks only while the spinner is
 * both wanted and visible. Starting, stopping, showing and hiding each end in sync(), the one
 * place that decides whether the timer runs. Each tick advances the angle that the paint step
 * reads, so stopping leaves the arc where it is.
 */
#include "app/ui/Spinner.h"

#include "app/ui/NamedColor.h"

#include <QPainter>

#include <cmath>

namespace OstrelApp {

Spinner::Spinner(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // 33 ms a tick at 12 degrees makes a full turn in 30 ticks, about one second.
    m_timer.setInterval(1000 / 30);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::start()
{
    m_running = true;
    sync();
}

void Spinner::stop()
{
    m_running = false;
    sync();
}

void Spinner::sync()
{
    if (m_running && isVisible())
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    sync();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    sync();
}

QSize Spinner::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, m_size / 9);
    // Inset by a full pen width, so the stroke's outer half stays inside the widget.
    const QRectF ring = QRectF(0, 0, m_size, m_size).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(namedColor(NamedColor::TertiaryText).resolve(), pen));
    painter.drawEllipse(ring);
    QPen arc(namedColor(NamedColor::SecondaryText).resolve(), pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
}

} // namespace OstrelApp
