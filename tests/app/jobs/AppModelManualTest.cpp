// The operator's actions on the conversations page against the Messaging API
// stand-in: a staff reply through the customer's kept reply token or as a push,
// a refused token, a failed send that is neither stored nor counted, human mode,
// hand-offs and ratings.
#include "JobsFixture.h"
#include "QueueHold.h"
#include "app/model/Settled.h"
#include "LineWebhookEvents.h"

#include "core/errors/ErrorText.h"
#include "core/line/LineWebhookBody.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using TestSupport::pushPath;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString customer = QStringLiteral("U33333333333333333333333333333333");
const QString replyPath = QStringLiteral("/v2/bot/message/reply");
// Compared in full with sendError after a refused token. It tells staff that nothing was sent and
// that the next press will push and use one message of quota, which is what the second press in
// that test then does.
const QString expired = QStringLiteral("免費回覆的時間已經過了，這則還沒送出。再按一次送出會改用 Push，用掉 1 則訊息額度。");

// Adds a customer who has just written and shortcuts for sending and reading back staff messages.
// The tests share one customer id, so a token or a message found under it belongs to the test's
// own steps.
class AppModelManualTest : public TestSupport::JobsFixture
{
protected:
    // The customer writes while in human mode, so the processor answers nothing
    // and keeps the message's reply token for staff.
    void customerWrites(AccountRuntime &rt)
    {
        // A failed ASSERT returns from this helper alone and the calling test goes on, so a broken
        // setup can also show up as failures further down.
        ASSERT_TRUE(rt.store()->setHumanMode(customer, 60, QStringLiteral("測試")).hasValue());
        const auto body = LineWebhookBody::decode(
            TestSupport::webhookBody(TestSupport::TextMessageEvent::fresh(customer, QStringLiteral("有人在嗎"))));
        ASSERT_TRUE(body.has_value());
        ASSERT_NE(rt.processor(), nullptr);
        rt.processor()->enqueue(*body);
        // The processor handles the queued webhook later, on the event loop. Without this wait the
        // send that follows could find no kept token and go out as a push.
        ASSERT_TRUE(waitUntil([&] { return rt.replyWindows().contains(customer); }, 15000));
    }

    // Picks the staff rows out of the customer's latest 50 messages, keeping the store's order. A
    // failed read counts as an empty list.
    static QList<ConversationMessage> staffMessages(AccountRuntime &rt)
    {
        QList<ConversationMessage> out;
        for (const ConversationMessage &m : rt.store()->recentMessages(customer, 50).valueOr({})) {
            if (m.role == u"staff")
                out << m;
        }
        return out;
    }

    // Runs the sending coroutine to its end. The bool is the send's own result and the optional
    // around it comes from runCoro, so comparing with std::optional<bool>(false) tells a send that
    // reported failure from one that gave no result.
    std::optional<bool> send(AppModel &m, const QString &text, bool pauseAI = false)
    {
        return runCoro(m.sendManualMessage(customer, text, pauseAI), 15000);
    }
};

