/*
 * Draws a row of segments and keeps the index of the chosen one. Clicks and arrow keys go through
 * choose, which sets the index and then emits `activated`; a call to setCurrentIndex emits only
 * `currentIndexChanged`, and only when the index differs. Painting and hit testing both use
 * segmentRect, so a click lands on the segment drawn there.
 */
#include "app/ui/SegmentedControl.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

namespace {

constexpr qreal padding = 12;
constexpr int controlHeight = 24;

} // namespace

SegmentedControl::SegmentedControl(const QStringList &segments, QWidget *parent)
    : QWidget(parent)
    , m_segments(segments)
{
    setFont(KitFont::font(12.5));
    setFocusPolicy(Qt::StrongFocus);
    // Fixed in both directions, so a layout gives the control exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setSegments(const QStringList &segments)
{
    m_segments = segments;
    // The list is replaced first because setCurrentIndex checks against it. Index 3 with two new
    // segments becomes none; an index still in range stays, even if its text is now another.
    if (m_index >= m_segments.size())
        setCurrentIndex(-1);
    updateGeometry();
    update();
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Brought to -1 before the comparison, so going from none to any other index outside the range
    // emits nothing.
    if (index < 0 || index >= m_segments.size())
        index = -1;
    if (index == m_index)
        return;
    // Stored before the signal, so a slot that reads currentIndex gets the new value.
    m_index = index;
    update();
    Q_EMIT currentIndexChanged(m_index);
}

qreal SegmentedControl::segmentWidth(int index) const
{
    return QFontMetricsF(font()).horizontalAdvance(m_segments.at(index)) + 2 * padding;
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= m_segments.size())
        return {};
    // Segments share the width in proportion to their natural widths.
    qreal total = 0;
    for (int i = 0; i < m_segments.size(); ++i)
        total += segmentWidth(i);
    // Natural widths of 40 and 60 in a control 200 px wide give a scale of 2, so the second
    // segment starts at 80 and is 120 wide.
    const qreal scale = total > 0 ? width() / total : 0;
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += segmentWidth(i) * scale;
    // Rounds outwards to whole pixels, so neighbours may share a column of pixels; a click there
    // goes to the left one, which is tested first.
    return QRectF(x, 0, segmentWidth(index) * scale, QWidget::height()).toAlignedRect();
}

QSize SegmentedControl::sizeHint() const
{
    qreal total = 0;
    for (int i = 0; i < m_segments.size(); ++i)
        total += segmentWidth(i);
    // Rounded up, so fractional text widths are not cut off.
    return {int(std::ceil(total)), controlHeight};
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    setCurrentIndex(index);
    // Emitted even when the segment was already chosen, so a listener also hears a repeated click.
    Q_EMIT activated(index);
}

void SegmentedControl::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    // Without segments there is nothing to choose, and the base class lets the key pass on to the
    // parent.
    if (m_segments.isEmpty())
        return QWidget::keyPressEvent(event);
    // The arrows stop at the ends and do not wrap: Right on the last of three segments chooses
    // index 2 again.
    switch (event->key()) {
    case Qt::Key_Left:
        // From no selection, either arrow starts at its own end.
        choose(m_index < 0 ? int(m_segments.size()) - 1 : std::max(0, m_index - 1));
        break;
    case Qt::Key_Right:
        choose(m_index < 0 ? 0 : std::min(int(m_segments.size()) - 1, m_index + 1));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, 0, width(), QWidget::height());
    KitPaint::roundedPanel(painter, body, 6, Theme::field().resolve(), Theme::border().resolve());
    if (hasFocus()) {
        QColor ring = namedColor(NamedColor::Blue).resolve();
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    }
    painter.setFont(font());
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i));
        if (i == m_index) {
            KitPaint::roundedPanel(painter, segment.adjusted(2, 2, -2, -2), 4, Theme::card().resolve(),
                                   Theme::border().resolve());
        } else if (i > 0 && i - 1 != m_index) {
            // A line is drawn only between two segments that are both unchosen: with index 1 of
            // four, just the one before segment 3.
            painter.setPen(QPen(Theme::separator().resolve(), 1));
            painter.drawLine(QPointF(segment.left(), 6), QPointF(segment.left(), body.height() - 6));
        }
        painter.setPen(namedColor(i == m_index ? NamedColor::PrimaryText : NamedColor::SecondaryText).resolve());
        // Text that does not fit a squeezed segment ends in an ellipsis, 4 px short of the full
        // width.
        painter.drawText(segment, Qt::AlignCenter,
                         QFontMetricsF(font()).elidedText(m_segments.at(i), Qt::ElideRight, segment.width() - 4));
    }
}

} // namespace OstrelApp
