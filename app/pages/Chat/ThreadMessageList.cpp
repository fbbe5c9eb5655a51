#include "app/pages/Chat/ThreadMessageList.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/MessageBubble.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"
#include "app/ui/ViewClock.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

namespace OstrelApp {

using Ostrel::ConversationMessage;

namespace {

QFont separatorFont()
{
    return KitFont::font(11, QFont::Medium);
}

} // namespace

// ---- the delegate ----------------------------------------------------------------

ThreadMessageDelegate::ThreadMessageDelegate(ThreadMessageList &list)
    : QStyledItemDelegate(&list)
    , m_list(list)
{
}

int ThreadMessageDelegate::separatorHeight()
{
    // The capsule and 6 px above and below it.
    return QFontMetrics(separatorFont()).height() + 6 + 12;
}

int ThreadMessageDelegate::topOf(const QModelIndex &index) const
{
    int top = rowGap / 2;
    if (index.row() == 0)
        top += endMargin;
    if (index.data(ThreadMessageModel::StartsDayRole).toBool())
        top += separatorHeight() + rowGap;
    return top;
}

int ThreadMessageDelegate::bottomOf(const QModelIndex &index) const
{
    int bottom = rowGap / 2;
    if (index.row() == index.model()->rowCount() - 1)
        bottom += endMargin;
    return bottom;
}

QRect ThreadMessageDelegate::bubbleRect(const QRect &rect, const QModelIndex &index) const
{
    return QRect(rect.left() + sideMargin, rect.top() + topOf(index), std::max(0, rect.width() - 2 * sideMargin),
                 m_list.bubbleHeight(index));
}

QSize ThreadMessageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return QSize(m_list.viewport()->width(), topOf(index) + m_list.bubbleHeight(index) + bottomOf(index));
}

void ThreadMessageDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    editor->setGeometry(bubbleRect(option.rect, index));
}

void ThreadMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString day = m_list.separatorLabel(index);
    if (!day.isEmpty()) {
        // A faint capsule, centred, over the first message of its day.
        const QFont font = separatorFont();
        const QFontMetrics metrics(font);
        const int top = option.rect.top() + rowGap / 2 + (index.row() == 0 ? endMargin : 0);
        const int width = metrics.horizontalAdvance(day) + 20;
        const QRectF capsule(option.rect.center().x() - width / 2.0, top + 6, width, metrics.height() + 6);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter->fillPath(path, namedColor(NamedColor::PrimaryText).withOpacity(0.06).resolve());
        painter->setPen(namedColor(NamedColor::SecondaryText).resolve());
        painter->setFont(font);
        painter->drawText(capsule, Qt::AlignCenter, day);
    }
    // The keyboard's message: a ring in the brand colour, as the kit draws it.
    if (m_list.hasFocus() && m_list.currentIndex() == index) {
        QColor ring = Theme::line().resolve();
        ring.setAlphaF(0.6f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(bubbleRect(option.rect, index)).adjusted(-6, -3, 6, 3), 10, 10);
    }
    painter->restore();
}

// ---- the view --------------------------------------------------------------------

ThreadMessageList::ThreadMessageList(AppModel &model, AccountRuntime &runtime, const QString &userId,
                                     QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_accountId(runtime.accountId())
    , m_today(ViewClock::now())
{
    setObjectName(QStringLiteral("messageList"));
    setAccessibleName(tr("對話內容"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_delegate = new ThreadMessageDelegate(*this);
    setItemDelegate(m_delegate);
    m_thread = new ThreadMessageModel(model, m_accountId, userId, this);
    setModel(m_thread);
    // A first page read at once is in before the view was set.
    for (int row = 0; row < m_thread->rowCount(); ++row)
        makeBubble(row);

    connect(m_thread, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int) {
        // Older messages on top: the messages in view stay where they are.
        if (first == 0 && m_thread->rowCount() > 0 && m_scrolledOnce) {
            const QScrollBar *bar = verticalScrollBar();
            m_keepFromBottom = bar->maximum() - bar->value();
        }
    });
    connect(m_thread, &ThreadMessageModel::newestApplied, this, [this](bool grew) {
        if (!m_scrolledOnce) {
            if (isVisible())
                QTimer::singleShot(0, this, &ThreadMessageList::openPosition);
        } else if (grew) {
            scrollToEnd(true);
        }
    });
    connect(m_thread, &ThreadMessageModel::customerNameChanged, this, [this] {
        // The customer's bubbles carry the name's avatar.
        for (int row = 0; row < m_thread->rowCount(); ++row) {
            if (m_thread->rowAt(row).message.role == ConversationMessage::roleUser)
                makeBubble(row);
        }
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_atEnd = m_scrolledOnce && value >= verticalScrollBar()->maximum();
        maybeLoadOlder();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_keepFromBottom) {
            verticalScrollBar()->setValue(max - *m_keepFromBottom);
            // Every step of the one relayout, then no more.
            QTimer::singleShot(0, this, [this] { m_keepFromBottom.reset(); });
            return;
        }
        // The first layout of the list: open at the newest message.
        if (!m_scrolledOnce && !m_openAtMedia && max > 0 && isVisible()) {
            m_scrolledOnce = true;
            verticalScrollBar()->setValue(max);
            return;
        }
        // The newest message stays in view while the rows above it grow.
        if (m_atEnd)
            verticalScrollBar()->setValue(max);
    });
}

int ThreadMessageList::rowWidth() const
{
    return std::max(0, viewport()->width() - 2 * ThreadMessageDelegate::sideMargin);
}

MessageBubble *ThreadMessageList::bubbleAt(int row) const
{
    return qobject_cast<MessageBubble *>(indexWidget(m_thread->index(row)));
}

int ThreadMessageList::bubbleHeight(const QModelIndex &index) const
{
    MessageBubble *bubble = bubbleAt(index.row());
    if (!bubble)
        return 36;
    const int width = rowWidth();
    if (bubble->measuredWidth() == width)
        return bubble->measuredHeight();
    const int height = bubble->heightForRowWidth(width);
    bubble->setMeasured(width, height);
    return height;
}

void ThreadMessageList::makeBubble(int row)
{
    const QModelIndex index = m_thread->index(row);
    auto *bubble =
        new MessageBubble(m_model, m_thread->rowAt(row).message, m_thread->customerName(), viewport(), m_accountId);
    bubble->installEventFilter(this);
    // The row's bubble before, if any, goes.
    setIndexWidget(index, bubble);
}

void ThreadMessageList::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    for (int row = start; row <= end; ++row)
        makeBubble(row);
    relayout();
}

