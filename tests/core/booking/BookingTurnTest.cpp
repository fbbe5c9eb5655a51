// A scripted customer books a table through the booking turn, with the model's
// readings scripted, the state stored between turns and the owners alerted over
// the stand-in of the Messaging API.

#include "TurnFixture.h"

#include "core/booking/BookingFlow.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace Ostrel;
using namespace TurnDoubles;
using Kind = ProcessingOutcome::Kind;

namespace {

// Runs whole turns against the fixture's doubles; a test then reads the outcome, the store and the
// recorded pushes. The three accessors pick questions by position, so they rely on the default
// order 人數, 姓名, 備註, and reordering the defaults would change what the scripts below mean.
class BookingTurnTest : public TurnFixture
{
protected:
    const BookingField &people() const { return settings.booking.fields[0]; }
    const BookingField &name() const { return settings.booking.fields[1]; }
    const BookingField &note() const { return settings.booking.fields[2]; }

    // The customer's next message: the stored state (or a fresh one) goes in.
    ProcessingOutcome say(const QString &message, bool isFirst = false)
    {
        // A stored session continues unless isFirst asks for a new one. After a dialogue has ended
        // and its session is gone, the next message starts afresh even without the flag.
        const auto stored = store.bookingSessions.find(customerId);
        BookingSession state = isFirst || stored == store.bookingSessions.end() ? BookingSession(customerId, current)
                                                                                : stored->second;
        // The clock moves after the session is chosen, so a fresh session starts 30 seconds before
        // the turn that uses it.
        current = current.addSecs(30);
        // The message counts as received 1.5 seconds before the present, which is where the
        // elapsed time of 1.5 comes from. 先前 stands for a note made earlier in processing and has
        // to stay at the front of the outcome's notes.
        return run(conversations->continueBooking(state, message, customerId, settings, {QStringLiteral("先前")},
                                                  current.addMSecs(-1500), isFirst));
    }

    BookingExtracted values(std::initializer_list<std::pair<const BookingField *, const char16_t *>> items)
    {
        // Answers are filed under the question's key, not its name. Date and time are not touched
        // here; a test that scripts those sets them on the reading itself.
        BookingExtracted e;
        for (const auto &[field, value] : items)
            e.values.insert(field->key(), QString::fromUtf16(value));
        return e;
    }

