/*
 * Shows one account's bookings as a list grouped by day or as a month calendar, and carries out
 * the staff's actions on them. Clicks, account changes and the list model's syncs end in
 * refresh(), which filters the bookings by the selected tab, fills one of the two views and
 * deletes rows no view holds. Rows are cached by booking id and moved between cards. Confirming or
 * declining first stores the new status, then sends the customer's message; a message that fails
 * waits in m_failed for a resend. Answers arrive later, so each callback compares the account it
 * started with against m_accountId and drops out if they differ.
 */
#include "app/pages/Bookings/BookingsPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Bookings/BookingListModel.h"
#include "app/pages/Bookings/BookingRow.h"
#include "app/pages/Bookings/StatusTabButton.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/DateTimeFormat.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/booking/BookingFlow.h"
#include "core/booking/BookingFlowReading.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Text.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace OstrelApp {

using Ostrel::Booking;
using Ostrel::KnowledgeStore;

namespace {

// The order here is the order of the tab bar. The constructor makes one button per entry and
// refreshTabs() looks those buttons up again, so both must walk this same array.
constexpr std::array allTabs{BookingsPage::Tab::Pending, BookingsPage::Tab::Confirmed, BookingsPage::Tab::Done,
                             BookingsPage::Tab::Cancelled};

// Worked out afresh on each call, so a page left open over midnight takes up the new day at its
// next refresh.
QString todayKey()
{
    return KnowledgeStore::dayKey(QDateTime::currentDateTime());
}

QDate startOfMonth(QDate date)
{
    return QDate(date.year(), date.month(), 1);
}

// Builds the heading above a day's card and hands back its two labels through the references, so
// that refreshList() can change their text later. The returned row has no parent yet; the caller's
// layout takes it over, and the labels live and die with it.
QWidget *dayHeader(TextLabel *&title, StatusPill *&pill)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    title = new TextLabel(QString(), 13, QFont::DemiBold, namedColor(NamedColor::SecondaryText));
    title->setObjectName(QStringLiteral("dayTitle"));
    layout->addWidget(title);
    pill = new StatusPill(QString(), namedColor(NamedColor::Gray), false);
    pill->setObjectName(QStringLiteral("dayPill"));
    layout->addWidget(pill, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Compares the dates as text, which gives calendar order because they are ISO keys, year first and
// zero-padded: "2025-03-09" comes before "2025-03-10". Within a day the times are compared as text
// too, and a booking without a time sorts ahead of the timed ones, since an empty string is the
// smallest.
bool before(const Booking &a, const Booking &b)
{
    return a.date != b.date ? a.date < b.date : a.time < b.time;
}

} // namespace

// ---- tabs -----------------------------------------------------------------------

QString BookingsPage::statusOf(Tab tab)
{
    // The text returned is compared with Booking::status to filter and count, and it also ends the
    // tab buttons' object names. It is a stored value, not a caption, so it must not be
    // translated; label() gives the visible wording.
    switch (tab) {
    case Tab::Pending:
        return QString::fromUtf16(Booking::statusPending);
    case Tab::Confirmed:
        return QString::fromUtf16(Booking::statusConfirmed);
    case Tab::Done:
        return QString::fromUtf16(Booking::statusDone);
    case Tab::Cancelled:
        return QString::fromUtf16(Booking::statusCancelled);
    }
    return {};
}

QString BookingsPage::label(Tab tab)
{
    switch (tab) {
    case Tab::Pending:
        return tr("未確認");
    case Tab::Confirmed:
        return tr("已預約");
    case Tab::Done:
        return tr("已完成");
    case Tab::Cancelled:
        return tr("已取消");
    }
    return {};
}

DynamicColor BookingsPage::color(Tab tab)
{
    switch (tab) {
    case Tab::Pending:
        return namedColor(NamedColor::Orange);
    case Tab::Confirmed:
        return Theme::line();
    case Tab::Done:
        return namedColor(NamedColor::Blue);
    case Tab::Cancelled:
        return namedColor(NamedColor::Gray);
    }
    return {};
}

// Lays a month out in whole weeks, with empty entries for the places outside it. A 31-day month
// that starts on a Wednesday gets 2 blanks, its 31 days and 2 more blanks: 35 entries, five rows.
// The longest case is 6 blanks and 31 days, 37 padded to 42, which is why the constructor makes 42
// cells. A 28-day February that starts on a Monday needs just 28.
QList<std::optional<QDate>> BookingsPage::monthCells(QDate firstOfMonth)
{
    QList<std::optional<QDate>> cells;
    const QDate first = startOfMonth(firstOfMonth);
    // Qt counts Monday 1 … Sunday 7: the blanks before the 1st in a week from Monday.
    const int blanks = first.dayOfWeek() - 1;
    for (int i = 0; i < blanks; ++i)
        cells << std::nullopt;
    for (int d = 0; d < first.daysInMonth(); ++d)
        cells << first.addDays(d);
    while (cells.size() % 7 != 0)
        cells << std::nullopt;
    return cells;
}

// ---- the page -------------------------------------------------------------------

BookingsPage::BookingsPage(AppModel &model, QWidget *parent, Tab tab, bool calendarMode)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Bookings), false,
                   new SegmentedControl({tr("列表"), tr("日曆")}), parent)
    , m_model(model)
    , m_list(new BookingListModel(model, this))
    , m_tab(tab)
    , m_calendarMode(calendarMode)
    , m_month(startOfMonth(QDate::currentDate()))
    , m_selectedDay(todayKey())
{
    setObjectName(QStringLiteral("page-bookings"));
    // The control was handed to the base class in the initialiser list, so it is found again
    // through the header. The result may be null, and the uses of m_mode check for that.
    m_mode = header()->findChild<SegmentedControl *>();
    if (m_mode) {
        m_mode->setObjectName(QStringLiteral("bookingsMode"));
        m_mode->setFixedWidth(150);
        m_mode->setAccessibleName(tr("顯示方式"));
        // Set before the signal is connected: a change reported here would otherwise run
        // setCalendarMode(), and from there possibly refresh(), while most of the widgets below do
        // not exist yet.
        m_mode->setCurrentIndex(calendarMode ? 1 : 0);
        connect(m_mode, &SegmentedControl::currentIndexChanged, this, [this](int i) { setCalendarMode(i == 1); });
    }

    m_notices = new QWidget;
    m_notices->setObjectName(QStringLiteral("bookingNotices"));
    // refreshNotices() casts this widget's layout to QVBoxLayout without a check, so the layout
    // type must stay the same in both places.
    auto *noticeLayout = new QVBoxLayout(m_notices);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(8);
    addContent(m_notices);
    m_writeFailure = Callout::failure(QString());
    m_writeFailure->setObjectName(QStringLiteral("bookingWriteFailure"));
    m_writeFailure->hide();
    addContent(m_writeFailure);

    m_hint = new Callout(tr("預約收單目前關閉。到「回覆規則 → 預約收單」開啟後，顧客在 LINE 說要預約時 AI 會自動收單。"),
                         QStringLiteral("calendar.badge.exclamationmark"), namedColor(NamedColor::Orange));
    m_hint->setObjectName(QStringLiteral("bookingIntakeHint"));
    addContent(m_hint);

    auto *tabBar = new QWidget;
    tabBar->setObjectName(QStringLiteral("bookingTabs"));
    auto *tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(6);
    for (Tab t : allTabs) {
        auto *button = new StatusTabButton(label(t), color(t), t == Tab::Pending || t == Tab::Confirmed);
        button->setObjectName(QStringLiteral("bookingTab-") + statusOf(t));
        // The tab is captured by value because the loop variable is gone by the time of a click.
        connect(button, &StatusTabButton::clicked, this, [this, t] { setTab(t); });
        m_tabs.insert(int(t), button);
        tabLayout->addWidget(button);
    }
    tabLayout->addStretch(1);
    m_pastToggle = new QCheckBox(tr("包含過期"));
    m_pastToggle->setObjectName(QStringLiteral("showPast"));
    m_pastToggle->setFont(KitFont::font(12));
    // The choice is kept in m_showPast and outlives a change of tab or mode, even while the box
    // itself is hidden.
    connect(m_pastToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_showPast = on;
        refresh();
    });
    tabLayout->addWidget(m_pastToggle);
    addContent(tabBar);

    // The list: one section per day, an empty card when nothing is shown.
    m_listView = new QWidget;
    m_listView->setObjectName(QStringLiteral("bookingList"));
    m_listLayout = new QVBoxLayout(m_listView);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(14);
    m_listEmptyCard = new Card;
    m_listEmpty = new EmptyState(QStringLiteral("calendar"), QString(), QString());
    m_listEmpty->setObjectName(QStringLiteral("bookingListEmpty"));
    m_listEmptyCard->addRow(m_listEmpty);
    m_listLayout->addWidget(m_listEmptyCard);
    addContent(m_listView);

    // The calendar: the month card, then the selected day.
    m_calendarView = new QWidget;
    m_calendarView->setObjectName(QStringLiteral("bookingCalendar"));
    auto *calendarLayout = new QVBoxLayout(m_calendarView);
    calendarLayout->setContentsMargins(0, 0, 0, 0);
    calendarLayout->setSpacing(14);
    auto *monthCard = new Card;
    auto *monthBody = new QWidget;
    auto *monthColumn = new QVBoxLayout(monthBody);
    monthColumn->setContentsMargins(14, 14, 14, 14);
    monthColumn->setSpacing(10);
    auto *nav = new QHBoxLayout;
    nav->setContentsMargins(6, 0, 6, 0);
    auto *previous = new KitButton(QString(), KitButton::Style::Borderless);
    previous->setObjectName(QStringLiteral("previousMonth"));
    previous->setSymbol(QStringLiteral("chevron.left"));
    previous->setAccessibleName(tr("上個月"));
    auto *next = new KitButton(QString(), KitButton::Style::Borderless);
    next->setObjectName(QStringLiteral("nextMonth"));
    next->setSymbol(QStringLiteral("chevron.right"));
    next->setAccessibleName(tr("下個月"));
    auto *today = new KitButton(tr("今天"), KitButton::Style::Borderless);
    today->setObjectName(QStringLiteral("thisMonth"));
    m_monthTitle = new TextLabel(QString(), 15, QFont::DemiBold);
    m_monthTitle->setObjectName(QStringLiteral("monthTitle"));
    nav->addWidget(previous);
    nav->addStretch(1);
    nav->addWidget(m_monthTitle);
    nav->addStretch(1);
    nav->addWidget(today);
    nav->addWidget(next);
    monthColumn->addLayout(nav);
    connect(previous, &KitButton::clicked, this, &BookingsPage::showPreviousMonth);
    connect(next, &KitButton::clicked, this, &BookingsPage::showNextMonth);
    connect(today, &KitButton::clicked, this, &BookingsPage::showToday);
    auto *weekdays = new QHBoxLayout;
    weekdays->setSpacing(0);
    // Monday first, to match the blanks that monthCells() counts. Starting the week on another day
    // means changing both.
    for (const QString &w : {tr("一"), tr("二"), tr("三"), tr("四"), tr("五"), tr("六"), tr("日")}) {
        auto *day = new TextLabel(w, 11.5, QFont::Medium, namedColor(NamedColor::SecondaryText));
        day->setAlignment(Qt::AlignCenter);
        weekdays->addWidget(day, 1);
    }
    monthColumn->addLayout(weekdays);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(4);
    // The cells are made once and given new days at each refresh. They fill the grid row by row:
    // index 16 lands in row 2, column 2, counted from 0. Cells beyond the month's last week are
    // hidden, not removed.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new BookingDayCell;
        connect(cell, &BookingDayCell::clicked, this, &BookingsPage::selectDay);
        m_cells << cell;
        m_grid->addWidget(cell, i / 7, i % 7);
    }
    for (int c = 0; c < 7; ++c)
        m_grid->setColumnStretch(c, 1);
    monthColumn->addLayout(m_grid);
    monthCard->addRow(monthBody);
    calendarLayout->addWidget(monthCard);
    auto *dayHeaderRow = new QHBoxLayout;
    dayHeaderRow->setSpacing(8);
    m_dayTitle = new TextLabel(QString(), 13, QFont::DemiBold, namedColor(NamedColor::SecondaryText));
    m_dayTitle->setObjectName(QStringLiteral("selectedDayTitle"));
    m_dayCount = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_dayCount->setObjectName(QStringLiteral("selectedDayCount"));
    dayHeaderRow->addWidget(m_dayTitle);
    dayHeaderRow->addWidget(m_dayCount);
    dayHeaderRow->addStretch(1);
    calendarLayout->addLayout(dayHeaderRow);
    m_dayCard = new Card;
    m_dayCard->setObjectName(QStringLiteral("selectedDayCard"));
    calendarLayout->addWidget(m_dayCard);
    m_dayEmptyCard = new Card;
    m_dayEmpty = new EmptyState(QStringLiteral("calendar.badge.minus"), QString());
    m_dayEmpty->setObjectName(QStringLiteral("selectedDayEmpty"));
    m_dayEmptyCard->addRow(m_dayEmpty);
    calendarLayout->addWidget(m_dayEmptyCard);
    addContent(m_calendarView);
    contentLayout()->addStretch(1);

    connect(m_list, &BookingListModel::synced, this, &BookingsPage::refresh);
    // Settings (the intake hint) and names come from the page's account alone.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & (AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Conversations)))
            refresh();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followAccount();
    });
    // Comes last, because it can run refreshNotices() and refresh(), and these use the widgets and
    // layouts built above.
    followAccount();
}

