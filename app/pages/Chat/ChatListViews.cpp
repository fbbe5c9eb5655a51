/*
 * Provides the list view of the chat page and the delegates that draw its customer, staff request
 * and message hit rows. The view turns mouse and keyboard input into opened and resolveRequested,
 * and posts rowsShown after the rows in view may have changed. The delegates read the row from
 * their own model, measure it in sizeHint() and draw it in paint() with the same fonts, gaps and
 * helpers. A change to a font or gap in one of the two must be made in the other, or text is cut
 * off or rows get empty space.
 */
#include "app/pages/Chat/ChatListViews.h"

#include "app/model/AccountPalette.h"
#include "app/model/CustomerListModel.h"
#include "app/model/HandoffListModel.h"
#include "app/model/MessageHitModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/ui/ViewClock.h"
#include "app/ui/Avatar.h"
#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace OstrelApp {

namespace {

constexpr qreal sideMargin = 8;
constexpr qreal rowGap = 1; // above and below each row: 2 px between rows
constexpr qreal avatarSize = 38;

// A small capsule of a short data text (reason labels, tags), at most 84 px
// wide; its width.
qreal miniPillWidth(const QString &text)
{
    // The 10 px are padding, 5 on each side, which paintMiniPill() takes off again before eliding.
    // A 60 px text gives a 70 px pill; a 100 px text is held to 84 and elided to 74.
    const QFontMetricsF metrics(KitFont::font(9.5, QFont::DemiBold));
    return std::min<qreal>(84, metrics.horizontalAdvance(text) + 10);
}

void paintMiniPill(QPainter &painter, const QRectF &box, const QString &text, const QColor &color)
{
    painter.save();
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // The background is the text's own colour at 15 % of its alpha, so one colour argument is
    // enough for the whole pill.
    QColor fill = color;
    fill.setAlphaF(color.alphaF() * 0.15f);
    painter.fillPath(path, fill);
    const QFont font = KitFont::font(9.5, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width() - 10));
    painter.restore();
}

qreal miniPillHeight()
{
    return QFontMetricsF(KitFont::font(9.5, QFont::DemiBold)).height() + 2;
}

// One line of text, elided at the right, vertically centred in `box`.
void paintLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
               Qt::Alignment alignment = Qt::AlignLeft)
{
    // Font and pen stay changed on the painter afterwards, so callers bracket their drawing with
    // save() and restore(). The width given to the elision is clamped at 0 because a crowded row
    // can leave a negative remainder.
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, alignment | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max<qreal>(0, box.width())));
}

// The account badge of rows in all-accounts mode: a 7 px square in the
// account's colour and its name.
void paintAccountBadge(QPainter &painter, const QRectF &line, const QString &name, int colorIndex)
{
    painter.save();
    // The square is centred on the line by its half height of 3.5, and the name starts 11 px in,
    // which leaves a 4 px gap after the 7 px square.
    const QRectF square(line.left(), line.center().y() - 3.5, 7, 7);
    QPainterPath path;
    path.addRoundedRect(square, 2, 2);
    painter.fillPath(path, AccountPalette::color(colorIndex));
    paintLine(painter, line.adjusted(11, 0, 0, 0), name, KitFont::font(10.5),
              namedColor(NamedColor::SecondaryText).resolve());
    painter.restore();
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

// Up to two lines of wrapped text in `width`: the height they take.
qreal twoLineHeight(const QString &text, const QFont &font, qreal width)
{
    // The measuring rectangle is made extremely tall so that only the width limits the text. With
    // a line spacing of 15, three wrapped lines measure about 45 and are capped at 30.
    const QFontMetricsF metrics(font);
    const QRectF bound = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    return std::min(bound.height(), metrics.lineSpacing() * 2);
}

} // namespace

// ---- the view ------------------------------------------------------------------

ChatListView::ChatListView(QWidget *parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height, so scrolling goes by pixels and, below, uniform item sizes are off;
    // otherwise the view would apply the first row's size to the rest.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse moves arrive without a pressed button, which the hover background in paintFrame()
    // relies on.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
    // A press on a row's button is consumed in mousePressEvent() and does not reach the base
    // class, so it does not end up here as an opened row.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT opened(index);
    });
}

