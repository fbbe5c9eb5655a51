// Broadcast sends on an account, end to end against the LINE stand-in and the
// account's real database file: starts and their guard, a send cut off by the
// end of the process and resumed, the job loop's schedules and narrowcasts on
// the test's clock, the all-friends request whose outcome is unknown, and the
// recipients export.

#include "ModelFixture.h"
#include "app/model/Settled.h"

#include "LineStandIn.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QJsonArray>
#include <QUuid>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;
using TestSupport::waitUntil;

namespace {

const QString multicastPath = QStringLiteral("/v2/bot/message/multicast");
const QString broadcastPath = QStringLiteral("/v2/bot/message/broadcast");
const QString narrowcastPath = QStringLiteral("/v2/bot/message/narrowcast");
const QString progressPath = QStringLiteral("/v2/bot/message/progress/narrowcast");

// Pads the number with zeros to 32 digits, so user(1) is U, 31 zeros and a 1. The ids have the
// length of real LINE user ids and sort in the order of their numbers.
QString user(int i)
{
    return QStringLiteral("U%1").arg(i, 32, 10, QLatin1Char('0'));
}

class AppModelBroadcastSendTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
        writeRegistry({a});
        storeCredentials(a, QStringLiteral("secret"), QStringLiteral("token"));
        // Far more than any test sends, so that only a test which sets its own figures can run
        // short of quota.
        setQuota(100000, 0);
        // The estimate for an all-friends send comes from targetedReaches, 300, and not from the
        // 400 followers. A refusal text further down quotes that 300.
        line.on("GET", QStringLiteral("/v2/bot/insight/followers"),
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")},
                                          {QStringLiteral("followers"), 400},
                                          {QStringLiteral("targetedReaches"), 300},
                                          {QStringLiteral("blocks"), 1}}));
    }

    AppModel &open()
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        return m;
    }

    // Stands for the next process: a new model over the same registry, credentials and database.
    // Tests that cut a send off call destroyModel() first and then this.
    AppModel &reopen()
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = restart(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        return m;
    }

    void setQuota(qint64 limit, qint64 used)
    {
        line.on("GET", QStringLiteral("/v2/bot/message/quota"),
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")}, {QStringLiteral("value"), limit}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), used}}));
    }

    // Looks the runtime up on each call, so it follows the model that reopen() puts in place. A
    // reference kept from before destroyModel() must not be used afterwards.
    AccountRuntime &rt() { return *model().runtime(a.id); }

    // Customers the list can reach, and the runtime's summaries of them.
    void addCustomers(int count)
    {
        // The customers were last active a day ago by the real clock, one second apart, so no two
        // share a time.
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            rt().store()->touchCustomer(user(i), at.addSecs(i), false);
        // The rows went straight into the store, so the runtime has to be told to read them. The
        // wait is for exactly count customers: call this once, on an account that has none yet.
        rt().reloadBroadcasts();
        EXPECT_TRUE(waitUntil([&] { return rt().customers().size() == count; }));
    }

    Broadcast listBroadcast()
    {
        Broadcast b = Broadcast::named(QStringLiteral("週年慶"));
        b.content.text = QStringLiteral("全館八折");
        b.target = BroadcastTarget::List;
        return b;
    }

    // nullopt means that the send was started, a text is the refusal shown to the user. The outer
    // optional of runCoro is empty when the time ran out; that case becomes a text too, so that a
    // hung start never passes for a successful one. The send itself goes on after this returns,
    // which is why tests then wait for a status.
    std::optional<QString> startNow(const Broadcast &b, bool resume = false)
    {
        auto result = runCoro(model().startBroadcast(b, resume, &rt()), 30000);
        EXPECT_TRUE(result.has_value()) << "the start did not finish";
        return result.value_or(QStringLiteral("(did not finish)"));
    }

    // One of the model's broadcast writes, run to its end.
    static std::optional<QString> written(QCoro::Task<std::optional<QString>> task)
    {
        auto result = runCoro(std::move(task), 30000);
        EXPECT_TRUE(result.has_value()) << "the write did not finish";
        return result.value_or(QStringLiteral("(did not finish)"));
    }

    // Reads the database and not the runtime's copy. An id without a row gives a default
    // Broadcast, so a condition that is polled may ask before the row exists.
    Broadcast stored(const QString &id) { return rt().store()->broadcast(id).value_or(Broadcast()); }

    // The record once the new process's first reading has settled the send
    // the end of the last one cut off (stored off the GUI thread, after the
    // reading is published).
    Broadcast settledAfterReopen(const QString &id)
    {
        EXPECT_TRUE(waitUntil([&] { return stored(id).status != BroadcastStatus::Sending; }))
            << "the send cut off was not settled";
        return stored(id);
    }

    // Both conditions are needed: the status is stored separately from the release of the guard,
    // and a start made in between would be refused as already sending.
    bool waitForStatus(const QString &id, BroadcastStatus status, int timeoutMs = 20000)
    {
        return waitUntil([&] { return stored(id).status == status && !rt().activeBroadcastIds().contains(id); },
                         timeoutMs);
    }

    // One pass of the job loop at the clock's time.
    void tick()
    {
        // The number of waits is read before the release. Only a higher number together with a
        // waiting clock shows that the loop has finished its pass and come round, not that it
        // still stands in the old wait.
        const int before = clock().waits();
        clock().release();
        EXPECT_TRUE(waitUntil([&] { return clock().waits() > before && clock().isWaiting(); }, 30000));
    }

    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    TestSupport::LineStandIn line;
};