TEST_F(AppModelManualTest, AKeptTokenRepliesFreeAndOtherwiseItPushes)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    customerWrites(rt);
    // Forgets the requests made during setup, so the counts below belong to the sends alone.
    line.clearRequests();
    const DailyStats before = rt.store()->todayStats().value();
    const auto logged = logSnapshot();

    // The spaces around the text are deliberate: the stored message and the log line below must
    // both show it trimmed.
    EXPECT_EQ(send(m, QStringLiteral("  您好，馬上為您處理  ")), std::optional<bool>(true));
    ASSERT_EQ(line.requestsTo("POST", replyPath).size(), 1);
    EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty());
    // A used token must leave replyWindows, because its presence there is what sends the next
    // message down the free path.
    EXPECT_FALSE(rt.replyWindows().contains(customer));
    QList<ConversationMessage> staff = staffMessages(rt);
    ASSERT_EQ(staff.size(), 1);
    EXPECT_EQ(staff.first().text, QStringLiteral("您好，馬上為您處理"));
    EXPECT_EQ(staff.first().source, QStringLiteral("manualReply"));
    EXPECT_EQ(rt.stats().viaReply, before.viaReply + 1);
    EXPECT_EQ(rt.stats().replied, before.replied + 1);
    // The log names the customer by the last six characters of the id, so U333…333333 appears as
    // …333333.
    EXPECT_EQ(messagesSince(logged, QStringLiteral("manual")),
              QStringList{QStringLiteral("[甲店] 店家用 Reply（免費） 回覆 …333333：您好，馬上為您處理")});

    // The token is used up: the next message is a push and counts against the quota.
    rt.setQuota(LineQuota{.limit = 500, .used = 10, .fetchedAt = QDateTime::currentDateTimeUtc()});
    EXPECT_EQ(send(m, QStringLiteral("第二則")), std::optional<bool>(true));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    staff = staffMessages(rt);
    ASSERT_EQ(staff.size(), 2);
    EXPECT_EQ(staff.last().source, QStringLiteral("manual"));
    EXPECT_EQ(rt.stats().pushManual, before.pushManual + 1);
    ASSERT_TRUE(rt.quota().has_value());
    // 10 used plus this one push makes 11. The runtime's own copy of the quota is moved on by the
    // send, without the test setting it again.
    EXPECT_EQ(rt.quota()->used, 11);
    EXPECT_FALSE(rt.sendError().has_value());
}

TEST_F(AppModelManualTest, ARefusedTokenSendsNothingAndTheSecondPressPushes)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    customerWrites(rt);
    // Just the reply path refuses; pushes are still accepted. A success on the second press can
    // therefore come only from the switch to push.
    line.on("POST", replyPath, StandInAnswer::json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid reply token")}}));
    const DailyStats before = rt.store()->todayStats().value();

    EXPECT_EQ(send(m, QStringLiteral("您好")), std::optional<bool>(false));
    // The refusal is not turned into a push within the same press: staff must first be told that
    // the next one costs quota.
    EXPECT_EQ(rt.sendError(), std::optional<QString>(expired));
    EXPECT_TRUE(staffMessages(rt).isEmpty());
    EXPECT_EQ(rt.store()->todayStats()->replied, before.replied);

    // The same text goes through now because the refused token is no longer tried. The success
    // also clears the error left by the first press.
    EXPECT_EQ(send(m, QStringLiteral("您好")), std::optional<bool>(true));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    EXPECT_EQ(staffMessages(rt).size(), 1);
    EXPECT_FALSE(rt.sendError().has_value());
}

TEST_F(AppModelManualTest, AFailedSendIsReportedAndNeitherStoredNorCounted)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    // The customer has not written in this test, so there is no kept token and the send goes
    // straight to the push path, which answers 500.
    line.on("POST", pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server error")}}));
    rt.setQuota(LineQuota{.limit = 500, .used = 10, .fetchedAt = QDateTime::currentDateTimeUtc()});
    const DailyStats before = rt.store()->todayStats().value();
    const auto logged = logSnapshot();

    // Pausing is asked for on purpose: the human mode check below then shows that the pause
    // depends on the send's success.
    EXPECT_EQ(send(m, QStringLiteral("您好"), true), std::optional<bool>(false));
    ASSERT_TRUE(rt.sendError().has_value());
    // The page reads LINE's trouble in a sentence; the status stays in the log.
    EXPECT_EQ(*rt.sendError(), ErrorText::line(LineAPIError{500, QStringLiteral("server error"), QString()}));
    EXPECT_FALSE(rt.sendError()->contains(QStringLiteral("server error")));
    EXPECT_TRUE(staffMessages(rt).isEmpty());
    const DailyStats after = rt.store()->todayStats().value();
    EXPECT_EQ(after.replied, before.replied);
    EXPECT_EQ(after.pushManual, before.pushManual);
    // The quota moves only with a push that LINE accepted, so it stays at 10.
    EXPECT_EQ(rt.quota()->used, 10);
    // valueOr(true) makes a failed read fail this check instead of passing as "not paused".
    EXPECT_FALSE(rt.store()->isInHumanMode(customer).valueOr(true)) << "a failed send pauses nothing";
    EXPECT_EQ(messagesSince(logged, QStringLiteral("manual")),
              QStringList{QStringLiteral("[甲店] 手動回覆失敗：LINE API 500：server error")});

    // Blank text: nothing at all.
    line.clearRequests();
    // Text that is empty once trimmed returns false before any request is made.
    EXPECT_EQ(send(m, QStringLiteral(" \n ")), std::optional<bool>(false));
    EXPECT_TRUE(line.requests().isEmpty());
}

