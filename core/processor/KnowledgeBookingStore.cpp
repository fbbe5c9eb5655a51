/*
 * Passes the calls of the booking and quote dialogues to a shared KnowledgeStore and reduces its
 * results to what the interface offers. Database errors become plain text or an empty optional, or
 * are dropped where the method returns nothing. The store pointer is the only state and must not
 * be null, since the methods use it directly.
 */
#include "core/processor/KnowledgeBookingStore.h"

#include "core/store/KnowledgeStore.h"

namespace Ostrel {

void KnowledgeBookingStore::saveBookingSession(const BookingSession &session)
{
    m_store->saveBookingSession(session);
}

void KnowledgeBookingStore::clearBookingSession(const QString &userId)
{
    m_store->clearBookingSession(userId);
}

Expected<Booking, QString> KnowledgeBookingStore::saveBooking(const Booking &booking)
{
    auto saved = m_store->saveBooking(booking);
    if (!saved)
        return unexpected(saved.error().message);
    return std::move(saved).value();
}

void KnowledgeBookingStore::purgeEmptyQuotes()
{
    m_store->purgeEmptyQuotes();
}

Expected<QuoteRequest, QString> KnowledgeBookingStore::saveQuote(const QuoteRequest &request, bool touch)
{
    auto saved = m_store->saveQuote(request, touch);
    if (!saved)
        return unexpected(saved.error().message);
    return std::move(saved).value();
}

std::optional<QuoteRequest> KnowledgeBookingStore::quote(qint64 id)
{
    return m_store->quote(id);
}

void KnowledgeBookingStore::deleteQuote(qint64 id)
{
    // The dialogue's own clean-up: a request left behind is purged later.
    const DatabaseResult deleted = m_store->deleteQuote(id);
    // The method returns nothing, so a failed delete is not reported to the caller.
    Q_UNUSED(deleted)
}

void KnowledgeBookingStore::saveQuoteSession(const BookingSession &session, qint64 requestId,
                                             const QDateTime &updatedAt)
{
    m_store->saveQuoteSession(session, requestId, updatedAt);
}

Expected<void, QString> KnowledgeBookingStore::clearQuoteSession(const QString &userId)
{
    // Unlike in deleteQuote(), a failure here reaches the caller, as the error's log text rather
    // than its message.
    if (const DatabaseResult cleared = m_store->clearQuoteSession(userId); !cleared)
        return unexpected(cleared.error().logText());
    return {};
}

std::optional<QList<FAQMatch>> KnowledgeBookingStore::matchFAQ(const QString &text, int limit)
{
    auto matches = m_store->matchFAQ(text, limit);
    // An empty optional stands for a failed lookup; a successful one hands over its list even when
    // that is empty.
    if (!matches)
        return std::nullopt;
    return std::move(*matches);
}

void KnowledgeBookingStore::increment(const QString &counter, int by, const QDateTime &on)
{
    m_store->increment(counter, by, on);
}

std::optional<QString> KnowledgeBookingStore::displayName(const QString &userId)
{
    // A failed read and a user without a stored name both come out as nullopt.
    return m_store->displayName(userId).valueOr(std::nullopt);
}

} // namespace Ostrel
