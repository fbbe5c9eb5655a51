// The model's broadcast writes (schedule, cancel, duplicate, confirm, delete,
// the recipients export), the broadcasts' reading, and what the starts, the
// sends and the job loop store, against the account's real database file:
// none of them touches the database on the GUI thread, each acts on the
// record as stored when its turn comes, in the order asked, a send's claim
// stays until its outcome is stored, and a refusal is a sentence for the user.

#include "ModelFixture.h"
#include "app/model/Settled.h"

#include "LineStandIn.h"
#include "QueueHold.h"

#include <QFile>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::QueueHold;
using TestSupport::waitUntil;

namespace {

const QString quotaPath = QStringLiteral("/v2/bot/message/quota");
const QString followersPath = QStringLiteral("/v2/bot/insight/followers");
const QString broadcastPath = QStringLiteral("/v2/bot/message/broadcast");
const QString multicastPath = QStringLiteral("/v2/bot/message/multicast");
const QString narrowcastPath = QStringLiteral("/v2/bot/message/narrowcast");
const QString progressPath = QStringLiteral("/v2/bot/message/progress/narrowcast");

class AppModelBroadcastWritesTest : public TestSupport::ModelFixture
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
    }

    AppModel &open()
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = start(o);
        m.selectAccount(a.id);
        EXPECT_TRUE(TestSupport::settled(*m.runtime(a.id)));
        return m;
    }

    AccountRuntime &rt() { return *model().runtime(a.id); }
    KnowledgeStore &store() { return *rt().store(); }
    Broadcast stored(const QString &id) { return store().broadcast(id).value_or(Broadcast()); }

    // Stored, and as the store reads it back (its times to the second).
    Broadcast saved(Broadcast b)
    {
        EXPECT_TRUE(store().saveBroadcast(b).hasValue());
        return stored(b.id);
    }

    static Broadcast scheduledBroadcast(const QString &name)
    {
        Broadcast b = Broadcast::named(name);
        b.target = BroadcastTarget::List;
        b.content.text = name + QStringLiteral("的內容");
        b.status = BroadcastStatus::Scheduled;
        b.scheduledAt = QDateTime::currentDateTimeUtc().addDays(2);
        return b;
    }

    static std::optional<QString> written(QCoro::Task<std::optional<QString>> task)
    {
        auto result = runCoro(std::move(task), 30000);
        EXPECT_TRUE(result.has_value()) << "the write did not finish";
        return result.value_or(QStringLiteral("(did not finish)"));
    }

    // Starts the write while the database is held elsewhere: it must hand
    // back at once, the GUI thread must go on meanwhile, and the write must
    // wait for the database; then its answer once the database is free.
    std::optional<QString> whileHeld(const std::function<QCoro::Task<std::optional<QString>>()> &start)
    {
        auto hold = std::make_unique<QueueHold>(store());
        QCoro::Task<std::optional<QString>> task = start();
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(task.isReady()) << "the write did not wait for the database";
        hold.reset();
        return written(std::move(task));
    }

    // LINE's quota and yesterday's friends, `reaches` of them reachable.
    void answerLine(qint64 limit, qint64 used, qint64 reaches = 300)
    {
        line.on("GET", quotaPath,
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")}, {QStringLiteral("value"), limit}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), used}}));
        line.on("GET", followersPath, followers(reaches));
    }

    static StandInAnswer followers(qint64 reaches)
    {
        return StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")},
                                         {QStringLiteral("followers"), reaches + 100},
                                         {QStringLiteral("targetedReaches"), reaches},
                                         {QStringLiteral("blocks"), 1}});
    }

    // Customers a list reaches.
    void addCustomers(int count)
    {
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            store().touchCustomer(QStringLiteral("U%1").arg(i, 32, 10, QLatin1Char('0')), at.addSecs(i), false);
        rt().reloadBroadcasts();
        EXPECT_TRUE(waitUntil([&] { return rt().customers().size() == count; }));
    }

    // LINE's answer to the request held back comes while the database is held:
    // the step after it must take its turn at the database off the GUI thread
    // (`reached`, on the GUI thread, says that it got there), and the GUI
    // thread goes on meanwhile.
    void answerWhileHeld(const std::function<bool()> &reached, const char *step)
    {
        ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; })) << step << ": LINE was not asked";
        QueueHold hold(store());
        line.releaseHeld();
        EXPECT_TRUE(waitUntil(reached)) << step << ": did not get to the database";
        EXPECT_TRUE(hold.eventsRunWhileHeld(&model())) << step << ": the GUI thread waited for the database";
    }

    int pushedToday() { return int(store().todayStats()->pushBroadcast); }

    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    TestSupport::LineStandIn line;
};