TEST_F(AppModelManualTest, PausingTheAIPutsTheCustomerInHumanModeAndAnOfferIsClearedEitherWay)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause);
        // Both turns start from the same state, human mode off and an offer pending, so the second
        // does not inherit anything from the first.
        ASSERT_TRUE(rt.store()->clearHumanMode(customer).hasValue());
        ASSERT_TRUE(rt.store()->setHandoffOffer(customer, 10, QStringLiteral("問題")).hasValue());
        EXPECT_EQ(send(m, QStringLiteral("好的"), pause), std::optional<bool>(true));
        // The fallback is the opposite of the expected value, so a failed read cannot pass in
        // either turn. The next check does the same with a "?" offer.
        EXPECT_EQ(rt.store()->isInHumanMode(customer).valueOr(!pause), pause);
        EXPECT_FALSE(rt.store()->pendingHandoffOffer(customer).valueOr(QStringLiteral("?")).has_value());
    }
}

TEST_F(AppModelManualTest, ChangingARatingMovesTheCountsAndHandoffsAreClosedInTheNamedAccount)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const auto id = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("營業到九點"),
                                              QStringLiteral("faq"));
    ASSERT_TRUE(id.hasValue());
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    // Only the id is filled in, so the rating has to be found and changed by id, without the
    // message's text or role.
    ConversationMessage message;
    message.id = id.value();
    // Reads today's total from the store, taking a missing kind as 0. The checks compare with
    // totals taken beforehand, so they do not depend on what was counted earlier.
    auto counted = [&](const QString &kind) {
        return rt.store()->usageReport(UsagePeriod::Today, QDateTime::currentDateTime())->totals.value(kind, 0);
    };
    const qint64 up = counted(QStringLiteral("ratingUp"));
    const qint64 down = counted(QStringLiteral("ratingDown"));
    ASSERT_TRUE(runCoro(m.rate(a.id, message, 1)));
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(counted(QStringLiteral("ratingUp")), up + 1);
    // Changing a rating undoes the old one before adding the new. Going 1, -1, 0 takes the pair
    // (up, down) from (+1, 0) to (0, +1) and back to (0, 0).
    ASSERT_TRUE(runCoro(m.rate(a.id, message, -1)));
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(counted(QStringLiteral("ratingUp")), up);
    EXPECT_EQ(counted(QStringLiteral("ratingDown")), down + 1);
    EXPECT_EQ(rt.ratings().value(*message.id), -1);
    ASSERT_TRUE(runCoro(m.rate(a.id, message, 0)));
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(counted(QStringLiteral("ratingDown")), down) << "clearing only subtracts";
    EXPECT_EQ(counted(QStringLiteral("ratingUp")), up);
    // A cleared rating is removed from the published map, not kept there as 0.
    EXPECT_FALSE(rt.ratings().contains(*message.id));

    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("關鍵字"), QStringLiteral("找人")).has_value());
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    const auto logged = logSnapshot();
    m.resolveHandoff(customer, QStringLiteral("no-such-account"));
    EXPECT_TRUE(waitUntil([&] { return rt.handoffRequests().isEmpty(); })) << "an unknown account falls back to the current one";
    EXPECT_EQ(messagesSince(logged, QStringLiteral("handoff")),
              QStringList{QStringLiteral("[甲店] 已處理 顧客 …333333 的轉人工請求")});
}

