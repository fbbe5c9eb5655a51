// How the answer chain opens, continues and drops booking and quote dialogues,
// and turns unanswered questions into quote requests.

#include "ProcessorHarness.h"

#include "core/booking/BookingSession.h"

#include "Coro.h"

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

// Most tests put a message to the chain with ask() and look at the outcome; the database refusals
// go through the whole queue with send(). Queued model answers are used up in order: first the
// intent, then the text of the reply.
class DialogueChainTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        useModel();
        // With no time and no extra fields, a booking asks for the date alone, so a single answer
        // leads to the confirmation. The shop name gives the model's replies below something to be
        // grounded in.
        editSettings([](AppSettings &s) {
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
            s.shop.name = QStringLiteral("小山咖啡");
            s.booking.enabled = true;
            s.booking.askTime = false;
            s.booking.fields = {};
            s.quote.enabled = true;
        });
    }

    // A dialogue state saved the given number of seconds ago.
    void bookingSessionAged(qint64 seconds)
    {
        // The store's clock is set back only while saving, so the session gets an old time stamp
        // and the next message is handled in the present. Leaving the offset in place would make
        // the session look fresh again.
        storeClockOffsetSeconds = -seconds;
        store->saveBookingSession(BookingSession(user, QDateTime::currentDateTimeUtc().addSecs(-seconds)));
        storeClockOffsetSeconds = 0;
    }

    const QString user = userId(0xd1a);
};

TEST_F(DialogueChainTest, ADialogueSilentForMoreThanAnHourIsDropped)
{
    // The limit is 3600 seconds. 3590 leaves ten seconds of slack for a slow run, and 3601 is
    // already over.
    bookingSessionAged(3590);
    EXPECT_EQ(ask(QStringLiteral("明天"), user).kind, Kind::BookingStep) << "a recent dialogue continues";

    bookingSessionAged(3601);
    // Once the old dialogue is dropped, the same message is an ordinary question, so it needs a
    // classification and a reply text from the model.
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("小山咖啡歡迎您。"));
    const ProcessingOutcome fresh = ask(QStringLiteral("明天"), user);
    EXPECT_EQ(fresh.kind, Kind::Generated);
    EXPECT_FALSE(store->bookingSession(user).has_value());
}

TEST_F(DialogueChainTest, TheAgeLimitsCountFractionsOfASecond)
{
    // Half a second past the hour: over the limit, though its whole seconds are not.
    storeClockOffsetMilliseconds = -3'600'500;
    store->saveBookingSession(BookingSession(user, QDateTime::currentDateTimeUtc().addMSecs(-3'600'500)));
    storeClockOffsetMilliseconds = 0;
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("小山咖啡歡迎您。"));
    EXPECT_EQ(ask(QStringLiteral("明天"), user).kind, Kind::Generated);
    EXPECT_FALSE(store->bookingSession(user).has_value());

    // And half a second past the half hour of a quote.
    EXPECT_EQ(ask(QStringLiteral("我要詢價"), user).kind, Kind::QuoteStep);
    const auto quote = store->quoteSession(user);
    ASSERT_TRUE(quote.has_value());
    // The quote session takes its time as an argument, so the store's clock need not be moved. The
    // session just opened is saved again unchanged, but dated 1800.5 seconds back.
    store->saveQuoteSession(quote->first, quote->second, QDateTime::currentDateTimeUtc().addMSecs(-1'800'500));
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("小山咖啡歡迎您。"));
    EXPECT_EQ(ask(QStringLiteral("明天"), user).kind, Kind::Generated);
    EXPECT_FALSE(store->quoteSession(user).has_value());
}

TEST_F(DialogueChainTest, WithBookingsOffAStoredDialogueIsLeftAlone)
{
    // Only ten seconds old, so its age cannot be why the dialogue is not continued.
    bookingSessionAged(10);
    editSettings([](AppSettings &s) { s.booking.enabled = false; });
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("小山咖啡歡迎您。"));
    EXPECT_EQ(ask(QStringLiteral("明天"), user).kind, Kind::Generated);
    // Switching bookings off skips the stored session without deleting it.
    EXPECT_TRUE(store->bookingSession(user).has_value());
}

TEST_F(DialogueChainTest, AHandOffKeywordEndsEitherDialogue)
{
    bookingSessionAged(10);
    // The keyword is found inside a longer sentence. The note names the dialogue that was
    // interrupted and the keyword that matched.
    ProcessingOutcome outcome = ask(QStringLiteral("直接找真人好了"), user);
    EXPECT_EQ(outcome.kind, Kind::Handoff);
    EXPECT_EQ(outcome.lastNote(), QStringLiteral("預約中命中轉人工關鍵字「真人」"));
    EXPECT_FALSE(store->bookingSession(user).has_value());

    EXPECT_EQ(ask(QStringLiteral("我要詢價"), user).kind, Kind::QuoteStep);
    ASSERT_TRUE(store->quoteSession(user).has_value());
    outcome = ask(QStringLiteral("我要客訴"), user);
    EXPECT_EQ(outcome.kind, Kind::Handoff);
    EXPECT_EQ(outcome.lastNote(), QStringLiteral("詢價中命中轉人工關鍵字「客訴」"));
    EXPECT_FALSE(store->quoteSession(user).has_value());
}

