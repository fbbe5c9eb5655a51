#pragma once

// An account's bookings as an iCalendar file (RFC 5545) in the account's folder,
// which the shop's calendar application can subscribe to. Each booking is one
// VEVENT whose UID derives from the account and the booking's row, so writing
// the same booking again replaces its event instead of adding a second one. The
// file is the calendar: events already in it are kept as they were written, and
// every change rewrites the whole file atomically, so a reader never sees half a
// calendar.
//
// Main thread only (one writer per file).

#include "core/booking/Booking.h"
#include "core/util/Expected.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace OstrelApp {

class BookingCalendar final
{
public:
    static inline const QString fileName = QStringLiteral("bookings.ics");
    static inline const QByteArray productId = QByteArrayLiteral("-//Quarmel//Vorsk//ZH-TW");

    struct Event
    {
        QString uid;
        QString summary;
        QString description;
        // A timed event runs from `start` to `end`; an all-day event covers the
        // day `start` falls on (in the zone of `start`) and has no end of its own.
        QDateTime start;
        QDateTime end;
        bool allDay = false;
    };

    // The calendar of one account; `path` is the .ics file (its folder must exist).
    explicit BookingCalendar(QString path);

    QString path() const { return m_path; }

    // Adds the event, or replaces the event that has the same UID, and rewrites
    // the file. An unreadable existing file is an error, never overwritten: it may
    // hold events the shop relies on. The error text is the system's reason.
    Ostrel::Expected<void, QString> write(const Event &event, const QDateTime &stamp) const;

    // Takes the event with the UID out and rewrites the file; nothing happens
    // when the file or the event is not there. An unreadable file is an error,
    // as for `write`.
    Ostrel::Expected<void, QString> remove(const QString &uid) const;

    // The UIDs of the events in the file, in file order (empty when there is none).
    QStringList uids() const;

    // The event of a booking just made: "預約：" and the booking's short summary
    // (the customer's name when that is empty); from its start for the account's
    // event length, or the whole day when the booking has no time; notes naming
    // the account, the customer and the answers. Absent when the booking's date
    // (or time) does not read.
    static std::optional<Event> eventFor(const Ostrel::Booking &booking, const QString &accountId,
                                         const QString &accountName, const QString &customerName,
                                         int durationMinutes);

    // The stable UID of a stored booking of an account; a booking without a row
    // (never stored) gets one from its customer, day, time and creation time.
    static QString uidFor(const QString &accountId, const Ostrel::Booking &booking);

    // The content lines of one VEVENT block, unfolded, without line ends.
    static QStringList eventLines(const Event &event, const QDateTime &stamp);
    // A whole calendar from unfolded VEVENT blocks, folded to 75 octets, CRLF.
    static QByteArray render(const QList<QStringList> &events);
    // The unfolded VEVENT blocks of a calendar; absent when the bytes are no
    // VCALENDAR object.
    static std::optional<QList<QStringList>> parseEvents(const QByteArray &bytes);

    // TEXT value escaping (backslash, semicolon, comma, line feed).
    static QString escapeText(const QString &text);
    // One content line folded into lines of at most 75 octets (never inside a
    // UTF-8 sequence), each ended by CRLF.
    static QByteArray fold(const QString &line);

private:
    // The events of the file (none when there is no file); the reason when the
    // file cannot be read or is no calendar.
    Ostrel::Expected<QList<QStringList>, QString> readEvents() const;

    QString m_path;
};

} // namespace OstrelApp