QList<QModelIndex> ChatListView::visibleRows() const
{
    QList<QModelIndex> rows;
    if (!model())
        return rows;
    // Walks down from row 0, skips rows above the viewport and stops at the first one below it.
    // Partly visible rows count. QRect::bottom() is the last pixel inside, so in a 400 px viewport
    // a row starting at 399 is included and one starting at 400 is not.
    const QRect area = viewport()->rect();
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        const QRect at = visualRect(index);
        if (at.bottom() < area.top())
            continue;
        if (at.top() > area.bottom())
            break;
        rows.append(index);
    }
    return rows;
}

void ChatListView::selectRow(const QModelIndex &index, bool reveal)
{
    if (!selectionModel())
        return;
    // An invalid index means no selection: clear() drops the current index along with the selected
    // row, so Return and Space have no target afterwards.
    if (!index.isValid()) {
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (reveal)
        scrollTo(index);
}

// Return and Enter open the current row with or without modifiers, while Space asks to resolve it
// only when no modifier is held. Space emits resolveRequested whether or not m_buttonBox is set.
// Accepted keys do not reach the base class, which has its own handling for them.
void ChatListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT opened(current);
        event->accept();
        return;
    }
    if (current.isValid() && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Q_EMIT resolveRequested(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ChatListView::mousePressEvent(QMouseEvent *event)
{
    // m_buttonBox maps a row's rectangle to that of its button; when it is not set, presses are
    // ordinary list presses. A press inside the button is kept from the base class, so it neither
    // selects nor opens the row.
    if (m_buttonBox && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_buttonBox(visualRect(index)).contains(event->position())) {
            // Held as a persistent index, so it follows the row if others are inserted or removed
            // above it and turns invalid if the row itself goes away before the release.
            m_pressedButton = index;
            viewport()->update();
            event->accept();
            return;
        }
    }
    // A press elsewhere forgets a button that was still armed, so a later release cannot resolve
    // the wrong row.
    m_pressedButton = QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void ChatListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedButton.isValid() && event->button() == Qt::LeftButton) {
        // The pressed row, wherever it is now: a release over its button.
        const QModelIndex pressed = m_pressedButton;
        // Cleared before the signal, so a handler that changes the model or repaints does not find
        // the button still pressed. A release outside the button cancels the press, but the event
        // is consumed all the same.
        m_pressedButton = QPersistentModelIndex();
        viewport()->update();
        if (m_buttonBox(visualRect(pressed)).contains(event->position()))
            Q_EMIT resolveRequested(pressed);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void ChatListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click on a row's button is a press of it, not a double click.
    if (m_buttonBox && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_buttonBox(visualRect(index)).contains(event->position())) {
            // Qt delivers the second press of a quick pair as a double-click event, followed by a
            // normal release. Arming the button here lets mouseReleaseEvent() complete it, so two
            // fast clicks ask twice.
            mousePressEvent(event);
            return;
        }
    }
    QListView::mouseDoubleClickEvent(event);
}

// NoUpdate makes row 0 current without selecting it, so the focus ring and the keys have a target
// but the selection stays as it was. Nothing is opened by gaining focus.
void ChatListView::focusInEvent(QFocusEvent *event)
{
    // The keyboard lands on a row: the selected one, else the first.
    if (model() && !currentIndex().isValid() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
}

// Resizing, inserting rows and scrolling can each change which rows are in view, so these three
// overrides let the base class work first and then call announceShown().
void ChatListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    announceShown();
}

void ChatListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    announceShown();
}

void ChatListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    announceShown();
}

void ChatListView::announceShown()
{
    // Once per turn of the event loop, after the layout has placed the rows.
    if (m_shownPosted)
        return;
    // Marks a pending announcement: ten scroll steps before the event loop runs again lead to a
    // single rowsShown.
    m_shownPosted = true;
    // With `this` as the context object the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Reset before emitting, so that a scroll or insertion caused by a receiver posts a new
        // announcement instead of being swallowed.
        m_shownPosted = false;
        Q_EMIT rowsShown();
    });
}

// ---- the shared frame -------------------------------------------------------------

QRectF ChatRowDelegate::body(const QStyleOptionViewItem &option)
{
    // The part of the row that carries the background. A row rectangle of 300 by 58 gives a body
    // of 284 by 56; the size hints add the 2 px of gaps back.
    return QRectF(option.rect).adjusted(sideMargin, rowGap, -sideMargin, -rowGap);
}

