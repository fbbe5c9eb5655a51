#pragma once

// The booking and quote turns' reading of a message by the shared language-model
// engine. The engine lives on a thread of its own; the call moves there and comes
// back to the caller's thread with the reading or the failure's description.

#include "core/booking/BookingExtractor.h"

#include <QPointer>

namespace Ostrel {

class AIEngine;

class EngineBookingExtractor final : public BookingExtractor
{
public:
    explicit EngineBookingExtractor(AIEngine *engine);

    QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString message, BookingSettings settings,
                                                                   QDateTime now) override;

private:
    QPointer<AIEngine> m_engine;
};

} // namespace Ostrel
