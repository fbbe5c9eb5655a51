#include "app/window/WindowKit.h"

#include "app/tray/OverallStatusColor.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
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
    if (opacity <= 0 && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (opacity > 0) {
        QColor fill = namedColor(NamedColor::PrimaryText).resolve();
        fill.setAlphaF(float(fill.alphaF() * opacity));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, fill);
    }
    // The keyboard's row: a ring in the brand colour, as the kit's buttons draw it.
    if (hasFocus()) {
        QColor ring = Theme::line().resolve();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), std::max<qreal>(0, m_radius - 1),
                                std::max<qreal>(0, m_radius - 1));
    }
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

namespace OstrelApp {

PopupCloser::PopupCloser(QWidget *popup, QWidget *anchor)
    : QObject(popup)
    , m_popup(popup)
    , m_anchor(anchor)
{
    qApp->installEventFilter(this);
}

bool PopupCloser::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_popup->isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            break; // each press is seen once, by its window
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inside = QRect(m_popup->mapToGlobal(QPoint(0, 0)), m_popup->size()).contains(at);
        const bool onAnchor =
            m_anchor && m_anchor->isVisible() && QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()).contains(at);
        // Menus the popup opens (its own drop-downs) are windows of their own.
        const bool inChildMenu = widget != m_popup->window() && widget->parentWidget()
                                 && m_popup->isAncestorOf(widget->parentWidget());
        if (!inside && !onAnchor && !inChildMenu)
            m_popup->close();
        break;
    }
    case QEvent::KeyPress:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && (widget == m_popup || m_popup->isAncestorOf(widget))) {
            m_popup->close();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace OstrelApp
