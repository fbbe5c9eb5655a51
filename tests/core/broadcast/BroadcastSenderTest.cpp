#include "core/broadcast/BroadcastSender.h"
#include "core/broadcast/RetryKey.h"

#include "core/foundation/EventLog.h"
#include "core/store/KnowledgeStore.h"

#include "Coro.h"
#include "LineStandIn.h"
#include "QueueHold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace std::chrono_literals;
using Status = BroadcastRecipient::Status;
using Stop = BroadcastSender::Stop;
using TestSupport::LineStandIn;
using TestSupport::QueueHold;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;
using TestSupport::waitUntil;

namespace {

// Which of these two paths was requested tells a test whether recipients went as a batch or one at
// a time.
const QString multicastPath = QStringLiteral("/v2/bot/message/multicast");
const QString pushPath = QStringLiteral("/v2/bot/message/push");
const QString campaign = QStringLiteral("b1");

// Pads the number to 32 digits after the U, so user(7) is U, then 31 zeros, then 7. The equal
// width keeps text order the same as numeric order.
QString user(int i)
{
    return QStringLiteral("U%1").arg(i, 32, 10, QLatin1Char('0'));
}

// Covers from up to but not including from + count: users(0, 3) gives numbers 0, 1 and 2, and a
// count of zero gives an empty list.
QStringList users(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list.append(user(i));
    return list;
}

// The client sends keys in upper case; the stored form is lower case.
QString keyHeader(const StandInRequest &request)
{
    return QString::fromLatin1(request.header("X-Line-Retry-Key")).toLower();
}

// Fits multicast bodies, where "to" is an array. A push carries a plain string there, for which
// toArray() yields an empty array, so the push tests read "to" directly.
QStringList recipientsOf(const StandInRequest &request)
{
    QStringList to;
    for (const QJsonValue &value : request.json().value(QStringLiteral("to")).toArray())
        to.append(value.toString());
    return to;
}

class BroadcastSenderTest : public ::testing::Test
{
protected:
    // The log and the store must exist before the client and the sender are built, because both of
    // those are handed them here.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log = std::make_unique<EventLog>(dir.filePath(QStringLiteral("logs")));
        openStore();
        line = std::make_shared<LineClient>([] { return QStringLiteral("token"); }, stand.endpoints(), log.get());
        // One thread, as the account's writer has.
        writer.setMaxThreadCount(1);
        // Two delays allow two retries, so a request that keeps failing is tried three times in
        // all. One millisecond keeps the waits short.
        sender = makeSender({1ms, 1ms});
    }

    void openStore()
    {
        auto opened = KnowledgeStore::open(dir.filePath(QStringLiteral("ostrel.sqlite")));
        ASSERT_TRUE(opened);
        store = std::move(opened).value();
    }

    // Takes the store, client and log from the fixture, so a second sender made in mid-test finds
    // the rows and keys the first one left, as it would after a restart.
    std::unique_ptr<BroadcastSender> makeSender(QList<std::chrono::milliseconds> delays)
    {
        return std::make_unique<BroadcastSender>(store, line, *log, std::move(delays));
    }

    // Runs one whole send to its end on the calling thread. If the coroutine yields no result, the
    // outcome is -1 and -1 with "hung", which matches none of the expected outcomes and so fails
    // the comparison. Progress reports are added to the fixture's list and not cleared between
    // calls, so a test that sends twice finds both runs there.
    BroadcastSender::Outcome sendList(int batchSize = 100, BroadcastContent content = {QStringLiteral("新品上市"), {}},
                                      QHash<QString, QString> names = {})
    {
        auto outcome = TestSupport::runCoro(sender->sendList(&writer, campaign, content, std::nullopt, names,
                                                             QStringLiteral("bc_b1"), batchSize, 1ms,
                                                             [this](qint64 done, qint64 total) {
                                                                 progress.append({done, total});
                                                             }));
        return outcome.value_or(BroadcastSender::Outcome{-1, -1, Stop::error(QStringLiteral("hung"))});
    }

