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

Booking KnowledgeBookingStore::saveBooking(const Booking &booking)
{
    return m_store->saveBooking(booking).valueOr(booking);
}

void KnowledgeBookingStore::purgeEmptyQuotes()
{
    m_store->purgeEmptyQuotes();
}

QuoteRequest KnowledgeBookingStore::saveQuote(const QuoteRequest &request, bool touch)
{
    return m_store->saveQuote(request, touch).valueOr(request);
}

std::optional<QuoteRequest> KnowledgeBookingStore::quote(qint64 id)
{
    return m_store->quote(id);
}

void KnowledgeBookingStore::deleteQuote(qint64 id)
{
    m_store->deleteQuote(id);
}

void KnowledgeBookingStore::saveQuoteSession(const BookingSession &session, qint64 requestId,
                                             const QDateTime &updatedAt)
{
    m_store->saveQuoteSession(session, requestId, updatedAt);
}

void KnowledgeBookingStore::clearQuoteSession(const QString &userId)
{
    m_store->clearQuoteSession(userId);
}

std::optional<QList<FAQMatch>> KnowledgeBookingStore::matchFAQ(const QString &text, int limit)
{
    auto matches = m_store->matchFAQ(text, limit);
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
    return m_store->displayName(userId).valueOr(std::nullopt);
}

} // namespace Ostrel