TEST_F(AppModelManualTest, RatingClearingAndTheGapsReloadWaitForTheDatabaseOffTheGuiThread)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const auto reply = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("營業到九點"),
                                                 QStringLiteral("faq"));
    ASSERT_TRUE(reply.hasValue());
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
    // A picture no message names any more, old enough for the sweep.
    ASSERT_TRUE(QDir().mkpath(rt.inboundDirectory()));
    const QString stale = rt.inboundDirectory() + QStringLiteral("/stale.jpg");
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        // Flushed before the time is set, because a buffered write at close would move the
        // modification time back to now and the file would no longer look old.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    rt.reloadConversations();
    ASSERT_TRUE(TestSupport::settled(rt));
    ASSERT_EQ(rt.conversations().size(), 1);
    ASSERT_TRUE(rt.gaps().isEmpty()) << "not read yet";
    ConversationMessage message;
    message.id = reply.value();
    const auto counted = [&](const QString &kind) {
        return rt.store()->usageReport(UsagePeriod::Today, QDateTime::currentDateTime())->totals.value(kind, 0);
    };
    const qint64 up = counted(QStringLiteral("ratingUp"));

    // The processor's transaction holds the database: the rating, the clearing
    // and the reading of the open questions wait, and the window runs on.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    // QCoro tasks start at once and run to their first suspension, so the rating and then the
    // clearing are already under way when the hold is checked.
    QCoro::Task<> rating = m.rate(a.id, message, 1);
    QCoro::Task<std::optional<QString>> clearing = m.clearConversations(a.id);
    rt.reloadGaps();
    EXPECT_TRUE(hold->eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
    // Nothing may have taken effect yet: both tasks are pending, a read is in flight, and the
    // published lists and the file are as they were.
    EXPECT_FALSE(rating.isReady());
    EXPECT_FALSE(clearing.isReady());
    EXPECT_GT(rt.readsInFlight(), 0);
    EXPECT_TRUE(rt.gaps().isEmpty());
    EXPECT_EQ(rt.conversations().size(), 1);
    EXPECT_TRUE(QFile::exists(stale));

    // The hold must go before the tasks are awaited, since they cannot finish while it keeps the
    // database.
    hold.reset();
    ASSERT_TRUE(runCoro(std::move(rating), 15000));
    // The outer optional is runCoro's, the inner one the clearing's own result, hence the two
    // separate checks.
    const auto cleared = runCoro(std::move(clearing), 15000);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(*cleared, std::nullopt);
    ASSERT_TRUE(TestSupport::settled(rt));
    // The rating was started first, so it is counted even though the clearing then removes the
    // message it belongs to.
    EXPECT_EQ(counted(QStringLiteral("ratingUp")), up + 1);
    EXPECT_TRUE(rt.conversations().isEmpty());
    // The fallback list holds one message, so a failed read cannot pass for an emptied
    // conversation.
    EXPECT_TRUE(rt.store()->recentMessages(customer, 10).valueOr(QList<ConversationMessage>{ConversationMessage()}).isEmpty());
    EXPECT_FALSE(QFile::exists(stale)) << "swept after the clearing";
    // Open questions outlive the clearing of conversations: the one recorded above is still there,
    // and is now published.
    ASSERT_EQ(rt.gaps().size(), 1);
    EXPECT_EQ(rt.openGapCount(), 1);

    // Two presses before the first is published: the second moves the counts
    // from what the first wrote.
    const auto again = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("週一公休"),
                                                 QStringLiteral("faq"));
    ASSERT_TRUE(again.hasValue());
    ConversationMessage next;
    next.id = again.value();
    const qint64 upBefore = counted(QStringLiteral("ratingUp"));
    const qint64 downBefore = counted(QStringLiteral("ratingDown"));
    QCoro::Task<> first = m.rate(a.id, next, 1);
    // The second press must see the stored 1, not the published "no rating". It then takes one off
    // up and adds one to down; starting from the published state it would leave up at upBefore +
    // 1.
    QCoro::Task<> second = m.rate(a.id, next, -1);
    ASSERT_TRUE(runCoro(std::move(first), 15000));
    ASSERT_TRUE(runCoro(std::move(second), 15000));
    ASSERT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(counted(QStringLiteral("ratingUp")), upBefore);
    EXPECT_EQ(counted(QStringLiteral("ratingDown")), downBefore + 1);
    EXPECT_EQ(rt.ratings().value(*next.id), -1);
}

} // namespace
