#pragma once

// The bookings of the account the page was opened for, by status in four tabs,
// as a list of days or as a month calendar. Every action on a booking belongs to
// its row and goes through the model's operations in that account; the page
// follows that account's published list through its list model, so a change
// redraws only the rows it touches. A confirmation or refusal whose message did
// not reach the customer stays on the page with its reason and "重新通知".

#include "app/model/AppModel.h"
#include "app/ui/PageScaffold.h"
#include "core/booking/Booking.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <optional>

class QCheckBox;
class QGridLayout;
class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class BookingListModel;
class BookingRow;
class Callout;
class Card;
class CardDivider;
class EmptyState;
class KitButton;
class SegmentedControl;
class StatusPill;
class StatusTabButton;
class TextLabel;

class BookingDayCell;

class BookingsPage final : public PageScaffold
{
    Q_OBJECT

public:
    enum class Tab { Pending, Confirmed, Done, Cancelled };

    // A message to the customer after a confirmation or refusal that LINE did
    // not take: what was to be sent and why it was not.
    struct FailedNotice
    {
        qint64 bookingId = 0;
        QString userId;
        QString text;
        QString status; // the status the booking was given
        QString reason;
        // The notice's one key at LINE, kept across presses of 重新通知 until it
        // is delivered: a press after a lost answer is taken once.
        QUuid retryKey;
    };

    explicit BookingsPage(AppModel &model, QWidget *parent = nullptr, Tab tab = Tab::Pending,
                          bool calendarMode = false);

    static QString statusOf(Tab tab);
    static QString label(Tab tab);
    static DynamicColor color(Tab tab);
    // The month grid from Monday: blanks (none) and the days of the month.
    static QList<std::optional<QDate>> monthCells(QDate firstOfMonth);

    const QString &accountId() const { return m_accountId; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    bool calendarMode() const { return m_calendarMode; }
    void setCalendarMode(bool on);
    QDate month() const { return m_month; }
    void showPreviousMonth();
    void showNextMonth();
    void showToday();
    const std::optional<QString> &selectedDay() const { return m_selectedDay; }
    void selectDay(const QString &key);
    bool showPast() const { return m_showPast; }

    BookingListModel *listModel() const { return m_list; }
    SegmentedControl *modePicker() const { return m_mode; }
    Callout *intakeHint() const { return m_hint; }
    StatusTabButton *tabButton(Tab tab) const { return m_tabs.value(int(tab)); }
    QCheckBox *showPastToggle() const { return m_pastToggle; }
    QWidget *listView() const { return m_listView; }
    EmptyState *listEmptyState() const { return m_listEmpty; }
    QWidget *calendarView() const { return m_calendarView; }
    TextLabel *monthTitle() const { return m_monthTitle; }
    QList<BookingDayCell *> dayCells() const;
    TextLabel *selectedDayTitle() const { return m_dayTitle; }
    TextLabel *selectedDayCount() const { return m_dayCount; }
    EmptyState *selectedDayEmptyState() const { return m_dayEmpty; }
    // The day headers of the list, in order, and each one's pill ("已過期", "今天" or none).
    QStringList listDays() const { return m_shownDays; }
    // The rows on screen, in order (the list's, or the selected day's).
    QList<BookingRow *> rows() const;
    BookingRow *row(qint64 bookingId) const { return m_rows.value(bookingId); }
    const QMap<qint64, FailedNotice> &failedNotices() const { return m_failed; }
    QWidget *noticeArea() const { return m_notices; }
    // Why the last change of a booking did not take.
    Callout *writeFailure() const { return m_writeFailure; }
    bool isNotifying(qint64 bookingId) const { return m_notifying.contains(bookingId); }

    // The row actions, in the page's account.
    void confirm(const Ostrel::Booking &booking);
    void decline(const Ostrel::Booking &booking);
    void markDone(const Ostrel::Booking &booking);
    void saveNote(const Ostrel::Booking &booking, const QString &note);
    void openChat(const Ostrel::Booking &booking);
    void renotify(qint64 bookingId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followAccount();
    void refresh();
    void refreshTabs();
    void refreshList(const QList<Ostrel::Booking> &filtered, const QString &today);
    void refreshCalendar(const QList<Ostrel::Booking> &filtered, const QString &today);
    void refreshNotices();
    void fillCard(Card *card, QList<CardDivider *> &dividers, const QList<Ostrel::Booking> &items, QSet<qint64> &used);
    BookingRow *rowFor(const Ostrel::Booking &booking);
    void changeAndNotify(const Ostrel::Booking &booking, const QString &status, bool accepted);
    void deliver(const FailedNotice &notice);
    void showFailure(const std::optional<QString> &failure);

    struct DaySection
    {
        QWidget *box = nullptr;
        TextLabel *title = nullptr;
        StatusPill *pill = nullptr;
        Card *card = nullptr;
        QList<CardDivider *> dividers;
    };

    AppModel &m_model;
    QString m_accountId;
    BookingListModel *m_list;
    Tab m_tab;
    bool m_calendarMode;
    QDate m_month;
    std::optional<QString> m_selectedDay;
    bool m_showPast = false;

    SegmentedControl *m_mode = nullptr;
    QWidget *m_notices = nullptr;
    Callout *m_writeFailure = nullptr;
    Callout *m_hint = nullptr;
    QHash<int, StatusTabButton *> m_tabs;
    QCheckBox *m_pastToggle = nullptr;
    QWidget *m_listView = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    Card *m_listEmptyCard = nullptr;
    EmptyState *m_listEmpty = nullptr;
    QHash<QString, DaySection> m_sections;
    QStringList m_shownDays;
    QWidget *m_calendarView = nullptr;
    TextLabel *m_monthTitle = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<BookingDayCell *> m_cells;
    TextLabel *m_dayTitle = nullptr;
    TextLabel *m_dayCount = nullptr;
    Card *m_dayCard = nullptr;
    QList<CardDivider *> m_dayDividers;
    Card *m_dayEmptyCard = nullptr;
    EmptyState *m_dayEmpty = nullptr;
    QHash<qint64, BookingRow *> m_rows;
    QSet<qint64> m_notifying;
    QMap<qint64, FailedNotice> m_failed;
    // The retry key of each notice not yet delivered, by booking id and the
    // status it announces.
    QHash<QPair<qint64, QString>, QUuid> m_noticeKeys;
};

// One day of the month grid: its number (in a circle when today), the first
// bookings as chips in the tab colour (three at most, as many as the 72 px cell
// holds in the kit's type: two with the Han font's 10 px lines), and "+" with
// the number of those without a chip, so no booking of the day goes uncounted.
class BookingDayCell final : public QWidget
{
    Q_OBJECT

public:
    explicit BookingDayCell(QWidget *parent = nullptr);

    void setDay(const std::optional<QDate> &date, const QString &key, const QList<Ostrel::Booking> &items,
                bool isToday, bool isSelected, const DynamicColor &tint);
    const std::optional<QDate> &date() const { return m_date; }
    const QString &key() const { return m_key; }
    const QList<Ostrel::Booking> &items() const { return m_items; }
    bool isToday() const { return m_today; }
    bool isSelected() const { return m_selected; }
    // "+N" for the items without a chip, else empty; the texts of the chips drawn.
    QString moreText() const;
    QStringList chipTexts() const;
    // How many chips are drawn: up to three, as many as fit under the day's number.
    int chipCount() const;

Q_SIGNALS:
    void clicked(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<QDate> m_date;
    QString m_key;
    QList<Ostrel::Booking> m_items;
    bool m_today = false;
    bool m_selected = false;
    DynamicColor m_tint;
};

} // namespace OstrelApp
