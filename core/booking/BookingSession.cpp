/*
 * Builds a customer's fresh dialogue, leaving everything but the ID and the times at its default.
 */
#include "core/booking/BookingSession.h"

namespace Ostrel {

BookingSession::BookingSession(QString userId, QDateTime startedAt)
    : userId(std::move(userId)), startedAt(startedAt), updatedAt(startedAt)
{
}

} // namespace Ostrel
