// Booking reminders on the test's clock: when the day-before and hours-before
// reminders come due, which are marked without sending once the booking began,
// the once-a-minute rule, a failed push tried again, nothing while the service
// is stopped, and a stop during a reminder's push.
#include "JobsFixture.h"

#include "core/booking/Booking.h"

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::waitUntil;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;

namespace {

// Books appointments straight into the store, sets the job clock to chosen local times and runs
// the reminders by hand, then compares the pushes the customer got with the kinds recorded on the
// booking. A recorded kind is not sent again, and it may be recorded without a push once the
// booking has begun. Runs in a test must lie more than a minute apart on the clock to have an
// effect, which explains the odd seconds in the times. The last test stops the service in the
// middle of a push to check how long the processor lives.
const QString customer = QStringLiteral("U22222222222222222222222222222222");
const QString dayBefore = QString::fromUtf16(Booking::reminderDayBefore);
const QString hoursBefore = QString::fromUtf16(Booking::reminderHoursBefore);

// Supplies the reminder settings, confirmed bookings and runs at a chosen time that the tests
// combine.
class AppModelRemindersTest : public TestSupport::JobsFixture
{
protected:
    // Starts one account with its service running. An hour of nullopt switches the day-before
    // reminder off and 0 hours ahead the other one; with askTime false bookings have no time of
    // day, which leaves just the day-before kind.
    AppModel &startReminding(std::optional<int> hour, int hoursAhead, bool askTime)
    {
        return startWith({a}, 1, [&](AppSettings &s) {
            s.booking.enabled = true;
            s.booking.askTime = askTime;
            s.booking.remindDayBeforeHour = hour;
            s.booking.remindHoursBefore = hoursAhead;
        });
    }

    // Saves a confirmed booking and returns its row id, or 0 when saving failed. It uses EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value. An empty time
    // makes an all-day booking.
    qint64 book(AccountRuntime &rt, const QDate &date, const QString &time)
    {
        Booking booking;
        booking.userId = customer;
        booking.date = date.toString(QStringLiteral("yyyy-MM-dd"));
        booking.time = time;
        booking.status = QString::fromUtf16(Booking::statusConfirmed);
        booking.createdAt = QDateTime::currentDateTime();
        const auto saved = rt.store()->saveBooking(booking);
        EXPECT_TRUE(saved.hasValue());
        return saved.hasValue() ? saved.value().id.value_or(0) : 0;
    }

    // Runs the reminders at the given local time of `day`.
    void runAt(AppModel &m, const QDate &day, const QTime &time)
    {
        clock().setNow(QDateTime(day, time));
        EXPECT_TRUE(runCoro(m.runRemindersIfDue(), 15000));
    }

    // Splits the comma-separated kinds in the order they were recorded. A missing booking gives
    // "gone", so it cannot be mistaken for one with nothing sent.
    QStringList sent(AccountRuntime &rt, qint64 id) const
    {
        const std::optional<Booking> booking = rt.store()->booking(id);
        return booking ? booking->remindersSent.split(u',', Qt::SkipEmptyParts) : QStringList{QStringLiteral("gone")};
    }

    int customerPushes() const { return int(pushedTo().count(customer)); }

