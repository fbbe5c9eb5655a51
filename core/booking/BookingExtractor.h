#pragma once

// The language model's reading of one customer message for a booking or quote
// dialogue. The application binds it to the shared AIEngine; a failure (model
// unavailable, time-out, any other error) comes back as its readable description.

#include "core/booking/BookingExtracted.h"
#include "core/booking/BookingSettings.h"
#include "core/util/Expected.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

namespace Ostrel {

class BookingExtractor
{
public:
    virtual ~BookingExtractor() = default;

    // The date and time when `settings` asks for them, one value per question
    // keyed by BookingField::key, and whether the customer wants to stop; the
    // quote wording when `settings.askDate` is off.
    virtual QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString message, BookingSettings settings,
                                                                           QDateTime now) = 0;
};

} // namespace Ostrel
