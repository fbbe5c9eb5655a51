// Bookings written into the account's iCalendar file.

#include "app/jobs/BookingCalendar.h"
#include "app/model/AppModel.h"

namespace OstrelApp {

using namespace Ostrel;

QCoro::Task<> AppModel::addToCalendar(Booking booking, AccountRuntime *runtime)
{
    if (!runtime)
        co_return;
    const QString name = runtime->account().name;
    const auto event =
        BookingCalendar::eventFor(booking, runtime->accountId(), name, runtime->customerName(booking.userId),
                                  runtime->settings().booking.calendarDurationMinutes);
    if (!event)
        co_return;
    const BookingCalendar calendar(runtime->dataDirectory() + u'/' + BookingCalendar::fileName);
    if (auto written = calendar.write(*event, QDateTime::currentDateTimeUtc()); !written) {
        m_log.warning(QStringLiteral("calendar"), QStringLiteral("寫入行事曆失敗：") + written.error());
        co_return;
    }
    m_log.info(QStringLiteral("calendar"), u'[' + name + QStringLiteral("] 已把預約寫入行事曆：") + booking.displayDate());
}

} // namespace OstrelApp