void ChatRowDelegate::paintFrame(QPainter &painter, const QStyleOptionViewItem &option)
{
    // Selection takes precedence over hover. Pen and brush are left changed by the focus ring, so
    // callers save the painter first.
    const QRectF box = body(option);
    QPainterPath path;
    path.addRoundedRect(box, 9, 9);
    if (option.state & QStyle::State_Selected)
        painter.fillPath(path, Theme::line().withOpacity(0.14).resolve());
    else if (option.state & QStyle::State_MouseOver)
        painter.fillPath(path, namedColor(NamedColor::PrimaryText).withOpacity(0.04).resolve());
    // The item state alone is not enough: the ring also needs the widget itself to have the focus.
    const bool focused = (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    if (focused) {
        QColor ring = Theme::line().resolve();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so the path is moved in by 1 px to keep the ring
        // inside the body, and the radius drops from 9 to 8 to match.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
    }
}

// ---- customers --------------------------------------------------------------------

QSize CustomerRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast is unchecked, so the delegate must be used directly on a CustomerListModel; a proxy
    // model in between would make it invalid.
    const auto *model = static_cast<const CustomerListModel *>(index.model());
    const CustomerListRow &row = model->rowAt(index.row());
    // The avatar sets the height: 9 + 38 + 9 is 56, or 58 with the row gaps. The account line adds
    // its own height and the 3 px gap that paint() also counts.
    qreal height = 9 + avatarSize + 9;
    if (row.showAccount)
        height += lineHeight(KitFont::font(10.5)) + 3;
    return QSize(option.rect.width(), int(std::ceil(height + 2 * rowGap)));
}

void CustomerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const CustomerListModel *>(index.model());
    const CustomerListRow &row = model->rowAt(index.row());
    const auto &summary = row.summary;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintFrame(*painter, option);
    const QRectF box = body(option).adjusted(10, 9, -10, -9);
    Avatar::paint(*painter, QRectF(box.left(), box.center().y() - avatarSize / 2, avatarSize, avatarSize),
                  summary.name);

    const qreal left = box.left() + avatarSize + 10;
    const QFont nameFont = KitFont::font(13, QFont::DemiBold);
    const QFont timeFont = KitFont::font(11);
    const QFont textFont = KitFont::font(12);
    const QFont badgeFont = KitFont::font(10.5);
    const qreal nameHeight = lineHeight(nameFont);
    const qreal textHeight = lineHeight(textFont);
    const qreal badgeHeight = row.showAccount ? lineHeight(badgeFont) + 3 : 0;
    const qreal contentHeight = nameHeight + 3 + badgeHeight + textHeight;
    // The text lines are centred as one block beside the avatar, so the block's height must
    // include the optional account line before the first line is placed.
    qreal y = box.center().y() - contentHeight / 2;

    // First line: name, then at the right the marks, tags and time.
    const QString time = ChatDates::relativeDay(summary.lastDate, ViewClock::now());
    // The extra pixel gives paintLine() some slack, so the time is not elided at its own measured
    // width.
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time) + 1;
    // The right edge of the room still free on the first line. The time, the marks and the tags
    // are placed from right to left and each moves it left by its width and a gap; the name, drawn
    // last, gets what remains.
    qreal right = box.right();
    paintLine(*painter, QRectF(right - timeWidth, y, timeWidth, nameHeight), time, timeFont,
              namedColor(NamedColor::TertiaryText).resolve(), Qt::AlignRight);
    right -= timeWidth + 4 + 6;
    const qreal pillHeight = miniPillHeight();
    // The mark depends on humanUntil being set; its time is not compared with the clock here.
    if (summary.humanUntil) {
        IconProvider::shared().paint(*painter, QRectF(right - 9, y + (nameHeight - 9) / 2, 9, 9),
                                     QStringLiteral("person.fill"), namedColor(NamedColor::Orange).resolve());
        right -= 9 + 6;
    }
    // Two tags at most, placed from the right in reverse so that they read in their stored order:
    // of A, B and C, B is drawn first at the right and A to its left.
    const QStringList tags = summary.tags.mid(0, 2);
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag) {
        const qreal width = miniPillWidth(*tag);
        paintMiniPill(*painter, QRectF(right - width, y + (nameHeight - pillHeight) / 2, width, pillHeight), *tag,
                      CustomerTagStyle::color(*tag).resolve());
        right -= width + 6;
    }
    if (summary.blocked) {
        IconProvider::shared().paint(*painter, QRectF(right - 9, y + (nameHeight - 9) / 2, 9, 9),
                                     QStringLiteral("nosign"), namedColor(NamedColor::Red).resolve());
        right -= 9 + 6;
    }
    paintLine(*painter, QRectF(left, y, right - left, nameHeight), summary.name, nameFont,
              namedColor(NamedColor::PrimaryText).resolve());
    y += nameHeight + 3;

    if (row.showAccount) {
        paintAccountBadge(*painter, QRectF(left, y, box.right() - left, badgeHeight - 3), row.accountName,
                          row.accountColor);
        y += badgeHeight;
    }

    // The last message and, while it waits for an answer, an orange dot.
    qreal textRight = box.right();
    if (summary.awaitingReply) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(namedColor(NamedColor::Orange).resolve());
        painter->drawEllipse(QRectF(textRight - 8, y + (textHeight - 8) / 2, 8, 8));
        textRight -= 8 + 4;
    }
    // simplified() turns line breaks and runs of spaces into single spaces, so a message of
    // several lines fits this one line.
    paintLine(*painter, QRectF(left, y, textRight - left, textHeight), summary.lastText.simplified(), textFont,
              namedColor(NamedColor::SecondaryText).resolve());
    painter->restore();
}

