// Booking reminders and the customers' attendance answers.

#include "ProcessorHarness.h"

#include "core/booking/Booking.h"
#include "core/booking/BookingFlow.h"
#include "core/util/ThreadHop.h"

#include "Coro.h"

#include <QDate>

using namespace Ostrel;
using namespace TestSupport;

namespace {

class ReminderTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // Equal start and end, so that no result depends on the hour at which the tests run.
        editSettings([](AppSettings &s) { s.rules.offHoursStart = s.rules.offHoursEnd = 0; });
        // The owners' alert about a reschedule names the customer by this stored name.
        ASSERT_TRUE(store->saveProfile(customer, QStringLiteral("王小明"), std::nullopt).hasValue());
    }

    // Dates count from today: -1 is yesterday, 0 today. The returned booking carries the id the
    // store gave it, which the tests need for the answer texts; after a failed save it is the one
    // built here. An empty `who` means the fixture's customer.
    Booking saveBooking(int daysAhead, const QString &status, const QString &who = {})
    {
        Booking booking;
        booking.userId = who.isEmpty() ? customer : who;
        booking.date = QDate::currentDate().addDays(daysAhead).toString(QStringLiteral("yyyy-MM-dd"));
        booking.time = QStringLiteral("19:00");
        booking.status = status;
        booking.createdAt = QDateTime::currentDateTimeUtc();
        booking.entries = {{QStringLiteral("姓名"), QStringLiteral("王小明")}};
        const auto saved = store->saveBooking(booking);
        EXPECT_TRUE(saved.hasValue());
        return saved ? *saved : booking;
    }

    // The processor lives on its worker thread, so the call hops there and the test blocks until
    // its result is back. That is also why the lambda may capture the arguments by reference. A
    // hop that yields no value counts as not sent.
    bool remind(const Booking &booking, const QString &kind)
    {
        MessageProcessor *target = processor;
        auto sent = runCoro(ThreadHop::call(QThread::currentThread(), target->thread(),
                                            [&] { return target->sendReminder(booking, kind); }));
        settle();
        return sent.value_or(false);
    }

    // Each call gets its own event id and reply token ("s1" and "t1", then "s2" and "t2"), so a
    // second answer in a test is not dropped as a repeated delivery. Without a record, value(0)
    // gives a default one and the expectation above it reports the failure.
    ProcessedRecord say(const QString &text)
    {
        records.clear();
        ++m_said;
        send({textEvent(customer, text, QStringLiteral("s%1").arg(m_said), QStringLiteral("t%1").arg(m_said))});
        EXPECT_EQ(records.size(), 1);
        return records.value(0);
    }

    const QString customer = userId(0x5151);
    const QString owner1 = userId(0x0a1);
    const QString owner2 = userId(0x0a2);
    int m_said = 0;
};

TEST_F(ReminderTest, AReminderIsPushedWithTwoAnswerButtonsAndRecorded)
{
    const Booking booking = saveBooking(1, QStringLiteral("confirmed"));
    const QString id = QString::number(*booking.id);
    ASSERT_TRUE(remind(booking, QStringLiteral("dayBefore")));

    ASSERT_EQ(pushes().size(), 1);
    const QJsonObject body = pushes()[0].json();
    EXPECT_EQ(body.value(QStringLiteral("to")).toString(), customer);
    // Rendered from the default settings, which holds because the test leaves the reminder message
    // unchanged.
    const QString text = BookingFlow::render(BookingSettings().reminderMessage, booking);
    EXPECT_EQ(texts(pushes()[0]), QStringList{text});
    const QJsonArray items = body.value(QStringLiteral("messages")).toArray().last().toObject()
                                 .value(QStringLiteral("quickReply")).toObject().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("label")).toString(), QStringLiteral("會準時到"));
    // Tapping a quick reply sends its text, not its label, as the customer's message; the id in it
    // tells the processor which booking is meant.
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("text")).toString(), u"確認出席 #" + id);
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("action")).toObject().value(QStringLiteral("text")).toString(), u"要改期 #" + id);

    EXPECT_EQ(store->booking(*booking.id)->remindersSent, QStringLiteral("dayBefore"));
    EXPECT_EQ(store->todayStats()->pushAuto, 1);
    const auto entries = conversation(customer);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(entries[0].source, QStringLiteral("booking"));
    EXPECT_TRUE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 已送出預約提醒 #" + id + u"（dayBefore）"));
}