// Points the page at the model's current account. Both the id and the runtime object are compared,
// so the same account under a new runtime also starts over. If neither changed, the page keeps its
// notices, rows and pending sends.
void BookingsPage::followAccount()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    if (id == m_accountId && m_list->runtime() == rt)
        return;
    // Another account: its bookings, and none of the first one's notices.
    m_accountId = id;
    m_failed.clear();
    m_notifying.clear();
    m_noticeKeys.clear();
    m_writeFailure->hide();
    // The rows go before the list model is switched over, so that a refresh set off by its synced
    // signal finds no row of the former account in the cache. The hash has to be cleared straight
    // after, since its pointers are dead from here on.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_list->setAccount(id);
    refreshNotices();
    refresh();
}

void BookingsPage::showEvent(QShowEvent *event)
{
    // Asks for the bookings again whenever the page comes into view. Without a runtime for the
    // account there is nothing to reload.
    PageScaffold::showEvent(event);
    if (AccountRuntime *rt = m_model.runtime(m_accountId))
        rt->reloadBookings();
}

void BookingsPage::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    refresh();
}

void BookingsPage::setCalendarMode(bool on)
{
    if (on == m_calendarMode)
        return;
    // The member is set before the control. If setCurrentIndex() reports the change, the signal
    // leads back into this method, which then finds the mode already equal and returns; in the
    // other order the two would call each other once more and refresh twice.
    m_calendarMode = on;
    if (m_mode)
        m_mode->setCurrentIndex(on ? 1 : 0);
    refresh();
}