TEST_F(AppModelBroadcastSendTest, AListSendCutOffByTheEndOfTheProcessIsResumedWithoutDeliveringTwice)
{
    open();
    // 250 customers make batches of 100, 100 and 50, so the process can end with one batch
    // answered, one in doubt and one not yet sent.
    addCustomers(250);
    Broadcast b = listBroadcast();
    // The second batch reaches LINE, and the process ends before its answer.
    line.onNext("POST", multicastPath, StandInAnswer::empty(200));
    line.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
    // The model goes while the answer is still held. Releasing it afterwards reaches no one, so
    // the new process knows only what the database says.
    destroyModel();
    line.releaseHeld();

    reopen();
    Broadcast settled = settledAfterReopen(b.id);
    EXPECT_EQ(settled.status, BroadcastStatus::Partial);
    // Only the answered batch counts as sent. The 100 of the batch in doubt are among the 150
    // unsent, together with the 50 never tried.
    EXPECT_EQ(settled.sentCount, 100);
    EXPECT_EQ(settled.unsentCount, 150);
    EXPECT_EQ(settled.lastError, AccountRuntime::interruptedSendText);
    ASSERT_TRUE(settled.canResume());
    // The new runtime has to load its customer summaries again; the resume starts once all 250 are
    // there.
    EXPECT_TRUE(waitUntil([&] { return rt().customers().size() == 250; }));

    EXPECT_EQ(startNow(settled, true), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Done));
    const Broadcast done = stored(b.id);
    EXPECT_EQ(done.sentCount, 250);
    // The resumed send is still the same broadcast: the target stays all 250, not the 150 left
    // over, and the start time is the first one.
    EXPECT_EQ(done.targetCount, 250);
    EXPECT_EQ(done.startedAt, settled.startedAt);
    EXPECT_EQ(done.statsUnit, b.defaultStatsUnit());
    // The cut-off batch went again under its key, and LINE recognised it.
    const QList<StandInRequest> sent = line.requestsTo("POST", multicastPath);
    // Two requests before the end of the process and two after it: the batch in doubt again, then
    // the last 50.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[2].header("X-Line-Retry-Key"), sent[1].header("X-Line-Retry-Key"));
    const QHash<QString, int> delivered = line.deliveredTo();
    EXPECT_EQ(delivered.size(), 250);
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    // The day's figure is added up over both processes, 100 and then 150. The repeated batch is
    // counted once, when its answer finally arrives.
    EXPECT_EQ(rt().store()->todayStats()->pushBroadcast, 250);
}

TEST_F(AppModelBroadcastSendTest, AQuitWhileASendWaitsToRetryEndsItThereAndTheResumeUsesTheSameKey)
{
    open();
    addCustomers(3);
    Broadcast b = listBroadcast();
    // LINE's 500 makes the sender wait and try again. onNext covers this one request only, so a
    // later attempt would get the usual answer.
    line.onNext("POST", multicastPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("busy")}}));
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.requestsTo("POST", multicastPath).size() == 1; }));
    // The sender waits its 2 s before the next attempt, or still for the
    // answer: the model goes either way.
    destroyModel();
    // An event loop runs for 2.5 s, longer than the 2 s retry wait. A timer that outlived the
    // model would fire in here and show up as a second request.
    QEventLoop idle;
    QTimer::singleShot(2500, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 1);

    reopen();
    const Broadcast settled = settledAfterReopen(b.id);
    EXPECT_EQ(settled.status, BroadcastStatus::Partial);
    // The refused batch reached nobody, so all three are still to be sent, and the status is
    // Partial even though nothing was sent.
    EXPECT_EQ(settled.unsentCount, 3);
    EXPECT_TRUE(waitUntil([&] { return rt().customers().size() == 3; }));
    EXPECT_EQ(startNow(settled, true), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Done));
    const QList<StandInRequest> sent = line.requestsTo("POST", multicastPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("X-Line-Retry-Key"), sent[0].header("X-Line-Retry-Key"));
}

TEST_F(AppModelBroadcastSendTest, AResumeShortOfQuotaNeverSplitsABatchWhoseAnswerNeverCame)
{
    open();
    addCustomers(3);
    Broadcast b = listBroadcast();
    // This policy normally sends to as many customers as the quota allows, so it would cut the
    // three to two if the batch were an ordinary one.
    b.shortage = ShortagePolicy::Ordered;
    // The batch reaches LINE, which does not take it, and the process ends
    // before the answer: nobody here knows what LINE did under its key.
    line.onNext("POST", multicastPath, StandInAnswer::json(503, {}).heldBack());
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    destroyModel();
    line.releaseHeld();
    reopen();
    const Broadcast settled = settledAfterReopen(b.id);
    ASSERT_EQ(settled.status, BroadcastStatus::Partial);
    EXPECT_TRUE(waitUntil([&] { return rt().customers().size() == 3; }));

    // Two messages free (1,000 less 898 used less the reserve of 100): the batch
    // of three is not cut, since LINE would answer 409 for the part sent later.
    setQuota(1000, 898);
    EXPECT_EQ(startNow(settled, true),
              QStringLiteral("上次沒有等到 LINE 回覆的一批有 3 位，要整批用原來的重送碼再發，LINE 才認得出已經送到的人；"
                             "可用於群發的只有 2 則，不夠這一批。可以調低保留則數，或等下個月 1 號額度重置。"));
    // The refused resume sent nothing and left the broadcast Partial, so it can be tried again
    // once there is room.
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 1);
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Partial);

    // With room for all three, the batch goes out whole: the same key and the same three
    // recipients as the first time.
    setQuota(100000, 0);
    EXPECT_EQ(startNow(stored(b.id), true), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Done));
    const QList<StandInRequest> sent = line.requestsTo("POST", multicastPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("X-Line-Retry-Key"), sent[0].header("X-Line-Retry-Key"));
    EXPECT_EQ(sent[1].json().value(QStringLiteral("to")).toArray().size(), 3);
    // Every row marked sent reached its customer, once.
    for (const BroadcastRecipient &row : rt().store()->recipients(b.id)) {
        EXPECT_EQ(row.status, BroadcastRecipient::Status::Sent) << qPrintable(row.userId);
        EXPECT_EQ(line.deliveredTo().value(row.userId), 1) << qPrintable(row.userId);
    }
}