void ThreadMessageList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // Made again only when the message itself changed (a picture stored
        // after its placeholder); a rating or a day separator leaves it.
        MessageBubble *bubble = bubbleAt(row);
        if (bubble && bubble->message() != m_thread->rowAt(row).message)
            makeBubble(row);
    }
    // A day separator may have come or gone: the heights change.
    relayout();
}

void ThreadMessageList::relayout()
{
    if (m_relayoutPosted)
        return;
    m_relayoutPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPosted = false;
        scheduleDelayedItemsLayout();
    });
}

bool ThreadMessageList::viewportEvent(QEvent *event)
{
    // A bubble's own limits changed (its parent, the viewport, is told): every
    // row whose height changed is laid out again.
    if (event->type() == QEvent::LayoutRequest) {
        for (int row = 0; row < m_thread->rowCount(); ++row) {
            MessageBubble *bubble = bubbleAt(row);
            const int width = bubble ? bubble->measuredWidth() : 0;
            if (width > 0 && bubble->heightForRowWidth(width) != bubble->measuredHeight()) {
                bubble->setMeasured(0, 0);
                relayout();
            }
        }
    }
    return QListView::viewportEvent(event);
}

bool ThreadMessageList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A bubble whose parts changed size (a picture decoded, a player
        // shown): its row takes the new height.
        if (auto *bubble = qobject_cast<MessageBubble *>(watched)) {
            const int width = bubble->measuredWidth();
            if (width > 0 && bubble->heightForRowWidth(width) != bubble->measuredHeight()) {
                bubble->setMeasured(0, 0);
                relayout();
            }
        }
    }
    return QListView::eventFilter(watched, event);
}

QString ThreadMessageList::separatorLabel(const QModelIndex &index) const
{
    if (!index.isValid() || !index.data(ThreadMessageModel::StartsDayRole).toBool())
        return QString();
    return ChatDates::separatorLabel(index.data(ThreadMessageModel::CreatedAtRole).toDateTime(), m_today);
}

QStringList ThreadMessageList::separatorLabels() const
{
    QStringList labels;
    for (int row = 0; row < m_thread->rowCount(); ++row) {
        const QString label = separatorLabel(m_thread->index(row));
        if (!label.isEmpty())
            labels << label;
    }
    return labels;
}

void ThreadMessageList::scrollToFirstMedia()
{
    m_openAtMedia = true;
}

void ThreadMessageList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (!m_scrolledOnce && m_thread->rowCount() > 0)
        QTimer::singleShot(0, this, &ThreadMessageList::openPosition);
}

void ThreadMessageList::resizeEvent(QResizeEvent *event)
{
    // Every row is measured again at the new width, and the bottom stays in view.
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 4;
    QListView::resizeEvent(event);
    relayout();
    if (atEnd && m_scrolledOnce)
        scrollToEnd(false);
}

void ThreadMessageList::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Theme::chatBackground().resolve());
    }
    QListView::paintEvent(event);
}

void ThreadMessageList::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        QApplication::clipboard()->setText(currentIndex().data(Qt::DisplayRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ThreadMessageList::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts at the newest message.
    if (!currentIndex().isValid() && m_thread->rowCount() > 0)
        setCurrentIndex(m_thread->index(m_thread->rowCount() - 1));
    QListView::focusInEvent(event);
    viewport()->update();
}

void ThreadMessageList::maybeLoadOlder()
{
    // Not before the list has opened at the newest message.
    if (m_thread->isReading() || m_thread->reachedStart() || !m_scrolledOnce)
        return;
    if (verticalScrollBar()->value() > pageInMargin)
        return;
    // After the present scroll event: the layout settles before the insertion.
    QTimer::singleShot(0, this, [this] { m_thread->loadOlder(); });
}

void ThreadMessageList::openPosition()
{
    // Once, when the first page is shown: at the newest message, or at the
    // first customer media when the thread was opened for it.
    if (m_scrolledOnce || m_thread->rowCount() == 0)
        return;
    m_scrolledOnce = true;
    if (m_openAtMedia) {
        for (int row = 0; row < m_thread->rowCount(); ++row) {
            MessageBubble *bubble = bubbleAt(row);
            if (bubble && bubble->attachmentView()) {
                doItemsLayout();
                verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() + visualRect(m_thread->index(row)).top() - 16));
                return;
            }
        }
    }
    scrollToEnd(false);
}

void ThreadMessageList::scrollToEnd(bool animated)
{
    if (m_thread->rowCount() == 0)
        return;
    // After the present update, so the new rows are laid out.
    QTimer::singleShot(0, this, [this, animated] {
        doItemsLayout();
        QScrollBar *bar = verticalScrollBar();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        auto *animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace OstrelApp