void BookingsPage::showPreviousMonth()
{
    // m_month is kept on the 1st, so stepping by a month never has to shorten a day such as the
    // 31st. The selected day stays as it was: its bookings remain listed below the grid even when
    // the grid shows another month.
    m_month = m_month.addMonths(-1);
    refresh();
}

void BookingsPage::showNextMonth()
{
    m_month = m_month.addMonths(1);
    refresh();
}

void BookingsPage::showToday()
{
    // Unlike the month arrows, this moves the selection as well, so the grid and the day list
    // below it agree again.
    m_month = startOfMonth(QDate::currentDate());
    m_selectedDay = todayKey();
    refresh();
}

void BookingsPage::selectDay(const QString &key)
{
    m_selectedDay = key;
    refresh();
}

// Tests isHidden() and not isVisible(), so the answer depends on what refreshCalendar() hid and
// not on whether the page is on screen. Blank cells inside the month's weeks are included; they
// are shown but have no date.
QList<BookingDayCell *> BookingsPage::dayCells() const
{
    QList<BookingDayCell *> shown;
    for (BookingDayCell *c : m_cells) {
        if (!c->isHidden())
            shown << c;
    }
    return shown;
}

// Reads the layouts and not m_rows, because a hash has no order and may hold a row that has left
// its layout. Dividers sit in the same layouts and are passed over by the cast.
QList<BookingRow *> BookingsPage::rows() const
{
    QList<BookingRow *> out;
    // In layout order: the sections' cards top to bottom, each card's rows in order.
    QList<Card *> cards;
    if (m_calendarMode) {
        cards << m_dayCard;
    } else {
        for (const QString &day : m_shownDays)
            cards << m_sections.value(day).card;
    }
    for (Card *card : cards) {
        if (!card)
            continue;
        for (int i = 0; i < card->body()->count(); ++i) {
            if (auto *r = qobject_cast<BookingRow *>(card->body()->itemAt(i)->widget()))
                out << r;
        }
    }
    return out;
}