TEST_F(AppModelBroadcastSendTest, TwoSendsOfOneAccountAtOnceShareTheFreeMessages)
{
    open();
    addCustomers(200);
    // 1,000 less 630 used less the reserve of 100: 270 free.
    setQuota(1000, 630);
    Broadcast first = listBroadcast();
    first.shortage = ShortagePolicy::Ordered;
    Broadcast second = listBroadcast();
    second.name = QStringLiteral("第二筆");
    second.shortage = ShortagePolicy::Ordered;
    // The first send's first batch waits for LINE's answer: its 200 are planned
    // and not yet counted by LINE.
    line.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    EXPECT_EQ(startNow(first), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    // The 200 planned by the first send are taken off the 270 at once, although the usage LINE
    // reports is still 630. Without that, the second send would also count on them and the two
    // would overrun the reserve.
    EXPECT_EQ(model().quotaBudget(&rt())->available(), 70);
    EXPECT_EQ(startNow(second), std::nullopt);
    line.releaseHeld();
    ASSERT_TRUE(waitForStatus(first.id, BroadcastStatus::Done));
    // The second send gets the 70 left and stops there; its other 130 customers stay unsent and
    // can be resumed.
    ASSERT_TRUE(waitForStatus(second.id, BroadcastStatus::Partial));
    EXPECT_EQ(stored(second.id).sentCount, 70);
    EXPECT_EQ(stored(second.id).unsentCount, 130);
    // Adds up deliveries, not customers: both sends go to the same 200 people, so 70 of them get
    // two messages, and 200 and 70 make the 270 that were free.
    int delivered = 0;
    for (const int n : line.deliveredTo())
        delivered += n;
    EXPECT_EQ(delivered, 270);

    // An all-friends send is refused while a list send still holds its messages.
    line.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    setQuota(1000, 630);
    Broadcast third = listBroadcast();
    EXPECT_EQ(startNow(third), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    // No target is set, so this one goes to all friends. The third send holds 200 of the 270,
    // which leaves 70 against an estimate of 300, and LINE has no way to broadcast to only some
    // friends.
    Broadcast all = Broadcast::named(QStringLiteral("全部好友"));
    all.content.text = QStringLiteral("新年快樂");
    EXPECT_EQ(startNow(all), QStringLiteral("額度不夠發給全部好友：大約要 300 則，可用於群發的只有 70 則。LINE "
                                            "不能只發給一部分好友，請改用「Vorsk名單」。"));
    // The held answer must go out, or the third send would still be waiting when the test ends.
    line.releaseHeld();
    ASSERT_TRUE(waitForStatus(third.id, BroadcastStatus::Done));
}

TEST_F(AppModelBroadcastSendTest, TheNarrowcastStepCapsBySameRuleAsTheStart)
{
    open();
    // A 3,000 plan allows no overage: the broadcast's wish does not lift the
    // limit, and the reserve of 300 stays: 700 free.
    setQuota(3000, 2000);
    Broadcast b = Broadcast::named(QStringLiteral("女性會員"));
    b.content.text = QStringLiteral("限定優惠");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    b.allowOverage = true;
    line.on("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-1"));
    line.on("GET", progressPath, StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("sending")}}));
    EXPECT_EQ(startNow(b), std::nullopt);
    // The start returns before the narrowcast step has run, so the test waits for the phase that
    // the step stores after LINE's answer.
    ASSERT_TRUE(waitUntil([&] { return stored(b.id).narrowcastPhase == u"sending"; }));
    const QJsonObject limit =
        line.requestsTo("POST", narrowcastPath).first().json().value(QStringLiteral("limit")).toObject();
    // The cap travels inside the request, since LINE and not the app chooses who receives a
    // narrowcast.
    EXPECT_EQ(limit.value(QStringLiteral("max")).toInt(), 700);
    EXPECT_TRUE(limit.value(QStringLiteral("upToRemainingQuota")).toBool());

    // On a 6,000 plan overage applies: no limit.
    setQuota(6000, 5990);
    Broadcast c = b;
    // The copy needs an id of its own, as the first broadcast is still being sent under the old
    // one, and a key of its own, or LINE would take the request for a repeat.
    c.id = QStringLiteral("over");
    c.requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(startNow(c), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return stored(c.id).narrowcastPhase == u"sending"; }));
    EXPECT_FALSE(line.requestsTo("POST", narrowcastPath).last().json().contains(QStringLiteral("limit")));
}

TEST_F(AppModelBroadcastSendTest, ANarrowcastThatLineHadTakenKeepsItsRequestIdAndIsFollowed)
{
    open();
    Broadcast b = Broadcast::named(QStringLiteral("女性會員"));
    b.content.text = QStringLiteral("限定優惠");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    // LINE took the request under this key before (its answer was lost).
    line.onNext("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-7").lostOnTheWay());
    auto earlier = runCoro(rt().line()->narrowcast({LineOutgoing::text(QStringLiteral("限定優惠"))}, std::nullopt,
                                                    b.attributes.demographicJSON(), std::nullopt,
                                                    QUuid::fromString(b.requestKey)));
    // Checks only that the call ended. Its result is of no interest, as the answer was lost on
    // purpose.
    ASSERT_TRUE(earlier);
    line.on("GET", progressPath, StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("sending")}}));
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return stored(b.id).narrowcastPhase == u"sending"; }));
    // The second request under the same key is answered with the id of the first. Keeping that id
    // is what lets the progress be asked for.
    EXPECT_EQ(stored(b.id).lineRequestId, QStringLiteral("req-7"));
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
    // Two requests were made, but LINE accepted one narrowcast, so nobody gets the message twice.
    EXPECT_EQ(line.acceptedCount("POST", narrowcastPath), 1);
}

