// Bookings written into the account's iCalendar file, and the bookings page's
// changes to a booking. The database and the file are written on the account's
// writer (AppModel::writer): off the GUI thread, one change after another in the
// order they were asked for, and so one writer per calendar file.

#include "app/jobs/BookingCalendar.h"
#include "app/model/AppModel.h"

#include "core/util/Text.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString calendarCategory = QStringLiteral("calendar");
const QString bookingCategory = QStringLiteral("booking");

// What the calendar's writer needs of the account, taken on the GUI thread.
struct CalendarTarget
{
    QString path;
    QString accountId;
    QString accountName;
    QHash<QString, QString> names;
    bool addNew = false;
    int minutes = 60;

    QString customerName(const QString &userId) const
    {
        const QString shown = names.value(userId);
        return shown.isEmpty() ? AccountRuntime::fallbackCustomerName(userId) : shown;
    }
};

CalendarTarget calendarTarget(const AccountRuntime &runtime)
{
    return CalendarTarget{runtime.dataDirectory() + u'/' + BookingCalendar::fileName, runtime.accountId(),
                          runtime.account().name, runtime.displayNames(),
                          runtime.settings().booking.addToCalendar,
                          runtime.settings().booking.calendarDurationMinutes};
}

// What a write of the calendar did, for the event log (on the GUI thread).
struct CalendarOutcome
{
    enum class Kind { Nothing, Written, Removed, Failed } kind = Kind::Nothing;
    QString text;
};

// Runs on the account's writer: the booking as a new event of the file.
CalendarOutcome addEvent(const Booking &booking, const CalendarTarget &target)
{
    const auto event = BookingCalendar::eventFor(booking, target.accountId, target.accountName,
                                                 target.customerName(booking.userId), target.minutes);
    if (!event)
        return {};
    const BookingCalendar calendar(target.path);
    if (auto written = calendar.write(*event, QDateTime::currentDateTimeUtc()); !written)
        return {CalendarOutcome::Kind::Failed, written.error()};
    return {CalendarOutcome::Kind::Written, booking.displayDate()};
}

// Runs on the account's writer, after a booking's status or staff note
// changed: a cancelled booking leaves the file, any other is written again.
CalendarOutcome syncEvent(const Booking &booking, const CalendarTarget &target)
{
    const BookingCalendar calendar(target.path);
    const QString uid = BookingCalendar::uidFor(target.accountId, booking);
    const bool listed = calendar.uids().contains(uid);
    if (booking.status == QString::fromUtf16(Booking::statusCancelled)) {
        // A declined or cancelled booking is no appointment of the shop.
        if (!listed)
            return {};
        if (auto removed = calendar.remove(uid); !removed)
            return {CalendarOutcome::Kind::Failed, removed.error()};
        return {CalendarOutcome::Kind::Removed, booking.displayDate()};
    }
    // A booking accepted again after a cancellation comes back when the
    // account writes its bookings into the calendar.
    if (!listed && !target.addNew)
        return {};
    const auto event = BookingCalendar::eventFor(booking, target.accountId, target.accountName,
                                                 target.customerName(booking.userId), target.minutes);
    if (!event)
        return {};
    if (auto written = calendar.write(*event, QDateTime::currentDateTimeUtc()); !written)
        return {CalendarOutcome::Kind::Failed, written.error()};
    // Written again in place: the event was there, or the account adds its bookings.
    return {};
}

// A change of one booking as the writer left it: the database's answer, and
// what the calendar file made of the booking as stored.
struct StoredChange
{
    DatabaseExpected<std::optional<Booking>> stored;
    CalendarOutcome calendar;
};

} // namespace