    // A statement on the store's file through a connection of its own, as
    // another program would open it.
    void onFile(const char *sql)
    {
        // The triggers created through this connection are part of the database's schema, so they
        // also act on the store's own statements until they are dropped. One call may carry
        // several statements separated by semicolons. The error text belongs to SQLite and must be
        // released with sqlite3_free, which accepts null.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("ostrel.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // A status without rows has no entry at all, so comparing with a one-entry map also proves
    // that no row is in another status.
    QMap<Status, qint64> counts() { return store->recipientCounts(campaign); }
    // Gives an empty string both for a row without a key and for a user without a row. Callers
    // that expect an empty key rely on the row counts to tell the two apart.
    QString keyOf(const QString &userId)
    {
        for (const BroadcastRecipient &row : store->recipients(campaign))
            if (row.userId == userId)
                return row.batchKey;
        return {};
    }

    // Members are destroyed in reverse order: the sender goes first, then the pool, whose
    // destructor waits for running jobs, then the client, store and log. The directory goes last,
    // after what has files in it. Keep this order when adding members.
    QTemporaryDir dir;
    LineStandIn stand;
    std::unique_ptr<EventLog> log;
    std::shared_ptr<KnowledgeStore> store;
    std::shared_ptr<LineClient> line;
    QThreadPool writer;
    std::unique_ptr<BroadcastSender> sender;
    // Pairs of recipients done so far and recipients in this send, in the order reported.
    QList<std::pair<qint64, qint64>> progress;
};

TEST_F(BroadcastSenderTest, NoPendingRowsSendsNothing)
{
    // The two numbers are the recipients sent and the recipients that ended as failed; the last
    // value is LINE's request id, which list sends leave empty.
    EXPECT_EQ(sendList(), (BroadcastSender::Outcome{0, 0, Stop::finished(), std::nullopt}));
    EXPECT_EQ(stand.requestCount(), 0);
    EXPECT_TRUE(progress.isEmpty());
}

// With batches of 100, 250 rows make requests of 100, 100 and 50.
TEST_F(BroadcastSenderTest, BatchesGoOutUnderKeysStoredBeforeTheirRequests)
{
    const QStringList all = users(0, 250);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    const BroadcastSender::Outcome outcome = sendList();
    EXPECT_EQ(outcome, (BroadcastSender::Outcome{250, 0, Stop::finished(), std::nullopt}));

    const QList<StandInRequest> sent = stand.requestsTo("POST", multicastPath);
    ASSERT_EQ(sent.size(), 3);
    QSet<QString> keys;
    QStringList reached;
    for (const StandInRequest &request : sent) {
        const QString key = keyHeader(request);
        keys.insert(key);
        reached += recipientsOf(request);
        EXPECT_EQ(request.json().value(QStringLiteral("customAggregationUnits")).toArray().first().toString(),
                  QStringLiteral("bc_b1"));
        // Each row keeps the key it went out under.
        for (const QString &to : recipientsOf(request))
            EXPECT_EQ(keyOf(to), key);
    }
    // Three requests with three different keys: a key shared by two batches would make LINE take
    // the second for a repeat of the first.
    EXPECT_EQ(keys.size(), 3);
    // Appending the requests in the order they arrived gives back the planned list, so nobody was
    // skipped, repeated or moved.
    EXPECT_EQ(reached, all);
    EXPECT_EQ(recipientsOf(sent[2]).size(), 50);
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{100, 250}, {200, 250}, {250, 250}}));
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 250}}));
    // The daily figure counts recipients, not requests: 250, not 3.
    EXPECT_EQ(store->todayStats()->pushBroadcast, 250);
}

// Steps through a send by holding the database at each point where the sender needs it: the first
// reading, the key of each later batch and the mark of each batch. While it is held, the sender
// must have a job on the writer, the GUI thread must still run events, and nothing that depends on
// the unfinished step may have happened.
TEST_F(BroadcastSenderTest, EveryReadAndWriteOfAListSendWaitsForTheDatabaseWhileTheGuiThreadGoesOn)
{
    // Five rows in batches of 2 make three batches of 2, 2 and 1, and one withheld answer is
    // queued below for each.
    const QStringList all = users(0, 5);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    for (int i = 0; i < 3; ++i)
        stand.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    // The writer's one thread is busy: a read or write of the send is under
    // way. Looked for only after the writer was seen idle with nothing asked.
    const auto writing = [&] { return writer.activeThreadCount() > 0; };
    // Taken before the send starts, so that the first reading already runs into it.
    std::unique_ptr<QueueHold> hold = std::make_unique<QueueHold>(*store);
    // Once a batch is marked, the database is held again before the next
    // batch's key can be stored.
    const auto report = [&](qint64 done, qint64 total) {
        // The report comes after a batch's mark and before the next key, which makes it the one
        // place to put the hold back in time. With done equal to total no key follows, so the hold
        // is left off; the check after the loop relies on that.
        progress.append({done, total});
        if (done < total) {
            // Lets the finished mark leave the pool, so that a busy thread seen later can only be
            // the next key's job.
            writer.waitForDone();
            hold = std::make_unique<QueueHold>(*store);
        }
    };
    // The coroutine is kept as a task instead of being run to its end, so the test can act between
    // its steps while the waits below run the event loop.
    auto task = sender->sendList(&writer, campaign, {QStringLiteral("新品上市"), {}}, std::nullopt, {}, std::nullopt, 2,
                                 1ms, report);
    // The reading of the pending rows.
    EXPECT_TRUE(waitUntil(writing));
    EXPECT_TRUE(hold->eventsRunWhileHeld(sender.get())) << "the GUI thread waited for the reading";
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(stand.requestCount(), 0);
    // In round 0 the hold covers the reading of the rows, and releasing it lets the first key
    // through too. Later rounds begin with the hold set by the report, which covers that batch's
    // key alone.
    for (int batch = 0; batch < 3; ++batch) {
        if (batch > 0) {
            // The next batch's key: the request waits for it.
            ASSERT_TRUE(waitUntil([&] { return progress.size() == batch && hold; })) << "batch " << batch;
            EXPECT_TRUE(waitUntil(writing)) << "batch " << batch;
            EXPECT_TRUE(hold->eventsRunWhileHeld(sender.get())) << "the GUI thread waited for the key of batch " << batch;
            // Before batch 1 the stand must have seen exactly one request, before batch 2 exactly
            // two.
            EXPECT_EQ(stand.requestsTo("POST", multicastPath).size(), batch) << "a request left before its key was stored";
        }
        // Frees the key write. The request can then leave, and the stand keeps its answer back
        // until releaseHeld().
        hold.reset();
        ASSERT_TRUE(waitUntil([&] { return stand.heldCount() == 1; })) << "batch " << batch;
        // The keys are compared while the database is free and the answer still open, which proves
        // that the key was stored before LINE could have answered.
        const StandInRequest request = stand.requestsTo("POST", multicastPath).last();
        for (const QString &to : recipientsOf(request))
            EXPECT_EQ(keyOf(to), keyHeader(request)) << "batch " << batch;
        // LINE's answer comes while the database is held: the mark waits.
        writer.waitForDone();
        // Must be in place before the answer is released, or the mark could be stored before the
        // test looks.
        hold = std::make_unique<QueueHold>(*store);
        stand.releaseHeld();
        EXPECT_TRUE(waitUntil(writing)) << "batch " << batch;
        EXPECT_TRUE(hold->eventsRunWhileHeld(sender.get())) << "the GUI thread waited for the mark of batch " << batch;
        // In round 0 nothing may have been reported yet, in round 1 just the first batch, and so
        // on.
        EXPECT_EQ(progress.size(), batch) << "batch " << batch << " was reported before its mark was stored";
        EXPECT_FALSE(task.isReady());
        hold.reset();
    }
    const auto outcome = TestSupport::runCoro(std::move(task));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (BroadcastSender::Outcome{5, 0, Stop::finished(), std::nullopt}));
    EXPECT_FALSE(hold) << "the last batch held the database again";
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{2, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 5}}));
    EXPECT_EQ(store->todayStats()->pushBroadcast, 5);
    for (const QString &to : all)
        EXPECT_EQ(stand.deliveredTo().value(to), 1) << qPrintable(to);
}

