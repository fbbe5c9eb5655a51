#pragma once

// The booking and quote turns' reading of a message, bound to the shared
// AIEngine: a failure of the engine comes back as its readable description.

#include "core/booking/BookingExtractor.h"

namespace Ostrel {

class AIEngine;

class EngineBookingExtractor final : public BookingExtractor
{
public:
    explicit EngineBookingExtractor(AIEngine &engine) : m_engine(engine) {}

    QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString message, BookingSettings settings,
                                                                   QDateTime now) override;

private:
    AIEngine &m_engine;
};

} // namespace Ostrel