// Returns the cached row for a booking, or makes one, and brings it up to date. A new row has no
// parent until fillCard() places it. The id is the key, so a booking keeps its row, with any open
// note editor, when its status text, time or day changes while it is still shown.
BookingRow *BookingsPage::rowFor(const Booking &booking)
{
    const qint64 id = booking.id.value_or(0);
    AccountRuntime *rt = m_model.runtime(m_accountId);
    const QHash<QString, QString> names = rt ? rt->displayNames() : QHash<QString, QString>();
    BookingRow *row = m_rows.value(id);
    if (!row) {
        row = new BookingRow;
        m_rows.insert(id, row);
        // The row's actions act on the booking it shows at the time of the click.
        connect(row, &BookingRow::confirmClicked, this, [this, row] { confirm(row->booking()); });
        connect(row, &BookingRow::declineClicked, this, [this, row] { decline(row->booking()); });
        // Cancelling and declining take the same path: both store the cancelled status and send
        // the declined message.
        connect(row, &BookingRow::cancelClicked, this, [this, row] { decline(row->booking()); });
        connect(row, &BookingRow::doneClicked, this, [this, row] { markDone(row->booking()); });
        connect(row, &BookingRow::noteSaved, this, [this, row](const QString &note) { saveNote(row->booking(), note); });
        connect(row, &BookingRow::chatClicked, this, [this, row] { openChat(row->booking()); });
    }
    // The row is drawn again only if the booking or the customer's display name differs from what
    // it shows. The name is not part of the booking, so the last one used is remembered on the row
    // in the "shownName" property; without it, a renamed customer would keep the old name.
    if (!(row->booking() == booking) || names.value(booking.userId) != row->property("shownName").toString()) {
        row->setBooking(booking, names);
        row->setProperty("shownName", names.value(booking.userId));
    }
    // Set on each pass and not just on a change, so that a row made afresh while a message is on
    // its way starts with its buttons off.
    row->setNotifying(m_notifying.contains(id));
    return row;
}

// Lays the bookings out in the given order with a divider between neighbours: three bookings take
// two dividers. Dividers are reused from one call to the next, and those left over at the end are
// deleted, so the list never holds more than the card needs.
void BookingsPage::fillCard(Card *card, QList<CardDivider *> &dividers, const QList<Booking> &items,
                            QSet<qint64> &used)
{
    QVBoxLayout *body = card->body();
    while (body->count() > 0)
        delete body->takeAt(0); // the layout item only: the rows and dividers stay and are placed again below
    int divider = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            if (divider >= dividers.size())
                dividers << new CardDivider(18, card);
            body->addWidget(dividers.at(divider));
            dividers.at(divider)->show();
            ++divider;
        }
        BookingRow *row = rowFor(items.at(i));
        // The row may come from another card, for example when its booking moved to a different
        // day. Changing a widget's parent hides it, hence the show() after it was added.
        row->setParent(card);
        body->addWidget(row);
        row->show();
        used.insert(items.at(i).id.value_or(0));
    }
    while (dividers.size() > divider)
        delete dividers.takeLast();
}

// Brings the whole page in line with the model, the tab and the mode. The order matters: the views
// are filled first, since they take cached rows over from one another, and only then are the rows
// that ended up in no layout deleted. Deleting earlier would throw away rows that are merely
// changing place.
void BookingsPage::refresh()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    m_hint->setVisible(rt && !rt->settings().booking.enabled);
    // The box has a meaning only in the list, and only for the tabs that leave past days out; the
    // done and cancelled tabs list them regardless.
    m_pastToggle->setVisible(!m_calendarMode && (m_tab == Tab::Pending || m_tab == Tab::Confirmed));
    refreshTabs();
    const QString status = statusOf(m_tab);
    QList<Booking> filtered;
    for (const Booking &b : m_list->bookings()) {
        if (b.status == status)
            filtered << b;
    }
    const QString today = todayKey();
    m_listView->setVisible(!m_calendarMode);
    m_calendarView->setVisible(m_calendarMode);
    // Collected from the layouts after they were filled, so it names exactly the bookings on
    // display in the current mode.
    QSet<qint64> used;
    if (m_calendarMode) {
        refreshCalendar(filtered, today);
        // Only the rows the day's card holds now: a row of the day shown before
        // is still its child, but no longer in its layout.
        for (int i = 0; i < m_dayCard->body()->count(); ++i) {
            if (auto *r = qobject_cast<BookingRow *>(m_dayCard->body()->itemAt(i)->widget()))
                used.insert(r->booking().id.value_or(0));
        }
    } else {
        refreshList(filtered, today);
        for (const QString &day : m_shownDays) {
            Card *card = m_sections.value(day).card;
            for (int i = 0; i < card->body()->count(); ++i) {
                if (auto *r = qobject_cast<BookingRow *>(card->body()->itemAt(i)->widget()))
                    used.insert(r->booking().id.value_or(0));
            }
        }
    }
    // Rows no longer shown go (the next showing makes them afresh).
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!used.contains(it.key())) {
            // The row can still be a child of a card or of the page itself. Deleting it also
            // detaches it from that parent, and erase() gives the next position, so the loop must
            // not step on by itself here.
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts the model's bookings by status alone, past days included. A tab can therefore say 3 while
// its list shows 1, with the two others behind the "包含過期" box.
void BookingsPage::refreshTabs()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    for (Tab t : allTabs) {
        StatusTabButton *button = m_tabs.value(int(t));
        int count = 0;
        for (const Booking &b : m_list->bookings())
            count += b.status == statusOf(t) ? 1 : 0;
        Q_UNUSED(rt)
        button->setCount(count);
        button->setSelected(t == m_tab);
    }
}