// A size below 1 is raised to 1 and one above 500 is lowered to 500. So 3 rows at size 0 go as 1,
// 1, 1, and 600 rows at size 1000 go as 500 and 100.
TEST_F(BroadcastSenderTest, BatchSizesAreHeldToOneToFiveHundred)
{
    const struct
    {
        int rows;
        int batchSize;
        QList<int> sizes;
    } cases[] = {{3, 0, {1, 1, 1}}, {2, -4, {1, 1}}, {600, 1000, {500, 100}}};
    for (const auto &c : cases) {
        // The cases reuse the same campaign and user ids, so the rows and requests of the previous
        // case have to go first.
        store->deleteBroadcast(campaign);
        stand.clearRequests();
        ASSERT_TRUE(store->planRecipients(campaign, users(0, c.rows), {}));
        EXPECT_EQ(sendList(c.batchSize).stop, Stop::finished());
        QList<int> sizes;
        for (const StandInRequest &request : stand.requestsTo("POST", multicastPath))
            sizes.append(recipientsOf(request).size());
        EXPECT_EQ(sizes, c.sizes) << "batch size " << c.batchSize;
    }
}

// Of 12 rows, two pairs already carry keys from a send that was cut off. Those pairs go first, as
// they were, and the 8 rows without a key follow in one new batch.
TEST_F(BroadcastSenderTest, CutOffBatchesGoAgainUnderTheirKeysFirstAndAnAcceptedOneCountsAsSent)
{
    const QStringList all = users(0, 12);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    // Keys of an hour ago, which LINE still recognises.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString k1 = RetryKey::text(RetryKey::make(hourAgo));
    const QString k2 = RetryKey::text(RetryKey::make(hourAgo));
    // Rows under one key need not be neighbours: 7 and 9 must go out together, without 8, because
    // a repeat under a key has to be the same request as before.
    ASSERT_TRUE(store->setBatchKey(campaign, {all[7], all[9]}, k1));
    ASSERT_TRUE(store->setBatchKey(campaign, {all[3], all[4]}, k2));
    // LINE took the K1 batch before its answer was lost.
    stand.onNext("POST", multicastPath, StandInAnswer::empty(200));
    // Queued answers are used up in the order of the requests, so the 200 goes to the pair 3 and 4
    // and this 409 to the pair 7 and 9. The third request gets the stand's usual answer.
    stand.onNext("POST", multicastPath,
                 StandInAnswer::json(409, {{QStringLiteral("message"), QStringLiteral("The retry key is already accepted")}}));

    // The limit of 100 does not fill up the old pairs; they keep their two recipients each.
    const BroadcastSender::Outcome outcome = sendList(100);
    EXPECT_EQ(outcome, (BroadcastSender::Outcome{12, 0, Stop::finished(), std::nullopt}));
    const QList<StandInRequest> sent = stand.requestsTo("POST", multicastPath);
    ASSERT_EQ(sent.size(), 3);
    // k2 was stored after k1 but is expected first: its earliest row is 3, ahead of row 7 under
    // k1.
    EXPECT_EQ(keyHeader(sent[0]), k2);
    EXPECT_EQ(recipientsOf(sent[0]), (QStringList{all[3], all[4]}));
    EXPECT_EQ(keyHeader(sent[1]), k1);
    EXPECT_EQ(recipientsOf(sent[1]), (QStringList{all[7], all[9]}));
    EXPECT_EQ(recipientsOf(sent[2]).size(), 8);
    // The 409 batch went out under its earlier request, whose answer never
    // came back to be counted: it counts now.
    EXPECT_EQ(store->todayStats()->pushBroadcast, 12);
}