TEST_F(AppModelBroadcastSendTest, TheChecksAndTheListAudienceReadTheJobClock)
{
    AppModel &m = open();
    addCustomers(3); // active a day ago
    Broadcast b = listBroadcast();
    b.filter.activeWithinDays = 7;
    EXPECT_EQ(m.checkBroadcast(b, &rt()).need, 3);
    // Only the job clock moves, by 30 days. Customers active a day before now fall outside the 7
    // days, so both the check and the start must find nobody; with the system's time they would
    // still find three.
    clock().advance(30 * 86400);
    EXPECT_EQ(m.checkBroadcast(b, &rt()).need, 0);
    EXPECT_EQ(startNow(b), QStringLiteral("沒有符合條件的顧客。"));
    EXPECT_TRUE(line.requestsTo("POST", multicastPath).isEmpty());
}

TEST_F(AppModelBroadcastSendTest, AScheduleCancelledOrEditedWhileTheLoopWaitsIsNotSent)
{
    AppModel &m = open();
    // Scheduling and cancelling take no account and work on the selected one, so it has to be
    // selected first.
    m.selectAccount(a.id);
    addCustomers(2);
    const QDateTime now = clock().now();
    const QString validatePath = QStringLiteral("/v2/bot/message/validate/push");
    Broadcast cancelled = listBroadcast();
    cancelled.name = QStringLiteral("取消");
    Broadcast edited = listBroadcast();
    edited.name = QStringLiteral("改期");
    Broadcast first = listBroadcast();
    first.name = QStringLiteral("先發");
    EXPECT_EQ(written(m.scheduleBroadcast(cancelled, now.addSecs(60))), std::nullopt);
    EXPECT_EQ(written(m.scheduleBroadcast(edited, now.addSecs(60))), std::nullopt);
    // The second in between gives the last broadcast a later saving time than the other two,
    // though all three are due at the same moment.
    clock().advance(1);
    EXPECT_EQ(written(m.scheduleBroadcast(first, now.addSecs(60))), std::nullopt); // saved last: started first
    // The clock now stands 121 s after the start of the test, past the due time of all three.
    clock().advance(120);

    // The loop's first start waits for LINE's check of the messages; meanwhile
    // the user cancels one schedule and moves the other.
    line.onNext("POST", validatePath, StandInAnswer::empty(200).heldBack());
    // tick() cannot be used here: it waits for the pass to end, and this pass cannot end before
    // the held answer is released.
    const int before = clock().waits();
    clock().release();
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    EXPECT_EQ(written(m.cancelBroadcastSchedule(stored(cancelled.id))), std::nullopt);
    // Takes the stored record, which has the state the first schedule gave it, and moves it an
    // hour on from the job clock's present time.
    EXPECT_EQ(written(m.scheduleBroadcast(stored(edited.id), clock().now().addSecs(3600))), std::nullopt);
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return clock().waits() > before && clock().isWaiting(); }, 30000));
    ASSERT_TRUE(waitForStatus(first.id, BroadcastStatus::Done));
    // The loop found all three due when the pass began, so it has to read each record again before
    // starting it. A stale copy would send both of these.
    EXPECT_EQ(stored(cancelled.id).status, BroadcastStatus::Draft);
    EXPECT_TRUE(stored(cancelled.id).lastError.isEmpty());
    EXPECT_EQ(stored(edited.id).status, BroadcastStatus::Scheduled);
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 1);

    // Cancelled while its own start waits: the start refuses, and the cancel
    // stands as the user left it.
    line.onNext("POST", validatePath, StandInAnswer::empty(200).heldBack());
    // Brings the clock exactly to the new time of the edited broadcast, so a schedule is due at
    // its time and not only after it.
    clock().advance(3600);
    const int again = clock().waits();
    clock().release();
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    EXPECT_EQ(written(m.cancelBroadcastSchedule(stored(edited.id))), std::nullopt);
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return clock().waits() > again && clock().isWaiting(); }, 30000));
    EXPECT_EQ(stored(edited.id).status, BroadcastStatus::Draft);
    // A start refused because the user cancelled is no failure: no error is left on the draft, and
    // the guard is released.
    EXPECT_TRUE(stored(edited.id).lastError.isEmpty());
    EXPECT_FALSE(rt().activeBroadcastIds().contains(edited.id));
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 1);
}

