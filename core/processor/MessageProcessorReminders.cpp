// Booking reminders pushed to customers, and the customers' attendance answers.

#include "core/processor/MessageProcessor.h"

namespace Ostrel {

QCoro::Task<std::optional<ProcessingOutcome>> MessageProcessor::handleAttendanceReply(QString text, QString userId)
{
    Q_UNUSED(text);
    Q_UNUSED(userId);
    co_return std::nullopt;
}

} // namespace Ostrel
