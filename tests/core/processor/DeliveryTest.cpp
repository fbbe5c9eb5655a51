// Delivery of outcomes: reply or push, the fallbacks, the record, the stored
// answer and the hand-off.

#include "ProcessorHarness.h"

#include "Coro.h"

#include "core/server/WebhookForwarder.h"
#include "core/store/UsageGranularity.h"
#include "core/util/LowDelayNetwork.h"

#include "HttpStandIn.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

const QString replyPath = QStringLiteral("/v2/bot/message/reply");
const QString pushPath = QStringLiteral("/v2/bot/message/push");

// LINE's answer to a reply token that is spent or expired. The message text matters: the warnings
// quote it, and together with a delivered forward it is what the tests below expect to end in
// DeliveryRoute::Other.
StandInAnswer invalidToken()
{
    return StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("Invalid reply token")}});
}

// Nearly every test here drives delivery with a follow event, because its outcome is the fixed
// welcome message: no model call is needed and the sent text is known in advance. What varies is
// the token, the deadline, the scripted LINE answers and the forward receipt.
class DeliveryTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // With the AI disclosure cleared, the sent text equals the welcome message exactly, so
        // tests can compare whole strings. Equal start and end hours leave no off-hours window,
        // which keeps results independent of the time of day.
        editSettings([](AppSettings &s) {
            s.rules.welcomeMessage = QStringLiteral("歡迎光臨");
            s.rules.aiDisclosure.clear();
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
        });
    }

    // The event id is derived from the reply token ("tok-1" gives "ev-tok-1"), so calls within one
    // test need different tokens to count as different events. It settles before returning, so
    // callers can assert at once; tests that must look at an event still under way enqueue it
    // themselves.
    void follow(const QString &replyToken, std::shared_ptr<const ForwardReceipt> forward = {})
    {
        LineWebhookBody body;
        body.events = {event(QStringLiteral("follow"), user, QStringLiteral("ev-") + replyToken, replyToken)};
        processor->enqueue(body, std::move(forward));
        settle();
    }

    // Returns the newest Info line of the queue log. Without any it returns an empty string, so
    // the comparison fails normally instead of calling last() on an empty list.
    QString summaryLine() const
    {
        const QStringList lines = logMessages(QStringLiteral("queue"), LogLevel::Info);
        return lines.isEmpty() ? QString() : lines.last();
    }

    const QString user = userId(31);
};

TEST_F(DeliveryTest, AFreshEventIsAnsweredByReplyAndTheAnswerIsStored)
{
    follow(QStringLiteral("tok-1"));
    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(replies()[0].json().value(QStringLiteral("replyToken")).toString(), QStringLiteral("tok-1"));
    EXPECT_EQ(texts(replies()[0]), QStringList{QStringLiteral("歡迎光臨")});
    EXPECT_TRUE(pushes().isEmpty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Reply);
    // A follow event carries no customer text, so the record gets this fixed label as its
    // question. The label is not stored as a customer message: the conversation below holds the
    // assistant's entry alone.
    EXPECT_EQ(records[0].question, QStringLiteral("(加入好友)"));
    EXPECT_EQ(records[0].outcome.kind, ProcessingOutcome::Kind::Welcome);
    const auto entries = conversation(user);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(entries[0].text, QStringLiteral("歡迎光臨"));
    EXPECT_EQ(entries[0].source, QStringLiteral("follow"));
    // Kind, route, seconds and source, then the outcome's note. There is no note here, so the line
    // ends in a space that the comparison must include.
    EXPECT_EQ(summaryLine(), QStringLiteral("[測試店] welcome reply 0.0s 來源=follow "));
}

TEST_F(DeliveryTest, AnOutcomeWithNothingToSendIsRecordedAsNone)
{
    // The outcome keeps its welcome kind but has no text. It must still produce a record and a
    // summary line, while nothing is sent and nothing enters the conversation.
    editSettings([](AppSettings &s) { s.rules.welcomeMessage.clear(); });
    follow(QStringLiteral("tok-1"));
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_TRUE(pushes().isEmpty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::None);
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_EQ(summaryLine(), QStringLiteral("[測試店] welcome none 0.0s 來源=follow "));
}