// Fills the list view in four steps: choose and sort the bookings, group them by day, remove the
// sections of days that fell out, then place the sections again in order. Existing sections are
// reused, so a refresh changes their contents in place.
void BookingsPage::refreshList(const QList<Booking> &filtered, const QString &today)
{
    QList<Booking> upcoming;
    QList<Booking> past;
    // Today counts as upcoming, even for a time that has already gone by; the split looks at the
    // date alone. That also means a day is never divided between the two lists.
    for (const Booking &b : filtered)
        (b.date >= today ? upcoming : past) << b;
    std::stable_sort(upcoming.begin(), upcoming.end(), before);
    // Past bookings run backwards, latest first, by swapping the arguments. With today on 3 June
    // the list reads 3 June, 5 June, then 1 June, 30 May. The stable sorts keep the model's order
    // for bookings with the same date and time.
    std::stable_sort(past.begin(), past.end(), [](const Booking &a, const Booking &b) { return before(b, a); });
    const bool alwaysPast = m_tab == Tab::Done || m_tab == Tab::Cancelled;
    QList<Booking> shown = upcoming;
    if (alwaysPast || m_showPast)
        shown << past;

    // The hash has no order, so the days are noted separately as they first appear in the sorted
    // bookings. That sequence becomes the order of the sections.
    QStringList days;
    QHash<QString, QList<Booking>> groups;
    for (const Booking &b : shown) {
        if (!groups.contains(b.date))
            days << b.date;
        groups[b.date] << b;
    }

    // Sections of days no longer shown go; their rows are let go first.
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        if (!groups.contains(it.key())) {
            QVBoxLayout *body = it->card->body();
            while (body->count() > 0) {
                QLayoutItem *item = body->takeAt(0);
                // A row must leave the card before the box is deleted, or it would be destroyed
                // with it while m_rows still points to it. It waits hidden under the page until
                // fillCard() places it again, as when its booking moved to another day, or
                // refresh() deletes it.
                if (auto *r = qobject_cast<BookingRow *>(item->widget())) {
                    r->hide();
                    r->setParent(this);
                }
                delete item;
            }
            delete it->box;
            it = m_sections.erase(it);
        } else {
            ++it;
        }
    }
    // Only the layout items are deleted; the boxes and the empty card remain and are added again
    // below. Rebuilding the sequence puts a new day between two existing ones without working out
    // its position.
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    m_listLayout->addWidget(m_listEmptyCard);
    m_listEmptyCard->setVisible(shown.isEmpty());
    if (shown.isEmpty()) {
        QString title;
        switch (m_tab) {
        case Tab::Pending:
            title = tr("沒有待確認的預約");
            break;
        case Tab::Confirmed:
            title = tr("沒有已預約的項目");
            break;
        case Tab::Done:
            title = tr("還沒有完成的預約");
            break;
        case Tab::Cancelled:
            title = tr("沒有取消的預約");
            break;
        }
        m_listEmpty->titleLabel()->setText(title);
        // The message is for a list that looks empty merely because past bookings are left out.
        // With no upcoming booking and 4 past ones it says that 4 have expired and how to see
        // them; with the box ticked those 4 would be listed and this branch not reached.
        const bool message = !alwaysPast && !m_showPast && !past.isEmpty();
        m_listEmpty->messageLabel()->setVisible(message);
        m_listEmpty->messageLabel()->setText(
            message ? tr("有 ") + QString::number(past.size()) + tr(" 筆已過期，勾「包含過期」可以看到。") : QString());
    }
    QSet<qint64> used;
    for (const QString &day : days) {
        // Creates the entry if the day is new, and a null box then marks it as not yet built. The
        // reference is good until the next insertion into m_sections, so it must not be kept
        // beyond this turn of the loop.
        DaySection &section = m_sections[day];
        if (!section.box) {
            section.box = new QWidget;
            section.box->setObjectName(QStringLiteral("daySection-") + day);
            auto *column = new QVBoxLayout(section.box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            column->addWidget(dayHeader(section.title, section.pill));
            section.card = new Card;
            column->addWidget(section.card);
        }
        section.title->setText(Ostrel::BookingFlow::pretty(day));
        // Text comparison of ISO keys again. The pill is set in all three cases because a reused
        // section may have been drawn on an earlier day, when "today" was another date.
        if (day < today) {
            section.pill->setText(tr("已過期"));
            section.pill->setColor(namedColor(NamedColor::Gray));
            section.pill->show();
        } else if (day == today) {
            section.pill->setText(tr("今天"));
            section.pill->setColor(Theme::line());
            section.pill->show();
        } else {
            section.pill->hide();
        }
        fillCard(section.card, section.dividers, groups.value(day), used);
        m_listLayout->addWidget(section.box);
    }
    // rows() and refresh() walk the sections by this list, so it is updated once the sections for
    // these days exist.
    m_shownDays = days;
}

