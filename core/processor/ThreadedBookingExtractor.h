#pragma once

// The booking and quote turns run on the processor's thread while the shared
// language-model engine lives on a thread of its own: this reads a message with
// another extractor on the thread of the object it is bound to, and comes back.

#include "core/booking/BookingExtractor.h"

#include <QPointer>

class QObject;

namespace Ostrel {

class ThreadedBookingExtractor final : public BookingExtractor
{
public:
    // `inner` runs on `home`'s thread; both must outlive the extractor.
    ThreadedBookingExtractor(BookingExtractor &inner, QObject *home) : m_inner(inner), m_home(home) {}

    QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString message, BookingSettings settings,
                                                                   QDateTime now) override;

private:
    BookingExtractor &m_inner;
    QPointer<QObject> m_home;
};

} // namespace Ostrel
