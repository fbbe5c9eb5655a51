/*
 * Lets the user draw, select, move and resize rectangles on a widget, with the mouse or the
 * keyboard. Areas are kept as fractions of the canvas and turned into pixels for hit tests,
 * snapping and painting, then back when an edit is stored. A press, its moves and its release all
 * run through changed(), which picks one operation at the press and keeps it in m_op until ended()
 * clears it. Moves and resizes are written to m_areas and announced as they happen, while a new
 * rectangle stays a draft and is only announced at the release.
 */
#include "app/pages/RichMenu/CustomAreaCanvas.h"

#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const DynamicColor &accent()
{
    return namedColor(NamedColor::Blue);
}

// With this half-open test two areas that share an edge never both match: for areas spanning 0 to
// 100 and 100 to 200, x = 100 belongs to the second alone.
bool contains(const QRectF &rect, const QPointF &p)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not.
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

} // namespace

CustomAreaCanvas::CustomAreaCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customAreaCanvas"));
    // Moves must arrive without a button held, or the cursor could not follow what lies under the
    // pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("自訂區塊畫布"));
    setCursor(Qt::CrossCursor);
}

// Replaces the list without emitting areasEdited, so a listener can hand the edited list straight
// back without starting a loop.
void CustomAreaCanvas::setAreas(const QList<RichMenuArea> &areas)
{
    if (areas == m_areas)
        return;
    m_areas = areas;
    // The class's own update(areaId, rect) hides the inherited overloads, so a repaint has to be
    // requested with the qualified name.
    QWidget::update();
}

// Silent counterpart of select(): the owner sets the selection here and selectionEdited is not
// emitted.
void CustomAreaCanvas::setSelected(const std::optional<QString> &areaId)
{
    if (areaId == m_selected)
        return;
    m_selected = areaId;
    QWidget::update();
}

QPointF CustomAreaCanvas::point(Handle handle, const QRectF &r)
{
    switch (handle) {
    case Handle::TopLeft:
        return {r.left(), r.top()};
    case Handle::Top:
        return {r.center().x(), r.top()};
    case Handle::TopRight:
        return {r.right(), r.top()};
    case Handle::Right:
        return {r.right(), r.center().y()};
    case Handle::BottomRight:
        return {r.right(), r.bottom()};
    case Handle::Bottom:
        return {r.center().x(), r.bottom()};
    case Handle::BottomLeft:
        return {r.left(), r.bottom()};
    case Handle::Left:
        return {r.left(), r.center().y()};
    }
    return {};
}

// On a 400 by 200 canvas, x = 0.25 and w = 0.5 give a left edge at 100 and a width of 200. The
// result holds only for the current widget size, so it is computed anew and not stored with the
// area.
QRectF CustomAreaCanvas::toPoints(const RMRect &rect) const
{
    const qreal w = width();
    const qreal h = height();
    return {rect.x * w, rect.y * h, rect.w * w, rect.h * h};
}

RMRect CustomAreaCanvas::toFractions(const QRectF &rect) const
{
    const qreal w = width();
    const qreal h = height();
    // A widget without a size would divide by zero, so it yields a default rectangle.
    if (w <= 0 || h <= 0)
        return {};
    return {rect.x() / w, rect.y() / h, rect.width() / w, rect.height() / h};
}

// Empty when nothing is selected and also when the selected id is not in m_areas, so a set
// m_selected alone does not guarantee a frame.
std::optional<QRectF> CustomAreaCanvas::selectedFrame() const
{
    if (!m_selected)
        return std::nullopt;
    for (const RichMenuArea &each : m_areas) {
        if (each.id == *m_selected)
            return toPoints(each.rect);
    }
    return std::nullopt;
}

// Only the selected area has handles. They reach up to grab pixels outside its frame, so they can
// be hit where a neighbouring area lies.
std::optional<CustomAreaCanvas::Handle> CustomAreaCanvas::handle(const QPointF &at) const
{
    const std::optional<QRectF> frame = selectedFrame();
    if (!frame)
        return std::nullopt;
    const QRectF &r = *frame;
    const qreal px = at.x();
    const qreal py = at.y();
    // Corners go first because the edge bands below are stretched by grab at both ends and would
    // otherwise claim the corner spots.
    for (const Handle corner : {Handle::TopLeft, Handle::TopRight, Handle::BottomRight, Handle::BottomLeft}) {
        const QPointF c = point(corner, r);
        if (std::abs(px - c.x()) <= grab && std::abs(py - c.y()) <= grab)
            return corner;
    }
    if (r.top() - grab < py && py < r.bottom() + grab) {
        if (std::abs(px - r.left()) <= grab)
            return Handle::Left;
        if (std::abs(px - r.right()) <= grab)
            return Handle::Right;
    }
    if (r.left() - grab < px && px < r.right() + grab) {
        if (std::abs(py - r.top()) <= grab)
            return Handle::Top;
        if (std::abs(py - r.bottom()) <= grab)
            return Handle::Bottom;
    }
    return std::nullopt;
}

