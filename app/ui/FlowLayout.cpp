/*
 * Wraps items into rows. measure and place apply the same row-breaking rule, one returning the
 * total size and the other the rectangles; both are static and work on plain sizes. heightForWidth
 * and sizeHint go through measure, setGeometry through place, with sizes from itemSizes. A change
 * to the breaking rule must be made in both, or the height promised to the parent will not match
 * the rows laid out.
 */
#include "app/ui/FlowLayout.h"

#include <QWidget>

#include <cmath>

namespace OstrelApp {

FlowLayout::FlowLayout(qreal spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // A layout owns its items; deleting a widget's item leaves the widget itself alive.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSizeF FlowLayout::measure(const QList<QSizeF> &items, std::optional<qreal> width, qreal spacing)
{
    const qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    // Widths 40, 50 and 30 at spacing 10 and limit 100: the second ends at exactly 100 and stays,
    // the third would start at 110 and wraps. With heights of 20 the total is 50.
    for (const QSizeF &item : items) {
        if (x > 0 && x + item.width() > limit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
        // x already includes the gap after the item, which must not count towards the row's width.
        widest = std::max(widest, x - spacing);
    }
    return {width.value_or(widest), y + rowHeight};
}

QList<QRectF> FlowLayout::place(const QList<QSizeF> &items, const QRectF &bounds, qreal spacing)
{
    QList<QRectF> placed;
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF &item : items) {
        if (x > bounds.left() && x + item.width() > bounds.right()) {
            y += rowHeight + spacing;
            x = bounds.left();
            rowHeight = 0;
        }
        placed.append(QRectF(QPointF(x, y), item));
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    return placed;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    // Empty items, such as hidden widgets, take neither room nor a gap.
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const qreal inner = width - m.left() - m.right();
    return int(std::ceil(measure(itemSizes(), inner, m_spacing).height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF size = measure(itemSizes(), std::nullopt, m_spacing);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // Never offered less than the widest single item.
    qreal widest = 0;
    for (const QSizeF &size : itemSizes())
        widest = std::max(widest, size.width());
    const QMargins m = contentsMargins();
    // The height stays 0 apart from the margins, since it depends on the width; heightForWidth
    // gives it.
    return QSize(int(std::ceil(widest)), 0).grownBy(m);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(rect.marginsRemoved(contentsMargins()));
    // Filtered exactly as in itemSizes, so that index i means the same item in shown and in
    // placed.
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    const QList<QRectF> placed = place(itemSizes(), bounds, m_spacing);
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown.at(i)->setGeometry(placed.at(i).toAlignedRect());
}

} // namespace OstrelApp