// The key itself carries the time it was made, so its age can be judged after a restart from the
// stored text alone.
TEST(RetryKeyTest, AKeyCarriesItsTimeAndIsRecognisedOnlyWithinLinesLifetime)
{
    // The 250 milliseconds are there to show that the time comes back from the key with nothing
    // rounded off.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-27T06:00:00.250Z"), Qt::ISODateWithMs);
    const QUuid key = RetryKey::make(now);
    EXPECT_EQ(RetryKey::madeAt(key), now);
    EXPECT_EQ(RetryKey::fromText(RetryKey::text(key)), key);
    EXPECT_EQ(RetryKey::text(key).size(), 36);
    // Position 14 follows eight hex digits, a dash, four digits and a dash. It holds the UUID
    // version, and version 7 is the one that starts with a timestamp.
    EXPECT_EQ(RetryKey::text(key).at(14), u'7');
    // Two keys made for the same instant still differ, so batches prepared within one millisecond
    // do not share one.
    EXPECT_NE(RetryKey::make(now), key);
    // The cases lie on both sides of the limits: a key 82740 seconds old (22h59m) is accepted and
    // one 82860 seconds old (23h01m) is not. A key from the future passes at 30 minutes ahead, to
    // allow for a clock that was set back, but not at 2 hours.
    const struct
    {
        const char *name;
        QUuid key;
        bool recognised;
    } cases[] = {
        {"justMade", key, true},
        {"22h59m", RetryKey::make(now.addSecs(-(23 * 3600 - 60))), true},
        {"23h01m", RetryKey::make(now.addSecs(-(23 * 3600 + 60))), false},
        {"25h", RetryKey::make(now.addSecs(-25 * 3600)), false},
        {"clockAheadBy30m", RetryKey::make(now.addSecs(1800)), true},
        {"clockAheadBy2h", RetryKey::make(now.addSecs(7200)), false},
        // A key of no known age (stored before keys carried their time).
        {"random", QUuid::fromString(QStringLiteral("6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b")), false},
        {"null", QUuid(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RetryKey::recognised(c.key, now), c.recognised) << c.name;
    // The braced form is a valid UUID to Qt, yet fromText refuses it and returns the null UUID;
    // just the plain 36-character form is read.
    EXPECT_EQ(RetryKey::fromText(QStringLiteral("{6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b}")), QUuid());
}

// Seven rows in four groups: 0 and 1 under a key 25 hours old, 2 under a key without a time, 3
// under a key ten minutes old, and 4 to 6 without a key. The first three rows are marked failed
// without a request, since nobody can tell whether they were delivered; the other four are sent.
TEST_F(BroadcastSenderTest, RowsUnderAKeyLineNoLongerRecognisesAreSetAsideNotSentBlind)
{
    const QStringList all = users(0, 7);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    // A batch whose answer never came, yesterday: LINE took it and delivered.
    const QString stale = RetryKey::text(RetryKey::make(QDateTime::currentDateTimeUtc().addSecs(-25 * 3600)));
    stand.onNext("POST", multicastPath, StandInAnswer::empty(200).lostOnTheWay());
    // Goes straight through the client, past the sender, so the store knows nothing of this
    // delivery until the stale key is written to the rows below.
    auto yesterday = TestSupport::runCoro(line->multicast(all.mid(0, 2), {LineOutgoing::text(QStringLiteral("新品上市"))},
                                                          QUuid::fromString(stale), std::nullopt));
    ASSERT_TRUE(yesterday);
    ASSERT_EQ(stand.deliveredTo().value(all[0]), 1);
    // A day later LINE has forgotten the key: a request under it would be a new one.
    stand.forgetRetryKeys();
    // Clears the list of requests so that the checks below count those of the new send alone. The
    // delivery counts are still needed: row 0 must stay at 1.
    stand.clearRequests();
    ASSERT_TRUE(store->setBatchKey(campaign, all.mid(0, 2), stale));
    // A push under a key of no known age, and one made this hour.
    const QString unknown = QStringLiteral("6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
    ASSERT_TRUE(store->setBatchKey(campaign, {all[2]}, unknown));
    const QString recent = RetryKey::text(RetryKey::make(QDateTime::currentDateTimeUtc().addSecs(-600)));
    ASSERT_TRUE(store->setBatchKey(campaign, {all[3]}, recent));

    // Taken before the send, as the lower bound for the time inside the new batch's key.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const BroadcastSender::Outcome outcome = sendList(100);
    // Sent are 3, 4, 5 and 6; set aside are 0, 1 and 2. The send still ends as finished, because
    // rows set aside do not stop it.
    EXPECT_EQ(outcome, (BroadcastSender::Outcome{4, 3, Stop::finished(), std::nullopt}));
    const QList<StandInRequest> sent = stand.requestsTo("POST", multicastPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(keyHeader(sent[0]), recent);
    EXPECT_EQ(recipientsOf(sent[0]), QStringList{all[3]});
    EXPECT_EQ(recipientsOf(sent[1]), all.mid(4));
    // The new batch's key carries the time it was made.
    const std::optional<QDateTime> made = RetryKey::madeAt(QUuid::fromString(keyHeader(sent[1])));
    ASSERT_TRUE(made);
    EXPECT_GE(made->toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
    // Still one delivery for the customer who was reached yesterday, and none for the one whose
    // key has no known age.
    EXPECT_EQ(stand.deliveredTo().value(all[0]), 1);
    EXPECT_EQ(stand.deliveredTo().value(all[2]), 0);
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 4}, {Status::Failed, 3}}));
    for (const BroadcastRecipient &row : store->recipients(campaign, Status::Failed))
        EXPECT_EQ(row.error, BroadcastSender::unknownOutcomeText) << qPrintable(row.userId);

    // One push per customer: the same rule.
    store->deleteBroadcast(campaign);
    stand.clearRequests();
    ASSERT_TRUE(store->planRecipients(campaign, all.mid(0, 2), {}));
    ASSERT_TRUE(store->setBatchKey(campaign, {all[0]}, stale));
    // The name placeholder in the text switches the send from multicast to pushes. Row 0 has the
    // stale key and fails without a request, and row 1 is pushed.
    EXPECT_EQ(sendList(100, {QStringLiteral("{顧客名稱} 您好"), {}}),
              (BroadcastSender::Outcome{1, 1, Stop::finished(), std::nullopt}));
    ASSERT_EQ(stand.requestsTo("POST", pushPath).size(), 1);
    EXPECT_EQ(stand.requestsTo("POST", pushPath).first().json().value(QStringLiteral("to")).toString(), all[1]);
}

// A 400 for a multicast does not say which recipient caused it, so the batch is split into pushes
// and each recipient gets a result of their own.
TEST_F(BroadcastSenderTest, ARejectedBatchGoesOneByOneUnderNewKeys)
{
    const QStringList all = users(0, 3);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    stand.onNext("POST", multicastPath, StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("bad")}}));
    // Answers for the first two pushes; the third gets the stand's usual one, which must be a
    // success for the count of 2 sent to hold.
    stand.onNext("POST", pushPath, StandInAnswer::empty(200));
    stand.onNext("POST", pushPath,
                 StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The user hasn't added the LINE Official Account as a friend.")}}));

    const BroadcastSender::Outcome outcome = sendList();
    EXPECT_EQ(outcome, (BroadcastSender::Outcome{2, 1, Stop::finished(), std::nullopt}));
    const QList<StandInRequest> pushes = stand.requestsTo("POST", pushPath);
    ASSERT_EQ(pushes.size(), 3);
    const QString batchKey = keyHeader(stand.requestsTo("POST", multicastPath).first());
    QSet<QString> keys;
    for (const StandInRequest &push : pushes)
        keys.insert(keyHeader(push));
    EXPECT_EQ(keys.size(), 3);
    // The pushes are new requests, so the key of the refused multicast must not be used for them
    // again.
    EXPECT_FALSE(keys.contains(batchKey));
    const QList<BroadcastRecipient> rows = store->recipients(campaign);
    EXPECT_EQ(rows[1].status, Status::Failed);
    // The row keeps LINE's own sentence, so the reason can be shown for that customer.
    EXPECT_EQ(rows[1].error, QStringLiteral("The user hasn't added the LINE Official Account as a friend."));
    int warnings = 0;
    // Adds 1 for each warning with exactly this text, which names the batch size and LINE's
    // message. The refused batch must be logged once, not once per recipient.
    for (const LogEntry &entry : log->recentEntries())
        warnings += entry.level == LogLevel::Warning && entry.message == QStringLiteral("一批 3 位被 LINE 退回（bad），改成逐一發送");
    EXPECT_EQ(warnings, 1);
    // A failed recipient counts as done: 2 sent and 1 failed still make 3 of 3.
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{3, 3}));
}