    // Read once, so that a test running past midnight keeps the same two days. It must stay
    // declared before tomorrow, which is initialised from it.
    const QDate today = QDate::currentDate();
    const QDate tomorrow = today.addDays(1);
};

TEST_F(AppModelRemindersTest, TheDayBeforeAtTheHourAndTheHoursBeforeTheStart)
{
    AppModel &m = startReminding(18, 2, true);
    AccountRuntime &rt = *m.runtime(a.id);
    const qint64 id = book(rt, tomorrow, QStringLiteral("10:00"));

    runAt(m, today, QTime(17, 59));
    EXPECT_EQ(customerPushes(), 0);
    // 90 seconds after the last run. At 18:00:00 sharp only 60 would have passed and the run would
    // be skipped.
    runAt(m, today, QTime(18, 0, 30));
    EXPECT_EQ(customerPushes(), 1);
    EXPECT_EQ(sent(rt, id), QStringList{dayBefore});
    EXPECT_EQ(rt.bookings().size(), 1) << "the published list is reloaded";
    EXPECT_EQ(rt.bookings().first().remindersSent, dayBefore);

    runAt(m, tomorrow, QTime(7, 59));
    EXPECT_EQ(customerPushes(), 1);
    // Two hours before 10:00 is 08:00, so 07:59 is still too early and 08:00:30 is due.
    runAt(m, tomorrow, QTime(8, 0, 30));
    EXPECT_EQ(customerPushes(), 2);
    EXPECT_EQ(sent(rt, id), (QStringList{dayBefore, hoursBefore}));
    runAt(m, tomorrow, QTime(9, 0));
    EXPECT_EQ(customerPushes(), 2) << "a kind once sent is never sent again";
}

TEST_F(AppModelRemindersTest, ABookingTooCloseForTheDayBeforeGetsOnlyTheHoursBeforeAndIsMarkedOnceBegun)
{
    AppModel &m = startReminding(18, 2, true);
    AccountRuntime &rt = *m.runtime(a.id);
    // Both bookings are for today, so their day-before time, 18:00 yesterday, has already passed
    // and only the time left decides whether that kind still goes out.
    const qint64 soon = book(rt, today, QStringLiteral("17:45"));
    const qint64 later = book(rt, today, QStringLiteral("18:30"));

    runAt(m, today, QTime(17, 0));
    // 17:45 is 45 minutes away: hours-before only. 18:30 is 90 minutes away: both.
    EXPECT_EQ(sent(rt, soon), QStringList{hoursBefore});
    EXPECT_EQ(sent(rt, later), (QStringList{dayBefore, hoursBefore}));
    // One push for the 17:45 booking and two for the 18:30 one.
    EXPECT_EQ(customerPushes(), 3);

    // One minute after the first booking began. Its day-before kind is recorded now, after
    // hours-before, which is why the order differs from the later booking's.
    runAt(m, today, QTime(17, 46));
    EXPECT_EQ(sent(rt, soon), (QStringList{hoursBefore, dayBefore})) << "marked without sending once begun";
    EXPECT_EQ(customerPushes(), 3);
}

TEST_F(AppModelRemindersTest, AnAllDayBookingWithTheLastHourIsNeverRemindedButMarkedAtMidnight)
{
    AppModel &m = startReminding(23, 2, false);
    AccountRuntime &rt = *m.runtime(a.id);
    // With no time of day the booking counts as starting at midnight, which is what the times
    // below are measured against.
    const qint64 id = book(rt, tomorrow, QString());

    // Due since 23:00, but midnight is 59 and a half minutes away, too close for a day-before
    // reminder. It is left unmarked until the day begins.
    runAt(m, today, QTime(23, 0, 30));
    EXPECT_EQ(customerPushes(), 0) << "only an hour remains at the due time";
    EXPECT_TRUE(sent(rt, id).isEmpty());
    runAt(m, tomorrow, QTime(0, 1, 0));
    EXPECT_EQ(customerPushes(), 0);
    EXPECT_EQ(sent(rt, id), QStringList{dayBefore}) << "no hours-before reminder without times of day";
}

TEST_F(AppModelRemindersTest, SwitchedOffKindsAreNeitherSentNorMarked)
{
    AppModel &m = startReminding(std::nullopt, 0, true);
    AccountRuntime &rt = *m.runtime(a.id);
    const qint64 id = book(rt, today, QStringLiteral("12:00"));
    // 11:00 lies an hour before the start and 13:00 an hour after it, so a kind that was switched
    // on would be sent at the first or marked at the second.
    runAt(m, today, QTime(11, 0));
    runAt(m, today, QTime(13, 0));
    EXPECT_EQ(customerPushes(), 0);
    EXPECT_TRUE(sent(rt, id).isEmpty());
}

TEST_F(AppModelRemindersTest, AFailedPushIsTriedAgainAtTheNextRunOnlyAfterAMinute)
{
    AppModel &m = startReminding(18, 2, true);
    AccountRuntime &rt = *m.runtime(a.id);
    line.onNext("POST", TestSupport::pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server error")}}));
    const qint64 id = book(rt, tomorrow, QStringLiteral("10:00"));

    runAt(m, today, QTime(18, 0, 0));
    EXPECT_EQ(customerPushes(), 1);
    EXPECT_TRUE(sent(rt, id).isEmpty()) << "a failed push leaves the kind unmarked";
    // Exactly 60 seconds after the last run is still too soon; 61 seconds, in the run below, is
    // enough.
    runAt(m, today, QTime(18, 1, 0));
    EXPECT_EQ(customerPushes(), 1) << "not more than once a minute";
    runAt(m, today, QTime(18, 1, 1));
    EXPECT_EQ(customerPushes(), 2);
    EXPECT_EQ(sent(rt, id), QStringList{dayBefore});
}

TEST_F(AppModelRemindersTest, NothingHappensWhileTheServiceIsStopped)
{
    AppModel &m = startReminding(18, 2, true);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    const qint64 id = book(rt, today, QStringLiteral("10:00"));
    // With the service running, 09:00 would send the hours-before reminder and 11:00 would mark
    // what was left. Stopped, neither run touches the booking.
    runAt(m, today, QTime(9, 0));
    runAt(m, today, QTime(11, 0));
    EXPECT_EQ(customerPushes(), 0);
    EXPECT_TRUE(sent(rt, id).isEmpty());
    EXPECT_TRUE(rt.bookings().isEmpty()) << "nor is the list reloaded";
}

// A stop while a reminder's push is under way: the service stops (after its
// patience), but the processor stays until the reminder is sent and recorded.
TEST_F(AppModelRemindersTest, AStopDuringAReminderKeepsTheProcessorUntilTheReminderIsSent)
{
    AppModelOptions options;
    // Keeps the stop's wait short, so that stopService returns while the push is still held back.
    options.timings.processorStopPatience = std::chrono::milliseconds(100);
    AppModel &m = startWith({a}, 1, [](AppSettings &s) {
        s.booking.enabled = true;
        s.booking.askTime = true;
        s.booking.remindDayBeforeHour = 18;
        // Leaves the day-before kind alone in play, so exactly one push is expected.
        s.booking.remindHoursBefore = 0;
    }, std::move(options));
    AccountRuntime &rt = *m.runtime(a.id);
    const qint64 id = book(rt, tomorrow, QStringLiteral("10:00"));
    // A QPointer watches without owning and turns null when the processor is destroyed, which
    // shows its lifetime apart from the runtime's.
    const QPointer<MessageProcessor> processor = rt.processor();
    ASSERT_TRUE(processor);

    line.onNext("POST", TestSupport::pushPath, StandInAnswer::json(200, {}).heldBack());
    clock().setNow(QDateTime(today, QTime(18, 0, 30)));
    bool reminded = false;
    // Named: the coroutine reaches its captures through the closure, which must
    // outlive the coroutine's suspensions.
    auto remind = [&]() -> QCoro::Task<> {
        co_await m.runRemindersIfDue();
        reminded = true;
    };
    auto reminding = remind();
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }, 15000));

    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    // The runtime has let go of the processor, yet the object lives on because the reminder still
    // needs it.
    EXPECT_FALSE(rt.hasProcessor());
    EXPECT_TRUE(processor) << "kept while the reminder is under way";
    EXPECT_FALSE(reminded);

    // Lets the held answer through. The reminder then records its kind and ends, and only after
    // that may the processor go.
    line.releaseHeld();
    EXPECT_TRUE(waitUntil([&] { return reminded; }, 15000));
    EXPECT_EQ(sent(rt, id), QStringList{dayBefore}) << "sent and recorded by the stopped processor";
    EXPECT_EQ(customerPushes(), 1);
    EXPECT_TRUE(waitUntil([&] { return !processor; }, 15000)) << "destroyed once the reminder is over";
}

} // namespace
