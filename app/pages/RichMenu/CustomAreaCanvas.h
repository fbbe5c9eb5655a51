#pragma once

// The direct-manipulation surface over a custom-picture tab, laid exactly over
// the rendered image at its displayed size: a drag over empty space draws a new
// area, a drag on an area moves it, a drag on one of the selected area's eight
// handles resizes it. Edges snap to the picture's borders and to the other
// areas' edges. It draws only the rectangle being drawn and the handles; the
// picture and the areas' outlines below it are the host's.
//
// The canvas works in its own points (its size is the displayed image); the
// areas keep their rectangles as fractions of the image, converted both ways
// with that size. It edits copies and announces each change; the host writes
// them into the design and hands the areas back.
//
// Keyboard: Page Up and Page Down select the previous and next area; the
// arrows move the selected area by one point (ten with Shift), Alt with the
// arrows moves its right or bottom edge; Escape clears the selection.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuArea.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace OstrelApp {

class CustomAreaCanvas : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal handleSize = 9;
    static constexpr qreal grab = 7;
    static constexpr qreal snapDistance = 6;
    static constexpr qreal minSide = 14;
    // A drag does nothing until it has gone further than this.
    static constexpr qreal dragThreshold = 3;

    // In this order, which is also the drawing order.
    enum class Handle { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

    explicit CustomAreaCanvas(QWidget *parent = nullptr);

    void setAreas(const QList<Ostrel::RichMenuArea> &areas);
    const QList<Ostrel::RichMenuArea> &areas() const { return m_areas; }
    void setSelected(const std::optional<QString> &areaId);
    const std::optional<QString> &selected() const { return m_selected; }

    static QPointF point(Handle handle, const QRectF &rect);
    QRectF toPoints(const Ostrel::RMRect &rect) const;
    Ostrel::RMRect toFractions(const QRectF &rect) const;

    // The selected area's rectangle, or none when nothing (on this tab) is selected.
    std::optional<QRectF> selectedFrame() const;
    // The selected area's handle under the point: corners first.
    std::optional<Handle> handle(const QPointF &at) const;
    // The area under the point: the selected one first, then the last in the list.
    std::optional<QString> area(const QPointF &at) const;
    // The value moved onto the nearest line (the earlier on a tie) when that lies
    // within snapDistance; the value itself otherwise.
    static qreal snap(qreal value, const QList<qreal> &lines);
    // The canvas's borders and the edges of the areas other than `except`.
    QList<qreal> verticalGuides(const std::optional<QString> &except) const;
    QList<qreal> horizontalGuides(const std::optional<QString> &except) const;

    // The steps of one drag, in the canvas's points.
    void changed(const QPointF &start, const QPointF &location);
    void ended(const QPointF &start, const QPointF &location);
    // The rectangle being drawn.
    const std::optional<QRectF> &draft() const { return m_draft; }

    Qt::CursorShape cursor(const QPointF &at) const;

Q_SIGNALS:
    // A rectangle moved or resized: the whole list with it.
    void areasEdited(const QList<Ostrel::RichMenuArea> &areas);
    void selectionEdited(const std::optional<QString> &areaId);
    // A new rectangle drawn, at least minSide each way; the host makes the area.
    void areaDrawn(const Ostrel::RMRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Op
    {
        enum class Kind { Move, Resize, Create };
        Kind kind = Kind::Create;
        QString id;
        QRectF from;
        Handle handle = Handle::TopLeft;
    };

    void select(const std::optional<QString> &areaId);
    void update(const QString &areaId, const QRectF &rect);
    QPointF clamped(const QPointF &point) const;
    void cycleSelection(int step);

    QList<Ostrel::RichMenuArea> m_areas;
    std::optional<QString> m_selected;
    std::optional<Op> m_op;
    std::optional<QRectF> m_draft;
    std::optional<QPointF> m_pressedAt;
};

} // namespace OstrelApp
