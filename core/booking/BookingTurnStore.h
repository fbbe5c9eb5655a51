#pragma once

// What the booking and quote turns need of the account database: the dialogue
// states, the bookings and quote requests, the FAQ search for side questions,
// the usage counters and the customers' display names. The application binds it
// to the account's KnowledgeStore.
//
// The shapes follow the store's own rules: reads that fail give nothing, and
// writes of dialogue states and counters that fail are dropped without telling
// the caller. The saves of bookings and quote requests report their failure: a
// record the staff will never see must not be confirmed to the customer. So does
// the end of a quote dialogue: one left open reads the next message as an answer.

#include "core/booking/Booking.h"
#include "core/booking/BookingSession.h"
#include "core/booking/QuoteRequest.h"
#include "core/store/FAQMatch.h"
#include "core/util/Expected.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

class BookingTurnStore
{
public:
    virtual ~BookingTurnStore() = default;

    // Insert or replace by user ID; the stored update time is the time of the save.
    virtual void saveBookingSession(const BookingSession &session) = 0;
    virtual void clearBookingSession(const QString &userId) = 0;
    // The booking as stored, with its new id after an insert; the reason when the
    // write failed.
    virtual Expected<Booking, QString> saveBooking(const Booking &booking) = 0;

    // Deletes incomplete requests without entries last updated over a day ago.
    virtual void purgeEmptyQuotes() = 0;
    // `touch`: the copy's update time becomes now before it is written. The
    // request as stored, or the reason when the write failed.
    virtual Expected<QuoteRequest, QString> saveQuote(const QuoteRequest &request, bool touch) = 0;
    virtual std::optional<QuoteRequest> quote(qint64 id) = 0;
    // Deletes the request and any dialogue state that fills it.
    virtual void deleteQuote(qint64 id) = 0;
    // Insert or replace by user ID, with exactly `updatedAt` as the update time.
    virtual void saveQuoteSession(const BookingSession &session, qint64 requestId, const QDateTime &updatedAt) = 0;
    // The reason when the dialogue state could not be deleted.
    virtual Expected<void, QString> clearQuoteSession(const QString &userId) = 0;

    // The best FAQ matches first; absent when the search failed.
    virtual std::optional<QList<FAQMatch>> matchFAQ(const QString &text, int limit) = 0;
    // Adds to the named usage counter of the day of `on`; failures are ignored.
    virtual void increment(const QString &counter, int by, const QDateTime &on) = 0;
    // The customer's stored display name; absent when there is none or the read failed.
    virtual std::optional<QString> displayName(const QString &userId) = 0;
};

} // namespace Ostrel