// ---- requests for staff -----------------------------------------------------------

namespace {

// The measurements sizeHint() and paint() share, so that a row is as tall as what is drawn in it.
// badgeHeight and questionHeight include the 4 px gap below them and are 0 when the part is
// absent; the gap after nameHeight is added by the users of the struct.
struct HandoffLayout
{
    QRectF box;
    qreal nameHeight;
    qreal badgeHeight;
    qreal questionHeight;
    qreal bottomHeight;
};

HandoffLayout handoffLayout(const QRectF &body, const HandoffListRow &row)
{
    HandoffLayout layout;
    layout.box = body.adjusted(10, 9, -10, -9);
    // At least 20 px, so the first line keeps its room beside the check mark even with a small
    // font.
    layout.nameHeight = std::max(lineHeight(KitFont::font(13, QFont::DemiBold)), 20.0);
    layout.badgeHeight = row.showAccount ? lineHeight(KitFont::font(10.5)) + 4 : 0;
    // The same width paint() has for the question, from the avatar's right side plus 10 px to the
    // box's right edge. A different width here would wrap the text differently from the drawn one.
    const qreal textWidth = layout.box.width() - avatarSize - 10;
    layout.questionHeight =
        row.request.question.isEmpty()
            ? 0
            : twoLineHeight(u'「' + row.request.question + u'」', KitFont::font(12), textWidth) + 4;
    layout.bottomHeight = lineHeight(KitFont::font(11));
    return layout;
}

// Must keep the same brackets as the text measured in handoffLayout(), since they take part in the
// wrapping.
QString handoffQuestion(const HandoffListRow &row)
{
    return u'「' + row.request.question + u'」';
}

} // namespace

// Depends on the row's rectangle alone, so painting and hit testing get the same square from the
// same call. For a row 300 px wide at the origin it spans x 260 to 282 and y 9 to 31.
QRectF HandoffRowDelegate::resolveBox(const QRect &rect)
{
    const QRectF box = QRectF(rect).adjusted(sideMargin + 10, rowGap + 9, -sideMargin - 10, 0);
    return QRectF(box.right() - 22, box.top() - 1, 22, 22);
}

QSize HandoffRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const HandoffListModel *>(index.model());
    const HandoffListRow &row = model->rowAt(index.row());
    QStyleOptionViewItem measured = option;
    // The question's wrapping needs a real width, so the widget's width stands in when the
    // option's rectangle has none yet.
    if (measured.rect.width() <= 0 && option.widget)
        measured.rect.setWidth(option.widget->width());
    const HandoffLayout layout = handoffLayout(body(measured), row);
    const qreal content = layout.nameHeight + 4 + layout.badgeHeight + layout.questionHeight + layout.bottomHeight;
    // The row is never lower than the avatar: a 20 px name line, 4 px gap and 14 px bottom line
    // make 38, and with 18 px of insets and 2 px of row gaps the height is 58.
    return QSize(option.rect.width(), int(std::ceil(std::max(content, avatarSize) + 18 + 2 * rowGap)));
}

void HandoffRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const HandoffListModel *>(index.model());
    const HandoffListRow &row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintFrame(*painter, option);
    const HandoffLayout layout = handoffLayout(body(option), row);
    const QRectF &box = layout.box;
    Avatar::paint(*painter, QRectF(box.left(), box.top(), avatarSize, avatarSize), row.name);
    const qreal left = box.left() + avatarSize + 10;
    qreal y = box.top();

    // Name, reason, the count of calls, and the check mark at the right.
    const QRectF check = resolveBox(option.rect);
    // In a widget other than a ChatListView the cast gives null and the check mark is drawn as not
    // pressed. While pressed it fades to 60 %.
    const auto *view = qobject_cast<const ChatListView *>(option.widget);
    const bool pressed = view && view->pressedButton().isValid() && view->pressedButton() == index;
    QColor checkColor = Theme::line().resolve();
    if (pressed)
        checkColor.setAlphaF(0.6f);
    IconProvider::shared().paint(*painter, check.adjusted(3.5, 3.5, -3.5, -3.5), QStringLiteral("checkmark.circle"),
                                 checkColor);
    const QFont nameFont = KitFont::font(13, QFont::DemiBold);
    const QString reason = row.request.reasonLabel();
    const qreal reasonWidth = miniPillWidth(reason);
    // A single request shows no count; from the second on it reads "×2" and so forth.
    const QString count = row.request.count >= 2 ? u'×' + QString::number(row.request.count) : QString();
    const QFont countFont = KitFont::font(10, QFont::Bold);
    const qreal countWidth = count.isEmpty() ? 0 : QFontMetricsF(countFont).horizontalAdvance(count) + 1 + 6;
    // The name is what gives way: reason, count and check mark keep their widths. In the 300 px
    // row above with a 50 px reason and no count, 260 - 4 - 66 - 6 - 50 leaves 134 px, and a
    // longer name is elided to that.
    const qreal nameRoom = check.left() - 4 - left - 6 - reasonWidth - countWidth;
    const qreal nameWidth = std::min(nameRoom, QFontMetricsF(nameFont).horizontalAdvance(row.name) + 1);
    paintLine(*painter, QRectF(left, y, nameWidth, layout.nameHeight), row.name, nameFont,
              namedColor(NamedColor::PrimaryText).resolve());
    qreal x = left + nameWidth + 6;
    const qreal pillHeight = miniPillHeight();
    paintMiniPill(*painter, QRectF(x, y + (layout.nameHeight - pillHeight) / 2, reasonWidth, pillHeight), reason,
                  namedColor(NamedColor::Orange).resolve());
    x += reasonWidth + 6;
    if (!count.isEmpty())
        paintLine(*painter, QRectF(x, y, countWidth, layout.nameHeight), count, countFont,
                  namedColor(NamedColor::Red).resolve());
    y += layout.nameHeight + 4;

    if (row.showAccount) {
        paintAccountBadge(*painter, QRectF(left, y, box.right() - left, layout.badgeHeight - 4), row.accountName,
                          row.accountColor);
        y += layout.badgeHeight;
    }
    if (layout.questionHeight > 0) {
        const QFont font = KitFont::font(12);
        painter->setFont(font);
        painter->setPen(namedColor(NamedColor::SecondaryText).resolve());
        const QRectF area(left, y, box.right() - left, layout.questionHeight - 4);
        // The clip cuts the question after two lines, without an ellipsis. This inner save and
        // restore ends the clip here; otherwise the line with the time below would be clipped
        // away.
        painter->save();
        painter->setClipRect(area);
        painter->drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, handoffQuestion(row));
        painter->restore();
        y += layout.questionHeight;
    }

    // When it was asked and whether staff have written since.
    const QFont small = KitFont::font(11);
    const QColor tertiary = namedColor(NamedColor::TertiaryText).resolve();
    IconProvider::shared().paint(*painter, QRectF(left, y + (layout.bottomHeight - 9.5) / 2, 9.5, 9.5),
                                 QStringLiteral("clock"), tertiary);
    // From here x runs from left to right: clock, time, dot, and finally the reply state, which
    // gets the rest of the line and is elided if that is too little.
    x = left + 9.5 + 4;
    const QString when = relativeDescription(row.request.createdAt, ViewClock::now());
    const qreal whenWidth = QFontMetricsF(small).horizontalAdvance(when) + 1;
    paintLine(*painter, QRectF(x, y, whenWidth, layout.bottomHeight), when, small,
              namedColor(NamedColor::SecondaryText).resolve());
    x += whenWidth + 4;
    const QString dot = QStringLiteral("・");
    const qreal dotWidth = QFontMetricsF(small).horizontalAdvance(dot) + 1;
    paintLine(*painter, QRectF(x, y, dotWidth, layout.bottomHeight), dot, small, tertiary);
    x += dotWidth + 4;
    paintLine(*painter, QRectF(x, y, box.right() - x, layout.bottomHeight),
              row.replied ? QStringLiteral("已從 App 回覆") : QStringLiteral("尚未回覆"), KitFont::font(11, QFont::Medium),
              row.replied ? Theme::line().resolve() : namedColor(NamedColor::Orange).resolve());
    painter->restore();
}

