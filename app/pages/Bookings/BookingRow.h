#pragma once

// One booking on the bookings page: its time and party size, the customer's
// names, the status and attendance pills, the entries, the staff note, and the
// staff's actions (confirm and tell the customer, decline, done, cancel, the
// note editor, the conversation). The row changes nothing itself: it tells the
// page, which acts in the account the page was opened for. Updated in place
// when the booking changes.

#include "core/booking/Booking.h"

#include <QFrame>
#include <QHash>
#include <QPointer>

#include <optional>

class QPlainTextEdit;

namespace OstrelApp {

class ElidedLabel;
class KitButton;
class StatusPill;
class TextLabel;

// The staff-note popover of a booking or quote request: its title, its hint,
// the editor, "清除" (only with a stored note), "取消" and "儲存" (the default).
// A click elsewhere closes it without saving.
class NoteEditor final : public QFrame
{
    Q_OBJECT

public:
    NoteEditor(const QString &title, const QString &hint, const QString &stored, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    KitButton *clearButton() const { return m_clear; }
    KitButton *cancelButton() const { return m_cancel; }
    KitButton *saveButton() const { return m_save; }
    // Why the last save did not take, in red above the buttons (none: hidden).
    void showFailure(const std::optional<QString> &failure);
    TextLabel *failureLabel() const { return m_failure; }
    // Shown below the anchor, its arrow on the anchor's bottom edge.
    void popUpBelow(QWidget *anchor);

Q_SIGNALS:
    void saved(const QString &note);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPlainTextEdit *m_editor;
    TextLabel *m_failure;
    KitButton *m_clear = nullptr;
    KitButton *m_cancel;
    KitButton *m_save;
};

class BookingRow final : public QWidget
{
    Q_OBJECT

public:
    explicit BookingRow(QWidget *parent = nullptr);

    // The booking and the account's display names; drawn again in place.
    void setBooking(const Ostrel::Booking &booking, const QHash<QString, QString> &displayNames);
    const Ostrel::Booking &booking() const { return m_booking; }
    // While the message to the customer is on its way: the pending buttons are off.
    void setNotifying(bool notifying);
    bool notifying() const { return m_notifying; }

    TextLabel *timeLabel() const { return m_time; }
    TextLabel *partyLabel() const { return m_party; }
    TextLabel *nameLabel() const { return m_name; }
    StatusPill *statusPill() const { return m_status; }
    StatusPill *attendancePill() const { return m_attendance; }
    TextLabel *idLabel() const { return m_id; }
    TextLabel *lineNameLabel() const { return m_lineName; }
    ElidedLabel *entryLine() const { return m_entries; }
    KitButton *confirmButton() const { return m_confirm; }
    KitButton *declineButton() const { return m_decline; }
    KitButton *doneButton() const { return m_done; }
    KitButton *cancelButton() const { return m_cancel; }
    KitButton *noteButton() const { return m_noteButton; }
    KitButton *chatButton() const { return m_chat; }
    QWidget *noteBox() const { return m_noteBox; }
    TextLabel *noteText() const { return m_noteText; }
    NoteEditor *noteEditor() const { return m_editor; }

    // Opens the note popover filled with the stored note, or again with what
    // was typed and why its save did not take.
    void openNoteEditor();
    void reopenNoteEditor(const QString &typed, const QString &failure);

    // The texts and colours the row draws (tests).
    static QString customerName(const Ostrel::Booking &booking, const QHash<QString, QString> &displayNames);
    static QString lineName(const Ostrel::Booking &booking, const QHash<QString, QString> &displayNames);
    static QString entryLineText(const Ostrel::Booking &booking);

Q_SIGNALS:
    void confirmClicked();
    void declineClicked();
    void doneClicked();
    void cancelClicked();
    void noteSaved(const QString &note);
    void chatClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshButtons();

    Ostrel::Booking m_booking;
    bool m_notifying = false;
    TextLabel *m_time;
    TextLabel *m_party;
    TextLabel *m_name;
    StatusPill *m_status;
    StatusPill *m_attendance;
    TextLabel *m_id;
    TextLabel *m_lineName;
    ElidedLabel *m_entries;
    KitButton *m_confirm;
    KitButton *m_decline;
    KitButton *m_done;
    KitButton *m_cancel;
    KitButton *m_noteButton;
    KitButton *m_chat;
    QWidget *m_noteBox;
    TextLabel *m_noteText;
    QPointer<NoteEditor> m_editor;
};

} // namespace OstrelApp