void BookingsPage::refreshCalendar(const QList<Booking> &filtered, const QString &today)
{
    // The list's rows are not part of the calendar.
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        // As in refreshList(), the rows are moved to the page before their box goes, so those the
        // selected day needs can be placed in its card by fillCard().
        QVBoxLayout *body = it->card->body();
        while (body->count() > 0) {
            QLayoutItem *item = body->takeAt(0);
            if (auto *r = qobject_cast<BookingRow *>(item->widget())) {
                r->hide();
                r->setParent(this);
            }
            delete item;
        }
        delete it->box;
    }
    m_sections.clear();
    m_shownDays.clear();

    QHash<QString, QList<Booking>> groups;
    for (const Booking &b : filtered)
        groups[b.date] << b;
    m_monthTitle->setText(DateTimeFormat::yearMonth(m_month));
    const QList<std::optional<QDate>> cells = monthCells(m_month);
    const DynamicColor tint = color(m_tab);
    for (int i = 0; i < m_cells.size(); ++i) {
        BookingDayCell *cell = m_cells.at(i);
        // A month of 35 entries leaves the last seven cells over; hiding them lets the grid shrink
        // to five rows.
        if (i >= cells.size()) {
            cell->hide();
            continue;
        }
        cell->show();
        const std::optional<QDate> date = cells.at(i);
        // The key must have the same form as Booking::date, because it is used to look the day up
        // in the groups. A blank place has an empty key and gets no bookings.
        const QString key = date ? date->toString(Qt::ISODate) : QString();
        cell->setDay(date, key, date ? groups.value(key) : QList<Booking>(), date && key == today,
                     date && m_selectedDay == key, tint);
    }
    // With no day selected the list is empty, and the empty card takes the place of the day's
    // card. Sorting by time is enough here, as these bookings share one date; it works on a copy
    // and leaves the cells' order alone.
    QList<Booking> items = m_selectedDay ? groups.value(*m_selectedDay) : QList<Booking>();
    std::stable_sort(items.begin(), items.end(), [](const Booking &a, const Booking &b) { return a.time < b.time; });
    m_dayTitle->setText(m_selectedDay ? Ostrel::BookingFlow::pretty(*m_selectedDay) : QString());
    m_dayCount->setText(label(m_tab) + u' ' + QString::number(items.size()) + tr(" 筆"));
    QSet<qint64> used;
    fillCard(m_dayCard, m_dayDividers, items, used);
    m_dayCard->setVisible(!items.isEmpty());
    m_dayEmptyCard->setVisible(items.isEmpty());
    m_dayEmpty->titleLabel()->setText(tr("這天沒有") + label(m_tab) + tr("的預約"));
}

// ---- actions --------------------------------------------------------------------

void BookingsPage::changeAndNotify(const Booking &booking, const QString &status, bool accepted)
{
    // Nothing happens without a runtime or a stored id, or while this booking's change or message
    // is still under way. The last test stops a second press from sending the change twice.
    if (!m_model.runtime(m_accountId) || !booking.id || m_notifying.contains(*booking.id))
        return;
    const QString accountId = m_accountId;
    const qint64 id = *booking.id;
    // The row's buttons stay off from the press until the customer was told.
    m_notifying.insert(id);
    if (BookingRow *r = m_rows.value(id))
        r->setNotifying(true);
    // The page is the context object, so the callback does not run once the page is gone. The
    // account and the id are captured as copies, because the page may show another account, and
    // the row may be deleted, before the answer comes.
    QCoro::connect(m_model.updateBooking(booking, status, accountId), this,
                   [this, accountId, id, status, accepted](const AppModel::BookingChange &change) {
                       if (accountId != m_accountId)
                           return;
                       // Cleared first so that the early returns below leave the buttons usable
                       // again. When a message does follow, deliver() puts the mark back within
                       // the same call, before any click can be handled.
                       m_notifying.remove(id);
                       if (BookingRow *r = m_rows.value(id))
                           r->setNotifying(false);
                       // Called on success too: without a failure it hides the one an earlier
                       // attempt left on the page.
                       showFailure(change.failure);
                       AccountRuntime *rt = m_model.runtime(accountId);
                       // The message is made of the booking as now stored, which
                       // the chat may have changed since the row drew it; nothing
                       // goes when the change did not land.
                       const std::optional<Booking> &stored = change.stored;
                       if (!rt || !stored || stored->status != status)
                           return;
                       const QString templateText =
                           accepted ? rt->settings().booking.acceptedMessage : rt->settings().booking.declinedMessage;
                       const QString text = Ostrel::BookingFlow::render(templateText, *stored);
                       // A failed notice from an earlier status is out of date once the new status
                       // is stored, so it goes even if the new message turns out to be blank. A
                       // blank message means that the customer is not written to.
                       m_failed.remove(id);
                       refreshNotices();
                       if (Ostrel::Text::trimmedWhitespace(text).isEmpty())
                           return;
                       // One key per notice: pressing again before it was delivered
                       // (a confirmation whose answer was lost, then confirmed once
                       // more) is the same message.
                       QUuid &key = m_noticeKeys[{id, status}];
                       if (key.isNull())
                           key = QUuid::createUuid();
                       deliver(FailedNotice{id, stored->userId, text, status, QString(), key});
                   });
}

void BookingsPage::showFailure(const std::optional<QString> &failure)
{
    m_writeFailure->setText(failure.value_or(QString()));
    m_writeFailure->setVisible(failure.has_value());
}

// Sends one notice, for the first try as well as for a resend. The booking is marked as notifying
// before the notices are redrawn, so a resend button for it comes out disabled while the message
// is on its way.
void BookingsPage::deliver(const FailedNotice &notice)
{
    const QString accountId = m_accountId;
    m_notifying.insert(notice.bookingId);
    if (BookingRow *r = m_rows.value(notice.bookingId))
        r->setNotifying(true);
    refreshNotices();
    QCoro::connect(m_model.sendManualMessage(notice.userId, notice.text, false, notice.retryKey, accountId), this,
                   [this, notice, accountId](bool sent) {
                       if (accountId != m_accountId)
                           return;
                       m_notifying.remove(notice.bookingId);
                       if (BookingRow *r = m_rows.value(notice.bookingId))
                           r->setNotifying(false);
                       // After delivery the retry key is forgotten, so confirming the same booking
                       // at a later time counts as a new message. After a failure the key stays,
                       // both in m_noticeKeys and in the stored notice, and the next try uses it
                       // again.
                       if (sent) {
                           m_failed.remove(notice.bookingId);
                           m_noticeKeys.remove({notice.bookingId, notice.status});
                       } else {
                           // The captured notice is constant inside the callback, so the reason
                           // goes into a copy. It replaces any earlier failure of this booking:
                           // there is at most one notice per booking.
                           FailedNotice failed = notice;
                           AccountRuntime *rt = m_model.runtime(accountId);
                           failed.reason = rt && rt->sendError() ? *rt->sendError() : tr("訊息沒有送出。");
                           m_failed.insert(notice.bookingId, failed);
                       }
                       refreshNotices();
                   });
}