// ---- message search hits ------------------------------------------------------------

QSize HitRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const MessageHitModel *>(index.model());
    const MessageHitRow &row = model->rowAt(index.row());
    // Takes off the side margins and the 10 px insets that paint() also uses: 300 px leaves 264
    // for the text. The floor of 40 keeps the wrapping sensible while the widget is still very
    // narrow.
    const qreal width = std::max<qreal>(40, (option.widget ? option.widget->width() : option.rect.width()) - 2 * sideMargin - 20);
    // Mirrors paint(): 7 px inset, name line, 2 px gap, up to two lines of text, 7 px inset.
    const qreal height = 7 + lineHeight(KitFont::font(12.5, QFont::DemiBold)) + 2
                         + twoLineHeight(row.hit.text, KitFont::font(12), width) + 7;
    return QSize(option.rect.width(), int(std::ceil(height + 2 * rowGap)));
}

void HitRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const MessageHitModel *>(index.model());
    const MessageHitRow &row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintFrame(*painter, option);
    const QRectF box = body(option).adjusted(10, 7, -10, -7);
    const QFont nameFont = KitFont::font(12.5, QFont::DemiBold);
    const QFont small = KitFont::font(10.5);
    const qreal top = lineHeight(nameFont);
    const QString time = ChatDates::monthDayTime(row.hit.createdAt);
    const qreal timeWidth = QFontMetricsF(small).horizontalAdvance(time) + 1;
    paintLine(*painter, QRectF(box.right() - timeWidth, box.top(), timeWidth, top), time, small,
              namedColor(NamedColor::TertiaryText).resolve(), Qt::AlignRight);
    const QString role = MessageHitModel::roleLabel(row.hit.role);
    const qreal roleWidth = QFontMetricsF(small).horizontalAdvance(role) + 1;
    // Time and role keep their full widths and the name is shortened to fit. The role follows
    // directly after the name, so a short name does not leave a hole between them.
    const qreal nameRoom = box.width() - timeWidth - 6 - roleWidth - 6;
    const qreal nameWidth = std::min(nameRoom, QFontMetricsF(nameFont).horizontalAdvance(row.name) + 1);
    paintLine(*painter, QRectF(box.left(), box.top(), nameWidth, top), row.name, nameFont,
              namedColor(NamedColor::PrimaryText).resolve());
    paintLine(*painter, QRectF(box.left() + nameWidth + 6, box.top(), roleWidth, top), role, small,
              namedColor(NamedColor::SecondaryText).resolve());
    const QFont textFont = KitFont::font(12);
    const QRectF text(box.left(), box.top() + top + 2, box.width(), twoLineHeight(row.hit.text, textFont, box.width()));
    painter->setFont(textFont);
    painter->setPen(namedColor(NamedColor::SecondaryText).resolve());
    // Text beyond two lines is cut by the clip. It needs no save of its own because this is the
    // last thing drawn and the restore() below lifts it.
    painter->setClipRect(text);
    painter->drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.hit.text);
    painter->restore();
}

} // namespace OstrelApp
