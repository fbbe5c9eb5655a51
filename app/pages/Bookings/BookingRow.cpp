/*
 * Shows one booking as a row with its time, names, state, actions and the shop's note, and edits
 * that note in a popup. BookingRow creates its widgets once; setBooking() stores a copy of the
 * booking and refills them, so a row can be given another booking at any time. Clicks on the
 * booking actions are passed on rather than applied, and the row looks different only after the
 * next setBooking() or setNotifying(). NoteEditor works the same way: it emits the typed text
 * through saved() and closes, and reopenNoteEditor() brings the text back together with a failure
 * message.
 */
#include "app/pages/Bookings/BookingRow.h"

#include "app/model/AccountRuntime.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::Booking;

// ---- the note popover ---------------------------------------------------------

NoteEditor::NoteEditor(const QString &title, const QString &hint, const QString &stored, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("noteEditor"));
    // Closing also deletes the popup, which is why openNoteEditor() builds a new one each time
    // instead of showing the old one again.
    setAttribute(Qt::WA_DeleteOnClose);
    // Leaves the corners outside the rounded panel of paintEvent() transparent; otherwise the
    // window would show as a rectangle behind it.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new IconBadge(QStringLiteral("note.text"), namedColor(NamedColor::Orange), 24));
    auto *titleLabel = new TextLabel(title, 13, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("noteEditorTitle"));
    titleRow->addWidget(titleLabel, 1);
    column->addLayout(titleRow);
    auto *hintLabel = new TextLabel(hint, 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    hintLabel->setWordWrap(true);
    column->addWidget(hintLabel);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("noteDraft"));
    EditorStyle::apply(m_editor, 90);
    m_editor->setPlainText(stored);
    m_editor->setAccessibleName(tr("店家備註"));
    column->addWidget(m_editor);
    m_failure = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    m_failure->setObjectName(QStringLiteral("noteFailure"));
    m_failure->setWordWrap(true);
    m_failure->hide();
    column->addWidget(m_failure);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Clearing is offered only when there is a stored note to clear. It sends an empty string,
    // just as saving an emptied editor would, so receivers need no separate case for it.
    if (!stored.isEmpty()) {
        m_clear = new KitButton(tr("清除"));
        m_clear->setObjectName(QStringLiteral("clearNote"));
        m_clear->setLabelColor(namedColor(NamedColor::Red));
        buttons->addWidget(m_clear);
        connect(m_clear, &KitButton::clicked, this, [this] {
            Q_EMIT saved(QString());
            close();
        });
    }
    buttons->addStretch(1);
    m_cancel = new KitButton(tr("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelNote"));
    buttons->addWidget(m_cancel);
    m_save = new KitButton(tr("儲存"), KitButton::Style::Prominent);
    m_save->setObjectName(QStringLiteral("saveNote"));
    m_save->setTint(Theme::line());
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &KitButton::clicked, this, &QWidget::close);
    connect(m_save, &KitButton::clicked, this, [this] {
        // The text is read and sent before close(), while the editor still exists.
        Q_EMIT saved(m_editor->toPlainText());
        close();
    });
}

// Shows the message, or hides the label when there is none. The wrapped message changes the height
// needed, so the popup is resized afterwards.
void NoteEditor::showFailure(const std::optional<QString> &failure)
{
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
    adjustSize();
}

void NoteEditor::popUpBelow(QWidget *anchor)
{
    // The size must be settled first, because centring below uses width().
    adjustSize();
    if (anchor) {
        // Takes the middle of the anchor's lower edge in screen coordinates. An anchor 80 wide and
        // 28 high at (500, 300) gives (540, 328), so the popup, 360 wide, goes to (360, 332).
        // Without an anchor the position is left as it is.
        const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        move(bottom.x() - width() / 2, bottom.y() + 4);
    }
    show();
    m_editor->setFocus();
}

void NoteEditor::keyPressEvent(QKeyEvent *event)
{
    // Return saves, except inside the editor (a new line) or on another button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_editor->hasFocus()) {
        // With the focus on the cancel button, Return cancels instead of saving. If no button has
        // the focus the cast gives null and the note is saved.
        if (auto *button = qobject_cast<KitButton *>(focusWidget()); button && button != m_save)
            button->click();
        else
            m_save->click();
        // The key has been used and the click may have closed the popup, so the event goes no
        // further.
        return;
    }
    // Other keys keep their usual effect, including Escape, which QWidget uses to close a popup.
    QFrame::keyPressEvent(event);
}

void NoteEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel outline on pixel centres, from 0.5 to 359.5 across the
    // width, so it is neither blurred nor cut off at the edge.
    KitPaint::roundedPanel(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, Theme::card().resolve(),
                           Theme::border().resolve());
}