TEST_F(AppModelBroadcastSendTest, AStartIsGuardedFromItsFirstWaitAndEveryRefusalReleasesTheGuard)
{
    open();
    addCustomers(3);
    Broadcast b = listBroadcast();
    // The first start waits for LINE's check of the messages.
    line.onNext("POST", QStringLiteral("/v2/bot/message/validate/multicast"), StandInAnswer::empty(200).heldBack());
    // The check is held back on either address, whichever of the two the start uses. A held count
    // of 1 then shows that the start is waiting.
    line.onNext("POST", QStringLiteral("/v2/bot/message/validate/push"), StandInAnswer::empty(200).heldBack());
    // The task is kept and not run to its end yet, so that a second start can arrive while the
    // first one waits.
    auto first = model().startBroadcast(b, false, &rt());
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    // The first start has sent no customer anything yet. The guard must already be closed here, or
    // two starts could both pass the check and send the list twice.
    EXPECT_EQ(startNow(b), QStringLiteral("這筆群發正在發送中"));
    line.releaseHeld();
    EXPECT_EQ(runCoro(std::move(first), 30000).value_or(QStringLiteral("hung")), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Done));
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 1);

    // A refusal leaves the stored broadcast and the guard as they were.
    Broadcast c = listBroadcast();
    // A tag that no customer has gives an empty audience, which refuses the start before anything
    // is saved.
    c.filter.tags = {QStringLiteral("沒有人有的標籤")};
    EXPECT_EQ(startNow(c), QStringLiteral("沒有符合條件的顧客。"));
    EXPECT_FALSE(rt().activeBroadcastIds().contains(c.id));
    // When the quota cannot be read, the start refuses instead of sending without knowing what is
    // left.
    line.on("GET", QStringLiteral("/v2/bot/message/quota"), StandInAnswer::json(500, {}));
    EXPECT_EQ(startNow(listBroadcast()),
              QStringLiteral("讀不到 LINE 的訊息額度，請確認網路與 LINE 連線後再試。這次沒有送出任何訊息。"));
    EXPECT_TRUE(rt().activeBroadcastIds().isEmpty());
    // Only the first broadcast is in the store: a refused start does not save its broadcast.
    EXPECT_EQ(rt().store()->broadcasts().size(), 1);
}

TEST_F(AppModelBroadcastSendTest, AnAllFriendsRequestWithoutAnAnswerWaitsForTheUsersConfirmation)
{
    open();
    addCustomers(2);
    Broadcast b = Broadcast::named(QStringLiteral("全部好友"));
    b.content.text = QStringLiteral("新年快樂");
    // LINE accepts the first request, its answer gets lost, and every later attempt finds LINE
    // unreachable. The retries therefore cannot learn through the key that the message went out.
    line.on("POST", broadcastPath, StandInAnswer::empty(200).lostOnTheWay().thenUnreachable());
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Unconfirmed, 30000));
    line.setUnreachable(false);
    EXPECT_FALSE(stored(b.id).lastError.isEmpty());
    EXPECT_EQ(line.acceptedCount("POST", broadcastPath), 1);
    // Not sent again on a guess.
    EXPECT_TRUE(startNow(stored(b.id))->contains(QStringLiteral("確認沒有送出")));

    // The user says it did not go out: the resend goes under the same key,
    // which LINE recognises, so nobody gets it twice.
    model().selectAccount(a.id);
    // This turns the broadcast back into a draft that can be started, but leaves its request key
    // alone. A new key here would make LINE deliver the message a second time if the user was
    // mistaken.
    EXPECT_EQ(written(model().confirmBroadcastNotSent(stored(b.id))), std::nullopt);
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Draft);
    line.on("POST", broadcastPath, StandInAnswer::empty(200));
    EXPECT_EQ(startNow(stored(b.id)), std::nullopt);
    ASSERT_TRUE(waitForStatus(b.id, BroadcastStatus::Done));
    // Still 1 after the resend: LINE accepted the broadcast once, on the very first request.
    EXPECT_EQ(line.acceptedCount("POST", broadcastPath), 1);
}

TEST_F(AppModelBroadcastSendTest, AnAllFriendsSendCutOffByTheEndOfTheProcessIsUnconfirmedNotADraft)
{
    open();
    Broadcast b = Broadcast::named(QStringLiteral("全部好友"));
    b.content.text = QStringLiteral("新年快樂");
    // The request has reached LINE when the process ends, so the message may well be out with
    // nobody here knowing.
    line.on("POST", broadcastPath, StandInAnswer::empty(200).heldBack());
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    destroyModel();
    line.releaseHeld();
    reopen();
    // There are no recipients to go by, as with a list, so a rest cannot be worked out and
    // resumed. As a draft it could be started again without any question; this status makes the
    // user confirm first.
    EXPECT_EQ(settledAfterReopen(b.id).status, BroadcastStatus::Unconfirmed);
    EXPECT_EQ(stored(b.id).lastError, AccountRuntime::unconfirmedAllFriendsText);
}

TEST_F(AppModelBroadcastSendTest, SchedulesRunFromTheJobLoopOnItsClock)
{
    AppModel &m = open();
    m.selectAccount(a.id);
    addCustomers(2);
    const QDateTime now = clock().now();
    Broadcast soon = listBroadcast();
    // The very same moment is refused: a schedule must lie strictly after the job clock's time.
    EXPECT_EQ(written(m.scheduleBroadcast(soon, now)), QStringLiteral("排程時間要晚於現在"));
    EXPECT_EQ(written(m.scheduleBroadcast(soon, now.addSecs(60))), std::nullopt);
    Broadcast late = listBroadcast();
    late.name = QStringLiteral("晚了");
    EXPECT_EQ(written(m.scheduleBroadcast(late, now.addSecs(30))), std::nullopt);
    Broadcast later = listBroadcast();
    EXPECT_EQ(written(m.scheduleBroadcast(later, now.addSecs(3600))), std::nullopt);

    // Not due yet: nothing happens.
    tick();
    EXPECT_EQ(stored(soon.id).status, BroadcastStatus::Scheduled);
    EXPECT_TRUE(line.requestsTo("POST", multicastPath).isEmpty());

    // 10 minutes late still starts; both are due.
    clock().advance(60 + 600);
    tick();
    ASSERT_TRUE(waitForStatus(soon.id, BroadcastStatus::Done));
    ASSERT_TRUE(waitForStatus(late.id, BroadcastStatus::Done));
    // A schedule that has run is cleared, so a later pass does not find it due again.
    EXPECT_EQ(stored(soon.id).scheduledAt, std::nullopt);

    // 16 minutes late: marked missed, told once, never started by the loop.
    const auto before = logSnapshot();
    // Counts the notices logged since the snapshot, so that one notice and a repeated one can be
    // told apart.
    const auto missedNotices = [&] {
        return messagesSince(before, QStringLiteral("notify")).filter(QStringLiteral("排程的群發還沒送出")).size();
    };
    // 660 s have passed already; these 3,900 s bring the clock to 4,560 s, which is 960 s or 16
    // minutes after the schedule at 3,600 s.
    clock().advance(3600 - 660 + 960);
    tick();
    EXPECT_TRUE(waitUntil([&] { return missedNotices() == 1; }));
    // A second pass meets the same missed broadcast. The stored missedSchedule mark keeps it from
    // being reported again.
    tick();
    EXPECT_EQ(stored(later.id).status, BroadcastStatus::Scheduled);
    EXPECT_TRUE(stored(later.id).missedSchedule);
    // This wait is meant to run out: it gives a second notice half a second to appear before the
    // test says that there is none.
    EXPECT_FALSE(waitUntil([&] { return missedNotices() > 1; }, 500));
    EXPECT_EQ(line.requestsTo("POST", multicastPath).size(), 2);
}