TEST_F(DialogueChainTest, MyIdWorksInTheMiddleOfADialogue)
{
    bookingSessionAged(10);
    // The ID is answered in between, and the session stays, so the customer can go on with the
    // booking afterwards.
    EXPECT_EQ(ask(QStringLiteral("我的ID"), user).kind, Kind::MyId);
    EXPECT_TRUE(store->bookingSession(user).has_value());
}

TEST_F(DialogueChainTest, IntentsOpenDialoguesOnlyWithEnoughConfidence)
{
    // The threshold is 0.6 and includes it: 0.59 gives an ordinary answer, 0.6 opens the dialogue.
    // The quote intent below is checked with the same pair.
    queueIntent(QStringLiteral("booking"), 0.59);
    queueModelText(QStringLiteral("小山咖啡歡迎您預約。"));
    EXPECT_EQ(ask(QStringLiteral("想訂位子"), user).kind, Kind::Generated);

    queueIntent(QStringLiteral("booking"), 0.6);
    ProcessingOutcome outcome = ask(QStringLiteral("我要訂位"), user);
    EXPECT_EQ(outcome.kind, Kind::BookingStep);
    EXPECT_TRUE(outcome.notes.contains(QStringLiteral("開始預約收單")));
    // Otherwise the open booking would take the next message as its answer and the quote intent
    // would not be reached.
    store->clearBookingSession(user);

    // In this mode a quote intent opens the dialogue at once, without first looking for an answer.
    editSettings([](AppSettings &s) { s.quote.intentMode = QuoteSettings::IntentMode::Always; });
    queueIntent(QStringLiteral("quote"), 0.59);
    queueModelText(QStringLiteral("小山咖啡可以包場。"));
    outcome = ask(QStringLiteral("包場怎麼算"), user);
    EXPECT_EQ(outcome.kind, Kind::Generated);
    // A quote intent that is too uncertain is reported as a plain inquiry.
    EXPECT_EQ(outcome.intent, QStringLiteral("inquiry"));

    queueIntent(QStringLiteral("quote"), 0.6);
    // Earlier questions have already sent requests to the model; only those after this point
    // belong to the quote.
    const int before = chatRequests().size();
    outcome = ask(QStringLiteral("包場怎麼算"), user);
    EXPECT_EQ(outcome.kind, Kind::QuoteStep);
    EXPECT_TRUE(outcome.notes.contains(QStringLiteral("詢價或議價，依設定一律先收單")));
    // Opened without an answer: the classification, then the dialogue's reading
    // of the message; no answer request with reference texts.
    const auto requests = chatRequests().mid(before);
    EXPECT_EQ(requests.size(), 2);
    for (const auto &request : requests)
        EXPECT_FALSE(request.userMessage().contains(QStringLiteral("參考資料"))) << request.userMessage().toStdString();
}

// A confirmed booking that the database refuses: the customer hears that it was
// not recorded, and the staff get the conversation with every answer.
TEST_F(DialogueChainTest, ABookingTheDatabaseRefusesGoesToTheStaffWithItsAnswers)
{
    const QString owner = userId(0x0ee);
    editSettings([&](AppSettings &s) { s.handoffNotifyUserIds = owner; });
    // The trigger aborts inserts into the booking table alone. The rest of the database keeps
    // working, so the hand-off can still be stored. It can be set up before the dialogue because
    // the steps up to the confirmation insert no booking.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON booking "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));

    queueIntent(QStringLiteral("booking"), 0.9);
    send({textEvent(user, QStringLiteral("我要訂位"), QStringLiteral("b1"), QStringLiteral("t1"))});
    send({textEvent(user, QStringLiteral("明天"), QStringLiteral("b2"), QStringLiteral("t2"))});
    ASSERT_TRUE(store->bookingSession(user).has_value());
    ASSERT_TRUE(store->bookingSession(user)->awaitingConfirm);
    // Drops the records of the two earlier steps, so that records[0] is the confirmation.
    records.clear();
    send({textEvent(user, QStringLiteral("是"), QStringLiteral("b3"), QStringLiteral("t3"))});

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::Handoff);
    const QStringList sent = texts(replies().last());
    EXPECT_EQ(sent, QStringList{QStringLiteral("抱歉，系統暫時無法記錄您的預約，已請專人協助，店家會再與您聯繫。")});
    EXPECT_TRUE(store->bookings(true, 10).isEmpty());
    EXPECT_FALSE(store->bookingSession(user).has_value());
    EXPECT_TRUE(store->isInHumanMode(user).valueOr(false));
    const auto requests = store->openHandoffRequests();
    ASSERT_EQ(requests.size(), 1);
    // The reason lists the collected answers, beginning with the date, because there is no booking
    // row for the staff to look them up in.
    EXPECT_TRUE(requests[0].reason.startsWith(u"預約無法儲存，轉專人處理：日期：")) << requests[0].reason.toStdString();
    QStringList alerts;
    // The customer and the owner can both receive pushes, so alerts are picked out by recipient.
    // Exactly one may reach the owner: the hand-off, not a new booking.
    for (const auto &push : pushes()) {
        if (push.json().value(QStringLiteral("to")).toString() == owner)
            alerts += texts(push);
    }
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(u"原因：預約無法儲存，轉專人處理：日期：")) << alerts[0].toStdString();
    EXPECT_FALSE(alerts[0].contains(u"新預約 #")) << "no alert about a booking that does not exist";
}