// Four rows in batches of 2, with the first batch failing the same way on every attempt. A 500 or
// a dropped connection leaves open whether LINE took the batch, so the outcome is uncertain; a 429
// is a refusal, so it is not. The two 429 cases differ only in their message: the monthly limit is
// not retried and holds the rows, while the plain one is retried and leaves them pending.
TEST_F(BroadcastSenderTest, FailuresAreSortedByWhatLineAnswered)
{
    const struct
    {
        StandInAnswer answer;
        int attempts;
        Stop stop;
        bool uncertain;
    } cases[] = {
        {StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("oops")}}), 3,
         Stop::error(QStringLiteral("LINE 暫時無法處理（500）")), true},
        {StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("Too Many Requests")}}), 3,
         Stop::error(QStringLiteral("LINE 暫時無法處理（429）")), false},
        {StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("You have reached your Monthly Limit")}}), 1,
         Stop::quotaExceeded(), false},
        {StandInAnswer::drop(), 3, Stop::error(QString()), true},
    };
    for (const auto &c : cases) {
        store->deleteBroadcast(campaign);
        stand.clearRequests();
        ASSERT_TRUE(store->planRecipients(campaign, users(0, 4), {}));
        // Unlike onNext, this answer stays for all requests to the path until it is replaced, so
        // the retries meet it too.
        stand.on("POST", multicastPath, c.answer);
        const BroadcastSender::Outcome outcome = sendList(2);
        EXPECT_EQ(outcome.sent, 0);
        EXPECT_EQ(outcome.stop.kind, c.stop.kind);
        // The dropped connection has an empty message in the table, which here means that its text
        // is not compared.
        if (!c.stop.message.isEmpty()) {
            EXPECT_EQ(outcome.stop.message, c.stop.message);
        }
        EXPECT_EQ(outcome.uncertain, c.uncertain);
        const QList<StandInRequest> sent = stand.requestsTo("POST", multicastPath);
        // The network layer may resend a request whose connection closed.
        if (c.answer.mode == StandInAnswer::Mode::Drop) {
            ASSERT_GE(sent.size(), c.attempts);
        } else {
            ASSERT_EQ(sent.size(), c.attempts);
        }
        // A retry must repeat the key of the first attempt, or LINE would treat it as a new
        // request.
        for (const StandInRequest &request : sent)
            EXPECT_EQ(keyHeader(request), keyHeader(sent.first()));
        // Nothing was marked; the first batch keeps its key, the second has none yet.
        const Status rest = c.stop.kind == Stop::Kind::QuotaExceeded ? Status::Held : Status::Pending;
        EXPECT_EQ(counts(), (QMap<Status, qint64>{{rest, 4}}));
        EXPECT_EQ(keyOf(user(0)), keyHeader(sent.first()));
        // User 2 opens the second batch. It has no key because the send stopped before that batch
        // was prepared.
        EXPECT_EQ(keyOf(user(2)), QString());
    }
}