// ---- the row ------------------------------------------------------------------

namespace {

// Picks the colour for a stored status. Orange is the fallback, so it covers a pending booking as
// well as a status not listed here.
DynamicColor statusColor(const QString &status)
{
    if (status == QString::fromUtf16(Booking::statusConfirmed))
        return Theme::line();
    if (status == QString::fromUtf16(Booking::statusCancelled))
        return namedColor(NamedColor::Gray);
    if (status == QString::fromUtf16(Booking::statusDone))
        return namedColor(NamedColor::Blue);
    return namedColor(NamedColor::Orange);
}

} // namespace

// Tries the name given in the booking first. A missing or empty one falls through to the LINE
// name, and from there to a name made from the user id, so the row has something to show for a
// customer not yet known.
QString BookingRow::customerName(const Booking &booking, const QHash<QString, QString> &displayNames)
{
    if (std::optional<QString> own = booking.displayName(); own && !own->isEmpty())
        return *own;
    return lineName(booking, displayNames);
}

QString BookingRow::lineName(const Booking &booking, const QHash<QString, QString> &displayNames)
{
    // value() returns an empty string for an id that isn't in the table, so an unknown customer
    // and one with an empty name take the same fallback.
    const QString shown = displayNames.value(booking.userId);
    return shown.isEmpty() ? AccountRuntime::fallbackCustomerName(booking.userId) : shown;
}

// Puts a dot before each entry: entries A with value 1 and B with value 2 become "・A 1・B 2". An
// empty list would still give a lone dot, so setBooking() checks for entries before calling this.
QString BookingRow::entryLineText(const Booking &booking)
{
    QStringList parts;
    for (const Booking::Entry &e : booking.entries)
        parts << e.name + u' ' + e.value;
    return QStringLiteral("・") + parts.join(QStringLiteral("・"));
}