TEST_F(AppModelBroadcastWritesTest, EveryWriteAndTheReadingRunOffTheGuiThread)
{
    AppModel &m = open();
    const Broadcast toCancel = saved(scheduledBroadcast(QStringLiteral("要取消的")));
    Broadcast draft = Broadcast::named(QStringLiteral("草稿"));
    draft.target = BroadcastTarget::List;
    draft.content.text = QStringLiteral("草稿的內容");
    draft = saved(draft);
    Broadcast unknown = Broadcast::named(QStringLiteral("不知道有沒有送出"));
    unknown.content.text = QStringLiteral("新年快樂");
    unknown.status = BroadcastStatus::Unconfirmed;
    unknown = saved(unknown);
    const Broadcast toDelete = saved(Broadcast::named(QStringLiteral("要刪的")));
    rt().reloadBroadcasts();
    ASSERT_TRUE(TestSupport::settled(rt()));

    EXPECT_EQ(whileHeld([&] { return m.cancelBroadcastSchedule(toCancel, &rt()); }), std::nullopt);
    EXPECT_EQ(stored(toCancel.id).status, BroadcastStatus::Draft);
    EXPECT_EQ(stored(toCancel.id).scheduledAt, std::nullopt);

    const QDateTime at = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 86400, QTimeZone::utc());
    EXPECT_EQ(whileHeld([&] { return m.scheduleBroadcast(draft, at, &rt()); }), std::nullopt);
    EXPECT_EQ(stored(draft.id).status, BroadcastStatus::Scheduled);
    EXPECT_EQ(stored(draft.id).scheduledAt, at.toUTC());

    EXPECT_EQ(whileHeld([&] { return m.duplicateBroadcast(draft, &rt()); }), std::nullopt);
    EXPECT_EQ(whileHeld([&] { return m.confirmBroadcastNotSent(unknown, &rt()); }), std::nullopt);
    EXPECT_EQ(stored(unknown.id).status, BroadcastStatus::Draft);
    EXPECT_EQ(whileHeld([&] { return m.deleteBroadcast(toDelete, &rt()); }), std::nullopt);
    EXPECT_FALSE(store().broadcast(toDelete.id).has_value());
    const QString csv = path(QStringLiteral("names.csv"));
    EXPECT_EQ(whileHeld([&] { return m.exportBroadcastRecipients(draft, csv, &rt()); }), std::nullopt);
    EXPECT_TRUE(QFile::exists(csv));

    // Each write ends once the list shows what it stored.
    const auto listed = [&](const QString &id) {
        for (const Broadcast &b : rt().broadcasts()) {
            if (b.id == id)
                return std::optional<Broadcast>(b);
        }
        return std::optional<Broadcast>();
    };
    EXPECT_EQ(listed(draft.id)->status, BroadcastStatus::Scheduled);
    EXPECT_EQ(listed(unknown.id)->status, BroadcastStatus::Draft);
    EXPECT_FALSE(listed(toDelete.id).has_value());
    EXPECT_EQ(rt().broadcasts().size(), 4);

    // The reading too, and what the quota counts of the sends under way comes
    // from the runtime alone: a list send's progress, an all-friends send's
    // commitment.
    {
        QueueHold hold(store());
        QFuture<void> reading = rt().reloadBroadcasts();
        rt().setQuota(LineQuota{1000, 100, QDateTime::currentDateTimeUtc()});
        rt().setBroadcastActive(QStringLiteral("list-send"), true);
        rt().setBroadcastProgress(QStringLiteral("list-send"), AccountRuntime::BroadcastProgress{10, 50});
        rt().setBroadcastActive(QStringLiteral("all-friends"), true);
        rt().setBroadcastCommitment(QStringLiteral("all-friends"), 200);
        const std::optional<QuotaBudget> budget = m.quotaBudget(&rt());
        EXPECT_TRUE(hold.holding()) << "the quota waited for the database";
        EXPECT_FALSE(reading.isFinished());
        ASSERT_TRUE(budget.has_value());
        EXPECT_EQ(m.broadcastContext(&rt()).running.value(QStringLiteral("list-send")), 40);
        EXPECT_EQ(m.broadcastContext(&rt()).running.value(QStringLiteral("all-friends")), 200);
        // The claim goes, and with it what it committed.
        rt().setBroadcastActive(QStringLiteral("all-friends"), false);
        EXPECT_FALSE(m.broadcastContext(&rt()).running.contains(QStringLiteral("all-friends")));
    }
    ASSERT_TRUE(TestSupport::settled(rt()));
}