TEST_F(AppModelBroadcastSendTest, ANarrowcastIsFollowedByTheJobLoopUntilLineReportsItDone)
{
    AppModel &m = open();
    Broadcast b = Broadcast::named(QStringLiteral("女性會員"));
    b.content.text = QStringLiteral("限定優惠");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    line.on("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-1"));
    line.on("GET", progressPath, StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("sending")}}));
    EXPECT_EQ(startNow(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return stored(b.id).narrowcastPhase == u"sending"; }));
    EXPECT_EQ(stored(b.id).lineRequestId, QStringLiteral("req-1"));
    // LINE has taken the request but is still working on it, so the broadcast stays guarded and
    // cannot be started a second time.
    EXPECT_TRUE(rt().activeBroadcastIds().contains(b.id));
    EXPECT_EQ(startNow(stored(b.id)), QStringLiteral("這筆群發正在發送中"));

    // Each pass of the loop asks LINE for the progress. While the answer is "sending", the
    // broadcast stays as it is.
    tick();
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
    ASSERT_FALSE(line.requestsTo("GET", progressPath).isEmpty());
    EXPECT_EQ(line.requestsTo("GET", progressPath).last().queryValue(QStringLiteral("requestId")), QStringLiteral("req-1"));

    line.on("GET", progressPath,
            StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("succeeded")},
                                      {QStringLiteral("successCount"), 95},
                                      {QStringLiteral("failureCount"), 5}}));
    tick();
    // No wait is needed: the pass ends only after the answer has been handled and the result
    // stored.
    const Broadcast done = stored(b.id);
    EXPECT_EQ(done.status, BroadcastStatus::Done);
    EXPECT_EQ(done.sentCount, 95);
    EXPECT_EQ(done.failedCount, 5);
    // The target becomes the 95 that were reached, not the 100 that successes and failures make
    // together. The day's statistics count the same 95.
    EXPECT_EQ(done.targetCount, 95);
    EXPECT_EQ(done.lastError, QStringLiteral("有 5 位沒有收到（例如發送途中封鎖了官方帳號）。"));
    EXPECT_EQ(rt().store()->todayStats()->pushBroadcast, 95);
    EXPECT_FALSE(rt().activeBroadcastIds().contains(b.id));
    // Following the narrowcast only asks for its progress; the message itself was requested once.
    EXPECT_EQ(line.requestsTo("POST", narrowcastPath).size(), 1);
    Q_UNUSED(m)
}

TEST_F(AppModelBroadcastSendTest, ASweepMeetingATaggedNarrowcastWhoseFirstStepStillWaitsLeavesItToThatStep)
{
    open();
    addCustomers(60);
    for (int i = 0; i < 60; ++i) {
        CustomerNote note = CustomerNote::empty(user(i), QDateTime::currentDateTimeUtc());
        note.tags = {QStringLiteral("VIP")};
        rt().store()->saveCustomerNote(note);
    }
    // The notes were written straight into the store. The conversations are read again first and
    // the broadcast summaries after them, and the test goes on when the tags show up in the
    // summaries.
    rt().reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt()));
    rt().reloadBroadcasts();
    ASSERT_TRUE(waitUntil([&] { return !rt().customers().isEmpty() && !rt().customers().first().tags.isEmpty(); }));
    Broadcast b = Broadcast::named(QStringLiteral("VIP"));
    b.content.text = QStringLiteral("貴賓獨享");
    b.target = BroadcastTarget::Attributes;
    b.attributes.tags = {QStringLiteral("VIP")};
    line.on("POST", QStringLiteral("/v2/bot/audienceGroup/upload"),
            StandInAnswer::json(202, {{QStringLiteral("audienceGroupId"), 77}}));
    const QString audiencePath = QStringLiteral("/v2/bot/audienceGroup/77");
    const StandInAnswer ready = StandInAnswer::json(
        200, {{QStringLiteral("audienceGroup"), QJsonObject{{QStringLiteral("status"), QStringLiteral("READY")}}}});
    // The first question about the audience is held back, and any later one would be answered at
    // once. A sweep that also asked would thus get ahead of the step that is still waiting.
    line.onNext("GET", audiencePath, ready.heldBack());
    line.on("GET", audiencePath, ready);
    line.on("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-9"));
    line.on("GET", progressPath, StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("sending")}}));

    EXPECT_EQ(startNow(b), std::nullopt);
    // A narrowcast by tag needs an audience at LINE first. The upload, with all 60 tagged
    // customers, is done by the time the start returns.
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/audienceGroup/upload")).first().json()
                  .value(QStringLiteral("audiences")).toArray().size(),
              60);
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    // The job loop comes by while the start's step waits for the audience.
    tick();
    // The pass came to its end without asking about the audience, so it left the broadcast to the
    // waiting step. Had both gone on, each could have sent the narrowcast.
    EXPECT_EQ(line.requestsTo("GET", audiencePath).size(), 1);
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return stored(b.id).narrowcastPhase == u"sending"; }));
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
    EXPECT_EQ(stored(b.id).lineRequestId, QStringLiteral("req-9"));
    EXPECT_EQ(line.requestsTo("POST", narrowcastPath).size(), 1);
    // The id that LINE gave for the upload must come back as the recipient of the narrowcast;
    // otherwise it would not be limited to the tagged customers.
    EXPECT_EQ(line.requestsTo("POST", narrowcastPath).first().json().value(QStringLiteral("recipient")).toObject()
                  .value(QStringLiteral("audienceGroupId")).toInt(),
              77);
}

