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

void AppModel::syncCalendar(const Booking &booking, AccountRuntime &runtime)
{
    const QString name = runtime.account().name;
    const BookingCalendar calendar(runtime.dataDirectory() + u'/' + BookingCalendar::fileName);
    const QString uid = BookingCalendar::uidFor(runtime.accountId(), booking);
    const bool listed = calendar.uids().contains(uid);
    if (booking.status == QString::fromUtf16(Booking::statusCancelled)) {
        // A declined or cancelled booking is no appointment of the shop.
        if (!listed)
            return;
        if (auto removed = calendar.remove(uid); !removed) {
            m_log.warning(QStringLiteral("calendar"), QStringLiteral("寫入行事曆失敗：") + removed.error());
            return;
        }
        m_log.info(QStringLiteral("calendar"),
                   u'[' + name + QStringLiteral("] 已把取消的預約移出行事曆：") + booking.displayDate());
        return;
    }
    // A booking accepted again after a cancellation comes back when the
    // account writes its bookings into the calendar.
    if (!listed && !runtime.settings().booking.addToCalendar)
        return;
    const auto event = BookingCalendar::eventFor(booking, runtime.accountId(), name,
                                                 runtime.customerName(booking.userId),
                                                 runtime.settings().booking.calendarDurationMinutes);
    if (!event)
        return;
    if (auto written = calendar.write(*event, QDateTime::currentDateTimeUtc()); !written)
        m_log.warning(QStringLiteral("calendar"), QStringLiteral("寫入行事曆失敗：") + written.error());
}

AccountRuntime *AppModel::accountFor(const QString &accountId) const
{
    return accountId.isEmpty() ? currentOrNull() : runtime(accountId);
}

void AppModel::applyBookingChange(const DatabaseExpected<std::optional<Booking>> &stored, AccountRuntime &runtime)
{
    if (!stored)
        m_log.error(QStringLiteral("booking"), QStringLiteral("預約變更無法儲存：") + stored.error().message);
    else if (stored.value())
        syncCalendar(*stored.value(), runtime);
    runtime.reloadBookings();
}

std::optional<Booking> AppModel::updateBooking(const Booking &booking, const QString &status, const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt || !booking.id)
        return std::nullopt;
    const DatabaseExpected<std::optional<Booking>> stored = rt->store()->setBookingStatus(*booking.id, status);
    applyBookingChange(stored, *rt);
    return stored ? stored.value() : std::nullopt;
}

void AppModel::updateBookingStaffNote(const Booking &booking, const QString &note, const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt || !booking.id)
        return;
    applyBookingChange(rt->store()->setBookingStaffNote(*booking.id, Text::trimmedWhitespace(note)), *rt);
}

} // namespace OstrelApp
