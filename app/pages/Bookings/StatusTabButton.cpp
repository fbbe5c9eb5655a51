/*
 * Keeps the label, count and selection of one tab and paints them by hand. The two setters store a
 * new value, then ask for a new layout as well as a repaint, since both values can change the
 * tab's width. sizeHint and paintEvent measure with the same font and width helpers and use the
 * same 14 px side margin and 6 px gap, so a change to one of these numbers must be made in both.
 */
#include "app/pages/Bookings/StatusTabButton.h"

#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace OstrelApp {

StatusTabButton::StatusTabButton(const QString &label, DynamicColor color, bool badge, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_color(std::move(color))
    , m_badge(badge)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusTabButton::setCount(int count)
{
    // An unchanged count stops here, so a caller can set it on every refresh without causing a
    // layout or a repaint.
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleName(count > 0 ? m_label + u' ' + QString::number(count) : m_label);
    updateGeometry();
    update();
}

void StatusTabButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // The label is DemiBold when selected and Medium otherwise, so its width changes with the
    // selection and the layout has to be told.
    m_selected = selected;
    updateGeometry();
    update();
}

QFont StatusTabButton::labelFont() const
{
    return KitFont::font(13, m_selected ? QFont::DemiBold : QFont::Medium);
}

QFont StatusTabButton::countFont() const
{
    QFont f = KitFont::font(11, m_badge ? QFont::Bold : QFont::Normal);
    return f;
}

qreal StatusTabButton::countWidth() const
{
    if (m_count <= 0)
        return 0;
    const qreal digits = QFontMetricsF(countFont()).horizontalAdvance(countText());
    // A badge leaves 6 px on both sides of the digits but is at least 20 px wide: digits of 7 px
    // give 20, digits of 15 px give 27.
    return m_badge ? std::max<qreal>(20, digits + 12) : digits;
}

QSize StatusTabButton::sizeHint() const
{
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(m_label);
    const qreal count = countWidth();
    // A 40 px label with a 20 px count asks for 14 + 40 + 6 + 20 + 14 = 94 px; without a count the
    // gap goes too, leaving 68.
    const qreal width = 14 + label + (count > 0 ? 6 + count : 0) + 14;
    const qreal height = QFontMetricsF(labelFont()).height() + 14;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void StatusTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 px border on whole pixels and keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    const QColor tint = m_color.resolve();
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
    } else {
        painter.setPen(QPen(Theme::border().resolve(), 1));
        painter.setBrush(Theme::card().resolve());
    }
    painter.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(m_selected ? QColor(Qt::white) : tint, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    const QColor textColor = m_selected ? QColor(Qt::white) : namedColor(NamedColor::PrimaryText).resolve();
    painter.setFont(labelFont());
    painter.setPen(textColor);
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(m_label);
    QRectF labelRect(14, 0, label + 1, height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, m_label);
    if (m_count <= 0)
        return;
    const qreal w = countWidth();
    QRectF countRect(14 + label + 6, 0, w, height());
    painter.setFont(countFont());
    if (m_badge) {
        const qreal h = QFontMetricsF(countFont()).height() + 3;
        QRectF capsule(countRect.left(), (height() - h) / 2, w, h);
        QColor fill = m_selected ? QColor(255, 255, 255, int(255 * 0.9)) : tint;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, h / 2, h / 2);
        painter.setPen(m_selected ? tint : QColor(Qt::white));
        painter.drawText(capsule, Qt::AlignCenter, countText());
    } else {
        QColor c = m_selected ? QColor(255, 255, 255, int(255 * 0.85))
                              : namedColor(NamedColor::SecondaryText).resolve();
        painter.setPen(c);
        painter.drawText(countRect, Qt::AlignVCenter | Qt::AlignLeft, countText());
    }
}

} // namespace OstrelApp