void BookingsPage::confirm(const Booking &booking)
{
    changeAndNotify(booking, QString::fromUtf16(Booking::statusConfirmed), true);
}

void BookingsPage::decline(const Booking &booking)
{
    changeAndNotify(booking, QString::fromUtf16(Booking::statusCancelled), false);
}

// Stores the status without writing to the customer, so it needs neither the notifying mark nor a
// retry key. The only thing to report is a change that did not take.
void BookingsPage::markDone(const Booking &booking)
{
    const QString accountId = m_accountId;
    QCoro::connect(m_model.updateBooking(booking, QString::fromUtf16(Booking::statusDone), accountId), this,
                   [this, accountId](const AppModel::BookingChange &change) {
                       if (accountId == m_accountId)
                           showFailure(change.failure);
                   });
}

// A note that was saved needs nothing more here. If the save failed and the row is no longer on
// screen, there is no place to open the editor, and the reason goes to the page's failure box
// instead.
void BookingsPage::saveNote(const Booking &booking, const QString &note)
{
    const QString accountId = m_accountId;
    const qint64 id = booking.id.value_or(0);
    QCoro::connect(m_model.updateBookingStaffNote(booking, note, accountId), this,
                   [this, accountId, id, note](const std::optional<QString> &failure) {
                       if (accountId != m_accountId || !failure)
                           return;
                       // What was typed comes back with the reason, nothing lost.
                       if (BookingRow *r = m_rows.value(id); r && r->isVisible())
                           r->reopenNoteEditor(note, *failure);
                       else
                           showFailure(failure);
                   });
}

void BookingsPage::openChat(const Booking &booking)
{
    if (m_model.currentId() != m_accountId && !m_model.runtime(m_accountId))
        return;
    m_model.setSelectedPage(Page::Chat);
    m_model.setSelectedChatUser(booking.userId);
}

// Sends the stored notice as it is: the text is not rendered again, so it is word for word the
// first message, under the same retry key.
void BookingsPage::renotify(qint64 bookingId)
{
    if (!m_failed.contains(bookingId) || m_notifying.contains(bookingId))
        return;
    deliver(m_failed.value(bookingId));
}