// Only builds and connects the widgets. Their texts stay empty, and which buttons apply is
// undecided, until setBooking() runs.
BookingRow::BookingRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bookingRow"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 12, 18, 12);
    header->setSpacing(14);
    auto *timeBox = new QWidget;
    // A fixed width makes the names start at the same place in every row, whatever the time text
    // is.
    timeBox->setFixedWidth(64);
    auto *timeColumn = new QVBoxLayout(timeBox);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(2);
    m_time = new TextLabel(QString(), 17, QFont::Bold);
    m_time->setObjectName(QStringLiteral("bookingTime"));
    m_time->setAlignment(Qt::AlignCenter);
    timeColumn->addWidget(m_time);
    m_party = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_party->setObjectName(QStringLiteral("bookingParty"));
    m_party->setAlignment(Qt::AlignCenter);
    timeColumn->addWidget(m_party);
    header->addWidget(timeBox, 0, Qt::AlignVCenter);

    auto *info = new QVBoxLayout;
    info->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_name = new TextLabel(QString(), 13.5, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("bookingName"));
    // Keeps characters such as < and & in a customer's name as typed, where the automatic format
    // could read them as markup.
    m_name->setTextFormat(Qt::PlainText);
    // An explicit minimum lets the layout squeeze a long name below the width of its text, so it
    // can't force the whole row wider.
    m_name->setMinimumWidth(20);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    first->addWidget(m_name, 0);
    m_status = new StatusPill(QString(), namedColor(NamedColor::Orange), false);
    m_status->setObjectName(QStringLiteral("bookingStatus"));
    first->addWidget(m_status, 0, Qt::AlignVCenter);
    m_attendance = new StatusPill(QString(), Theme::line(), false);
    m_attendance->setObjectName(QStringLiteral("bookingAttendance"));
    first->addWidget(m_attendance, 0, Qt::AlignVCenter);
    m_id = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_id->setObjectName(QStringLiteral("bookingId"));
    m_id->setFont(KitFont::monospaced(11));
    first->addWidget(m_id, 0, Qt::AlignVCenter);
    first->addStretch(1);
    info->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    m_lineName = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_lineName->setObjectName(QStringLiteral("bookingLineName"));
    second->addWidget(m_lineName, 0);
    m_entries = new ElidedLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_entries->setObjectName(QStringLiteral("bookingEntries"));
    m_entries->setElideMode(Qt::ElideRight);
    m_entries->setMinimumWidth(40);
    // The stretch gives the entries whatever width the LINE name leaves. What is cut off on the
    // right can still be read in the tooltip that setBooking() sets.
    second->addWidget(m_entries, 1);
    info->addLayout(second);
    header->addLayout(info, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_confirm = new KitButton(tr("確認並通知顧客"), KitButton::Style::Prominent);
    m_confirm->setObjectName(QStringLiteral("confirmBooking"));
    m_confirm->setTint(Theme::line());
    m_decline = new KitButton(tr("婉拒"));
    m_decline->setObjectName(QStringLiteral("declineBooking"));
    m_done = new KitButton(tr("完成"));
    m_done->setObjectName(QStringLiteral("doneBooking"));
    m_cancel = new KitButton(tr("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelBooking"));
    m_noteButton = new KitButton(QString());
    m_noteButton->setObjectName(QStringLiteral("bookingNoteButton"));
    m_noteButton->setSymbol(QStringLiteral("square.and.pencil"));
    m_noteButton->setTint(namedColor(NamedColor::Yellow));
    m_noteButton->setToolTip(tr("桌號、提醒事項等店家備註，顧客不會看到"));
    m_chat = new KitButton(QString(), KitButton::Style::Borderless);
    m_chat->setObjectName(QStringLiteral("bookingChat"));
    m_chat->setSymbol(QStringLiteral("bubble.left"));
    m_chat->setToolTip(tr("開啟對話"));
    m_chat->setAccessibleName(tr("開啟對話"));
    // The order of this list is the order on screen, from left to right. Hidden buttons take up no
    // room, so the visible ones close up.
    for (KitButton *b : {m_confirm, m_decline, m_done, m_cancel, m_noteButton, m_chat})
        actions->addWidget(b, 0, Qt::AlignVCenter);
    header->addLayout(actions, 0);
    stack->addLayout(header);

    const DynamicColor yellow = namedColor(NamedColor::Yellow);
    auto *noteOuter = new QWidget;
    auto *noteOuterLayout = new QVBoxLayout(noteOuter);
    noteOuterLayout->setContentsMargins(18, 0, 18, 12);
    auto *box = new FilledPanel(yellow.withOpacity(0.13), 8, yellow.withOpacity(0.35));
    box->setObjectName(QStringLiteral("bookingNoteBox"));
    box->setCursor(Qt::PointingHandCursor);
    // The panel has no click signal of its own, so eventFilter() watches for the mouse release.
    box->installEventFilter(this);
    auto *noteRow = new QHBoxLayout(box);
    noteRow->setContentsMargins(12, 8, 12, 8);
    noteRow->setSpacing(8);
    const DynamicColor orange = namedColor(NamedColor::Orange);
    noteRow->addWidget(new IconView(QStringLiteral("note.text"), 12, orange), 0, Qt::AlignTop);
    noteRow->addWidget(new TextLabel(tr("店家備註"), 11.5, QFont::DemiBold, orange), 0, Qt::AlignTop);
    m_noteText = new TextLabel(QString(), 12.5);
    m_noteText->setObjectName(QStringLiteral("bookingNoteText"));
    m_noteText->setWordWrap(true);
    m_noteText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Text that can be selected makes the label handle the mouse itself, so releases over the note
    // don't reach the panel. The label needs its own filter for a click on the text to open the
    // editor.
    m_noteText->installEventFilter(this);
    noteRow->addWidget(m_noteText, 1);
    noteOuterLayout->addWidget(box);
    // This is the outer widget with the margins, not the coloured panel. Hiding it takes the 12
    // pixels of space below the note away as well.
    m_noteBox = noteOuter;
    stack->addWidget(noteOuter);

    connect(m_confirm, &KitButton::clicked, this, &BookingRow::confirmClicked);
    connect(m_decline, &KitButton::clicked, this, &BookingRow::declineClicked);
    connect(m_done, &KitButton::clicked, this, &BookingRow::doneClicked);
    connect(m_cancel, &KitButton::clicked, this, &BookingRow::cancelClicked);
    connect(m_chat, &KitButton::clicked, this, &BookingRow::chatClicked);
    connect(m_noteButton, &KitButton::clicked, this, &BookingRow::openNoteEditor);
}

