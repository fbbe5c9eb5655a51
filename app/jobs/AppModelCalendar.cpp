// Bookings written into the account's iCalendar file.

#include "app/jobs/BookingCalendar.h"
#include "app/model/AppModel.h"

#include "core/util/Text.h"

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

void AppModel::updateBooking(const Booking &booking, const QString &status)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return;
    Booking changed = booking;
    changed.status = status;
    (void)rt->store()->saveBooking(changed);
    rt->reloadBookings();
}

void AppModel::updateBookingStaffNote(const Booking &booking, const QString &note)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return;
    Booking changed = booking;
    changed.staffNote = Text::trimmedWhitespace(note);
    (void)rt->store()->saveBooking(changed);
    rt->reloadBookings();
}

} // namespace OstrelApp
