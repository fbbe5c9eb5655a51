/*
 * Lets a test drive the booking and quote turns without a database or a model. A test sets the
 * public fields and fail flags, runs a turn, then reads the same fields to see what was written.
 * Ids count up from 1, separately for bookings and quotes, and a save that has no id yet is an
 * insert. Readings are queued in advance and handed out front first, so they must be queued in the
 * order in which the turns will ask for them.
 */
#pragma once

// Test doubles of the two services the booking and quote turns reach through
// interfaces: the account database's booking and quote operations (in memory,
// with the store's rules: the save time as update time, the reason when a save
// of a booking or a request fails) and the model's extraction (scripted answers, calls recorded).

#include "core/booking/BookingExtractor.h"
#include "core/booking/BookingTurnStore.h"

#include <QMap>

#include <deque>
#include <functional>
#include <map>

namespace TurnDoubles {

using namespace Ostrel;

class MemoryStore final : public BookingTurnStore
{
public:
    // The clock is called at each save that stamps a time, so a test that moves its own time also
    // moves the stamps that follow.
    explicit MemoryStore(std::function<QDateTime()> clock) : m_clock(std::move(clock)) {}

    std::map<QString, BookingSession> bookingSessions;
    QList<Booking> bookings;
    bool failBookingSave = false;

    std::map<qint64, QuoteRequest> quotes;
    bool failQuoteInsert = false;
    bool failQuoteUpdate = false;
    // Ties a quote dialogue to its request by requestId; deleteQuote uses that link to drop the
    // dialogue along with the request.
    struct StoredQuoteSession
    {
        BookingSession session;
        qint64 requestId = 0;
        QDateTime updatedAt;
    };
    std::map<QString, StoredQuoteSession> quoteSessions;
    int purges = 0;
    // Ids in the order of the delete calls, recorded even when no such quote was held.
    QList<qint64> deletedQuotes;

    QList<FAQMatch> faq;
    bool faqFails = false;
    bool clearQuoteFails = false; // the dialogue state cannot be deleted
    QMap<QString, int> counters;
    QMap<QString, QString> names;

    void saveBookingSession(const BookingSession &session) override
    {
        BookingSession stored = session;
        stored.updatedAt = m_clock();
        bookingSessions[session.userId] = stored;
    }
    void clearBookingSession(const QString &userId) override { bookingSessions.erase(userId); }
    Expected<Booking, QString> saveBooking(const Booking &booking) override
    {
        // Checked before anything is written, so a failed save changes neither the list nor the
        // next id.
        if (failBookingSave)
            return unexpected(QStringLiteral("database is locked"));
        Booking stored = booking;
        if (!stored.id) {
            stored.id = m_nextBookingId++;
            bookings.append(stored);
            return stored;
        }
        // An update replaces the entry with the same id in place, which keeps the list order. An
        // id that is not in the list adds nothing, yet the booking is still returned.
        for (Booking &existing : bookings) {
            if (existing.id == stored.id)
                existing = stored;
        }
        return stored;
    }

    void purgeEmptyQuotes() override { ++purges; }
    // Inserts or updates depending on whether the request has an id. With touch false the caller's
    // updatedAt is kept, so a save need not count as activity.
    Expected<QuoteRequest, QString> saveQuote(const QuoteRequest &request, bool touch) override
    {
        QuoteRequest copy = request;
        if (touch)
            copy.updatedAt = m_clock();
        if (!copy.id) {
            // The two flags act separately: failQuoteInsert hits requests without an id,
            // failQuoteUpdate those with one. A failed insert returns before the counter moves, so
            // the next successful one still gets that id.
            if (failQuoteInsert)
                return unexpected(QStringLiteral("disk I/O error"));
            copy.id = m_nextQuoteId++;
        } else if (failQuoteUpdate) {
            return unexpected(QStringLiteral("database is locked"));
        }
        quotes[*copy.id] = copy;
        return copy;
    }
    std::optional<QuoteRequest> quote(qint64 id) override
    {
        const auto it = quotes.find(id);
        if (it == quotes.end())
            return std::nullopt;
        return it->second;
    }
    void deleteQuote(qint64 id) override
    {
        deletedQuotes.append(id);
        quotes.erase(id);
        // Erasing inside the loop invalidates the iterator, so the loop goes on from the one that
        // erase returns and steps forward only when nothing was removed.
        for (auto it = quoteSessions.begin(); it != quoteSessions.end();) {
            if (it->second.requestId == id)
                it = quoteSessions.erase(it);
            else
                ++it;
        }
    }
    void saveQuoteSession(const BookingSession &session, qint64 requestId, const QDateTime &updatedAt) override
    {
        BookingSession stored = session;
        // Date and time are dropped for a quote dialogue, so a test that reads it back must not
        // expect them. A booking session keeps both.
        stored.date.reset();
        stored.time.reset();
        stored.updatedAt = updatedAt;
        quoteSessions[session.userId] = StoredQuoteSession{stored, requestId, updatedAt};
    }
    Expected<void, QString> clearQuoteSession(const QString &userId) override
    {
        if (clearQuoteFails)
            return unexpected(QStringLiteral("disk I/O error"));
        quoteSessions.erase(userId);
        return {};
    }

    std::optional<QList<FAQMatch>> matchFAQ(const QString &, int limit) override
    {
        // Counted before the failure check, so failed searches count too. A failure gives nullopt,
        // which differs from a search that finds nothing and gives an empty list.
        ++faqSearches;
        if (faqFails)
            return std::nullopt;
        return faq.mid(0, limit);
    }
    void increment(const QString &counter, int by, const QDateTime &) override { counters[counter] += by; }
    std::optional<QString> displayName(const QString &userId) override
    {
        if (!names.contains(userId))
            return std::nullopt;
        return names.value(userId);
    }

    int faqSearches = 0;

private:
    std::function<QDateTime()> m_clock;
    qint64 m_nextBookingId = 1;
    qint64 m_nextQuoteId = 1;
};

class ScriptedExtractor final : public BookingExtractor
{
public:
    struct Call
    {
        QString message;
        BookingSettings settings;
        QDateTime now;
    };

    // The answers for the next calls, in order; once used up, the empty reading.
    std::deque<Expected<BookingExtracted, QString>> answers;
    QList<Call> calls;

    void answer(BookingExtracted extracted) { answers.push_back(std::move(extracted)); }
    void fail(const QString &description) { answers.push_back(unexpected(description)); }

    QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString message, BookingSettings settings,
                                                                   QDateTime now) override
    {
        // Recorded before the queue is looked at, so calls also holds those that got a failure or
        // the empty reading.
        calls.append(Call{message, settings, now});
        if (answers.empty())
            co_return BookingExtracted::empty();
        auto next = std::move(answers.front());
        answers.pop_front();
        co_return next;
    }
};

} // namespace TurnDoubles
