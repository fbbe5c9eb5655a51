#pragma once

// The lists of the conversations page's customer column: customers
// (CustomerListModel), open requests for staff (HandoffListModel) and message
// search hits (MessageHitModel), each a ChatListView with a delegate of its
// own. Rows are painted, not widgets: a change to the model repaints the rows
// it names and leaves the view's current row, selection and a press under way
// alone. A click or Return opens the row (`opened`); on a hand-off row, the
// check mark (a click that begins and ends on it) or Space marks it handled
// (`resolveRequested`). Each row has its model's accessible text.

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

namespace OstrelApp {

class ChatListView : public QListView
{
    Q_OBJECT

public:
    explicit ChatListView(QWidget *parent = nullptr);

    // The rows at least partly in view, top to bottom.
    QList<QModelIndex> visibleRows() const;
    // Makes the row of the key current and selected (none: clears both),
    // without scrolling unless `reveal`.
    void selectRow(const QModelIndex &index, bool reveal = false);
    // A button painted in each row, its rectangle in a row's rectangle: a click
    // that begins and ends on it (on the same row, wherever that row is by the
    // release) is `resolveRequested`, not an opening of the row.
    using ButtonBox = std::function<QRectF(const QRect &row)>;
    void setRowButton(ButtonBox box) { m_buttonBox = std::move(box); }
    // The row whose button is held down, if any.
    const QPersistentModelIndex &pressedButton() const { return m_pressedButton; }

Q_SIGNALS:
    void opened(const QModelIndex &index);
    void resolveRequested(const QModelIndex &index);
    // Rows came into view (a scroll, new rows, a resize).
    void rowsShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void announceShown();
    bool m_shownPosted = false;
    ButtonBox m_buttonBox;
    // Follows its row through changes, moves and other rows' removal.
    QPersistentModelIndex m_pressedButton;
};

// The shared look: the row's rounded selection fill, a hover fill and a ring
// while the row is the focused view's current one.
class ChatRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The row's body inside the list's margins.
    static QRectF body(const QStyleOptionViewItem &option);
    static void paintFrame(QPainter &painter, const QStyleOptionViewItem &option);
};

class CustomerRowDelegate final : public ChatRowDelegate
{
    Q_OBJECT

public:
    using ChatRowDelegate::ChatRowDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class HandoffRowDelegate final : public ChatRowDelegate
{
    Q_OBJECT

public:
    using ChatRowDelegate::ChatRowDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The check mark's rectangle in a row of `rect`.
    static QRectF resolveBox(const QRect &rect);
};

class HitRowDelegate final : public ChatRowDelegate
{
    Q_OBJECT

public:
    using ChatRowDelegate::ChatRowDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace OstrelApp