TEST_F(AppModelBroadcastSendTest, InsightsOnceADayStatisticsAndFollowerChange)
{
    AppModel &m = open();
    AccountRuntime &r = rt();
    const QString botPath = QStringLiteral("/v2/bot/info");
    line.on("GET", QStringLiteral("/v2/bot/insight/followers"),
            StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("followers"), 1020}}));
    line.onNext("GET", QStringLiteral("/v2/bot/insight/followers"),
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("followers"), 1020}}));
    line.onNext("GET", QStringLiteral("/v2/bot/insight/followers"),
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("followers"), 1000}}));
    line.onNext("GET", QStringLiteral("/v2/bot/insight/followers"),
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("unready")}}));
    // Before the first refresh there are no figures, which gives no change at all and not a change
    // of 0.
    EXPECT_EQ(m.followerChange(r, 8), std::nullopt);
    EXPECT_TRUE(runCoro(m.refreshInsights(&r, false)));
    // 1,020 less 1,000 is 20. For 31 days the older figure is not ready, so there is again no
    // change to show.
    EXPECT_EQ(m.followerChange(r, 8), 20);
    EXPECT_EQ(m.followerChange(r, 31), std::nullopt);
    // The question for the bot's info serves as the sign of a refresh. Its count so far is the
    // base, as the start of the service may have asked as well.
    const int asked = line.requestsTo("GET", botPath).size();
    EXPECT_GE(asked, 1);
    // The same day: LINE is not asked again unless forced; the next day it is.
    EXPECT_TRUE(runCoro(m.refreshInsights(&r, false)));
    EXPECT_EQ(line.requestsTo("GET", botPath).size(), asked);
    EXPECT_TRUE(runCoro(m.refreshInsights(&r, true)));
    EXPECT_EQ(line.requestsTo("GET", botPath).size(), asked + 1);
    // A day passes on the job clock, so the unforced refresh asks LINE again.
    clock().advance(86400);
    EXPECT_TRUE(runCoro(m.refreshInsights(&r, false)));
    EXPECT_EQ(line.requestsTo("GET", botPath).size(), asked + 2);

    Broadcast old;
    EXPECT_EQ(runCoro(m.refreshBroadcastStats(old, &r)).value_or(QString()),
              QStringLiteral("這筆群發是 0.9.0 以前發的，LINE 沒有它的統計。"));
    Broadcast list = Broadcast::named(QStringLiteral("名單"));
    // Set by hand, as this broadcast was never started. Without a unit the refresh refuses, as for
    // the one above.
    list.statsUnit = list.defaultStatsUnit();
    line.on("GET", QStringLiteral("/v2/bot/insight/message/event/aggregation"), StandInAnswer::json(500, {}));
    const auto failed = runCoro(m.refreshBroadcastStats(list, &r));
    // Two levels: the outer optional says that the call finished, the inner one holds the error
    // text.
    ASSERT_TRUE(failed && *failed);
    EXPECT_TRUE((*failed)->startsWith(QStringLiteral("讀不到統計：")));
    line.on("GET", QStringLiteral("/v2/bot/insight/message/event/aggregation"), StandInAnswer::json(200, {}));
    EXPECT_EQ(runCoro(m.refreshBroadcastStats(list, &r)).value_or(QStringLiteral("hung")), std::nullopt);
    // An empty answer from LINE is still a result and is kept under the broadcast's id.
    EXPECT_TRUE(r.broadcastStats().contains(list.id));
    // A list broadcast that never started: from its creation.
    const StandInRequest asked2 = line.requestsTo("GET", QStringLiteral("/v2/bot/insight/message/event/aggregation")).last();
    EXPECT_FALSE(asked2.queryValue(QStringLiteral("from")).isEmpty());
}

