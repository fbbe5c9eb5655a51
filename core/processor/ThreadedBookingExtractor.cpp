/*
 * Runs one extraction on the bound object's thread, or returns an error text when that object is
 * gone.
 */
#include "core/processor/ThreadedBookingExtractor.h"

#include "core/util/ThreadHop.h"

#include <QObject>
#include <QThread>

namespace Ostrel {

QCoro::Task<Expected<BookingExtracted, QString>> ThreadedBookingExtractor::extractBooking(QString message,
                                                                                        BookingSettings settings,
                                                                                        QDateTime now)
{
    QObject *home = m_home.data();
    if (!home)
        co_return unexpected(QStringLiteral("模型目前不可用"));
    // The captured references stay valid: the parameters live in this coroutine's frame, which is
    // suspended during the call.
    co_return co_await ThreadHop::call(QThread::currentThread(), home->thread(), [&] {
        return m_inner.extractBooking(message, settings, now);
    });
}

} // namespace Ostrel
