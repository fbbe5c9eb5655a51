/*
 * Passes a message on to the shared engine and reduces the engine's error to its description text.
 */
#include "core/booking/EngineBookingExtractor.h"

#include "core/ai/AIEngine.h"

namespace Ostrel {

QCoro::Task<Expected<BookingExtracted, QString>> EngineBookingExtractor::extractBooking(QString message,
                                                                                       BookingSettings settings,
                                                                                       QDateTime now)
{
    // The arguments were taken by value and live in the coroutine frame, so they can be moved on;
    // the engine is held by reference and must outlive the running task.
    auto extracted = co_await m_engine.extractBooking(std::move(message), std::move(settings), std::move(now));
    if (!extracted)
        co_return unexpected(extracted.error().description());
    co_return std::move(extracted).value();
}

} // namespace Ostrel