    // A stored dialogue with everything collected, shown for confirmation.
    void storeConfirming()
    {
        BookingSession s(customerId, current);
        s.date = QStringLiteral("2025-12-21");
        s.time = QStringLiteral("15:00");
        s.values.insert(people().key(), QStringLiteral("2"));
        s.values.insert(name().key(), QStringLiteral("王小明"));
        // The note is optional. Marking it as asked while leaving it without a value says the
        // customer passed on it, so the flow does not ask again.
        s.askedOptional.insert(note().key());
        s.awaitingConfirm = true;
        store.bookingSessions[customerId] = s;
    }
};

// One conversation in which each turn builds on the state the last one stored: date, time, party
// size, name, note, confirmation, a detour through the change menu, then submission. Moving or
// removing a turn changes what the later ones are answering.
TEST_F(BookingTurnTest, ACustomerBooksStepByStep)
{
    auto out = say(QStringLiteral("我要訂位"), true);
    EXPECT_TRUE(ai.calls.isEmpty()) << "a bare booking word needs no model";
    EXPECT_EQ(out.kind, Kind::BookingStep);
    EXPECT_EQ(out.source, QStringLiteral("booking"));
    EXPECT_EQ(out.intent, QStringLiteral("booking"));
    // The earlier note comes first and the step taken comes last, which is why later checks look
    // at notes.last().
    EXPECT_EQ(out.notes, (QStringList{QStringLiteral("先前"), QStringLiteral("預約步驟 問日期")}));
    EXPECT_DOUBLE_EQ(out.elapsed, 1.5);
    // An entry written label=text is a button that sends something other than its label. The clock
    // stands on Saturday 20 December, so 週六 offers the following Saturday, 12/27, while 週日 is the
    // very next day, 12/21.
    EXPECT_EQ(labelsOf(out.quickReplies),
              (QStringList{QStringLiteral("今天"), QStringLiteral("明天"), QStringLiteral("後天"),
                           QStringLiteral("週六 12/27=12/27"), QStringLiteral("週日 12/21=12/21"),
                           QStringLiteral("取消預約")}));
    ASSERT_EQ(store.bookingSessions.count(customerId), 1u) << "the state is stored between turns";

    // The model takes 明天 for the wrong day: the system's own reading wins.
    BookingExtracted wrongDay;
    wrongDay.date = QStringLiteral("2025-12-22");
    ai.answer(wrongDay);
    out = say(QStringLiteral("明天"));
    // The model is still consulted for a word the program can read itself; its answer is then
    // corrected, not skipped.
    ASSERT_EQ(ai.calls.size(), 1);
    EXPECT_TRUE(ai.calls[0].settings.askDate);
    EXPECT_EQ(store.bookingSessions.at(customerId).date, QStringLiteral("2025-12-21"));
    EXPECT_TRUE(out.notes.contains(QStringLiteral("日期由程式換算：2025-12-21")));
    EXPECT_EQ(out.replyText, QStringLiteral("請問幾點呢？"));
    EXPECT_EQ(labelsOf(out.quickReplies).size(), 7) << "six default slots and cancel";

    // A bare hour while the time is asked reads as the afternoon.
    out = say(QStringLiteral("3點"));
    EXPECT_EQ(store.bookingSessions.at(customerId).time, QStringLiteral("15:00"));
    EXPECT_TRUE(out.notes.contains(QStringLiteral("時間由程式換算：15:00")));
    EXPECT_EQ(out.replyText, people().question);
    EXPECT_EQ(labelsOf(out.quickReplies),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("取消預約")}));

    // The model also files the whole message as the name: it has no evidence.
    ai.answer(values({{&people(), u"2"}, {&name(), u"兩位"}}));
    out = say(QStringLiteral("兩位"));
    EXPECT_TRUE(out.notes.contains(QStringLiteral("已忽略模型自行補上的欄位")));
    EXPECT_EQ(store.bookingSessions.at(customerId).values.value(people().key()), QStringLiteral("2"));
    // Had 兩位 been kept as the name, the flow would have gone on to the note and the booking would
    // have been filed under a party size.
    EXPECT_FALSE(store.bookingSessions.at(customerId).values.contains(name().key()));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 問姓名"));

    ai.answer(values({{&name(), u"王小明"}}));
    out = say(QStringLiteral("王小明"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 問備註"));
    // The skip button appears because the note is optional; the steps before it offered none.
    EXPECT_EQ(labelsOf(out.quickReplies), (QStringList{QStringLiteral("跳過"), QStringLiteral("取消預約")}));

    // Here 沒有 answers the optional question and leaves it empty. Nothing is filed as a note, so
    // the confirmation texts further down have no 備註 line.
    out = say(QStringLiteral("沒有"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 確認"));
    EXPECT_TRUE(out.replyText->startsWith(QStringLiteral("請確認預約內容：\n・日期：12 月 21 日（日）")));
    EXPECT_EQ(labelsOf(out.quickReplies),
              (QStringList{QStringLiteral("是，送出預約=是"), QStringLiteral("要修改=改"), QStringLiteral("取消預約")}));

    // Taken as a starting point because the test is about the next two turns adding no model call,
    // however many came before.
    const qsizetype callsBefore = ai.calls.size();
    out = say(QStringLiteral("要改"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 問要改哪項")) << "a refusal never submits";
    EXPECT_EQ(labelsOf(out.quickReplies).last(), QStringLiteral("不改了"));
    out = say(QStringLiteral("不改了"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 確認"));
    EXPECT_TRUE(out.replyText->endsWith(QStringLiteral("以上正確嗎？")));
    EXPECT_EQ(ai.calls.size(), callsBefore) << "short confirmation answers and menu answers need no model";
    EXPECT_TRUE(pushes().isEmpty());

    out = say(QStringLiteral("是"));
    EXPECT_EQ(out.kind, Kind::BookingConfirmed);
    // The number must come from saving before anything is announced, since the owners' alert and
    // its buttons quote it.
    EXPECT_EQ(out.bookingId, 1);
    EXPECT_EQ(out.replyText, QStringLiteral("已收到您的預約：\n日期：12 月 21 日（日）\n時間：15:00\n人數：2\n姓名：王小明\n"
                                            "店家確認後會再與您聯繫，謝謝！"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約成立 #1：2025-12-21 15:00 2・王小明"));
    EXPECT_TRUE(out.quickReplies.isEmpty());
    // A leftover session would be picked up by the customer's next message as if the booking were
    // still open.
    EXPECT_EQ(store.bookingSessions.count(customerId), 0u) << "the finished dialogue is deleted";
    ASSERT_EQ(store.bookings.size(), 1);
    EXPECT_EQ(store.bookings[0].status, QStringLiteral("pending"));
    EXPECT_EQ(store.counters.value(QStringLiteral("booking")), 1);
    ASSERT_EQ(handedBookings.size(), 1);
    // The whole record is compared, so the booking is handed on as it was stored, number included.
    EXPECT_EQ(handedBookings[0], store.bookings[0]);

    const auto sent = pushes();
    // One push for each owner, in the order the owners are set.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value(u"to").toString(), ownerA);
    EXPECT_EQ(sent[1].json().value(u"to").toString(), ownerB);
    // The Messaging API treats a repeated retry key as the same request sent again, so a key
    // shared by both owners would cost the second one the alert.
    EXPECT_NE(sent[0].header("X-Line-Retry-Key"), sent[1].header("X-Line-Retry-Key"));
    // Two names appear: 王小明 is what the customer answered, 小明 is the profile name of the LINE
    // account.
    EXPECT_EQ(pushedText(sent[0]),
              QStringLiteral("【小巷咖啡・新預約 #1】\n日期：12 月 21 日（日）\n時間：15:00\n人數：2\n姓名：王小明\nLINE：小明\n\n"
                             "按下方按鈕接受或婉拒，會自動通知顧客並更新 App 的預約狀態。\n"
                             "要加桌號或提醒，回「備註預約 #1 內容」即可。"));
    // The text each button sends carries the booking number, so an owner's answer names its
    // booking even when several are waiting.
    EXPECT_EQ(pushedButtons(sent[1]),
              (QStringList{QStringLiteral("接受預約=接受預約 #1"), QStringLiteral("婉拒預約=婉拒預約 #1")}));
    EXPECT_EQ(store.counters.value(QStringLiteral("pushNotify")), 2);
}

TEST_F(BookingTurnTest, AnUnstoredBookingIsNeverConfirmedAndGoesToTheStaff)
{
    storeConfirming();
    // The failure comes at the last step, when the customer has answered everything and expects a
    // confirmation.
    store.failBookingSave = true;
    const auto out = say(QStringLiteral("是"));
    EXPECT_EQ(out.kind, Kind::Handoff) << "delivery puts the customer in the staff's hands";
    EXPECT_EQ(out.replyText, QStringLiteral("抱歉，系統暫時無法記錄您的預約，已請專人協助，店家會再與您聯繫。"));
    // The reply must name the failed booking and not be the shop's general no-answer message.
    EXPECT_NE(out.replyText, settings.rules.render(settings.rules.noAnswerMessage));
    EXPECT_EQ(out.source, QStringLiteral("booking"));
    EXPECT_EQ(out.bookingId, std::nullopt);
    // The staff see what the customer answered in the hand-off's reason.
    EXPECT_EQ(out.notes.last(),
              QStringLiteral("預約無法儲存，轉專人處理：日期：12 月 21 日（日）／時間：15:00／人數：2／姓名：王小明"));
    // The session goes even though nothing was saved, so another 是 does not try the same booking
    // again; the answers live on in the note checked above.
    EXPECT_EQ(store.bookingSessions.count(customerId), 0u);
    EXPECT_TRUE(pushes().isEmpty()) << "no alert about booking #0";
    EXPECT_TRUE(handedBookings.isEmpty());
    // A missing counter reads as 0, so this also holds when the counter was never created.
    EXPECT_EQ(store.counters.value(QStringLiteral("booking")), 0);
    const auto errors = logged(LogLevel::Error, QStringLiteral("booking"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].message.contains(u"database is locked")) << errors[0].message.toStdString();
}

TEST_F(BookingTurnTest, WithoutADateTheAnswersGoToTheStaff)
{
    // A shop that asks for no date: the answers make no booking of a day, so the
    // staff arrange it with everything the customer said, and the customer hears so.
    settings.booking.askDate = false;
    // Neither date nor time is set, so the reason given to the staff lists just the answers:
    // 人數：2／姓名：王小明.
    BookingSession s(customerId, current);
    s.values.insert(people().key(), QStringLiteral("2"));
    s.values.insert(name().key(), QStringLiteral("王小明"));
    s.askedOptional.insert(note().key());
    s.awaitingConfirm = true;
    store.bookingSessions[customerId] = s;
    const auto out = say(QStringLiteral("好"));
    EXPECT_EQ(out.kind, Kind::Handoff);
    EXPECT_EQ(out.replyText, QStringLiteral("已收到您的預約資料，將由專人與您聯繫安排時間，謝謝！"));
    EXPECT_EQ(out.intent, QStringLiteral("booking"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約資料沒有日期，轉專人安排：人數：2／姓名：王小明"));
    EXPECT_EQ(store.bookingSessions.count(customerId), 0u);
    EXPECT_TRUE(store.bookings.isEmpty());
    EXPECT_TRUE(pushes().isEmpty()) << "the owners hear of it through the hand-off alert";
}

// An account's LINE client lives on a thread of its own, not the turns': the
// alerts reach it there and come back with its answers.
namespace {
// Qt's warnings of an object used from a thread other than its own.
QStringList s_threadWarnings;
// Qt takes a plain function as its handler, which is why the findings go to a list outside the
// test class. While it is installed, messages without this wording are swallowed.
void noteThreadWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QStringLiteral("different thread")))
        s_threadWarnings.append(message);
}
} // namespace

TEST_F(BookingTurnTest, OwnerAlertsReachAClientOnAnotherThread)
{
    // The list outlives a single test, so findings from an earlier run must not count here.
    s_threadWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(noteThreadWarning);
    QThread clientThread;
    clientThread.start();
    // An object can be pushed to another thread only from the thread it lives on. After this line
    // the test thread may no longer move the client itself.
    client->moveToThread(&clientThread);
    Booking booking;
    booking.id = 3;
    booking.userId = customerId;
    booking.date = QStringLiteral("2025-12-21");
    run(conversations->notifyOwnersBooking(booking));
    // Fetched here because inside the lambda below the current thread would be the client's.
    QThread *const home = QThread::currentThread();
    // Runs on the client's thread, the one allowed to give it back, and blocks until that is done.
    // It has to come before quit: without a running event loop the call would never be carried out
    // and the test would hang.
    QMetaObject::invokeMethod(client.get(), [this, home] { client->moveToThread(home); }, Qt::BlockingQueuedConnection);
    clientThread.quit();
    // Destroying a QThread that is still running aborts the program, so the end has to be awaited
    // before the variable leaves scope.
    clientThread.wait();
    // Put back before the first ASSERT below, since a failing ASSERT leaves the test at once and
    // the handler would stay installed for later ones.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(s_threadWarnings.isEmpty()) << "the client is used on its own thread only: "
                                            << s_threadWarnings.join(u'\n').toStdString();
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value(u"to").toString(), ownerA);
    EXPECT_EQ(sent[1].json().value(u"to").toString(), ownerB);
    EXPECT_EQ(store.counters.value(QStringLiteral("pushNotify")), 2) << "both answers came back";
}

TEST_F(BookingTurnTest, OwnerAlertsToleratesFailuresAndMissingNames)
{
    // Just the next push is answered with a 500, so the first owner's alert fails and the second
    // owner's goes through.
    line.onNext("POST", pushPath, TestSupport::StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("boom")}}));
    store.names.clear();
    makeConversations(QString());
    Booking booking;
    booking.id = 7;
    booking.userId = customerId;
    booking.date = QStringLiteral("2025-12-21");
    run(conversations->notifyOwnersBooking(booking));
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 2) << "the second owner is still served";
    // Compared with the step-by-step booking, the heading has no shop name, the unknown customer
    // appears as 顧客, and the time and answer lines are left out instead of standing empty.
    EXPECT_EQ(pushedText(sent[1]),
              QStringLiteral("【新預約 #7】\n日期：12 月 21 日（日）\nLINE：顧客\n\n"
                             "按下方按鈕接受或婉拒，會自動通知顧客並更新 App 的預約狀態。\n要加桌號或提醒，回「備註預約 #7 內容」即可。"));
    // Two pushes were sent, one was accepted: a failed alert is logged but not counted.
    EXPECT_EQ(store.counters.value(QStringLiteral("pushNotify")), 1);
    const auto warnings = logged(LogLevel::Warning, QStringLiteral("notify"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].message.startsWith(QStringLiteral("預約通知推播失敗：LINE API 500")));

    setOwners(QString());
    // Forgets the two pushes recorded above; otherwise the check that no owner means no push would
    // still see them.
    line.clearRequests();
    run(conversations->notifyOwnersBooking(booking));
    EXPECT_TRUE(pushes().isEmpty());
}

TEST_F(BookingTurnTest, GivingUpAndCancelling)
{
    // Date and time are known, so the turns below are replies to the party-size question.
    BookingSession s(customerId, current);
    s.date = QStringLiteral("2025-12-21");
    s.time = QStringLiteral("15:00");
    store.bookingSessions[customerId] = s;
    ProcessingOutcome out;
    // Misses are carried from turn to turn in the stored session, and out keeps the result of the
    // third unreadable reply, the one that ends the dialogue.
    for (int i = 0; i < 3; ++i)
        out = say(QStringLiteral("很多人喔"));
    EXPECT_EQ(out.kind, Kind::BookingCancelled);
    EXPECT_EQ(out.replyText, FlowTexts::booking().gaveUp + QStringLiteral("\n需要專人協助的話，請輸入「專人」。"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("連續看不懂顧客的回答，停止預約收單"));
    EXPECT_EQ(store.bookingSessions.count(customerId), 0u);

    settings.rules.handoffKeywords.clear();
    // The local session was copied into the store, so it still has no misses and can serve as a
    // clean start for the second round.
    store.bookingSessions[customerId] = s;
    for (int i = 0; i < 3; ++i)
        out = say(QStringLiteral("很多人喔"));
    EXPECT_EQ(out.replyText, FlowTexts::booking().gaveUp) << "no hint without a hand-off keyword";

    // Cancelling has to work even at the last step, with everything collected, and must leave no
    // booking behind.
    storeConfirming();
    out = say(QStringLiteral("取消預約"));
    EXPECT_EQ(out.kind, Kind::BookingCancelled);
    EXPECT_EQ(out.replyText, FlowTexts::booking().cancelled);
    EXPECT_EQ(out.notes.last(), QStringLiteral("顧客取消預約"));
    EXPECT_TRUE(store.bookings.isEmpty());
}

TEST_F(BookingTurnTest, FailedExtractionStillReadsDateAndTime)
{
    // The failure costs just the model's part of the turn. 明天 and 晚上七點 are read by the program as
    // 2025-12-21 and 19:00, so the dialogue goes on with the party size instead of asking for them
    // again.
    ai.fail(QStringLiteral("模型目前不可用"));
    const auto out = say(QStringLiteral("明天晚上七點想訂位"), true);
    // Index 1, because the note from earlier processing holds index 0.
    EXPECT_EQ(out.notes[1], QStringLiteral("預約欄位抽取失敗：模型目前不可用"));
    const BookingSession &stored = store.bookingSessions.at(customerId);
    EXPECT_EQ(stored.date, QStringLiteral("2025-12-21"));
    EXPECT_EQ(stored.time, QStringLiteral("19:00"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 問人數"));
}

TEST_F(BookingTurnTest, ReadingsReplaceACollectedValueOnlyWhenAsked)
{
    // The note question is pending; 「3號桌」 and 「早一點」 must not move the
    // booking to the third, nor to one o'clock.
    BookingSession s(customerId, current);
    s.date = QStringLiteral("2025-12-21");
    s.time = QStringLiteral("15:00");
    s.values.insert(people().key(), QStringLiteral("2"));
    s.values.insert(name().key(), QStringLiteral("王小明"));
    s.askedOptional.insert(note().key());
    s.askingKey = note().key();
    store.bookingSessions[customerId] = s;
    // The model reports a note and neither a date nor a time; without such a reading the values
    // already collected stay as they are.
    ai.answer(values({{&note(), u"想坐3號桌"}}));
    auto out = say(QStringLiteral("想坐3號桌，可以早一點嗎"));
    const BookingSession &stored = store.bookingSessions.at(customerId);
    EXPECT_EQ(stored.date, QStringLiteral("2025-12-21"));
    EXPECT_EQ(stored.time, QStringLiteral("15:00"));
    // All notes are joined so that a conversion note is caught wherever it stands.
    EXPECT_FALSE(out.notes.join(u'|').contains(u"程式換算"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("預約步驟 確認"));

    // When the model reads a new date too, the system's reading of it wins.
    s.askingKey.reset();
    s.values.remove(note().key());
    store.bookingSessions[customerId] = s;
    BookingExtracted moved;
    // The model's date shows that a change is meant, though its day is off by one: from Saturday
    // 20 December, 下週二 is Tuesday the 23rd, and that is what gets stored.
    moved.date = QStringLiteral("2025-12-24");
    ai.answer(moved);
    out = say(QStringLiteral("改到下週二好了"));
    EXPECT_EQ(store.bookingSessions.at(customerId).date, QStringLiteral("2025-12-23"));
}

TEST(BookingQuickReplies, ButtonsByStep)
{
    using Step = BookingFlow::Step;
    const QTimeZone zone(QByteArrayLiteral("Asia/Taipei"));
    // A fixed Saturday morning, so that the weekday buttons have known dates.
    const QDateTime saturday(QDate(2025, 12, 20), QTime(9, 0), zone);
    BookingSettings settings;
    // Besides collecting the labels it checks every button it is given: an identifier is set and
    // there is no postback data, so a press sends ordinary text. EXPECT is needed here, as ASSERT
    // does not compile in a function that returns a value.
    const auto labels = [](const QList<QuickReply> &buttons) {
        QStringList result;
        for (const QuickReply &b : buttons) {
            EXPECT_FALSE(b.id.isNull());
            EXPECT_EQ(b.postbackData, std::nullopt);
            result.append(b.label);
        }
        return result;
    };

    // Fifteen options exceed the thirteen quick replies LINE allows in a message.
    QStringList options;
    for (int i = 1; i <= 15; ++i)
        options.append(QStringLiteral("選項%1").arg(i));
    BookingField choice{QUuid::createUuid(), QStringLiteral("項目"), QStringLiteral("?"), BookingField::Kind::Choice,
                        false, options};
    auto buttons = BookingConversations::bookingQuickReplies(Step::askField(choice), settings, saturday, false, zone);
    EXPECT_EQ(buttons.size(), 13);
    // Skip and cancel keep their places and the options give way: 13 - 2 leaves eleven, so 選項12 to
    // 選項15 are dropped. mid(10) starts at the eleventh.
    EXPECT_EQ(labels(buttons).mid(10), (QStringList{QStringLiteral("選項11"), QStringLiteral("跳過"), QStringLiteral("取消預約")}));

    BookingField budget{QUuid::createUuid(), QStringLiteral("預算"), QStringLiteral("?"), BookingField::Kind::Amount, true, {}};
    // The fourth argument selects the quote wording, hence 先不用了 where a booking says 取消預約. An
    // amount offers 還沒決定 even though the question is required.
    EXPECT_EQ(labels(BookingConversations::bookingQuickReplies(Step::askField(budget), settings, saturday, true, zone)),
              (QStringList{QStringLiteral("還沒決定"), QStringLiteral("先不用了")}));
    const auto quoteCancel =
        BookingConversations::bookingQuickReplies(Step::askField(budget), settings, saturday, true, zone).last();
    // The friendlier label still sends the plain cancel word.
    EXPECT_EQ(quoteCancel.text, QStringLiteral("取消"));

    buttons = BookingConversations::bookingQuickReplies(Step::askDate(), settings, saturday, false, zone);
    EXPECT_EQ(buttons[3].label, QStringLiteral("週六 12/27")) << "seven days ahead on a Saturday";
    EXPECT_EQ(buttons[3].text, QStringLiteral("12/27"));
    EXPECT_EQ(buttons[4].label, QStringLiteral("週日 12/21"));

    // Builds 00:00 to 19:00, padded to two digits. Of these twenty, twelve fit beside the cancel
    // button, so index 11 is the last slot shown, 11:00.
    for (int i = 0; i < 20; ++i)
        settings.timeSlots.append(QStringLiteral("%1:00").arg(i, 2, 10, QLatin1Char('0')));
    buttons = BookingConversations::bookingQuickReplies(Step::askTime(), settings, saturday, false, zone);
    EXPECT_EQ(buttons.size(), 13);
    EXPECT_EQ(buttons[11].label, QStringLiteral("11:00"));

    buttons = BookingConversations::bookingQuickReplies(Step::askWhichField(), settings, saturday, false, zone);
    // The menu lists date and time, then the questions by name. Its last button returns to the
    // confirmation and takes the place of cancel.
    EXPECT_EQ(labels(buttons),
              (QStringList{QStringLiteral("日期"), QStringLiteral("時間"), QStringLiteral("人數"), QStringLiteral("姓名"),
                           QStringLiteral("備註"), QStringLiteral("不改了")}));

    buttons = BookingConversations::bookingQuickReplies(Step::confirm(), settings, saturday, true, zone);
    EXPECT_EQ(labels(buttons), (QStringList{QStringLiteral("是，送出"), QStringLiteral("要修改"), QStringLiteral("先不用了")}));
    // A step with nothing to suggest still gets the cancel button.
    EXPECT_EQ(labels(BookingConversations::bookingQuickReplies(Step::done(), settings, saturday, false, zone)),
              QStringList{QStringLiteral("取消預約")});

    // A phone number has to be typed and the question is required, so neither suggestions nor a
    // skip button appear.
    BookingField phone{QUuid::createUuid(), QStringLiteral("電話"), QStringLiteral("?"), BookingField::Kind::Phone, true, {}};
    EXPECT_EQ(labels(BookingConversations::bookingQuickReplies(Step::askField(phone), settings, saturday, false, zone)),
              QStringList{QStringLiteral("取消預約")});
}

TEST(BookingConversationsHint, FirstUsableKeyword)
{
    ReplyRules rules;
    // A keyword of blanks alone is passed over, so the hint names the second one.
    rules.handoffKeywords = {QStringLiteral("  "), QStringLiteral("專人")};
    EXPECT_EQ(BookingConversations::handoffHint(rules), QStringLiteral("\n需要專人協助的話，請輸入「專人」。"));
    rules.handoffKeywords = {QStringLiteral(" 找人 ")};
    // Blanks decide only whether a keyword is usable; a usable one is quoted as it is stored,
    // surrounding blanks included.
    EXPECT_EQ(BookingConversations::handoffHint(rules), QStringLiteral("\n需要專人協助的話，請輸入「 找人 」。"));
    rules.handoffKeywords = {QStringLiteral("\t")};
    // With no usable keyword there is no hint at all, not even the line break that would otherwise
    // precede it.
    EXPECT_EQ(BookingConversations::handoffHint(rules), QString());
}

} // namespace