TEST_F(AppModelBroadcastWritesTest, QuickWritesActInOrderOnTheRecordAsStoredAndRefuseInWords)
{
    AppModel &m = open();
    const Broadcast b = saved(scheduledBroadcast(QStringLiteral("排好的")));
    rt().reloadBroadcasts();
    ASSERT_TRUE(TestSupport::settled(rt()));

    // Two presses of "取消排程" and a schedule made from the copy shown before
    // them, all asked while the database is busy: the first cancels, the
    // second finds nothing scheduled, and the stale copy does not bring the
    // old time back.
    std::optional<QString> first, second, stale;
    {
        QueueHold hold(store());
        auto t1 = m.cancelBroadcastSchedule(b, &rt());
        auto t2 = m.cancelBroadcastSchedule(b, &rt());
        auto t3 = m.scheduleBroadcast(b, QDateTime::currentDateTimeUtc().addDays(3), &rt());
        hold.release();
        first = runCoro(std::move(t1), 30000).value_or(QStringLiteral("hung"));
        second = runCoro(std::move(t2), 30000).value_or(QStringLiteral("hung"));
        stale = runCoro(std::move(t3), 30000).value_or(QStringLiteral("hung"));
    }
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, QStringLiteral("這筆群發已經不在排程中（可能已經開始發送），沒有變更。"));
    ASSERT_TRUE(stale.has_value());
    EXPECT_TRUE(stale->startsWith(QStringLiteral("這筆群發剛剛有了變動"))) << stale->toStdString();
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Draft);
    EXPECT_EQ(stored(b.id).scheduledAt, std::nullopt);

    // A cancel keeps what was saved meanwhile: it acts on the stored record,
    // not on the caller's copy.
    Broadcast edited = saved(scheduledBroadcast(QStringLiteral("改過的")));
    Broadcast shown = edited;
    edited.content.text = QStringLiteral("別處存的新內容");
    edited.updatedAt = edited.updatedAt.addSecs(5);
    saved(edited);
    EXPECT_EQ(written(m.cancelBroadcastSchedule(shown, &rt())), std::nullopt);
    EXPECT_EQ(stored(edited.id).content.text, QStringLiteral("別處存的新內容"));
    EXPECT_EQ(stored(edited.id).status, BroadcastStatus::Draft);

    // Two copies asked at once: two drafts, of the record as stored.
    EXPECT_EQ(written(m.duplicateBroadcast(shown, &rt())), std::nullopt);
    {
        auto c1 = m.duplicateBroadcast(edited, &rt());
        auto c2 = m.duplicateBroadcast(edited, &rt());
        EXPECT_EQ(runCoro(std::move(c1), 30000).value_or(QStringLiteral("hung")), std::nullopt);
        EXPECT_EQ(runCoro(std::move(c2), 30000).value_or(QStringLiteral("hung")), std::nullopt);
    }
    int copies = 0;
    for (const Broadcast &x : store().broadcasts()) {
        if (x.name == QStringLiteral("改過的（複製）")) {
            ++copies;
            EXPECT_EQ(x.content.text, QStringLiteral("別處存的新內容"));
            EXPECT_EQ(x.status, BroadcastStatus::Draft);
        }
    }
    EXPECT_EQ(copies, 3);

    // Refusals, each in words.
    struct Case
    {
        const char *what;
        std::function<QCoro::Task<std::optional<QString>>()> write;
        QString refusal;
    };
    Broadcast gone = Broadcast::named(QStringLiteral("不存在"));
    Broadcast sending = Broadcast::named(QStringLiteral("發送中"));
    sending.status = BroadcastStatus::Sending;
    sending.target = BroadcastTarget::List;
    sending = saved(sending);
    rt().setBroadcastActive(sending.id, true);
    const Broadcast draft = stored(b.id);
    const QList<Case> cases{
        {"a cancel of a deleted one", [&] { return m.cancelBroadcastSchedule(gone, &rt()); },
         QStringLiteral("這筆群發已經刪除了，這次沒有儲存。")},
        {"a copy of a deleted one", [&] { return m.duplicateBroadcast(gone, &rt()); },
         QStringLiteral("這筆群發已經刪除了，這次沒有儲存。")},
        {"a confirmation of a draft", [&] { return m.confirmBroadcastNotSent(draft, &rt()); },
         QStringLiteral("這筆群發已經不是「待確認」的狀態，沒有變更。")},
        {"a confirmation while it is sent", [&] { return m.confirmBroadcastNotSent(sending, &rt()); },
         QStringLiteral("這筆群發正在發送中")},
        {"a delete while it is sent", [&] { return m.deleteBroadcast(sending, &rt()); },
         QStringLiteral("這筆群發正在發送中，不能刪除。要刪除請先停止發送。")},
        {"a schedule in the past", [&] { return m.scheduleBroadcast(draft, QDateTime::currentDateTimeUtc().addSecs(-60), &rt()); },
         QStringLiteral("排程時間要晚於現在")},
        {"an export to a folder that is not there",
         [&] { return m.exportBroadcastRecipients(draft, path(QStringLiteral("missing/list.csv")), &rt()); },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> refused = written(c.write());
        ASSERT_TRUE(refused.has_value());
        if (!c.refusal.isEmpty())
            EXPECT_EQ(*refused, c.refusal);
        else
            EXPECT_TRUE(refused->startsWith(QStringLiteral("無法寫入檔案："))) << refused->toStdString();
    }
    EXPECT_EQ(stored(sending.id).status, BroadcastStatus::Sending);
    EXPECT_EQ(stored(draft.id).status, BroadcastStatus::Draft);
    // Stored as sending by no send of this process: not deleted either.
    rt().setBroadcastActive(sending.id, false);
    EXPECT_EQ(written(m.deleteBroadcast(sending, &rt())), QStringLiteral("這筆群發正在發送中，不能刪除。要刪除請先停止發送。"));
}