// The selected area wins over those overlapping it, so it can still be dragged when covered.
// Otherwise the search runs backwards and the last matching area in the list is taken.
std::optional<QString> CustomAreaCanvas::area(const QPointF &at) const
{
    if (const std::optional<QRectF> frame = selectedFrame(); frame && contains(*frame, at))
        return m_selected;
    for (auto it = m_areas.crbegin(); it != m_areas.crend(); ++it) {
        if (contains(toPoints(it->rect), at))
            return it->id;
    }
    return std::nullopt;
}

qreal CustomAreaCanvas::snap(qreal value, const QList<qreal> &lines)
{
    if (lines.isEmpty())
        return value;
    qreal best = lines.first();
    for (const qreal line : lines) {
        if (std::abs(line - value) < std::abs(best - value))
            best = line;
    }
    return std::abs(best - value) <= snapDistance ? best : value;
}

// Offers the canvas sides and the left and right edges of the areas as snap lines. The area being
// edited is left out, since its stored edges follow the drag and would hold it in place.
QList<qreal> CustomAreaCanvas::verticalGuides(const std::optional<QString> &except) const
{
    QList<qreal> lines{0, qreal(width())};
    for (const RichMenuArea &each : m_areas) {
        if (except && each.id == *except)
            continue;
        const QRectF r = toPoints(each.rect);
        lines << r.left() << r.right();
    }
    return lines;
}

QList<qreal> CustomAreaCanvas::horizontalGuides(const std::optional<QString> &except) const
{
    QList<qreal> lines{0, qreal(height())};
    for (const RichMenuArea &each : m_areas) {
        if (except && each.id == *except)
            continue;
        const QRectF r = toPoints(each.rect);
        lines << r.top() << r.bottom();
    }
    return lines;
}

QPointF CustomAreaCanvas::clamped(const QPointF &p) const
{
    return {std::clamp(p.x(), 0.0, qreal(width())), std::clamp(p.y(), 0.0, qreal(height()))};
}