TEST_F(DeliveryTest, AnEventPastTheDeadlineOrWithoutTokenIsPushed)
{
    struct Case
    {
        const char *name;
        double deadline;
        QString token;
    };
    // Each case isolates one cause. A deadline of 0.0 is passed by the time any answer is ready,
    // although a token is there; 25 seconds leave ample time, so only the missing token can force
    // the push.
    const Case cases[] = {
        {"the deadline has passed", 0.0, QStringLiteral("tok")},
        {"no reply token", 25.0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line.clearRequests();
        records.clear();
        editGlobal([&](GlobalSettings &g) { g.replyDeadlineSeconds = c.deadline; });
        LineWebhookBody body;
        body.events = {event(QStringLiteral("follow"), user, {}, c.token)};
        processor->enqueue(body);
        settle();
        EXPECT_TRUE(replies().isEmpty());
        ASSERT_EQ(pushes().size(), 1);
        EXPECT_EQ(pushes()[0].json().value(QStringLiteral("to")).toString(), user);
        // QUuid::fromString returns a null UUID for a missing or malformed value, so this checks
        // that the push carries a well-formed retry key, which LINE uses to recognise a repeated
        // push.
        EXPECT_TRUE(QUuid::fromString(QString::fromLatin1(pushes()[0].header("X-Line-Retry-Key"))).isNull() == false);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Push);
        const QStringList lineInfo = logMessages(QStringLiteral("line"), LogLevel::Info);
        ASSERT_FALSE(lineInfo.isEmpty());
        // The measured seconds in the middle vary from run to run, so only the text around them is
        // compared. The same line is written for both cases, also when the token was what was
        // lacking.
        EXPECT_TRUE(lineInfo.last().startsWith(u"處理耗時 ")) << lineInfo.last().toStdString();
        EXPECT_TRUE(lineInfo.last().endsWith(u" 秒，超過門檻改用 Push"));
    }
}

TEST_F(DeliveryTest, AFailedReplyFallsBackToOnePush)
{
    struct Case
    {
        const char *name;
        StandInAnswer reply;
        QString warning;
    };
    // The expected warnings come in two shapes: a 400 shows only LINE's message in brackets, while
    // a 500 shows the full error with its status code. All three lead to the same push.
    const Case cases[] = {
        {"an invalid token without forwarding", invalidToken(), QStringLiteral("Reply 失敗（Invalid reply token），改用 Push")},
        {"another 400", StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The request body has 1 error(s)")}}),
         QStringLiteral("Reply 失敗（The request body has 1 error(s)），改用 Push")},
        {"a server error", StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal")}}),
         QStringLiteral("Reply 失敗：LINE API 500：Internal，改用 Push")},
    };
    // Processor and store live on through the loop, so each case needs its own token and event id:
    // tok-1, tok-2, tok-3.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line.clearRequests();
        records.clear();
        line.onNext("POST", replyPath, c.reply);
        follow(QStringLiteral("tok-%1").arg(++n));
        // One reply request even after the 500: the reply is not tried again, the push takes over
        // directly.
        EXPECT_EQ(replies().size(), 1);
        ASSERT_EQ(pushes().size(), 1);
        EXPECT_EQ(texts(pushes()[0]), QStringList{QStringLiteral("歡迎光臨")});
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Push);
        EXPECT_EQ(logMessages(QStringLiteral("line"), LogLevel::Warning).last(), c.warning);
    }
}

TEST_F(DeliveryTest, APushThatFailsTooLeavesTheCustomerUnansweredAndSaysSo)
{
    // Both routes are scripted to fail for the same event, so the fallback itself runs out.
    line.onNext("POST", replyPath, invalidToken());
    line.onNext("POST", pushPath, StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("Too many")}}));
    follow(QStringLiteral("tok-1"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Failed);
    EXPECT_EQ(logMessages(QStringLiteral("line"), LogLevel::Error).last(), QStringLiteral("Push 也失敗：LINE API 429：Too many"));
    // The conversation holds what the customer was really sent, so an undelivered welcome is left
    // out of it. The record and the summary line still report the outcome, with the route failed.
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_EQ(summaryLine(), QStringLiteral("[測試店] welcome failed 0.0s 來源=follow "));
}

