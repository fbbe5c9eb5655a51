#pragma once

// The booking and quote turns' view of the account database, over the account's
// KnowledgeStore. The store already answers in the shapes the turns expect
// (failed reads give nothing, failed dialogue-state writes are dropped, failed
// record saves give the reason); this only forwards.

#include "core/booking/BookingTurnStore.h"

#include <memory>

namespace Ostrel {

class KnowledgeStore;

class KnowledgeBookingStore final : public BookingTurnStore
{
public:
    explicit KnowledgeBookingStore(std::shared_ptr<KnowledgeStore> store) : m_store(std::move(store)) {}

    void saveBookingSession(const BookingSession &session) override;
    void clearBookingSession(const QString &userId) override;
    Expected<Booking, QString> saveBooking(const Booking &booking) override;
    void purgeEmptyQuotes() override;
    Expected<QuoteRequest, QString> saveQuote(const QuoteRequest &request, bool touch) override;
    std::optional<QuoteRequest> quote(qint64 id) override;
    void deleteQuote(qint64 id) override;
    void saveQuoteSession(const BookingSession &session, qint64 requestId, const QDateTime &updatedAt) override;
    Expected<void, QString> clearQuoteSession(const QString &userId) override;
    std::optional<QList<FAQMatch>> matchFAQ(const QString &text, int limit) override;
    void increment(const QString &counter, int by, const QDateTime &on) override;
    std::optional<QString> displayName(const QString &userId) override;

private:
    std::shared_ptr<KnowledgeStore> m_store;
};

} // namespace Ostrel