TEST_F(AppModelBroadcastSendTest, DuplicatesReserveAndTheTestSend)
{
    AppModel &m = open();
    m.selectAccount(a.id);
    Broadcast b = Broadcast::named(QStringLiteral("春季"));
    b.content.text = QStringLiteral("新品");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    b.allowOverage = true;
    // Gives the original a result, so that the test can see that the copy starts from 0.
    b.sentCount = 9;
    ASSERT_TRUE(rt().store()->saveBroadcast(b).hasValue());
    EXPECT_EQ(written(m.duplicateBroadcast(b)), std::nullopt);
    QList<Broadcast> all = rt().store()->broadcasts();
    // Takes the original out, so what is left must be the one copy.
    all.removeIf([&](const Broadcast &x) { return x.id == b.id; });
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().name, QStringLiteral("春季（複製）"));
    EXPECT_NE(all.first().id, b.id);
    // With the old key LINE would take the copy for a repeat of the original and deliver nothing.
    EXPECT_NE(all.first().requestKey, b.requestKey);
    EXPECT_EQ(all.first().target, BroadcastTarget::Attributes);
    // The kind of target is copied but not the conditions, and the permission to go over the quota
    // is not copied either, so the user has to choose both anew.
    EXPECT_TRUE(all.first().attributes.isEmpty());
    EXPECT_FALSE(all.first().allowOverage);
    EXPECT_EQ(all.first().sentCount, 0);

    // Values out of range are brought to the nearest bound: 150 percent becomes 100, and a minimum
    // of -5 becomes 0. The running settings, the saved ones and the settings store must all take
    // the change.
    m.setBroadcastReserve(150, -5);
    EXPECT_EQ(rt().settings().broadcast.reservePercent, 100);
    EXPECT_EQ(rt().savedSettings().broadcast.reserveMinimum, 0);
    EXPECT_EQ(rt().settingsStore().current().broadcast.reservePercent, 100);

    Broadcast t = Broadcast::named(QStringLiteral("試發"));
    t.content.text = QStringLiteral("{顧客名稱} 你好");
    t.target = BroadcastTarget::List;
    // A test send goes to the owners set for notifications. Without any it is refused with a hint
    // where to enter them.
    EXPECT_EQ(runCoro(m.sendBroadcastTest(t)).value_or(QStringLiteral("hung")),
              QStringLiteral("還沒有設定通知對象。請先到「LINE 連線」頁填入你自己的 userId。"));
    AppSettings settings = rt().settings();
    settings.handoffNotifyUserIds = user(1) + u',' + user(2);
    rt().setSettings(settings);
    line.on("POST", QStringLiteral("/v2/bot/message/push"),
            StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("bad user")}}));
    // The owners may get the model's own alerts too: only the test copies count.
    const auto testPushes = [&] {
        QStringList to;
        for (const StandInRequest &r : line.requestsTo("POST", QStringLiteral("/v2/bot/message/push"))) {
            if (QString::fromUtf8(r.body).contains(QStringLiteral("你好")))
                to.append(r.json().value(QStringLiteral("to")).toString());
        }
        return to;
    };
    const auto failed = runCoro(m.sendBroadcastTest(t));
    ASSERT_TRUE(failed && *failed);
    EXPECT_TRUE((*failed)->startsWith(QStringLiteral("試發失敗："))) << qPrintable(**failed);
    // The first failure ends the test send, so the second owner is not tried.
    EXPECT_EQ(testPushes(), QStringList{user(1)});
    line.on("POST", QStringLiteral("/v2/bot/message/push"), StandInAnswer::empty(200));
    EXPECT_EQ(runCoro(m.sendBroadcastTest(t)).value_or(QStringLiteral("hung")), std::nullopt);
    // The list goes on from the failed attempt: one entry from before, then both owners.
    EXPECT_EQ(testPushes(), (QStringList{user(1), user(1), user(2)}));
}

TEST_F(AppModelBroadcastSendTest, TheRecipientsExportQuotesNamesAndDefusesFormulas)
{
    AppModel &m = open();
    m.selectAccount(a.id);
    const QString id = QStringLiteral("b1");
    // The first two customers are planned to receive the broadcast, the third is left out for now.
    // The export shows the difference as two texts for the status.
    ASSERT_TRUE(rt().store()->planRecipients(id, {user(0), user(1)}, {user(2)}));
    // The reason begins with an equals sign, which a spreadsheet would run as a formula.
    ASSERT_TRUE(rt().store()->markRecipients(id, {user(1)}, BroadcastRecipient::Status::Failed,
                                             QStringLiteral("=HYPERLINK(\"x\")"), QDateTime::currentDateTimeUtc()));
    // A name with quotes and a comma: unquoted, it would break the row into too many columns.
    ASSERT_TRUE(rt().store()->saveProfile(user(0), QStringLiteral("王\"小明\",台北"), std::nullopt));
    rt().reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt()));
    // The export finds the recipients by the id alone, so no other field has to be filled in.
    Broadcast b;
    b.id = id;
    const QString file_ = path(QStringLiteral("list.csv"));
    EXPECT_EQ(written(m.exportBroadcastRecipients(b, file_)), std::nullopt);
    QFile file(file_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The byte order mark tells spreadsheet programs that the file is UTF-8; without it some would
    // garble the Chinese text.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Quotes inside a field are doubled, and an apostrophe in front of the equals sign turns the
    // formula into plain text. Customers without a known name get an empty first field, and the
    // last row has no line break.
    const QString expected = QStringLiteral("顧客,狀態,送出時間,失敗原因,userId\n")
                             + QStringLiteral("\"王\"\"小明\"\",台北\",\"等待發送\",\"\",\"\",\"") + user(0) + QStringLiteral("\"\n")
                             + QStringLiteral("\"\",\"失敗\",\"\",\"'=HYPERLINK(\"\"x\"\")\",\"") + user(1) + QStringLiteral("\"\n")
                             + QStringLiteral("\"\",\"還沒發到\",\"\",\"\",\"") + user(2) + u'"';
    // Skips the three bytes of the mark. The comparison uses std::string so that a failure prints
    // readable text.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)).toStdString(), expected.toStdString());
    // The folder does not exist. The export reports that as a text and does not end as if the file
    // had been written.
    EXPECT_TRUE(written(m.exportBroadcastRecipients(b, path(QStringLiteral("missing/list.csv")))).has_value());
}

} // namespace
