/*
 * Hands one message to the language-model engine on the engine's thread and turns the outcome into
 * a reading or an error text.
 */
#include "core/processor/EngineBookingExtractor.h"

#include "core/ai/AIEngine.h"
#include "core/processor/ThreadHop.h"

#include <QThread>

namespace Ostrel {

EngineBookingExtractor::EngineBookingExtractor(AIEngine *engine) : m_engine(engine) {}

QCoro::Task<Expected<BookingExtracted, QString>> EngineBookingExtractor::extractBooking(QString message,
                                                                                      BookingSettings settings,
                                                                                      QDateTime now)
{
    AIEngine *engine = m_engine.data();
    if (!engine)
        co_return unexpected(QStringLiteral("模型目前不可用"));
    // The lambda captures by reference: message, settings and now are by-value parameters, so they
    // live in the coroutine frame across the suspension.
    auto extracted = co_await ThreadHop::call(QThread::currentThread(), engine->thread(), [&] {
        return engine->extractBooking(message, settings, now);
    });
    if (!extracted)
        co_return unexpected(extracted.error().description());
    co_return std::move(*extracted);
}

} // namespace Ostrel