QThreadPool &AppModel::writer(const QString &accountId)
{
    std::shared_ptr<QThreadPool> &pool = m_writers[accountId];
    if (!pool) {
        pool = std::make_shared<QThreadPool>();
        // One thread: the writes run in the order they were handed over.
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

QCoro::Task<std::optional<QString>> AppModel::writeStore(QString accountId, StoreWrite write, QString category,
                                                         QString logLead)
{
    const WriteCount counted(this);
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，資料沒有儲存。");
    // Logged where it failed: the model may be gone by the time the answer is back.
    auto work = [store = rt->store(), write = std::move(write), category = std::move(category),
                 lead = QString(u'[' + rt->account().name + QStringLiteral("] ") + logLead)]() -> std::optional<QString> {
        const DatabaseResult written = write(*store);
        if (written)
            return std::nullopt;
        EventLog::shared().error(category, lead + written.error().logText());
        return written.error().message;
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(&writer(accountId), std::move(work));
    const std::optional<QString> failure = co_await writing;
    co_return failure;
}

void AppModel::logCalendar(const QString &accountName, int kind, const QString &text)
{
    switch (CalendarOutcome::Kind(kind)) {
    case CalendarOutcome::Kind::Nothing:
        return;
    case CalendarOutcome::Kind::Written:
        m_log.info(calendarCategory, u'[' + accountName + QStringLiteral("] 已把預約寫入行事曆：") + text);
        return;
    case CalendarOutcome::Kind::Removed:
        m_log.info(calendarCategory, u'[' + accountName + QStringLiteral("] 已把取消的預約移出行事曆：") + text);
        return;
    case CalendarOutcome::Kind::Failed:
        m_log.warning(calendarCategory, QStringLiteral("寫入行事曆失敗：") + text);
        return;
    }
}

QCoro::Task<> AppModel::addToCalendar(Booking booking, AccountRuntime *runtime)
{
    const WriteCount counted(this);
    if (!runtime)
        co_return;
    QPointer<AppModel> self(this);
    const CalendarTarget target = calendarTarget(*runtime);
    auto work = [booking, target] { return addEvent(booking, target); };
    QFuture<CalendarOutcome> writing = QtConcurrent::run(&writer(target.accountId), std::move(work));
    const CalendarOutcome outcome = co_await writing;
    if (gone(self))
        co_return;
    logCalendar(target.accountName, int(outcome.kind), outcome.text);
}

void AppModel::syncCalendar(qint64 bookingId, AccountRuntime &runtime)
{
    // The booking as stored, read and written into the file on the writer.
    const CalendarTarget target = calendarTarget(runtime);
    auto work = [store = runtime.store(), bookingId, target] {
        const std::optional<Booking> booking = store->booking(bookingId);
        return booking ? syncEvent(*booking, target) : CalendarOutcome{};
    };
    QFuture<CalendarOutcome> writing = QtConcurrent::run(&writer(target.accountId), std::move(work));
    writing.then(this, [this, name = target.accountName](const CalendarOutcome &outcome) {
        logCalendar(name, int(outcome.kind), outcome.text);
    });
}

AccountRuntime *AppModel::accountFor(const QString &accountId) const
{
    return accountId.isEmpty() ? currentOrNull() : runtime(accountId);
}

QCoro::Task<AppModel::BookingChange> AppModel::changeBooking(Booking booking, QString accountId,
                                                             std::function<DatabaseExpected<std::optional<Booking>>(
                                                                 KnowledgeStore &store, qint64 id)> write,
                                                             QString failureText)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(accountFor(accountId));
    if (!rt)
        co_return BookingChange{std::nullopt, QStringLiteral("這個帳號已經移除，預約沒有更新。")};
    if (!booking.id)
        co_return BookingChange{};
    const CalendarTarget target = calendarTarget(*rt);
    // The field alone is written, and the calendar follows the booking as the
    // database now holds it, whatever the page's copy says.
    auto work = [store = rt->store(), id = *booking.id, target, write = std::move(write)] {
        StoredChange change{write(*store, id), {}};
        if (change.stored && change.stored.value())
            change.calendar = syncEvent(*change.stored.value(), target);
        return change;
    };
    QFuture<StoredChange> writing = QtConcurrent::run(&writer(target.accountId), std::move(work));
    const StoredChange change = co_await writing;
    if (gone(self))
        co_return BookingChange{};
    logCalendar(target.accountName, int(change.calendar.kind), change.calendar.text);
    if (!change.stored)
        m_log.error(bookingCategory, QStringLiteral("預約變更無法儲存：") + change.stored.error().message);
    if (!rt)
        co_return BookingChange{std::nullopt, QStringLiteral("這個帳號已經移除，預約沒有更新。")};
    // Either way the page shows what the database holds.
    QFuture<void> published = rt->reloadBookings();
    co_await published;
    if (!change.stored)
        co_return BookingChange{std::nullopt, failureText};
    co_return BookingChange{change.stored.value(), std::nullopt};
}

QCoro::Task<AppModel::BookingChange> AppModel::updateBooking(Booking booking, QString status, QString accountId)
{
    auto write = [status](KnowledgeStore &store, qint64 id) { return store.setBookingStatus(id, status); };
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    QCoro::Task<BookingChange> changing =
        changeBooking(std::move(booking), std::move(accountId), std::move(write),
                      QStringLiteral("預約沒有更新成功，請再試一次；詳細原因記在事件記錄裡。"));
    BookingChange change = co_await changing;
    co_return change;
}

QCoro::Task<std::optional<QString>> AppModel::updateBookingStaffNote(Booking booking, QString note, QString accountId)
{
    auto write = [note = Text::trimmedWhitespace(note)](KnowledgeStore &store, qint64 id) {
        return store.setBookingStaffNote(id, note);
    };
    QCoro::Task<BookingChange> changing =
        changeBooking(std::move(booking), std::move(accountId), std::move(write),
                      QStringLiteral("備註沒有儲存成功，你寫的內容還在，請再按一次「儲存」。"));
    const BookingChange change = co_await changing;
    co_return change.failure;
}

} // namespace OstrelApp