TEST_F(AppModelBroadcastWritesTest, ASendCutOffIsSettledOnlyWhileNoSendOfThisProcessHoldsIt)
{
    open();
    Broadcast b = Broadcast::named(QStringLiteral("全部好友"));
    b.content.text = QStringLiteral("新年快樂");
    b.status = BroadcastStatus::Sending;
    b = saved(b);
    // Claimed by a send of this process: left as it is.
    rt().setBroadcastActive(b.id, true);
    rt().reloadBroadcasts();
    ASSERT_TRUE(TestSupport::settled(rt()));
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
    ASSERT_EQ(rt().broadcasts().size(), 1);
    EXPECT_EQ(rt().broadcasts().first().status, BroadcastStatus::Sending);
    // No send holds it: an all-friends request of unknown outcome, never "sent".
    rt().setBroadcastActive(b.id, false);
    rt().reloadBroadcasts();
    ASSERT_TRUE(TestSupport::settled(rt()));
    EXPECT_EQ(rt().broadcasts().first().status, BroadcastStatus::Unconfirmed);
    ASSERT_TRUE(waitUntil([&] { return stored(b.id).status == BroadcastStatus::Unconfirmed; }));
    EXPECT_EQ(stored(b.id).sentCount, 0);
    EXPECT_EQ(stored(b.id).lastError, AccountRuntime::unconfirmedAllFriendsText);
}

} // namespace

namespace {

TEST_F(AppModelBroadcastWritesTest, StartsAndSendsStoreWhatTheyDidOffTheGuiThreadAndKeepTheClaimUntilItIsStored)
{
    AppModel &m = open();
    answerLine(100000, 0);
    addCustomers(3);
    struct Case
    {
        const char *what;
        BroadcastTarget target;
    };
    const QList<Case> cases{
        {"all friends", BroadcastTarget::AllFriends},
        {"friends by their attributes", BroadcastTarget::Attributes},
        {"a list", BroadcastTarget::List},
    };
    qint64 reaches = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Broadcast b = Broadcast::named(QString::fromUtf8(c.what));
        b.content.text = QStringLiteral("週年慶全館八折");
        b.target = c.target;
        if (c.target == BroadcastTarget::Attributes)
            b.attributes.genders = {QStringLiteral("female")};
        b = saved(b);
        const int pushedBefore = pushedToday();

        // The start: LINE's last answer before it reads the recipients or
        // stores the send comes while the database is held.
        ++reaches;
        line.onNext("GET", followersPath, followers(reaches).heldBack());
        if (c.target == BroadcastTarget::AllFriends)
            line.onNext("POST", broadcastPath, StandInAnswer::empty(200).heldBack());
        if (c.target == BroadcastTarget::Attributes)
            line.onNext("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-1").heldBack());
        QCoro::Task<std::optional<QString>> starting = m.startBroadcast(b, false, &rt());
        answerWhileHeld(
            [&] { return rt().followerStats() && rt().followerStats()->targetedReaches == reaches; }, "the start");
        EXPECT_FALSE(starting.isReady()) << "the start did not wait for the database";
        EXPECT_EQ(written(std::move(starting)), std::nullopt);