// Rows 0 to 2 are sent and marked. Rows 3 and 4 reach LINE, but their answer is lost, so they stay
// pending under their key and the next send repeats them under it.
TEST_F(BroadcastSenderTest, AnAnswerLostAfterLineTookTheBatchIsNotDeliveredTwiceOnTheNextSend)
{
    const QStringList all = users(0, 5);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    // The second batch reaches LINE, but no answer comes back through the
    // last attempt.
    stand.onNext("POST", multicastPath, StandInAnswer::empty(200));
    stand.onNext("POST", multicastPath, StandInAnswer::empty(200).lostOnTheWay().thenUnreachable());
    const BroadcastSender::Outcome cut = sendList(3);
    EXPECT_EQ(cut.stop.kind, Stop::Kind::Error);
    EXPECT_TRUE(cut.uncertain);
    // One request per batch: the retries of the second one found the stand unreachable and were
    // not recorded.
    EXPECT_EQ(stand.requestsTo("POST", multicastPath).size(), 2);
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 3}, {Status::Pending, 2}}));

    // The next send, a new sender as after a restart, sends the cut-off batch
    // under its key: LINE recognises it.
    stand.setUnreachable(false);
    sender = makeSender({1ms, 1ms});
    // The outcome covers this run alone: 2 recipients, although 5 of the campaign are now sent.
    EXPECT_EQ(sendList(3), (BroadcastSender::Outcome{2, 0, Stop::finished(), std::nullopt}));
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 5}}));
    for (const QString &to : all)
        EXPECT_EQ(stand.deliveredTo().value(to), 1) << qPrintable(to);
}

// A stop takes effect between batches. The one already on its way is carried through, retries
// included, and the rows after it are held.
TEST_F(BroadcastSenderTest, AStopHoldsTheRestKeepingTheKeyOfABatchWhoseAnswerIsOpen)
{
    ASSERT_TRUE(store->planRecipients(campaign, users(0, 4), {}));
    // The first attempt fails with a 500 once released, and the retry gets the stand's usual
    // answer, so the stop has to wait for a retry as well.
    stand.onNext("POST", multicastPath, StandInAnswer::empty(500).heldBack());
    // A stop before the send starts has no effect on it.
    sender->requestStop(campaign);
    auto task = sender->sendList(&writer, campaign, {QStringLiteral("hi"), {}}, std::nullopt, {}, std::nullopt, 2, 1ms, {});
    // The send moves on through the event loop, so the test has to run events while it waits. The
    // deadline of five seconds turns a request that never arrives into a failure.
    QDeadlineTimer deadline(5000);
    while (stand.heldCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_EQ(stand.heldCount(), 1);
    sender->requestStop(campaign);
    stand.releaseHeld();
    const auto outcome = TestSupport::runCoro(std::move(task));
    ASSERT_TRUE(outcome);
    // The first batch completes with its retries, then the stop holds the rest.
    EXPECT_EQ(*outcome, (BroadcastSender::Outcome{2, 0, Stop::stoppedByUser(), std::nullopt}));
    // Both requests belong to the first batch, the 500 and its retry. A third would mean that the
    // second batch left after the stop.
    EXPECT_EQ(stand.requestsTo("POST", multicastPath).size(), 2);
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Sent, 2}, {Status::Held, 2}}));
}