// A refused token is someone else's answer only when a service that received the
// forwarded webhook can have used it; otherwise the customer still gets ours.
TEST_F(DeliveryTest, AnInvalidTokenCountsAsAnsweredElsewhereOnlyAfterADeliveredForward)
{
    // The welcome has to be produced although forwarding is configured, otherwise there would be
    // no reply for LINE to refuse.
    editSettings([](AppSettings &s) {
        s.forward.urls = {QStringLiteral("https://shop.example.com/hook")};
        s.forward.welcomeWhenForwarding = true;
    });

    // The receipt is marked by hand instead of by a running forwarder. It is already delivered
    // when the event is queued, so the processor has nothing to wait for.
    auto delivered = std::make_shared<ForwardReceipt>();
    delivered->markDelivered();
    line.onNext("POST", replyPath, invalidToken());
    follow(QStringLiteral("tok-1"), delivered);
    EXPECT_TRUE(pushes().isEmpty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Other);
    EXPECT_EQ(logMessages(QStringLiteral("line"), LogLevel::Info).last(),
              QStringLiteral("[測試店] 回覆權已被轉發的服務使用，Vorsk不再補送"));
    // The other service's answer is unknown here and ours was not sent, so nothing is stored.
    EXPECT_TRUE(conversation(user).isEmpty());

    // Two ways of having no proof of delivery: a receipt on which nothing was expected or marked,
    // and a null receipt. Neither may suppress the push. The tokens become tok-x1 and tok-x0.
    for (const bool withReceipt : {true, false}) {
        SCOPED_TRACE(withReceipt ? "forward not delivered" : "no receipt");
        records.clear();
        line.clearRequests();
        line.onNext("POST", replyPath, invalidToken());
        follow(QStringLiteral("tok-x%1").arg(int(withReceipt)),
               withReceipt ? std::make_shared<ForwardReceipt>() : nullptr);
        ASSERT_EQ(pushes().size(), 1);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Push);
        EXPECT_EQ(logMessages(QStringLiteral("line"), LogLevel::Warning).last(),
                  QStringLiteral("Reply 失敗（Invalid reply token），改用 Push"));
    }
}

// The service that spent the token may answer our forward only after LINE
// refused our reply: the processor waits for the receipt to settle before it
// decides between leaving the answer to that service and pushing its own.
TEST_F(DeliveryTest, ARefusedTokenWaitsForTheForwardStillUnderWay)
{
    editSettings([](AppSettings &s) {
        s.forward.urls = {QStringLiteral("https://shop.example.com/hook")};
        s.forward.welcomeWhenForwarding = true;
    });
    struct Case
    {
        const char *name;
        bool accepted;
        DeliveryRoute route;
    };
    for (const Case &c : {Case{"accepted late", true, DeliveryRoute::Other},
                          Case{"refused late", false, DeliveryRoute::Push}}) {
        SCOPED_TRACE(c.name);
        records.clear();
        line.clearRequests();
        auto receipt = std::make_shared<ForwardReceipt>();
        // One forward is pending, with a patience far longer than the test takes. The wait must
        // therefore be ended by markFinished() below and not by running out of time.
        receipt->expect(1, std::chrono::minutes(1));
        line.onNext("POST", replyPath, invalidToken());
        // Settles only once the reply has been refused.
        const QString token = QStringLiteral("tok-late-") + QString::number(int(c.accepted));
        // Enqueued directly because follow() would settle before the test has had a chance to
        // finish the receipt.
        LineWebhookBody body;
        body.events = {event(QStringLiteral("follow"), user, QStringLiteral("ev-") + token, token)};
        processor->enqueue(body, receipt);
        ASSERT_TRUE(waitUntil([&] { return !replies().isEmpty(); }));
        // A moment for a processor that would not wait to push and record.
        waitUntil([] { return false; }, 150);
        EXPECT_TRUE(records.isEmpty()) << "still waiting for the forward";
        EXPECT_TRUE(pushes().isEmpty());
        // Delivery is marked before the receipt is finished. Finishing lets the processor decide,
        // so in the reverse order it could find the forward undelivered and push.
        if (c.accepted)
            receipt->markDelivered();
        receipt->markFinished();
        settle();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].deliveredVia, c.route);
        EXPECT_EQ(pushes().size(), c.accepted ? 0 : 1);
    }
}

