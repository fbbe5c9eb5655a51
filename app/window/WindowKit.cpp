#include "app/window/WindowKit.h"

#include "app/tray/OverallStatusColor.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace OstrelApp {

RowButton::RowButton(qreal radius, qreal selectedOpacity, qreal hoverOpacity, QWidget *parent)
    : QAbstractButton(parent)
    , m_row(new QHBoxLayout(this))
    , m_radius(radius)
    , m_selectedOpacity(selectedOpacity)
    , m_hoverOpacity(hoverOpacity)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowButton::addPart(QWidget *part, int stretch, Qt::Alignment alignment)
{
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(part, stretch, alignment);
}

void RowButton::addStretch(int minimum)
{
    m_row->addSpacing(minimum);
    m_row->addStretch(1);
}

void RowButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void RowButton::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QSize RowButton::sizeHint() const
{
    return m_row->sizeHint();
}

QSize RowButton::minimumSizeHint() const
{
    return m_row->minimumSize();
}

void RowButton::paintEvent(QPaintEvent *)
{
    const qreal opacity = m_selected ? m_selectedOpacity : (m_highlighted ? m_hoverOpacity : 0);
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = namedColor(NamedColor::PrimaryText).resolve();
    fill.setAlphaF(float(fill.alphaF() * opacity));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fill);
}

void RowButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void RowButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

CountBadge::CountBadge(qreal fontSize, qreal horizontalInset, qreal verticalInset, QWidget *parent)
    : QWidget(parent)
    , m_fontSize(fontSize)
    , m_horizontal(horizontalInset)
    , m_vertical(verticalInset)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void CountBadge::setCount(qint64 count)
{
    setText(count > 0 ? QString::number(count) : QString());
}

void CountBadge::setText(const QString &text)
{
    m_text = text;
    setVisible(!text.isEmpty());
    updateGeometry();
    update();
}

QSize CountBadge::sizeHint() const
{
    const QFontMetricsF metrics(KitFont::font(m_fontSize, QFont::Bold));
    const qreal w = metrics.horizontalAdvance(m_text) + 2 * m_horizontal;
    const qreal h = metrics.height() + 2 * m_vertical;
    return {int(std::ceil(std::max(w, h))), int(std::ceil(h))};
}

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, namedColor(NamedColor::Orange).resolve());
    painter.setPen(Qt::white);
    painter.setFont(KitFont::font(m_fontSize, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, m_text);
}

Dot::Dot(qreal size, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(std::move(color))
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void Dot::setColor(const DynamicColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve());
    painter.drawEllipse(QRectF(0, 0, m_size, m_size));
}

DynamicColor overallStatusTint(OverallStatus status)
{
    const StatusColor colour = overallStatusColor(status);
    return DynamicColor(statusColor(colour, false), statusColor(colour, true));
}

} // namespace OstrelApp