TEST_F(ReminderTest, AFailedReminderIsNotMarkedAndABookingWithoutIdIsNotSent)
{
    const Booking booking = saveBooking(1, QStringLiteral("confirmed"));
    // Applies to the next push alone. The booking must stay unmarked and the counter at 0, as
    // nothing reached the customer.
    line.onNext("POST", QStringLiteral("/v2/bot/message/push"), StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("x")}}));
    EXPECT_FALSE(remind(booking, QStringLiteral("hoursBefore")));
    EXPECT_TRUE(store->booking(*booking.id)->remindersSent.isEmpty());
    EXPECT_EQ(store->todayStats()->pushAuto, 0);
    EXPECT_TRUE(conversation(customer).isEmpty());
    EXPECT_EQ(logMessages(QStringLiteral("booking"), LogLevel::Warning).last(),
              u"[測試店] 預約提醒 #" + QString::number(*booking.id) + u" 送出失敗：LINE API 500：x");

    line.clearRequests();
    Booking unsaved = booking;
    unsaved.id.reset();
    EXPECT_FALSE(remind(unsaved, QStringLiteral("dayBefore")));
    EXPECT_TRUE(pushes().isEmpty());
}

TEST_F(ReminderTest, ConfirmingAnswersMarkTheBooking)
{
    const Booking booking = saveBooking(2, QStringLiteral("confirmed"));
    const QString id = QString::number(*booking.id);
    // The button's text names the booking; the bare answer works because this customer has just
    // one open booking.
    for (const QString &answer : QStringList{u"確認出席 #" + id, QStringLiteral("會到")}) {
        SCOPED_TRACE(answer.toStdString());
        // Clears the mark of the previous round, so that each answer has to set it itself.
        store->setAttendance(*booking.id, QString());
        const ProcessedRecord record = say(answer);
        EXPECT_EQ(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
        EXPECT_EQ(record.outcome.source, QStringLiteral("booking"));
        EXPECT_EQ(record.outcome.bookingId, booking.id);
        EXPECT_EQ(record.outcome.replyText, u"收到，期待您 " + booking.displayDate() + u" 的光臨！");
        EXPECT_EQ(store->booking(*booking.id)->attendance, QStringLiteral("confirmed"));
        EXPECT_EQ(record.deliveredVia, DeliveryRoute::Reply);
    }
    EXPECT_TRUE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 顧客確認出席預約 #" + id));
}

TEST_F(ReminderTest, AnswersThatNameNoSingleOwnBookingGoOnAsOrdinaryText)
{
    const Booking own = saveBooking(2, QStringLiteral("confirmed"));
    saveBooking(3, QStringLiteral("pending"));
    const Booking others = saveBooking(2, QStringLiteral("confirmed"), userId(0x9999));
    // Three ways to miss: a bare answer with two open bookings, another customer's booking, and
    // words after the id.
    for (const QString &text : QStringList{QStringLiteral("會到"), u"要改期 #" + QString::number(*others.id),
                                           u"會到 #" + QString::number(*own.id) + u" 謝謝"}) {
        SCOPED_TRACE(text.toStdString());
        const ProcessedRecord record = say(text);
        EXPECT_NE(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
    }
    EXPECT_TRUE(store->booking(*own.id)->attendance.isEmpty());
    EXPECT_TRUE(store->booking(*others.id)->attendance.isEmpty());
}

// A reply to an old reminder must not move a booking that is over or cancelled.
TEST_F(ReminderTest, OnlyBookingsStillAheadTakeAnAnswer)
{
    // Each booking fails on one ground: the first on its date alone, the other two on their status
    // alone.
    const Booking past = saveBooking(-1, QStringLiteral("confirmed"));
    const Booking cancelled = saveBooking(2, QStringLiteral("cancelled"));
    const Booking done = saveBooking(0, QStringLiteral("done"));
    for (const Booking &booking : QList<Booking>{past, cancelled, done}) {
        const ProcessedRecord record = say(u"要改期 #" + QString::number(*booking.id));
        EXPECT_NE(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
        EXPECT_TRUE(store->booking(*booking.id)->attendance.isEmpty());
    }
    // Ordinary handling of these texts may open a request of its own, but not one for a
    // reschedule.
    EXPECT_TRUE(store->openHandoffRequests().isEmpty() || store->openHandoffRequests().first().reason != u"預約改期");
    // Pending bookings take answers too, and today's counts as ahead even when the test runs after
    // 19:00.
    const Booking today = saveBooking(0, QStringLiteral("pending"));
    EXPECT_EQ(say(u"確認出席 #" + QString::number(*today.id)).outcome.kind, ProcessingOutcome::Kind::OwnerAction);
}

TEST_F(ReminderTest, ARescheduleHandsTheCustomerToStaffAndAlertsTheOwners)
{
    editSettings([this](AppSettings &s) {
        s.handoffNotifyUserIds = owner1 + u' ' + owner2;
        s.rules.humanModeMinutes = 20;
    });
    const Booking booking = saveBooking(2, QStringLiteral("confirmed"));
    const QString id = QString::number(*booking.id);
    // The customer's reply goes by reply; the first owner's push fails.
    line.onNext("POST", QStringLiteral("/v2/bot/message/push"), StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("x")}}));
    // Typed with a full-width sign and digits.
    QString wideId;
    for (QChar digit : id)
        wideId.append(QChar(u'０' + (digit.unicode() - u'0')));
    const ProcessedRecord record = say(u"改時間＃" + wideId);

    EXPECT_EQ(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
    EXPECT_EQ(record.outcome.replyText, QStringLiteral("好的，已通知店家，會盡快與您聯繫安排新的時間。"));
    EXPECT_EQ(store->booking(*booking.id)->attendance, QStringLiteral("reschedule"));
    EXPECT_TRUE(store->isInHumanMode(customer).valueOr(false));
    const QString question = u"預約 #" + id + u" 要改期（" + booking.displayDate() + u"）";
    const auto requests = store->openHandoffRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].reason, QStringLiteral("預約改期"));
    EXPECT_EQ(requests[0].question, question);
    // This notice reaches the test's thread by itself, so it gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    EXPECT_EQ(handoffCalls[0].text, question);

    const auto sent = pushes();
    // Both attempts are listed, the refused one first: one owner's failure must not keep the alert
    // from the next.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(texts(sent[1]), QStringList{u"【測試店・預約 #" + id + u" 要改期】\n王小明 表示 " + booking.displayDate()
                                          + u" 的預約要改期，請直接在 LINE 與顧客聯繫，或到「Vorsk」的預約頁處理。"});
    const QJsonObject button = sent[1].json().value(QStringLiteral("messages")).toArray().last().toObject()
                                   .value(QStringLiteral("quickReply")).toObject().value(QStringLiteral("items")).toArray()
                                   .first().toObject().value(QStringLiteral("action")).toObject();
    EXPECT_EQ(button.value(QStringLiteral("label")).toString(), QStringLiteral("婉拒預約"));
    EXPECT_EQ(button.value(QStringLiteral("text")).toString(), u"婉拒預約 #" + id);
    // Only the alert that reached its owner counts; the failure is logged.
    EXPECT_EQ(store->todayStats()->pushNotify, 1);
    // The log names the owner by the last six characters of the user ID, not the whole of it.
    EXPECT_EQ(logMessages(QStringLiteral("booking"), LogLevel::Warning).last(),
              u"[測試店] 改期通知推播給 …" + owner1.right(6) + u" 失敗：LINE API 500：x");
    EXPECT_TRUE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 顧客要求改期預約 #" + id));
}

// With nobody to alert, the customer still goes to human mode and a request is opened. "不能到" asks
// for a reschedule just as the button's text does.
TEST_F(ReminderTest, ARescheduleWithoutOwnersStillHandsOver)
{
    const Booking booking = saveBooking(1, QStringLiteral("pending"));
    const ProcessedRecord record = say(u"不能到 #" + QString::number(*booking.id));
    EXPECT_EQ(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
    EXPECT_TRUE(store->isInHumanMode(customer).valueOr(false));
    EXPECT_EQ(store->openHandoffRequests().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_EQ(store->todayStats()->pushNotify, 0);
}

} // namespace