// The forwarder retries a refused forward; the processor waits through the whole
// schedule, so a forward accepted on its last attempt means no push of our own.
TEST_F(DeliveryTest, AForwardAcceptedOnItsLastRetryMeansNoDuplicatePush)
{
    editSettings([](AppSettings &s) {
        s.forward.urls = {QStringLiteral("https://shop.example.com/hook")};
        s.forward.welcomeWhenForwarding = true;
    });
    int attempts = 0;
    HttpStandIn shop([&](const HttpStandIn::Received &) {
        ++attempts;
        HttpStandIn::Reply reply;
        reply.status = 503;
        reply.hold = attempts == 3; // the last attempt is answered by the test
        return reply;
    });
    LowDelayNetwork session;
    // Two delays mean three attempts: the first and one retry after each delay. Attempts one and
    // two get the 503, the third is held. Short delays keep the test quick.
    const QList<double> retryDelays{0.05, 0.05};
    WebhookForwarder forwarder(&session, EventLog::shared(), retryDelays, QString());
    const std::chrono::milliseconds schedule = forwarder.longestDelivery();

    auto receipt = std::make_shared<ForwardReceipt>();
    const QByteArray raw = QByteArrayLiteral("{\"events\":[]}");
    forwarder.forward(raw, QStringLiteral("sig"), {shop.url(QStringLiteral("/hook"))}, receipt);
    // forward() itself announces the delivery on the receipt, with the longest time the retries
    // can take as its patience. That ties the processor's wait to the forwarder's schedule.
    EXPECT_EQ(receipt->patience(), schedule);
    line.onNext("POST", replyPath, invalidToken());
    LineWebhookBody body;
    body.events = {event(QStringLiteral("follow"), user, QStringLiteral("ev-last-retry"), QStringLiteral("tok-last"))};
    processor->enqueue(body, receipt);

    // Both conditions are needed: LINE has refused the reply and the third attempt is open. Only
    // then does an empty record list show that the processor is waiting.
    ASSERT_TRUE(waitUntil([&] { return shop.heldCount() == 1 && !replies().isEmpty(); }));
    EXPECT_TRUE(records.isEmpty()) << "decided before the last attempt was answered";
    shop.releaseHeld(HttpStandIn::Reply{});
    ASSERT_TRUE(waitUntil([&] { return records.size() == 1; }));
    EXPECT_TRUE(receipt->delivered());
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Other);
    EXPECT_TRUE(pushes().isEmpty());
}

// The whole schedule, and no more: a forward that never settles leaves the
// answer to us once the receipt's patience has passed.
TEST_F(DeliveryTest, AForwardThatNeverSettlesIsWaitedForOnlyItsPatience)
{
    editSettings([](AppSettings &s) {
        s.forward.urls = {QStringLiteral("https://shop.example.com/hook")};
        s.forward.welcomeWhenForwarding = true;
    });
    auto receipt = std::make_shared<ForwardReceipt>();
    // One forward is expected and never marked, so only these 200 milliseconds can end the wait.
    receipt->expect(1, std::chrono::milliseconds(200));
    line.onNext("POST", replyPath, invalidToken());
    LineWebhookBody body;
    body.events = {event(QStringLiteral("follow"), user, QStringLiteral("ev-never"), QStringLiteral("tok-never"))};
    processor->enqueue(body, receipt);
    ASSERT_TRUE(waitUntil([&] { return records.size() == 1; }));
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Push);
    EXPECT_EQ(pushes().size(), 1);
}