// The same for a quote request, through the real store: no confirmation and no
// alert for a request the staff will never see; the staff take over.
TEST_F(DialogueChainTest, AQuoteTheDatabaseRefusesGoesToTheStaff)
{
    const QString owner = userId(0x0ef);
    editSettings([&](AppSettings &s) {
        s.handoffNotifyUserIds = owner;
        // Without fields there is nothing to ask, so the next message can already be the
        // confirming yes.
        s.quote.fields = {};
    });
    send({textEvent(user, QStringLiteral("我要詢價"), QStringLiteral("q1"), QStringLiteral("t1"))});
    ASSERT_TRUE(store->quoteSession(user).has_value());
    // The request's row exists (incomplete); from now on it cannot be written.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        // A quote has a row from the moment it is opened, so the triggers come after the first
        // message. Updates and inserts are both refused, which leaves no way to write the
        // submission.
        db.execute(QStringLiteral("CREATE TRIGGER refuse_quote_insert BEFORE INSERT ON quote_request "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        db.execute(QStringLiteral("CREATE TRIGGER refuse_quote_update BEFORE UPDATE ON quote_request "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    records.clear();
    send({textEvent(user, QStringLiteral("是"), QStringLiteral("q2"), QStringLiteral("t2"))});

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::Handoff);
    EXPECT_EQ(texts(replies().last()),
              QStringList{QStringLiteral("抱歉，系統暫時無法記錄您的詢價需求，已請專人協助，店家會再與您聯繫。")});
    // The row from the opening step may remain, but it must not have moved on from incomplete.
    for (const QuoteRequest &stored : store->quotes(10))
        EXPECT_EQ(stored.status, QuoteRequest::Status::Incomplete) << "no request stands as submitted";
    EXPECT_FALSE(store->quoteSession(user).has_value());
    EXPECT_TRUE(store->isInHumanMode(user).valueOr(false));
    const auto requests = store->openHandoffRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].reason.startsWith(u"詢價單無法儲存，轉專人處理")) << requests[0].reason.toStdString();
    for (const auto &push : pushes()) {
        if (push.json().value(QStringLiteral("to")).toString() == owner) {
            for (const QString &text : texts(push))
                EXPECT_FALSE(text.contains(u"詢價單 #")) << "no alert about a request that does not exist";
        }
    }
}

TEST_F(DialogueChainTest, AnUnansweredQuoteQuestionBecomesARequest)
{
    // An empty profile and no stored knowledge leave nothing to answer from, so only the intent is
    // queued. The question then becomes a quote request and is not counted as a gap as well.
    editSettings([](AppSettings &s) { s.shop = ShopProfile(); });
    queueIntent(QStringLiteral("quote"), 0.9);
    const ProcessingOutcome outcome = ask(QStringLiteral("二十人包場多少"), user);
    EXPECT_EQ(outcome.kind, Kind::QuoteStep);
    EXPECT_TRUE(outcome.notes.contains(QStringLiteral("知識庫沒有答案，改為詢價收單")));
    EXPECT_TRUE(store->quoteSession(user).has_value());
    EXPECT_EQ(store->openGapCount(), 0);
}

TEST_F(DialogueChainTest, TheKnowledgeTesterLeavesNoGapBehind)
{
    // With quotes off, an unanswered question cannot turn into a request and has to end as
    // NoAnswer.
    editSettings([](AppSettings &s) {
        s.shop = ShopProfile();
        s.quote.enabled = false;
    });
    queueIntent(QStringLiteral("faq"), 0.9);
    // The same question is asked twice and only the user id differs. The tester's id leaves no
    // gap, the customer's leaves one, so the id is what decides.
    EXPECT_EQ(ask(QStringLiteral("有賣豆子嗎"), QStringLiteral("test-console")).kind, Kind::NoAnswer);
    EXPECT_EQ(store->openGapCount(), 0);
    queueIntent(QStringLiteral("faq"), 0.9);
    EXPECT_EQ(ask(QStringLiteral("有賣豆子嗎"), user).kind, Kind::NoAnswer);
    ASSERT_EQ(store->openGapCount(), 1);
    EXPECT_EQ(store->openGaps().first().items.first().reason, QStringLiteral("知識庫沒有相關內容"));
}

} // namespace