// Breaks the two writes around a request in turn. Without a stored key nothing may leave; without
// a stored mark the send must stop, and the key left on the rows lets a later send finish them
// without a second delivery.
TEST_F(BroadcastSenderTest, AFailedKeyWriteSendsNothingAndAFailedMarkStopsTheSendWithRowsAsTheyAre)
{
    const QStringList all = users(0, 4);
    ASSERT_TRUE(store->planRecipients(campaign, all, {}));
    // A planned recipient gets its row with its first key: both ways fail.
    onFile("CREATE TRIGGER no_key BEFORE UPDATE OF batchKey ON broadcast_recipient "
           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"
           "CREATE TRIGGER no_key_row BEFORE INSERT ON broadcast_recipient "
           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    BroadcastSender::Outcome outcome = sendList(2);
    EXPECT_EQ(outcome.stop.kind, Stop::Kind::Error);
    // The page reads the store's sentence; SQLite's own words are not shown.
    EXPECT_TRUE(outcome.stop.message.startsWith(QStringLiteral("記錄發送狀態失敗（"))) << qPrintable(outcome.stop.message);
    EXPECT_FALSE(outcome.stop.message.contains(QStringLiteral("disk I/O error"))) << qPrintable(outcome.stop.message);
    // A request sent without its key on file could not be repeated under the same key later, so a
    // failed key write has to stop the batch before it leaves.
    EXPECT_EQ(stand.requestCount(), 0);
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Pending, 4}}));

    // This trigger fires on changes of the status column only, so the key is stored, the request
    // goes out, and just the mark after it fails.
    onFile("DROP TRIGGER no_key; DROP TRIGGER no_key_row; CREATE TRIGGER no_mark BEFORE UPDATE OF status ON broadcast_recipient "
           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    outcome = sendList(2);
    EXPECT_EQ(outcome.stop.kind, Stop::Kind::Error);
    // LINE accepted two recipients, but the outcome counts those whose mark was stored.
    EXPECT_EQ(outcome.sent, 0);
    // LINE has the first batch; its rows say so by their key, and nothing more went out.
    EXPECT_EQ(stand.requestsTo("POST", multicastPath).size(), 1);
    EXPECT_EQ(counts(), (QMap<Status, qint64>{{Status::Pending, 4}}));
    EXPECT_FALSE(keyOf(all[0]).isEmpty());

    onFile("DROP TRIGGER no_mark;");
    // The first batch goes again under its stored key and counts as sent, and the second goes for
    // the first time: 4 in all, with one delivery each.
    EXPECT_EQ(sendList(2), (BroadcastSender::Outcome{4, 0, Stop::finished(), std::nullopt}));
    for (const QString &to : all)
        EXPECT_EQ(stand.deliveredTo().value(to), 1) << qPrintable(to);
}

// The rows vanish between the request and its mark. The send must end with an error and leave the
// second batch alone, not report success for a campaign that is gone.
TEST_F(BroadcastSenderTest, ABroadcastDeletedWhileABatchIsOutGetsNothingMore)
{
    ASSERT_TRUE(store->planRecipients(campaign, users(0, 4), {}));
    stand.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    auto task = sender->sendList(&writer, campaign, {QStringLiteral("hi"), {}}, std::nullopt, {}, std::nullopt, 2, 1ms, {});
    QDeadlineTimer deadline(5000);
    while (stand.heldCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_EQ(stand.heldCount(), 1);
    store->deleteBroadcast(campaign);
    stand.releaseHeld();
    const auto outcome = TestSupport::runCoro(std::move(task));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->stop.kind, Stop::Kind::Error);
    EXPECT_EQ(stand.requestsTo("POST", multicastPath).size(), 1);
}

// Text with the placeholder differs from one customer to the next, so it cannot share a multicast,
// and the batch size of 100 has no effect: progress is reported after each push.
TEST_F(BroadcastSenderTest, PersonalisedTextGoesOnePushPerCustomerWithTheirName)
{
    ASSERT_TRUE(store->planRecipients(campaign, users(0, 2), {}));
    const BroadcastSender::Outcome outcome =
        sendList(100, {QStringLiteral("{顧客名稱} 你好"), {}}, {{user(0), QStringLiteral("王小明")}});
    EXPECT_EQ(outcome, (BroadcastSender::Outcome{2, 0, Stop::finished(), std::nullopt}));
    const QList<StandInRequest> pushes = stand.requestsTo("POST", pushPath);
    ASSERT_EQ(pushes.size(), 2);
    const auto text = [](const StandInRequest &r) {
        return r.json().value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("text")).toString();
    };
    EXPECT_EQ(text(pushes[0]), QStringLiteral("王小明 你好"));
    EXPECT_EQ(text(pushes[1]), QStringLiteral("您 你好"));
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(store->todayStats()->pushBroadcast, 2);
}