// Every optional part is either filled or hidden on each call, so nothing of the previous booking
// remains when the row is reused. The names come from the caller's table and aren't stored, so a
// changed name needs another call.
void BookingRow::setBooking(const Booking &booking, const QHash<QString, QString> &displayNames)
{
    m_booking = booking;
    // A booking without a time is shown as lasting all day.
    m_time->setText(booking.time.isEmpty() ? tr("全天") : booking.time);
    const std::optional<QString> party = booking.value(QStringLiteral("人數"));
    m_party->setVisible(party.has_value());
    m_party->setText(party ? *party + tr(" 位") : QString());
    m_name->setText(customerName(booking, displayNames));
    m_status->setText(booking.statusLabel());
    m_status->setColor(statusColor(booking.status));
    // The customer's answer comes before the reminder: a booking that was reminded and then
    // confirmed shows only the confirmation. The reminder pill appears while neither answer is
    // recorded, and with no reminder sent the pill is hidden.
    if (booking.attendance == QString::fromUtf16(Booking::attendanceConfirmed)) {
        m_attendance->setText(tr("顧客已確認出席"));
        m_attendance->setColor(Theme::line());
        m_attendance->show();
    } else if (booking.attendance == QString::fromUtf16(Booking::attendanceReschedule)) {
        m_attendance->setText(tr("顧客要改期"));
        m_attendance->setColor(namedColor(NamedColor::Red));
        m_attendance->show();
    } else if (!booking.remindersSent.isEmpty()) {
        m_attendance->setText(tr("已提醒"));
        m_attendance->setColor(namedColor(NamedColor::Gray));
        m_attendance->show();
    } else {
        m_attendance->hide();
    }
    // A booking without an id is shown as #0. The same text goes into the accessible names below.
    const QString id = QString::number(booking.id.value_or(0));
    m_id->setText(u'#' + id);
    m_lineName->setText(tr("LINE：") + lineName(booking, displayNames));
    m_entries->setVisible(!booking.entries.isEmpty());
    m_entries->setText(booking.entries.isEmpty() ? QString() : entryLineText(booking));
    m_entries->setToolTip(booking.entries.isEmpty() ? QString() : booking.summary());
    m_noteButton->setText(booking.staffNote.isEmpty() ? tr("加備註") : tr("編輯備註"));
    m_noteBox->setVisible(!booking.staffNote.isEmpty());
    m_noteText->setText(booking.staffNote);
    // The same buttons appear in each row, so the number tells a screen reader which booking this
    // one acts on.
    m_confirm->setAccessibleName(tr("確認並通知顧客，預約 #") + id);
    m_decline->setAccessibleName(tr("婉拒預約 #") + id);
    refreshButtons();
}

// Kept apart from the booking, so a setBooking() call while a notice is being sent doesn't enable
// the buttons again.
void BookingRow::setNotifying(bool notifying)
{
    m_notifying = notifying;
    refreshButtons();
}

// Visibility follows the status and enabling follows m_notifying. A pending booking offers confirm
// and decline, a confirmed one done and cancel, and any other status none of the four. The note
// and chat buttons aren't touched here and stay available.
void BookingRow::refreshButtons()
{
    const bool pending = m_booking.status == QString::fromUtf16(Booking::statusPending);
    const bool confirmed = m_booking.status == QString::fromUtf16(Booking::statusConfirmed);
    m_confirm->setVisible(pending);
    m_decline->setVisible(pending);
    m_confirm->setEnabled(!m_notifying);
    m_decline->setEnabled(!m_notifying);
    m_done->setVisible(confirmed);
    m_cancel->setVisible(confirmed);
    // Cancel is held back during a notice like confirm and decline, while done stays enabled.
    m_cancel->setEnabled(!m_notifying);
}

void BookingRow::openNoteEditor()
{
    // Closes an editor that is still open, so a row has at most one on screen.
    if (m_editor)
        m_editor->close();
    const QString id = QString::number(m_booking.id.value_or(0));
    // The draft starts from the note in the stored booking. The row is the parent, so the editor
    // can't outlive it.
    m_editor = new NoteEditor(tr("店家備註・預約 #") + id,
                              tr("桌號、需求、提醒事項。只有店家看得到，顧客不會收到。也可以在 LINE 回「備註預約 #") + id +
                                  tr(" 內容」。"),
                              m_booking.staffNote, this);
    // Each editor is new, so it has to be connected again; the row only forwards the text and
    // leaves m_booking unchanged.
    connect(m_editor, &NoteEditor::saved, this, &BookingRow::noteSaved);
    m_editor->popUpBelow(m_noteButton);
}

// Opens a fresh editor and replaces the stored note with what the user had typed, so a failed save
// doesn't lose the text. The clear button still depends on the stored note, not on this draft.
void BookingRow::reopenNoteEditor(const QString &typed, const QString &failure)
{
    openNoteEditor();
    m_editor->editor()->setPlainText(typed);
    m_editor->showFailure(failure);
}

bool BookingRow::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first because the cast to QMouseEvent is valid only for mouse
    // events. No member points to the inner panel, so it is recognised by its object name, which
    // must match the one set in the constructor.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && (watched == m_noteText || watched->objectName() == QLatin1String("bookingNoteBox"))) {
        // A selection in the note is not a click on the box.
        if (watched != m_noteText || !m_noteText->hasSelectedText())
            openNoteEditor();
    }
    // The event is passed on even after the editor opens, so the label can still finish its own
    // handling of the release.
    return QWidget::eventFilter(watched, event);
}

} // namespace OstrelApp