// Called for the press, each drag move and the release, always with the same start point. Every
// result is computed from the frame at the press plus the whole translation, so snapping in one
// step does not add up in the next.
void CustomAreaCanvas::changed(const QPointF &start, const QPointF &location)
{
    if (!m_op) {
        Op op;
        if (const std::optional<Handle> grabbed = handle(start)) {
            op.kind = Op::Kind::Resize;
            op.id = *m_selected;
            op.from = *selectedFrame();
            op.handle = *grabbed;
        } else if (const std::optional<QString> hit = area(start)) {
            // Selecting comes before reading the frame because selectedFrame() follows m_selected.
            select(hit);
            op.kind = Op::Kind::Move;
            op.id = *hit;
            op.from = *selectedFrame();
        } else {
            op.kind = Op::Kind::Create;
        }
        m_op = op;
    }
    const QPointF translation = location - start;
    // Small movements count as a click. The operation and the selection are already settled by
    // now, but no area changes.
    if (std::hypot(translation.x(), translation.y()) <= dragThreshold)
        return;
    const qreal W = width();
    const qreal H = height();
    switch (m_op->kind) {
    case Op::Kind::Move: {
        setCursor(Qt::ClosedHandCursor);
        QRectF r = m_op->from.translated(translation);
        r.moveLeft(std::min(W - r.width(), std::max(r.left(), 0.0)));
        r.moveTop(std::min(H - r.height(), std::max(r.top(), 0.0)));
        const QList<qreal> vertical = verticalGuides(m_op->id);
        const QList<qreal> horizontal = horizontalGuides(m_op->id);
        // Picks one correction for the two opposite edges, as the area moves without changing
        // size. Zero means that edge has nothing to correct, so the other one decides; of two
        // non-zero values the smaller wins, for example 1 out of -3 and 1.
        auto shift = [](qreal a, qreal b) {
            if (a == 0)
                return b;
            if (b == 0)
                return a;
            return std::abs(b) < std::abs(a) ? b : a;
        };
        const qreal dx = shift(snap(r.left(), vertical) - r.left(), snap(r.right(), vertical) - r.right());
        const qreal dy = shift(snap(r.top(), horizontal) - r.top(), snap(r.bottom(), horizontal) - r.bottom());
        update(m_op->id, r.translated(dx, dy));
        break;
    }
    case Op::Kind::Resize: {
        // Qt keeps sending positions outside the widget while the button is held, so the pointer
        // is first brought back onto the canvas.
        const QPointF q = clamped(location);
        qreal left = m_op->from.left();
        qreal top = m_op->from.top();
        qreal right = m_op->from.right();
        qreal bottom = m_op->from.bottom();
        const QList<qreal> vertical = verticalGuides(m_op->id);
        const QList<qreal> horizontal = horizontalGuides(m_op->id);
        const Handle h = m_op->handle;
        // Only the edges belonging to the handle move; the opposite ones stay put. The limit is
        // applied after snapping, so with the right edge at 200 a pointer dragged past it leaves
        // the left edge at 200 - minSide instead of flipping the frame.
        if (h == Handle::TopLeft || h == Handle::BottomLeft || h == Handle::Left)
            left = std::min(right - minSide, snap(q.x(), vertical));
        if (h == Handle::TopRight || h == Handle::Right || h == Handle::BottomRight)
            right = std::max(left + minSide, snap(q.x(), vertical));
        if (h == Handle::TopLeft || h == Handle::Top || h == Handle::TopRight)
            top = std::min(bottom - minSide, snap(q.y(), horizontal));
        if (h == Handle::BottomRight || h == Handle::Bottom || h == Handle::BottomLeft)
            bottom = std::max(top + minSide, snap(q.y(), horizontal));
        update(m_op->id, QRectF(left, top, right - left, bottom - top));
        break;
    }
    case Op::Kind::Create: {
        const QPointF a = clamped(start);
        const QPointF b = clamped(location);
        const QList<qreal> vertical = verticalGuides(std::nullopt);
        const QList<qreal> horizontal = horizontalGuides(std::nullopt);
        // Sorting the coordinates lets the drag run in any direction. Both ends may snap to the
        // same line, which gives a side of zero.
        const qreal x0 = snap(std::min(a.x(), b.x()), vertical);
        const qreal x1 = snap(std::max(a.x(), b.x()), vertical);
        const qreal y0 = snap(std::min(a.y(), b.y()), horizontal);
        const qreal y1 = snap(std::max(a.y(), b.y()), horizontal);
        m_draft = QRectF(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
        QWidget::update();
        break;
    }
    }
}

void CustomAreaCanvas::ended(const QPointF &start, const QPointF &location)
{
    if (m_op && m_op->kind == Op::Kind::Create) {
        const QPointF translation = location - start;
        // A draft that is large enough is announced but not added to m_areas here; the owner has
        // to supply it through setAreas(). A click on empty canvas clears the selection, and a
        // longer drag whose draft is too small does neither.
        if (m_draft && m_draft->width() >= minSide && m_draft->height() >= minSide)
            Q_EMIT areaDrawn(toFractions(*m_draft));
        else if (std::hypot(translation.x(), translation.y()) <= dragThreshold)
            select(std::nullopt);
    }
    m_op.reset();
    m_draft.reset();
    setCursor(cursor(location));
    QWidget::update();
}

// For selections made by the user: emits selectionEdited, but only on a real change.
void CustomAreaCanvas::select(const std::optional<QString> &areaId)
{
    if (areaId == m_selected)
        return;
    m_selected = areaId;
    QWidget::update();
    Q_EMIT selectionEdited(m_selected);
}

void CustomAreaCanvas::update(const QString &areaId, const QRectF &rect)
{
    for (RichMenuArea &each : m_areas) {
        if (each.id != areaId)
            continue;
        const RMRect fractions = toFractions(rect);
        if (fractions == each.rect)
            return;
        each.rect = fractions;
        QWidget::update();
        Q_EMIT areasEdited(m_areas);
        // Leaving right after the signal matters, because a slot may call setAreas() and replace
        // the list this loop runs over.
        return;
    }
}

Qt::CursorShape CustomAreaCanvas::cursor(const QPointF &at) const
{
    if (const std::optional<Handle> h = handle(at)) {
        switch (*h) {
        case Handle::TopLeft:
        case Handle::BottomRight:
            return Qt::SizeFDiagCursor;
        case Handle::TopRight:
        case Handle::BottomLeft:
            return Qt::SizeBDiagCursor;
        case Handle::Top:
        case Handle::Bottom:
            return Qt::SizeVerCursor;
        case Handle::Left:
        case Handle::Right:
            return Qt::SizeHorCursor;
        }
    }
    return area(at) ? Qt::OpenHandCursor : Qt::CrossCursor;
}

void CustomAreaCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = accent().resolve();
    if (m_draft) {
        QColor fill = tint;
        fill.setAlphaF(0.12);
        painter.fillRect(*m_draft, fill);
        QPen pen(tint, 2);
        // Dash lengths are measured in pen widths, so with a pen of 2 this draws 5 pixel dashes
        // with 3 pixel gaps.
        pen.setDashPattern({5.0 / 2, 3.0 / 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width so that the stroke stays inside the draft.
        painter.drawRect(m_draft->adjusted(1, 1, -1, -1));
    }
    if (const std::optional<QRectF> frame = selectedFrame()) {
        // Relies on the handle values running from 0 without gaps and on Left being the last.
        for (int i = 0; i <= int(Handle::Left); ++i) {
            const QPointF c = point(Handle(i), *frame);
            const QRectF square(c.x() - handleSize / 2, c.y() - handleSize / 2, handleSize, handleSize);
            painter.fillRect(square, Qt::white);
            painter.setPen(QPen(tint, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(square.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(tint, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void CustomAreaCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressedAt = event->position();
    // With equal points this only chooses the operation and updates the selection; nothing is
    // moved yet.
    changed(*m_pressedAt, event->position());
}

void CustomAreaCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedAt && (event->buttons() & Qt::LeftButton)) {
        changed(*m_pressedAt, event->position());
        return;
    }
    if (!m_op)
        setCursor(cursor(event->position()));
}

void CustomAreaCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPointF start = *m_pressedAt;
    m_pressedAt.reset();
    // Applies the release position before ended() judges the draft, as the last move event may
    // have come from elsewhere.
    changed(start, event->position());
    ended(start, event->position());
}

void CustomAreaCanvas::leaveEvent(QEvent *event)
{
    // During an operation the cursor shows what is being dragged and must survive leaving the
    // widget.
    if (!m_op)
        setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void CustomAreaCanvas::cycleSelection(int step)
{
    if (m_areas.isEmpty())
        return;
    int index = -1;
    for (int i = 0; i < m_areas.size(); ++i) {
        if (m_selected && m_areas[i].id == *m_selected)
            index = i;
    }
    const int count = int(m_areas.size());
    // Without a selection, stepping forward starts at the first area and backward at the last. The
    // added count is needed because % keeps the sign in C++: with 3 areas, index 0 and step -1, -1
    // becomes 2.
    const int next = index < 0 ? (step > 0 ? 0 : count - 1) : ((index + step) % count + count) % count;
    select(m_areas[next].id);
}

void CustomAreaCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        cycleSelection(1);
        return;
    case Qt::Key_PageUp:
        cycleSelection(-1);
        return;
    case Qt::Key_Escape:
        if (m_selected) {
            select(std::nullopt);
            return;
        }
        // With nothing to deselect, Escape goes on to the base class, which lets a parent such as
        // a dialog receive it.
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const std::optional<QRectF> frame = selectedFrame();
        if (!frame) {
            cycleSelection(1);
            return;
        }
        const qreal step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
        const qreal dx = event->key() == Qt::Key_Left ? -step : event->key() == Qt::Key_Right ? step : 0;
        const qreal dy = event->key() == Qt::Key_Up ? -step : event->key() == Qt::Key_Down ? step : 0;
        QRectF r = *frame;
        // Alt resizes by moving the right and bottom edges while the top left corner stays;
        // without it the arrows move the area. The step is 1 pixel, or 10 with Shift, and nothing
        // snaps.
        if (event->modifiers() & Qt::AltModifier) {
            // The upper bound is raised to the lower one where needed, since std::clamp is
            // undefined when its bounds are reversed.
            r.setRight(std::clamp(r.right() + dx, r.left() + minSide, std::max(qreal(width()), r.left() + minSide)));
            r.setBottom(std::clamp(r.bottom() + dy, r.top() + minSide, std::max(qreal(height()), r.top() + minSide)));
        } else {
            r.moveLeft(std::clamp(r.left() + dx, 0.0, std::max(0.0, width() - r.width())));
            r.moveTop(std::clamp(r.top() + dy, 0.0, std::max(0.0, height() - r.height())));
        }
        update(*m_selected, r);
        return;
    }
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CustomAreaCanvas::focusInEvent(QFocusEvent *event)
{
    // The focus frame is drawn by paintEvent(), so gaining or losing focus needs a repaint.
    QWidget::update();
    QWidget::focusInEvent(event);
}

void CustomAreaCanvas::focusOutEvent(QFocusEvent *event)
{
    QWidget::update();
    QWidget::focusOutEvent(event);
}

} // namespace OstrelApp
