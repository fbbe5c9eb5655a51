#pragma once

// The booking and quote turns of one account: what the message processor does
// with a customer's text while that customer is in a booking or quote dialogue,
// and the owners' LINE alerts about new bookings and quote requests. The account's
// MessageProcessor owns one and calls it on its own thread, inside the handling of
// one event; the answer chain decides when a dialogue opens, continues or lapses.
//
// Each turn asks the language model to read the message (except where a short
// answer makes that pointless), keeps only what the message itself supports,
// prefers the system's own reading of dates and times, advances the shared state
// machine by one step and stores the dialogue state (or deletes it when the
// dialogue ends). A confirmed booking or quote request is stored, counted, handed
// to the application's callback and announced to the owners.

#include "core/booking/Booking.h"
#include "core/booking/BookingExtracted.h"
#include "core/booking/BookingFlowStep.h"
#include "core/booking/BookingSession.h"
#include "core/booking/BookingSettings.h"
#include "core/booking/QuoteRequest.h"
#include "core/line/QuickReply.h"
#include "core/processor/ProcessingOutcome.h"
#include "core/settings/AppSettings.h"
#include "core/settings/ReplyRules.h"
#include "core/util/Instant.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

namespace Ostrel {

class BookingExtractor;
class BookingTurnStore;
class EventLog;
class LineClient;
class SettingsStore;

class BookingConversations final
{
    Q_DISABLE_COPY_MOVE(BookingConversations)

public:
    struct Dependencies
    {
        SettingsStore &settings; // the account's current settings, for the owner alerts
        BookingTurnStore &store;
        BookingExtractor &ai;
        LineClient &line;
        EventLog &log;
        QString accountName{}; // may be empty
        std::function<QDateTime()> clock = &Instant::now;
        // The zone in which dates are read and shown.
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    using BookingHandler = std::function<QCoro::Task<void>(Booking)>;
    using QuoteHandler = std::function<QCoro::Task<void>(QuoteRequest)>;

    // Sent alone, these only open a quote dialogue.
    static const QStringList &quoteTriggerOnly();
    // A cancel wish that the model reports in a quote dialogue counts only when
    // the message matches this.
    static const QString &quoteCancelEvidence();
    // The bare booking words, which need no reading by the model.
    static const QStringList &bareBookingWords();
    // Whether the message, once filler words are dropped, is one of the bare
    // booking words: a booking request that needs no model to be understood.
    static bool isBareBookingWord(const QString &message);

    explicit BookingConversations(Dependencies dependencies);

    // Awaited once for every stored booking and every submitted quote request.
    void setBookingHandler(BookingHandler handler) { m_bookingHandler = std::move(handler); }
    void setQuoteHandler(QuoteHandler handler) { m_quoteHandler = std::move(handler); }

    // "[" + account name + "] ", or nothing when the account has no name.
    QString tag() const;

    // One booking turn. `notes` are the event's notes so far; the outcome carries
    // them with this turn's additions. `start` is when the handling began.
    QCoro::Task<ProcessingOutcome> continueBooking(BookingSession state, QString message, QString userId,
                                                   AppSettings settings, QStringList notes, QDateTime start,
                                                   bool isFirst);
    // Pushes the new booking to every owner, with accept and decline buttons.
    QCoro::Task<void> notifyOwnersBooking(Booking booking);

    // Opens a quote request and runs the dialogue's opening step.
    QCoro::Task<ProcessingOutcome> startQuote(QString message, QString userId, AppSettings settings,
                                              QStringList notes, QDateTime start);
    QCoro::Task<ProcessingOutcome> continueQuote(BookingSession state, qint64 requestId, QString message,
                                                 QString userId, AppSettings settings, QStringList notes,
                                                 QDateTime start, bool isFirst);
    // Pushes the submitted request to every owner.
    QCoro::Task<void> notifyOwnersQuote(QuoteRequest request);

    // The buttons offered with a dialogue question; each sends its text.
    static QList<QuickReply> bookingQuickReplies(const BookingFlow::Step &step, const BookingSettings &settings,
                                                 const QDateTime &now, bool isQuote,
                                                 const QTimeZone &zone = QTimeZone::systemTimeZone());
    // How to reach staff, appended when a dialogue gives up; empty without a
    // usable hand-off keyword.
    static QString handoffHint(const ReplyRules &rules);

private:
    QDateTime now() const { return m_deps.clock(); }
    double secondsSince(const QDateTime &start) const;
    // The model's reading, or the empty extraction with a note when it fails.
    QCoro::Task<BookingExtracted> extract(QString message, BookingSettings settings, QString failureNote,
                                          QStringList *notes);
    QuoteRequest newQuoteRequest(const QString &userId, const QString &message) const;
    // Deletes the customer's quote dialogue state; a failure is logged and noted
    // on the event, since the dialogue then goes on reading the next message.
    void endQuoteDialogue(const QString &userId, QStringList &notes);
    QCoro::Task<void> pushToOwners(QString text, QList<QuickReply> buttons, QString failureMessage);
    // The customer's answers so far, one "name：value" per item joined with "／",
    // for the staff who take a dialogue over.
    static QString collectedAnswers(const BookingSession &session, const BookingSettings &settings);
    // A dialogue that ends in the staff's hands: delivery puts the customer in
    // human mode and alerts the owners with the last note as the reason.
    static ProcessingOutcome handoffOutcome(const QString &reply, double elapsed, QStringList notes);

    Dependencies m_deps;
    BookingHandler m_bookingHandler;
    QuoteHandler m_quoteHandler;
};

} // namespace Ostrel