// These requests name no recipients, so the retry key is kept in the broadcast itself and not in
// rows of the store.
TEST_F(BroadcastSenderTest, AllFriendsAndNarrowcastRequests)
{
    Broadcast broadcast = Broadcast::named(QStringLiteral("週年慶"));
    broadcast.content.text = QStringLiteral("全館八折");
    broadcast.targetCount = 80;
    // Captures the broadcast by reference, so the changes to its key and content further down take
    // effect in the next call.
    const auto allFriends = [&] { return TestSupport::runCoro(sender->sendAllFriends(broadcast, std::nullopt)).value(); };

    BroadcastSender::Outcome outcome = allFriends();
    const StandInRequest first = stand.requestsTo("POST", QStringLiteral("/v2/bot/message/broadcast")).first();
    EXPECT_EQ(keyHeader(first), broadcast.requestKey.toLower());
    // LINE's answer holds no number of recipients; the outcome repeats the target count of 80.
    EXPECT_EQ(outcome.sent, 80);
    EXPECT_EQ(outcome.stop, Stop::finished());
    EXPECT_TRUE(outcome.requestId && !outcome.requestId->isEmpty());
    // The same key again: LINE took it already, and names the request it took,
    // by which the send is followed and its statistics read.
    EXPECT_EQ(allFriends(), (BroadcastSender::Outcome{80, 0, Stop::finished(), outcome.requestId}));
    // Two requests were sent under one key, but the stand accepted only one of them.
    EXPECT_EQ(stand.acceptedCount("POST", QStringLiteral("/v2/bot/message/broadcast")), 1);
    // A key that is no UUID: a new one for this request only.
    broadcast.requestKey = QStringLiteral("nope");
    allFriends();
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(
                     stand.requestsTo("POST", QStringLiteral("/v2/bot/message/broadcast")).last().header("X-Line-Retry-Key")))
                     .isNull());
    stand.on("POST", QStringLiteral("/v2/bot/message/broadcast"), StandInAnswer::empty(503));
    // Replaces the unusable key from above, so that the broadcast carries a valid one again for
    // the requests that follow.
    broadcast.requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    outcome = allFriends();
    EXPECT_EQ(outcome.stop, Stop::error(QStringLiteral("LINE 暫時無法處理（503）")));
    EXPECT_TRUE(outcome.uncertain);

    const QString narrowPath = QStringLiteral("/v2/bot/message/narrowcast");
    const auto narrowcast = [&](std::optional<qint64> max) {
        return TestSupport::runCoro(sender->sendNarrowcast(broadcast, std::nullopt, max, true)).value();
    };
    broadcast.audienceGroupId = 42;
    // A maximum of 0 goes out as 1, as the limit in the body below shows.
    outcome = narrowcast(0);
    // Zero although LINE accepted the request, unlike the all-friends send, which reports the
    // target count.
    EXPECT_EQ(outcome.sent, 0);
    EXPECT_EQ(outcome.stop, Stop::finished());
    EXPECT_TRUE(outcome.requestId);
    EXPECT_EQ(narrowcast(0), (BroadcastSender::Outcome{0, 0, Stop::finished(), outcome.requestId}));
    EXPECT_EQ(stand.acceptedCount("POST", narrowPath), 1);
    QJsonObject body = stand.requestsTo("POST", narrowPath).first().json();
    EXPECT_EQ(body.value(QStringLiteral("recipient")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("audience")}, {QStringLiteral("audienceGroupId"), 42}}));
    EXPECT_EQ(body.value(QStringLiteral("limit")).toObject(),
              (QJsonObject{{QStringLiteral("max"), 1}, {QStringLiteral("upToRemainingQuota"), true},
                           {QStringLiteral("forbidPartialDelivery"), true}}));
    // An audience id of 0 means no audience: the body then has no recipient field at all.
    broadcast.audienceGroupId = 0;
    // The previous key was accepted by the narrowcast path, so a different request needs one of
    // its own.
    broadcast.requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stand.onNext("POST", narrowPath,
                 StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("Not enough friends to send")}}));
    outcome = narrowcast(std::nullopt);
    // LINE's English refusal is replaced by the sender's own sentence for too few friends.
    EXPECT_EQ(outcome.stop, Stop::error(BroadcastSender::tooFewFriendsText));
    body = stand.requestsTo("POST", narrowPath).last().json();
    EXPECT_FALSE(body.contains(QStringLiteral("recipient")));
    // The last argument of the call is true here too, but without a maximum the whole limit object
    // is left out.
    EXPECT_FALSE(body.contains(QStringLiteral("limit")));
}

} // namespace
