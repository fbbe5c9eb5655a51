// Booking reminders: which are due, at most once a minute while the service
// runs, read on a worker. The account's processor renders, pushes and records
// each one.

#include "app/model/AppModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr qint64 reminderCheckIntervalSeconds = 60;
constexpr qint64 dayBeforeMinimumLeadSeconds = 3600;

// Hour `hour` of the calendar day before the start's day; invalid when that
// time cannot be formed. A time that falls into a clock change is moved to the
// next existing one by QDateTime.
QDateTime dayBeforeDue(const QDateTime &start, int hour)
{
    const QDate day = start.date().addDays(-1);
    const QDateTime due(day, QTime(hour, 0, 0), start.timeZone());
    return due.isValid() ? due : QDateTime();
}

// Awaits the account's processor's reminder on the processor's thread; false
// when the account has no processor (any more).
QCoro::Task<bool> remind(QPointer<AccountRuntime> rt, Booking booking, QString kind)
{
    ProcessorHost *const host = rt ? rt->processorHost() : nullptr;
    if (!host)
        co_return false;
    auto send = [booking, kind](MessageProcessor &processor) { return processor.sendReminder(booking, kind); };
    const std::optional<bool> sent = co_await host->call(std::move(send));
    co_return sent.value_or(false);
}

} // namespace

QCoro::Task<> AppModel::runRemindersIfDue()
{
    const QDateTime now = m_jobClock->now();
    if (!m_isServiceRunning)
        co_return;
    if (m_lastReminderCheck.isValid() && m_lastReminderCheck.secsTo(now) <= reminderCheckIntervalSeconds)
        co_return;
    m_lastReminderCheck = now;
    QPointer<AppModel> self(this);

    QList<QPointer<AccountRuntime>> accounts;
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        if (rt->hasCredentials() && rt->settings().booking.enabled && rt->processor())
            accounts.append(rt);
    }
    for (const QPointer<AccountRuntime> &rt : accounts) {
        if (!rt)
            continue;
        const std::shared_ptr<KnowledgeStore> store = rt->store();
        const BookingSettings booking = rt->settings().booking;

        if (const std::optional<int> hour = booking.remindDayBeforeHour) {
            const QString kind = QString::fromUtf16(Booking::reminderDayBefore);
            QFuture<QList<Booking>> reading = QtConcurrent::run([store, kind] { return store->bookingsNeedingReminder(kind); });
            const QList<Booking> waiting = co_await reading;
            if (!self)
                co_return;
            for (const Booking &b : waiting) {
                const std::optional<QDateTime> start = b.startDate();
                if (!start || !b.id)
                    continue;
                const QDateTime due = dayBeforeDue(*start, *hour);
                if (!due.isValid())
                    continue;
                if (now >= due && now < *start && now.secsTo(*start) > dayBeforeMinimumLeadSeconds) {
                    co_await remind(rt, b, kind);
                    if (!self)
                        co_return;
                } else if (now >= *start) {
                    QFuture<void> marking = QtConcurrent::run([store, id = *b.id, kind] { store->markReminderSent(id, kind); });
                    co_await marking;
                    if (!self)
                        co_return;
                }
            }
        }

        if (booking.remindHoursBefore > 0 && booking.askTime) {
            const QString kind = QString::fromUtf16(Booking::reminderHoursBefore);
            QFuture<QList<Booking>> reading = QtConcurrent::run([store, kind] { return store->bookingsNeedingReminder(kind); });
            const QList<Booking> waiting = co_await reading;
            if (!self)
                co_return;
            for (const Booking &b : waiting) {
                const std::optional<QDateTime> start = b.startDate();
                if (!start || !b.id)
                    continue;
                const QDateTime due = start->addSecs(-qint64(booking.remindHoursBefore) * 3600);
                if (now >= due && now < *start) {
                    co_await remind(rt, b, kind);
                    if (!self)
                        co_return;
                } else if (now >= *start) {
                    QFuture<void> marking = QtConcurrent::run([store, id = *b.id, kind] { store->markReminderSent(id, kind); });
                    co_await marking;
                    if (!self)
                        co_return;
                }
            }
        }

        if (rt) {
            // The list shows the reminders just marked before the next account's turn.
            QFuture<void> published = rt->reloadBookings();
            co_await published;
            if (!self)
                co_return;
        }
    }
}

} // namespace OstrelApp