        if (c.target == BroadcastTarget::List) {
            ASSERT_TRUE(waitUntil([&] {
                return stored(b.id).status == BroadcastStatus::Done && !rt().activeBroadcastIds().contains(b.id);
            }));
            EXPECT_EQ(stored(b.id).sentCount, 3);
            EXPECT_EQ(stored(b.id).targetCount, 3);
            EXPECT_EQ(pushedToday(), pushedBefore + 3);
            continue;
        }
        // Stored as sending before LINE is asked.
        EXPECT_EQ(stored(b.id).status, BroadcastStatus::Sending);
        EXPECT_TRUE(rt().activeBroadcastIds().contains(b.id));

        // The send: LINE took it; what it stores waits for the database, and
        // the claim stays until it is stored.
        const int writesBefore = m.writesInFlight();
        answerWhileHeld([&] { return m.writesInFlight() > writesBefore; }, "the send");
        EXPECT_TRUE(rt().activeBroadcastIds().contains(b.id)) << "the claim went before the outcome was stored";
        if (c.target == BroadcastTarget::AllFriends) {
            ASSERT_TRUE(waitUntil([&] {
                return stored(b.id).status == BroadcastStatus::Done && !rt().activeBroadcastIds().contains(b.id);
            }));
            EXPECT_GT(stored(b.id).sentCount, 0);
            EXPECT_EQ(stored(b.id).sentCount, stored(b.id).targetCount);
            EXPECT_EQ(pushedToday(), pushedBefore + stored(b.id).sentCount);
            EXPECT_EQ(line.acceptedCount("POST", broadcastPath), 1);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return stored(b.id).narrowcastPhase == u"sending"; }));
        EXPECT_EQ(stored(b.id).lineRequestId, QStringLiteral("req-1"));
        // The start's step has ended (its guard is gone), its claim stays.
        ASSERT_TRUE(waitUntil([&] { return rt().narrowcastSteps().isEmpty(); }));
        EXPECT_TRUE(rt().activeBroadcastIds().contains(b.id));
        // Followed by the job loop from here: its step stores LINE's report
        // the same way, and counts what LINE sent once.
        line.onNext("GET", progressPath,
                    StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("succeeded")},
                                              {QStringLiteral("successCount"), 95},
                                              {QStringLiteral("failureCount"), 5}})
                        .heldBack());
        QCoro::Task<> sweeping = m.advanceNarrowcasts();
        const int sweepWritesBefore = m.writesInFlight();
        answerWhileHeld([&] { return m.writesInFlight() > sweepWritesBefore; }, "the narrowcast's step");
        EXPECT_TRUE(rt().activeBroadcastIds().contains(b.id)) << "the claim went before the outcome was stored";
        EXPECT_TRUE(runCoro(std::move(sweeping), 30000)) << "the step did not finish";
        EXPECT_EQ(stored(b.id).status, BroadcastStatus::Done);
        EXPECT_EQ(stored(b.id).sentCount, 95);
        EXPECT_FALSE(rt().activeBroadcastIds().contains(b.id));
        EXPECT_EQ(pushedToday(), pushedBefore + 95);
        EXPECT_EQ(line.requestsTo("POST", narrowcastPath).size(), 1);
    }
    ASSERT_TRUE(TestSupport::settled(m));
    for (const Broadcast &listed : rt().broadcasts())
        EXPECT_EQ(listed.status, BroadcastStatus::Done) << listed.name.toStdString();
}