TEST_F(DeliveryTest, AHandOffPutsTheCustomerInHumanModeOpensARequestAndTellsTheShop)
{
    // Only the fact of human mode is checked below, not these 45 minutes.
    editSettings([](AppSettings &s) { s.rules.humanModeMinutes = 45; });
    send({postbackEvent(user, QStringLiteral("vk:handoff"), QStringLiteral("tok-1"))});

    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(texts(replies()[0]), QStringList{ReplyRules().handoffMessage});
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, ProcessingOutcome::Kind::Handoff);
    EXPECT_EQ(records[0].question, QStringLiteral("找真人"));
    EXPECT_EQ(records[0].outcome.notes, QStringList{QStringLiteral("圖文選單：找真人")});
    EXPECT_TRUE(store->isInHumanMode(user).valueOr(false));
    const auto requests = store->openHandoffRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].userId, user);
    EXPECT_EQ(requests[0].reason, QStringLiteral("圖文選單：找真人"));
    EXPECT_EQ(requests[0].question, QStringLiteral("找真人"));
    // The shop's notification is waited for separately, as it may arrive after the reply and the
    // record.
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    EXPECT_EQ(handoffCalls[0].userId, user);
    EXPECT_EQ(handoffCalls[0].text, QStringLiteral("找真人"));
    const auto entries = conversation(user);
    ASSERT_EQ(entries.size(), 2);
    // The conversation marks the tap as a menu choice, while the record, the request and the
    // notification carry the bare text.
    EXPECT_EQ(entries[0].text, QStringLiteral("〔選單〕找真人"));
    EXPECT_EQ(entries[0].source, QStringLiteral("postback"));
    EXPECT_EQ(entries[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(entries[1].source, QStringLiteral("handoff"));
    EXPECT_EQ(summaryLine(), QStringLiteral("[測試店] handoff reply 0.0s 來源=handoff 圖文選單：找真人"));
}

TEST_F(DeliveryTest, DeliveriesAreCounted)
{
    // Asks the store afresh on each call, so the same helper serves before and after the last
    // event. Only today's bucket is read from the result.
    const auto counts = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        const QString today = KnowledgeStore::dayKey(now);
        const QString tomorrow = KnowledgeStore::dayKey(now.addDays(1));
        return store->usageCounts(UsageGranularity::Day, today, tomorrow)->value(today);
    };
    follow(QStringLiteral("tok-1")); // by reply
    // This stays in force for the rest of the test: later events skip the reply, so one scripted
    // push failure is enough to make them fail.
    editGlobal([](GlobalSettings &g) { g.replyDeadlineSeconds = 0; });
    follow(QStringLiteral("tok-2")); // by push
    line.onNext("POST", pushPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("x")}}));
    follow(QStringLiteral("tok-3")); // failed
    editSettings([](AppSettings &s) { s.rules.welcomeMessage.clear(); });
    follow(QStringLiteral("tok-4")); // nothing to send

    const auto c = counts();
    // All four events are received, but only tok-1 and tok-2 reached the customer, which gives two
    // replied and two elapsed times. tok-3 is the one error; tok-4 had nothing to send and adds to
    // neither.
    EXPECT_EQ(c.value(QStringLiteral("received")), 4);
    EXPECT_EQ(c.value(QStringLiteral("replied")), 2);
    EXPECT_EQ(c.value(QStringLiteral("viaReply")), 1);
    EXPECT_EQ(c.value(QStringLiteral("pushAuto")), 1);
    EXPECT_EQ(c.value(QStringLiteral("elapsedCount")), 2);
    EXPECT_GE(c.value(QStringLiteral("elapsedMs")), 2); // at least 1 each
    EXPECT_EQ(c.value(QStringLiteral("error")), 1);
    EXPECT_EQ(c.value(QStringLiteral("handoff")), 0);

    // The kind counters come with every route, also when nothing was sent.
    editSettings([](AppSettings &s) { s.rules.welcomeMessage = QStringLiteral("歡迎"); });
    line.onNext("POST", pushPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("x")}}));
    send({textEvent(user, QStringLiteral("找專人"), QStringLiteral("h1"), QStringLiteral("tok-5"))});
    // The push failed, yet the hand-off is counted, because the kind counter does not depend on
    // the route.
    EXPECT_EQ(counts().value(QStringLiteral("handoff")), 1);
    EXPECT_EQ(records.last().deliveredVia, DeliveryRoute::Failed);
    EXPECT_EQ(store->todayStats()->handoffs, 1);
}

} // namespace