// Builds the panels anew from m_failed, so it has to be called after each change to m_failed or to
// the notifying marks, on which the resend buttons depend.
void BookingsPage::refreshNotices()
{
    auto *layout = static_cast<QVBoxLayout *>(m_notices->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    AccountRuntime *rt = m_model.runtime(m_accountId);
    const DynamicColor red = namedColor(NamedColor::Red);
    for (const FailedNotice &n : std::as_const(m_failed)) {
        auto *panel = new FilledPanel(red.withOpacity(0.08), 10, red.withOpacity(0.3));
        panel->setObjectName(QStringLiteral("failedNotice-") + QString::number(n.bookingId));
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(14, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new IconView(QStringLiteral("exclamationmark.triangle.fill"), 14, red), 0, Qt::AlignTop);
        const QString who = rt ? rt->customerName(n.userId) : AccountRuntime::fallbackCustomerName(n.userId);
        // Two wordings are enough because notices come from changeAndNotify(), which is called
        // with the confirmed or the cancelled status and no other.
        const QString done = n.status == QString::fromUtf16(Booking::statusConfirmed) ? tr("已確認") : tr("已婉拒");
        auto *text = new TextLabel(tr("預約 #") + QString::number(n.bookingId) + tr(" ") + done + tr("，但沒有通知到")
                                       + who + tr("：") + n.reason,
                                   12.5);
        text->setObjectName(QStringLiteral("failedNoticeText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto *again = new KitButton(tr("重新通知"), KitButton::Style::Prominent);
        again->setObjectName(QStringLiteral("renotify"));
        again->setTint(Theme::line());
        again->setControlSize(KitButton::Size::Small);
        again->setEnabled(!m_notifying.contains(n.bookingId));
        const qint64 id = n.bookingId;
        connect(again, &KitButton::clicked, this, [this, id] { renotify(id); });
        row->addWidget(again, 0, Qt::AlignVCenter);
        layout->addWidget(panel);
    }
    // The empty container is hidden so that it does not take up a place in the page's column.
    m_notices->setVisible(!m_failed.isEmpty());
}

// ---- day cell -------------------------------------------------------------------

BookingDayCell::BookingDayCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dayCell"));
    // The fixed height decides how many bookings chipCount() can fit. The small minimum width lets
    // the seven equal columns shrink with the window.
    setFixedHeight(72);
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Gives the cell a day, or makes it a blank when there is no date: a blank cannot take the focus,
// has no accessible name, paints nothing and ignores clicks and keys. The number in the accessible
// name is that of the day's bookings, including those not drawn.
void BookingDayCell::setDay(const std::optional<QDate> &date, const QString &key, const QList<Booking> &items,
                            bool isToday, bool isSelected, const DynamicColor &tint)
{
    m_date = date;
    m_key = key;
    m_items = items;
    m_today = isToday;
    m_selected = isSelected;
    m_tint = tint;
    setFocusPolicy(date ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(date ? Ostrel::BookingFlow::pretty(key) + u' ' + QString::number(items.size()) + tr(" 筆")
                           : QString());
    update();
}

namespace {

// chipCount() measures with these while paintEvent() partly writes the same 5 and 22 out as
// numbers. Change them together, or the count will no longer fit what is drawn.
constexpr qreal cellPadding = 5;
constexpr qreal dayCircle = 22;
constexpr qreal chipSpacing = 3;

qreal chipHeight()
{
    return QFontMetricsF(KitFont::font(10)).height() + 3;
}

} // namespace

// Counts the chips that fit under the day number, at most three. In a cell 72 high the first
// starts at 5 + 22 + 3 = 30 and the lower limit is 67, with one pixel of tolerance. Chips 15 high
// end at 45 and 63, and a third would end at 81, so two are drawn. The chip height follows the
// font, so the result can differ between systems.
int BookingDayCell::chipCount() const
{
    int count = 0;
    qreal y = cellPadding + dayCircle + chipSpacing;
    const qreal bottom = height() - cellPadding;
    while (count < 3 && count < m_items.size() && y + chipHeight() <= bottom + 1) {
        ++count;
        y += chipHeight() + chipSpacing;
    }
    return count;
}

// The bookings left over after the chips: five bookings with two chips give "+3". Nothing is
// returned when they all fit.
QString BookingDayCell::moreText() const
{
    const qsizetype hidden = m_items.size() - chipCount();
    return hidden > 0 ? u'+' + QString::number(hidden) : QString();
}

// The same wording as paintEvent() draws, in full and without the shortening to the cell's width.
QStringList BookingDayCell::chipTexts() const
{
    QStringList out;
    for (qsizetype i = 0; i < chipCount(); ++i) {
        const Booking &b = m_items.at(i);
        out << (b.time.isEmpty() ? tr("全天") : b.time) + u' ' + b.displayName().value_or(b.shortSummary());
    }
    return out;
}

void BookingDayCell::paintEvent(QPaintEvent *)
{
    if (!m_date)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 wide outline lies outside the path, so the rectangle is drawn in by 0.75 to
    // keep the stroke within the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor tint = m_tint.resolve();
    if (m_selected) {
        QColor fill = tint;
        fill.setAlphaF(0.08);
        QColor edge = tint;
        edge.setAlphaF(0.6);
        painter.setPen(QPen(edge, 1.5));
        painter.setBrush(fill);
    } else {
        QColor fill = Theme::field().resolve();
        // Scales the theme colour's own opacity and does not replace it, so a field colour that is
        // already translucent stays fainter still.
        fill.setAlphaF(fill.alphaF() * 0.6);
        painter.setPen(QPen(Theme::border().resolve(), 1));
        painter.setBrush(fill);
    }
    painter.drawRoundedRect(r, 8, 8);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::line().resolve(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    }
    const QRectF content = QRectF(rect()).adjusted(5, 5, -5, -5);
    const QRectF circle(content.left(), content.top(), 22, 22);
    if (m_today) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::line().resolve());
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(KitFont::font(12, QFont::Bold));
    } else {
        painter.setPen(namedColor(NamedColor::PrimaryText).resolve());
        painter.setFont(KitFont::font(12, QFont::Medium));
    }
    painter.drawText(circle, Qt::AlignCenter, QString::number(m_date->day()));
    if (const QString more = moreText(); !more.isEmpty()) {
        painter.setPen(namedColor(NamedColor::SecondaryText).resolve());
        painter.setFont(KitFont::font(10));
        // Shares the line of the day number, set to the right, so it takes no height away from the
        // chips.
        painter.drawText(QRectF(content.left(), content.top(), content.width(), 22), Qt::AlignRight | Qt::AlignVCenter,
                         more);
    }
    qreal y = content.top() + dayCircle + chipSpacing;
    QFont chipFont = KitFont::font(10, QFont::DemiBold);
    const QFont nameFont = KitFont::font(10);
    const qreal chipTall = chipHeight();
    // Steps by the same height and spacing as chipCount(), which is what keeps the last chip
    // inside the cell.
    for (qsizetype i = 0; i < chipCount(); ++i) {
        const Booking &b = m_items.at(i);
        const QRectF chip(content.left(), y, content.width(), chipTall);
        QColor fill = tint;
        fill.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(chip, 4, 4);
        painter.setPen(tint);
        const QString time = b.time.isEmpty() ? tr("全天") : b.time;
        painter.setFont(chipFont);
        const qreal timeWidth = QFontMetricsF(chipFont).horizontalAdvance(time);
        const QRectF text = chip.adjusted(5, 0, -5, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, time);
        painter.setFont(nameFont);
        // The name gets what the time leaves over. In a cell 100 wide the chip is 90 and its text
        // area 80; a time 30 wide and the gap of 3 leave 47, and a longer name ends in an
        // ellipsis.
        const QRectF nameRect = text.adjusted(timeWidth + 3, 0, 0, 0);
        const QString name = QFontMetricsF(nameFont).elidedText(b.displayName().value_or(b.shortSummary()),
                                                                Qt::ElideRight, nameRect.width());
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        y += chipTall + chipSpacing;
    }
}

void BookingDayCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only if the pointer is still over the cell, so a press can be called off
    // by dragging away.
    if (m_date && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(m_key);
    QWidget::mouseReleaseEvent(event);
}

void BookingDayCell::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space do the same as a click. The event ends here in that case; other
    // keys, and any key on a blank, go on to the base class.
    if (m_date && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT clicked(m_key);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace OstrelApp