TEST_F(AppModelBroadcastWritesTest, AStartRefusedBecauseItsRecordMovedStoresNothingAndLeavesNoClaim)
{
    AppModel &m = open();
    answerLine(100000, 0);
    addCustomers(3);
    Broadcast b = Broadcast::named(QStringLiteral("名單"));
    b.content.text = QStringLiteral("週年慶全館八折");
    b.target = BroadcastTarget::List;
    b = saved(b);
    // Edited elsewhere while the start waits for LINE.
    line.onNext("GET", followersPath, followers(300).heldBack());
    QCoro::Task<std::optional<QString>> starting = m.startBroadcast(b, false, &rt());
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    Broadcast edited = b;
    edited.content.text = QStringLiteral("改過的內容");
    edited.updatedAt = b.updatedAt.addSecs(5);
    saved(edited);
    line.releaseHeld();
    EXPECT_EQ(written(std::move(starting)), QStringLiteral("這筆群發在準備發送時被取消或修改了，這次沒有送出。請確認後再發。"));
    EXPECT_EQ(stored(b.id).status, BroadcastStatus::Draft);
    EXPECT_EQ(stored(b.id).content.text, QStringLiteral("改過的內容"));
    EXPECT_TRUE(store().recipients(b.id).isEmpty()) << "a refused start left a plan";
    EXPECT_FALSE(rt().activeBroadcastIds().contains(b.id));
    EXPECT_FALSE(rt().broadcastProgress().contains(b.id));
    EXPECT_FALSE(m.broadcastContext(&rt()).running.contains(b.id));
    EXPECT_TRUE(line.requestsTo("POST", multicastPath).isEmpty());
}

TEST_F(AppModelBroadcastWritesTest, TheJobLoopStoresARefusedAndAMissedScheduleOffTheGuiThread)
{
    AppModel &m = open();
    // Nothing left for all friends: a schedule due now is refused.
    answerLine(1000, 1000);
    const QDateTime now = m.broadcastNow();
    Broadcast missed = scheduledBroadcast(QStringLiteral("沒趕上的"));
    missed.scheduledAt = now.addSecs(-1200);
    missed = saved(missed);
    Broadcast refused = Broadcast::named(QStringLiteral("額度不夠的"));
    refused.content.text = QStringLiteral("新年快樂");
    refused.status = BroadcastStatus::Scheduled;
    refused.scheduledAt = now.addSecs(-60);
    // Listed first (the most recently saved): its refusal is stored before
    // the missed one is looked at.
    refused.updatedAt = missed.updatedAt.addSecs(5);
    refused = saved(refused);
    ASSERT_TRUE(TestSupport::settled(m));

    const auto before = logSnapshot();
    line.onNext("GET", followersPath, followers(300).heldBack());
    QCoro::Task<> pass = m.runBroadcastsIfDue();
    const int writesBefore = m.writesInFlight();
    answerWhileHeld([&] { return m.writesInFlight() > writesBefore; }, "the refused schedule");
    EXPECT_FALSE(pass.isReady()) << "the pass did not wait for the database";
    EXPECT_TRUE(runCoro(std::move(pass), 30000)) << "the pass did not finish";

    const Broadcast draft = stored(refused.id);
    EXPECT_EQ(draft.status, BroadcastStatus::Draft);
    EXPECT_EQ(draft.scheduledAt, std::nullopt);
    EXPECT_TRUE(draft.lastError.startsWith(QStringLiteral("排程時間到了但沒有送出：額度不夠發給全部好友")))
        << draft.lastError.toStdString();
    EXPECT_EQ(stored(missed.id).status, BroadcastStatus::Scheduled);
    EXPECT_TRUE(stored(missed.id).missedSchedule);
    // Each told once (the notice reaches the log once the desktop has declined it).
    const auto told = [&](const QString &title) {
        return messagesSince(before, QStringLiteral("notify")).filter(title).size();
    };
    ASSERT_TRUE(waitUntil([&] { return told(QStringLiteral("排程的群發沒有送出")) >= 1 && told(QStringLiteral("排程的群發還沒送出")) >= 1; }));
    EXPECT_EQ(told(QStringLiteral("排程的群發沒有送出")), 1);
    EXPECT_EQ(told(QStringLiteral("排程的群發還沒送出")), 1);
    EXPECT_FALSE(rt().activeBroadcastIds().contains(refused.id));
    EXPECT_TRUE(line.requestsTo("POST", broadcastPath).isEmpty());
    // The list shows what the pass stored.
    ASSERT_TRUE(TestSupport::settled(m));
    for (const Broadcast &listed : rt().broadcasts()) {
        if (listed.id == refused.id) {
            EXPECT_EQ(listed.status, BroadcastStatus::Draft);
        }
        if (listed.id == missed.id) {
            EXPECT_TRUE(listed.missedSchedule);
        }
    }
}

} // namespace
