#pragma once

// The messages of one customer, oldest at the top: a list view over the
// thread's ThreadMessageModel. Its delegate paints the day separator above the
// first message of every day and the keyboard's ring around the current
// message, and places each message's bubble (MessageBubble: the text, the
// customer's media with its players and buttons, the rating buttons under the
// assistant's replies) in its row. A bubble is made when its row comes and
// made again only when that row's message changes; rows that stay keep theirs,
// so a press or a playing voice message survives a change elsewhere.
//
// The list opens at the newest message (or at the first customer media when
// asked) and asks the model for the page before the oldest row whenever the
// user scrolls near the top, keeping the messages in view where they were. Up
// and Down, Page Up and Page Down, Home and End move the current message;
// Ctrl+C copies its text. Every row's accessible name is the model's.

#include "app/model/ThreadMessageModel.h"
#include "core/store/ConversationMessage.h"

#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class MessageBubble;
class ThreadMessageList;

class ThreadMessageDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Around every row: the side margins and half the gap between messages;
    // the first and the last row add the column's own top and bottom margin.
    static constexpr int sideMargin = 20;
    static constexpr int rowGap = 8;
    static constexpr int endMargin = 12;

    explicit ThreadMessageDelegate(ThreadMessageList &list);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The bubble's rectangle in a row of `rect`.
    QRect bubbleRect(const QRect &rect, const QModelIndex &index) const;
    static int separatorHeight();

private:
    int topOf(const QModelIndex &index) const;
    int bottomOf(const QModelIndex &index) const;

    ThreadMessageList &m_list;
};

class ThreadMessageList : public QListView
{
    Q_OBJECT

public:
    static constexpr int pageSize = ThreadMessageModel::pageSize;
    // How close to the top (in pixels) a scroll reads the page before.
    static constexpr int pageInMargin = 400;

    ThreadMessageList(AppModel &model, AccountRuntime &runtime, const QString &userId, QWidget *parent = nullptr);

    ThreadMessageModel *threadModel() const { return m_thread; }
    // The messages shown, oldest first.
    QList<Ostrel::ConversationMessage> messages() const { return m_thread->messages(); }
    // Whether the oldest stored message is shown.
    bool reachedStart() const { return m_thread->reachedStart(); }
    // Reads the page before the oldest shown; false when there is none (or a
    // reading is out already).
    bool loadOlder() { return m_thread->loadOlder(); }
    // Refreshes the newest page from the database.
    void refresh() { m_thread->refresh(); }
    // A page is being read (tests).
    bool isReading() const { return m_thread->isReading(); }
    // The day labels shown, top to bottom.
    QStringList separatorLabels() const;
    // The label of the separator above `index`, empty when it has none.
    QString separatorLabel(const QModelIndex &index) const;
    // The bubble of a row.
    MessageBubble *bubbleAt(int row) const;
    // The height of a row's bubble at the list's present width.
    int bubbleHeight(const QModelIndex &index) const;
    // The width rows are laid out at.
    int rowWidth() const;
    // Opens at the first customer media shown instead of the newest message.
    void scrollToFirstMedia();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    void makeBubble(int row);
    void scrollToEnd(bool animated);
    void maybeLoadOlder();
    void openPosition();
    void relayout();

    AppModel &m_model;
    QString m_accountId;
    ThreadMessageModel *m_thread;
    ThreadMessageDelegate *m_delegate;
    bool m_scrolledOnce = false;
    bool m_openAtMedia = false;
    // The newest message is in view: a picture that is decoded later, and grows
    // the list, keeps it there.
    bool m_atEnd = false;
    bool m_relayoutPosted = false;
    // After older messages were put on top: the distance to the bottom to keep.
    std::optional<int> m_keepFromBottom;
    QDateTime m_today;
};

} // namespace OstrelApp
