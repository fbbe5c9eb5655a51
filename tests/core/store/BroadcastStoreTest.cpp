/*
 * Exercises how the store keeps broadcasts and the list of recipients behind each one. Planning
 * lists who is to be sent to and who is held back; batch keys, deliveries, failures and holds then
 * change single recipients, and planning again keeps delivered ones and rebuilds the rest. The
 * first tests check one rule at a time on three users. The later ones run the same steps on a
 * second store, whose plans are written row by row by a plain helper, and require both to read the
 * same after each comparison. They cover random sequences, damaged plans, and thousands of users
 * with the file reopened and copied.
 */
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace Ostrel;
using Status = BroadcastRecipient::Status;

namespace {

// The comparison helper further down looks at "b1" and "b2" by default, so this campaign is among
// those it reads.
const QString campaign = QStringLiteral("b1");
const QString A = QStringLiteral("UA");
const QString B = QStringLiteral("UB");
const QString C = QStringLiteral("UC");

// One line of text per recipient lets a test compare order, position, status and key in one go.
class BroadcastStoreTest : public TestSupport::StoreFixture
{
protected:
    // "user:position:status:key", in send order.
    QStringList rows(std::optional<Status> status = std::nullopt)
    {
        // Without a status the whole list is read; with one, the store does the filtering and
        // positions keep their gaps.
        QStringList list;
        for (const BroadcastRecipient &r : store->recipients(campaign, status)) {
            list.append(r.userId + QLatin1Char(':') + QString::number(r.position) + QLatin1Char(':')
                        + enumToString(r.status) + QLatin1Char(':') + r.batchKey);
        }
        return list;
    }

    // The update time decides the place in the list, so the offset lets a test order broadcasts
    // without moving the clock. The status is left at its default, which reads back as a draft.
    Broadcast broadcastAt(const QString &id, int secondsFromNow)
    {
        Broadcast broadcast;
        broadcast.id = id;
        broadcast.createdAt = now();
        broadcast.updatedAt = now().addSecs(secondsFromNow);
        return broadcast;
    }
};

// ---- broadcasts ------------------------------------------------------------------

TEST_F(BroadcastStoreTest, BroadcastsAreKeptWholeAndListedNewestFirst)
{
    const Broadcast older = broadcastAt(QStringLiteral("old"), 0);
    const Broadcast newer = broadcastAt(QStringLiteral("new"), 60);
    ASSERT_TRUE(store->saveBroadcast(older));
    ASSERT_TRUE(store->saveBroadcast(newer));
    const auto all = store->broadcasts();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).id, QStringLiteral("new"));
    EXPECT_EQ(all.at(1).id, QStringLiteral("old"));
    // Times travel as whole seconds of ISO 8601 text.
    EXPECT_EQ(all.at(0).updatedAt, newer.updatedAt);
    EXPECT_EQ(store->broadcast(QStringLiteral("old"))->createdAt, older.createdAt);
    EXPECT_EQ(store->broadcast(QStringLiteral("none")), std::nullopt);
    // The fixture's clock starts at 12:00:00 UTC, so the offset of 60 seconds gives 12:01:00 in
    // the stored JSON. Exactly one of the two rows may contain it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast WHERE json LIKE '%\"updatedAt\":\"2024-05-06T12:01:00Z\"%'")), 1);
}

TEST_F(BroadcastStoreTest, BroadcastsSavedAtTheSameInstantListTheLaterFirst)
{
    // Both carry the same update time, so the order has to come from the saves: the later one is
    // listed first.
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(QStringLiteral("m-first"), 0)));
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(QStringLiteral("a-second"), 0)));
    QStringList ids;
    for (const Broadcast &b : store->broadcasts())
        ids.append(b.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a-second"), QStringLiteral("m-first")}));
}

TEST_F(BroadcastStoreTest, RowsThatNoLongerDecodeAreLeftOut)
{
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(QStringLiteral("good"), 0)));
    // Written past the store, as it would not produce such records itself: one has a number for
    // its id, the other has nothing but an id.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO broadcast(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(QStringLiteral("bad"), QStringLiteral("{\"id\": 7}"), now())
            .run();
        db.prepare(QStringLiteral("INSERT INTO broadcast(id, json, updatedAt) VALUES (?, ?, ?)"))
            .bindAll(QStringLiteral("minimal"), QStringLiteral("{\"id\": \"minimal\"}"), now())
            .run();
    }));
    QStringList ids;
    for (const Broadcast &b : store->broadcasts())
        ids.append(b.id);
    // The three rows share one update time; sorting keeps this check to which records decode and
    // leaves their order out of it.
    ids.sort();
    // Only "id" is required; a mistyped id makes the record unreadable.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("good"), QStringLiteral("minimal")}));
    EXPECT_EQ(store->broadcast(QStringLiteral("bad")), std::nullopt);
}

TEST_F(BroadcastStoreTest, SavingReportsAFailure)
{
    Broadcast broadcast = broadcastAt(QStringLiteral("x"), 0);
    broadcast.updatedAt = QDateTime(); // refused by the NOT NULL column
    EXPECT_FALSE(store->saveBroadcast(broadcast));
    EXPECT_TRUE(store->broadcasts().isEmpty());
}

TEST_F(BroadcastStoreTest, DeletingABroadcastRemovesItsRecipients)
{
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(campaign, 0)));
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    // A plan can stand without a broadcast record. This one shares user A with the deleted
    // campaign, so a deletion that matched on the user would be noticed.
    ASSERT_TRUE(store->planRecipients(QStringLiteral("other"), {A}, {}));
    store->deleteBroadcast(campaign);
    EXPECT_EQ(store->broadcast(campaign), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(store->recipients(QStringLiteral("other")).size(), 1);
}

TEST_F(BroadcastStoreTest, AnUpdateSeesTheStoredRecordAndStoresWhatItGivesBack)
{
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(campaign, 0)));
    // Given the stored record; what it gives back is stored.
    std::optional<Broadcast> seen;
    // The result has two layers: the result itself says whether the database work succeeded, and
    // its value says whether the change gave something back to store.
    auto updated = store->updateBroadcast(campaign, [&](const std::optional<Broadcast> &stored) {
        seen = stored;
        Broadcast b = *stored;
        b.status = BroadcastStatus::Scheduled;
        return std::optional<Broadcast>(b);
    });
    ASSERT_TRUE(updated);
    // True because the change returned a broadcast; returning nothing below gives a successful
    // result holding false.
    EXPECT_TRUE(updated.value());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->id, campaign);
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Scheduled);
    // Nothing given back: the row stays; no row: the change sees none.
    updated = store->updateBroadcast(campaign, [](const std::optional<Broadcast> &) { return std::optional<Broadcast>(); });
    ASSERT_TRUE(updated);
    EXPECT_FALSE(updated.value());
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Scheduled);
    // The variable still holds the campaign from the first update, so finding it empty afterwards
    // proves that the change was called, and called with nothing.
    updated = store->updateBroadcast(QStringLiteral("none"), [&](const std::optional<Broadcast> &stored) {
        seen = stored;
        return std::optional<Broadcast>();
    });
    EXPECT_EQ(seen, std::nullopt);
    // A write that fails says so and leaves the row.
    updated = store->updateBroadcast(campaign, [](const std::optional<Broadcast> &stored) {
        Broadcast b = *stored;
        b.status = BroadcastStatus::Draft;
        b.updatedAt = QDateTime(); // refused by the NOT NULL column
        return std::optional<Broadcast>(b);
    });
    // Checks the result itself, not its value: a refused write is an error, unlike a change that
    // declines.
    EXPECT_FALSE(updated);
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Scheduled);
}

TEST_F(BroadcastStoreTest, APlanWithItsRecordIsStoredWholeOrNotAtAll)
{
    // The starting point for all three attempts is a draft with A pending at position 0; the first
    // two must leave exactly that.
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(campaign, 0)));
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    const auto sending = [](const std::optional<Broadcast> &stored) {
        Broadcast b = *stored;
        b.status = BroadcastStatus::Sending;
        return std::optional<Broadcast>(b);
    };
    // Refused by the change: neither the plan nor the record moves.
    auto planned = store->planAndUpdateBroadcast(campaign, {B, C}, {A},
                                                 [](const std::optional<Broadcast> &) { return std::optional<Broadcast>(); });
    // Declining is not an error, so the result succeeds and carries false. The new plan is dropped
    // all the same.
    ASSERT_TRUE(planned);
    EXPECT_FALSE(planned.value());
    EXPECT_EQ(rows(), QStringList({QStringLiteral("UA:0:pending:")}));
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Draft);
    // A record that fails to store takes the plan back with it.
    planned = store->planAndUpdateBroadcast(campaign, {B, C}, {A}, [](const std::optional<Broadcast> &stored) {
        Broadcast b = *stored;
        b.status = BroadcastStatus::Sending;
        b.updatedAt = QDateTime(); // refused by the NOT NULL column
        return std::optional<Broadcast>(b);
    });
    // Here the write itself fails, and the plan and the record have to be undone together.
    // Otherwise recipients could be planned for a broadcast that is not marked as sending.
    EXPECT_FALSE(planned);
    EXPECT_EQ(rows(), QStringList({QStringLiteral("UA:0:pending:")}));
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Draft);
    // Both, as planRecipients and updateBroadcast would store them.
    planned = store->planAndUpdateBroadcast(campaign, {B, C}, {A}, sending);
    ASSERT_TRUE(planned);
    EXPECT_TRUE(planned.value());
    EXPECT_EQ(store->broadcast(campaign)->status, BroadcastStatus::Sending);
    // B and C are to be sent to, and A moves from pending to held.
    EXPECT_EQ(store->recipientCounts(campaign).value(Status::Pending), 2);
    EXPECT_EQ(store->recipientCounts(campaign).value(Status::Held), 1);
}

TEST_F(BroadcastStoreTest, ABroadcastBeingSentIsNotDeleted)
{
    Broadcast sending = broadcastAt(campaign, 0);
    sending.status = BroadcastStatus::Sending;
    ASSERT_TRUE(store->saveBroadcast(sending));
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {}));
    auto deleted = store->deleteBroadcastUnlessSending(campaign);
    // Refusing to delete is a normal outcome: the call succeeds and its value says that nothing
    // was removed.
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted.value());
    EXPECT_TRUE(store->broadcast(campaign).has_value());
    EXPECT_EQ(rows().size(), 2);
    // Any recipients left over do not matter once the status has changed; the deletion then takes
    // the record and its rows together.
    sending.status = BroadcastStatus::Partial;
    ASSERT_TRUE(store->saveBroadcast(sending));
    deleted = store->deleteBroadcastUnlessSending(campaign);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted.value());
    EXPECT_EQ(store->broadcast(campaign), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
}

// ---- plans ------------------------------------------------------------------------

TEST_F(BroadcastStoreTest, AFirstPlanNumbersSendThenHold)
{
    // Positions run on from the send list into the hold list, so C gets 2 rather than starting
    // again at 0.
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:pending:"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:held:")}));
    EXPECT_EQ(rows(Status::Pending), (QStringList{QStringLiteral("UA:0:pending:"), QStringLiteral("UB:1:pending:")}));
    EXPECT_EQ(store->recipientCounts(campaign), (QMap<Status, qint64>{{Status::Pending, 2}, {Status::Held, 1}}));
}

// A is delivered at position 0, so the new plan starts at 1: B takes 1 and C takes 2. A is listed
// again but skipped, without using up a number.
TEST_F(BroadcastStoreTest, ReplanningKeepsDeliveredRowsAndContinuesTheNumbering)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    ASSERT_TRUE(store->markRecipients(campaign, {A}, Status::Sent, QString(), now()));
    ASSERT_TRUE(store->markRecipients(campaign, {B}, Status::Failed, QStringLiteral("429"), now()));
    ASSERT_TRUE(store->planRecipients(campaign, {B, C, A}, {}));
    // A was delivered: no new row and no position for it.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:sent:"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:pending:")}));
    const auto b = store->recipients(campaign, Status::Pending).first();
    EXPECT_EQ(b.error, QString()); // a failed recipient starts afresh
    EXPECT_EQ(b.sentAt, std::nullopt);
}

// B was delivered at position 1, so A moves to 2 even though its old position 0 is free. New
// positions stay behind the delivered ones.
TEST_F(BroadcastStoreTest, NumberingContinuesAfterTheHighestDeliveredPosition)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {}));
    ASSERT_TRUE(store->markRecipients(campaign, {B}, Status::Sent, QString(), now()));
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UB:1:sent:"), QStringLiteral("UA:2:pending:")}));
}

TEST_F(BroadcastStoreTest, RetryKeysOfPendingAndHeldRowsCarryOverThoseOfFailedRowsAreCleared)
{
    // All three share a key at first. B's failure ends its claim to that key, while holding leaves
    // the keys of A and C untouched.
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    ASSERT_TRUE(store->setBatchKey(campaign, {A, B, C}, QStringLiteral("key-1")));
    ASSERT_TRUE(store->markRecipients(campaign, {B}, Status::Failed, QStringLiteral("timeout"), now()));
    ASSERT_TRUE(store->holdPendingRecipients(campaign)); // A and C held, keys kept
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:held:key-1"), QStringLiteral("UB:1:failed:key-1"),
                                   QStringLiteral("UC:2:held:key-1")}));
    // A and C get their old key back because their attempts may be repeated under it; B starts
    // with none.
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:pending:key-1"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:pending:key-1")}));

    ASSERT_TRUE(store->setBatchKey(campaign, {A}, QStringLiteral("key-2")));
    // C is in neither list and disappears. Nobody has been delivered, so numbering begins at 0
    // again, and A keeps its key although it changes from pending to held.
    ASSERT_TRUE(store->planRecipients(campaign, {B}, {A}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UB:0:pending:"), QStringLiteral("UA:1:held:key-2")}));
}

TEST_F(BroadcastStoreTest, ARepeatedUserKeepsItsFirstListingInsteadOfFailingThePlan)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    // The second B and the C in the hold list are skipped without using a position. That leaves B
    // at 0, C at 1 and A at 2, and A's earlier pending row does not get in the way.
    ASSERT_TRUE(store->planRecipients(campaign, {B, C, B}, {C, A}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UB:0:pending:"), QStringLiteral("UC:1:pending:"),
                                   QStringLiteral("UA:2:held:")}));
}

TEST_F(BroadcastStoreTest, MarkingSetsTheTimeOnlyForSentRows)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    const QDateTime at = now().addSecs(30);
    // The user without a plan is passed over and the call still succeeds, in contrast to setting a
    // batch key further down.
    ASSERT_TRUE(store->markRecipients(campaign, {A, QStringLiteral("Unplanned")}, Status::Sent, QString(), at));
    EXPECT_EQ(store->recipients(campaign).at(0).sentAt, at);
    // The same time is passed again, yet a failure must clear the one stored before: a set time
    // means delivered.
    ASSERT_TRUE(store->markRecipients(campaign, {A}, Status::Failed, QStringLiteral("400"), at));
    const auto a = store->recipients(campaign).at(0);
    EXPECT_EQ(a.status, Status::Failed);
    EXPECT_EQ(a.sentAt, std::nullopt);
    EXPECT_EQ(a.error, QStringLiteral("400"));

    ASSERT_TRUE(store->markRecipients(campaign, {B}, Status::Sent, QString(), at));
    ASSERT_TRUE(store->setBatchKey(campaign, {C}, QStringLiteral("k")));
    // Touches C alone, the one row still pending; failed and sent rows keep their status.
    ASSERT_TRUE(store->holdPendingRecipients(campaign));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:failed:"), QStringLiteral("UB:1:sent:"),
                                   QStringLiteral("UC:2:held:k")}));
    // The batch key changes only the key.
    ASSERT_TRUE(store->setBatchKey(campaign, {B}, QStringLiteral("k2")));
    EXPECT_EQ(store->recipients(campaign).at(1).status, Status::Sent);
    // A user without a row (a deleted broadcast's, say) fails the whole write.
    const auto missing = store->setBatchKey(campaign, {C, QStringLiteral("Unplanned")}, QStringLiteral("k3"));
    ASSERT_FALSE(missing);
    // C is planned and comes first in the list, yet its key stays as it was, so nothing is written
    // before the missing user is noticed, or it is undone.
    EXPECT_EQ(store->recipients(campaign).at(2).batchKey, QStringLiteral("k"));
    store->deleteBroadcast(campaign);
    EXPECT_FALSE(store->setBatchKey(campaign, {C}, QStringLiteral("k4")));
}

TEST_F(BroadcastStoreTest, UnknownStatusesReadAsHeldAndAreNotCounted)
{
    EXPECT_TRUE(store->recipientCounts(campaign).isEmpty());
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {}));
    // Right after planning, recipients exist only inside the plan. The key moves B into the
    // recipient table, where the update below can find it.
    ASSERT_TRUE(store->setBatchKey(campaign, {B}, QStringLiteral("k"))); // a row of its own
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE broadcast_recipient SET status = 'bounced' WHERE userId = 'UB'"));
    }));
    // Reading an unknown status as held keeps that user from being sent to.
    EXPECT_EQ(store->recipients(campaign).at(1).status, Status::Held);
    // B is missing from the counts altogether, even from the held ones, so counts and list sizes
    // can differ for such rows.
    EXPECT_EQ(store->recipientCounts(campaign), (QMap<Status, qint64>{{Status::Pending, 1}}));
}

TEST_F(BroadcastStoreTest, AFailedPlanLeavesThePreviousRowsAndSaysSo)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        // A trigger stands in for a failing write halfway through the plan.
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON broadcast_plan "
                                  "WHEN NEW.status = 'held' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }));
    // The key gives the earlier state something to lose: if the failed plan were only partly
    // undone, A's key or row would be gone.
    ASSERT_TRUE(store->setBatchKey(campaign, {A}, QStringLiteral("k")));
    // The pending users are written before the held ones fail.
    EXPECT_FALSE(store->planRecipients(campaign, {B}, {C}));
    EXPECT_EQ(rows(), QStringList{QStringLiteral("UA:0:pending:k")});
}

} // namespace

namespace {

// The plan as defined, in the plain way: every undelivered row deleted, the
// plan inserted row by row after the last delivered position, pending users
// keeping the retry key they had.
void definedPlan(KnowledgeStore &store, const QString &broadcastId, const QStringList &send, const QStringList &hold)
{
    // Everything runs in one write, so the reference changes as a whole just as the store does. A
    // failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(store.dbQueue().write([&](SqlConnection &db) {
        // Collected before the deletion below, which removes the rows that hold the keys. Failed
        // rows are left out, so their keys are lost.
        QHash<QString, QString> keys;
        SqlStatement select = db.prepare(QStringLiteral("SELECT userId, batchKey FROM broadcast_recipient WHERE "
                                                        "broadcastId = ? AND status IN ('pending', 'held') AND batchKey != ''"));
        select.bind(broadcastId);
        while (select.step())
            keys.insert(select.text(0), select.text(1));
        // What remains is exactly the delivered rows; the taken users and the last position are
        // both read from them.
        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND status != 'sent'"))
            .bind(broadcastId)
            .run();
        QSet<QString> taken;
        SqlStatement users = db.prepare(QStringLiteral("SELECT userId FROM broadcast_recipient WHERE broadcastId = ?"));
        users.bind(broadcastId);
        while (users.step())
            taken.insert(users.text(0));
        // With no delivered row the query gives -1, so numbering starts at 0. If the highest
        // delivered position is 4, the next user gets 5.
        SqlStatement last = db.prepare(
            QStringLiteral("SELECT COALESCE(MAX(position), -1) FROM broadcast_recipient WHERE broadcastId = ?"));
        last.bind(broadcastId);
        qint64 position = last.step() ? last.int64(0) + 1 : 0;
        // The send list goes first, so a user who is on both lists ends up pending.
        for (const auto &[ids, status] : {std::pair{send, QStringLiteral("pending")}, std::pair{hold, QStringLiteral("held")}}) {
            for (const QString &userId : ids) {
                if (taken.contains(userId))
                    continue;
                // Noting the user also covers repeats within one list. The position advances only
                // when a row is written, so skipped users leave no gap.
                taken.insert(userId);
                db.prepare(QStringLiteral("INSERT INTO broadcast_recipient(broadcastId, userId, position, status, "
                                          "batchKey) VALUES (?, ?, ?, ?, ?)"))
                    .bindAll(broadcastId, userId, position++, status,
                             keys.value(userId))
                    .run();
            }
        }
    }));
}

// Every recipient of the broadcasts with every field as the store hands them
// out, their counts, and each customer's latest delivery.
QStringList everyRecipientRow(KnowledgeStore &store, const QStringList &broadcastIds = {QStringLiteral("b1"),
                                                                                        QStringLiteral("b2")})
{
    QStringList list;
    for (const QString &id : broadcastIds) {
        // Relies on the store's order, so two stores that hold the same rows in another order
        // compare as different.
        for (const BroadcastRecipient &r : store.recipients(id)) {
            list.append(QStringList{id, r.userId, QString::number(r.position), enumToString(r.status),
                                    r.sentAt ? r.sentAt->toString(Qt::ISODateWithMs) : QStringLiteral("null"), r.error,
                                    r.batchKey}
                            .join(QLatin1Char('|')));
        }
        // Asks for the same data by another route, as filtered reads and as counts, so that these
        // have to agree between the stores too.
        for (Status status : {Status::Pending, Status::Held, Status::Sent, Status::Failed}) {
            const QList<BroadcastRecipient> some = store.recipients(id, status);
            QStringList users;
            for (const BroadcastRecipient &r : some)
                users.append(r.userId + QLatin1Char('@') + QString::number(r.position));
            list.append(id + QLatin1Char(' ') + enumToString(status) + QLatin1Char(' ')
                        + QString::number(store.recipientCounts(id).value(status)) + QLatin1Char(' ')
                        + users.join(QLatin1Char(',')));
        }
    }
    // Follows each customer's latest delivery across broadcasts, which reading recipients campaign
    // by campaign would not show.
    auto latest = store.dbQueue().read([](SqlConnection &db) {
        QStringList rows;
        SqlStatement select = db.prepare(QStringLiteral("SELECT userId, sentAt FROM customer_last_broadcast ORDER BY userId"));
        while (select.step())
            rows.append(select.text(0) + QLatin1Char('>') + select.text(1));
        return rows;
    });
    list.append(latest.valueOr({QStringLiteral("unreadable")}));
    return list;
}

// Plans, deliveries, failures, retry keys and holds in random order on two
// broadcasts: after every step the rows are those of the plain definition.
TEST_F(BroadcastStoreTest, PlansLeaveTheRowsOfThePlainDefinition)
{
    // A second store on its own file, sharing the clock so that delivery times match. Its plans
    // are written by the plain helper; the other steps use the same store calls on both.
    auto opened = KnowledgeStore::open(path(QStringLiteral("reference.sqlite")), [this] { return now(); });
    ASSERT_TRUE(opened);
    const std::shared_ptr<KnowledgeStore> reference = std::move(opened).value();
    // The fixed seed repeats the same sequence on each run, so a step number in a failure message
    // leads back to the same operations.
    std::mt19937 random(3);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Draws up to the given number of users from twelve, so lists are often short, sometimes
    // empty, and overlap a great deal.
    const auto someUsers = [&](int most) {
        QStringList users;
        for (int i = pick(0, most); i > 0; --i) {
            // Repeats included; some ids are not ASCII, and one is longer than
            // any real one.
            const int user = pick(0, 11);
            users.append(user % 4 == 1 ? QStringLiteral("U顧客%1").arg(user)
                         : user == 10  ? QStringLiteral("U%1").arg(user, 80, 10, QLatin1Char('0'))
                                       : QStringLiteral("U%1").arg(user));
        }
        return users;
    };
    const QStringList broadcasts = {QStringLiteral("b1"), QStringLiteral("b2")};
    for (int step = 0; step < 400; ++step) {
        const QString id = broadcasts.at(pick(0, 1));
        const QStringList users = someUsers(8);
        // Two of the six values plan, so plans are rebuilt often, over whatever the other steps
        // have left behind.
        switch (pick(0, 5)) {
        case 0:
        case 1: {
            // Drawn from the same twelve users, so it often overlaps the send list and tests which
            // list wins.
            const QStringList hold = someUsers(4);
            ASSERT_TRUE(store->planRecipients(id, users, hold));
            definedPlan(*reference, id, users, hold);
            break;
        }
        case 2:
            for (KnowledgeStore *s : {store.get(), reference.get()})
                EXPECT_TRUE(s->markRecipients(id, users, Status::Sent, QString(), now()));
            break;
        // The step number picks the status: step 5 marks failures, step 4 puts users back to
        // pending, and step 8 holds them.
        case 3: {
            // Failures, and now and then a row put back with an error text.
            const Status status = step % 4 ? Status::Failed : step % 8 ? Status::Pending : Status::Held;
            for (KnowledgeStore *s : {store.get(), reference.get()})
                EXPECT_TRUE(s->markRecipients(id, users, status, QStringLiteral("e%1").arg(step), now()));
            break;
        }
        case 4: {
            // A key is refused as a whole when one of the users is not
            // planned; clearing one changes nothing for them.
            const QString key = step % 3 ? QStringLiteral("k%1").arg(step) : QString();
            const bool stored = store->setBatchKey(id, users, key).hasValue();
            const bool defined = reference->setBatchKey(id, users, key).hasValue();
            // An empty key, used on each third step, clears keys. The two stores may then answer
            // differently about unplanned users, so only the resulting rows are compared.
            if (!key.isEmpty()) {
                EXPECT_EQ(stored, defined) << "step " << step;
            }
            break;
        }
        default:
            for (KnowledgeStore *s : {store.get(), reference.get()})
                EXPECT_TRUE(s->holdPendingRecipients(id));
        }
        // Moves on after each step, so deliveries from different steps carry different times and
        // the latest one per customer is well defined.
        advanceSeconds(1);
        ASSERT_EQ(everyRecipientRow(*store), everyRecipientRow(*reference)) << "step " << step;
    }
    // Guards against a run that compares nothing of interest: some deliveries must have survived
    // to the end.
    EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast_recipient WHERE status = 'sent'")), 0);
}

// A plan whose stored users no longer read as written fails what needs them
// instead of handing out or writing another plan.
TEST_F(BroadcastStoreTest, ADamagedPlanFailsInsteadOfBeingMisread)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    // In each text the user ids follow their lengths, and each breaks in its own way: a length
    // that runs past the end, a leftover letter, a length that is no number, and one user missing
    // from the list.
    for (const char *damage : {"'2:UA3:UB'", "'2:UA2:UBX'", "'x:UA2:UB'", "'2:UA'"}) {
        // Each round overwrites the whole text, so the damages do not pile up.
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE broadcast_plan SET userIds = %1 WHERE status = 'pending'")
                           .arg(QString::fromUtf8(damage)));
        }));
        // Even the intact held part is not handed out, as a partial list could be taken for the
        // full one.
        EXPECT_TRUE(store->recipients(campaign).isEmpty()) << damage;
        EXPECT_FALSE(store->planRecipients(campaign, {C}, {})) << damage;
        EXPECT_FALSE(store->markRecipients(campaign, {A}, Status::Sent, QString(), now())) << damage;
        // The failed calls must not have given any user a row of their own.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast_recipient")), 0) << damage;
    }
}

// Plans of thousands of users, so that sends, holds, retry keys and deliveries
// fall on both sides of the store's pieces, and the file read again: after a
// close, and as a copy of the files taken while the store was open (what a
// machine that stops at that moment leaves on disk).
TEST_F(BroadcastStoreTest, LargePlansKeepEveryRecipientsStateAcrossReopeningAndAnAbruptStop)
{
    auto opened = KnowledgeStore::open(path(QStringLiteral("reference.sqlite")), [this] { return now(); });
    ASSERT_TRUE(opened);
    const std::shared_ptr<KnowledgeStore> reference = std::move(opened).value();
    const QString id = QStringLiteral("b1");
    QStringList users;
    // Mixes ids of 33 characters with Chinese ones at 5, 102, 199 and so on, so that lengths in
    // characters and in bytes differ within a plan.
    for (int i = 0; i < 3200; ++i)
        users.append(i % 97 == 5 ? QStringLiteral("U顧客%1").arg(i) : QStringLiteral("U%1").arg(i, 32, 16, QLatin1Char('0')));
    // Runs one step on both stores. Planning is not done through this, since the reference takes
    // its plans from the plain helper.
    const auto both = [&](const auto &step) {
        for (KnowledgeStore *s : {store.get(), reference.get()})
            step(*s);
    };
    // The ASSERT ends this lambda but not the test, so the text tells which stage first went
    // wrong.
    const auto expectSame = [&](const char *when) {
        const QStringList mine = everyRecipientRow(*store, {id});
        ASSERT_EQ(mine, everyRecipientRow(*reference, {id})) << when;
    };

    // Users 0 to 2499 are pending and 2500 to 3099 held; the last hundred stay unplanned for the
    // refused key below.
    ASSERT_TRUE(store->planRecipients(id, users.mid(0, 2500), users.mid(2500, 600)));
    definedPlan(*reference, id, users.mid(0, 2500), users.mid(2500, 600));
    expectSame("first plan");
    // With at most a thousand users to a piece, 2500 pending users need three pieces and 600 held
    // ones a fourth, which makes the four rows expected next.
    EXPECT_EQ(store->recipientCounts(id), (QMap<Status, qint64>{{Status::Pending, 2500}, {Status::Held, 600}}));
    // Kept as pieces of at most a thousand users of one status, no row each.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast_plan")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast_recipient")), 0);

    // Covers users 900 to 1399, across the thousandth. The first 300 of them are then delivered
    // and the next 50 fail, so one key ends up on sent, failed and pending recipients.
    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.setBatchKey(id, users.mid(900, 500), QStringLiteral("k1"))); });
    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.markRecipients(id, users.mid(900, 300), Status::Sent, QString(), now())); });
    both([&](KnowledgeStore &s) {
        EXPECT_TRUE(s.markRecipients(id, users.mid(1200, 50) + users.mid(2990, 20), Status::Failed, QStringLiteral("429"), now()));
    });
    // A key for users of whom some are not planned is refused as a whole.
    both([&](KnowledgeStore &s) { EXPECT_FALSE(s.setBatchKey(id, users.mid(1990, 30) + users.mid(3100, 5), QStringLiteral("k2"))); });
    // The same thirty users as in the refused call, now without the unplanned ones. They lie
    // across the two-thousandth user.
    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.setBatchKey(id, users.mid(1990, 30), QStringLiteral("k2"))); });
    expectSame("after a part of the send");

    // The file as it is on disk while the store is open.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        // Recent writes may still sit in the write-ahead log and not in the main file, so both are
        // copied. The log need not exist, hence the check.
        if (QFile::exists(databasePath() + suffix)) {
            ASSERT_TRUE(QFile::copy(databasePath() + suffix, path(QStringLiteral("copy.sqlite")) + suffix));
        }
    }
    {
        // Opened in a block of its own, so the copy is closed again before the test goes on.
        auto copy = KnowledgeStore::open(path(QStringLiteral("copy.sqlite")), [this] { return now(); });
        ASSERT_TRUE(copy);
        ASSERT_EQ(everyRecipientRow(**copy, {id}), everyRecipientRow(*reference, {id})) << "copy of the open files";
    }

    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.holdPendingRecipients(id)); });
    expectSame("stopped");
    // Users 2399 down to 800. Reversing them makes the new positions run against the old ones, so
    // a store that kept the old order would be caught.
    QStringList again = users.mid(800, 1600);
    std::reverse(again.begin(), again.end());
    // Pending are users 2399 to 1200; held are 1199 to 800 and the fifty from 3150 on, who are
    // new. Users 900 to 1199 were delivered and are skipped, and undelivered users in neither list
    // drop out.
    ASSERT_TRUE(store->planRecipients(id, again.mid(0, 1200), again.mid(1200) + users.mid(3150)));
    definedPlan(*reference, id, again.mid(0, 1200), again.mid(1200) + users.mid(3150));
    expectSame("resumed");
    // The key covers places 690 to 719 of the list, and the delivery below stops after place 699,
    // so twenty keyed users are still pending.
    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.setBatchKey(id, again.mid(690, 30), QStringLiteral("k3"))); });
    both([&](KnowledgeStore &s) { EXPECT_TRUE(s.markRecipients(id, again.mid(0, 700), Status::Sent, QString(), now().addSecs(5))); });
    expectSame("after more of the send");
    // Planned again: the pending recipients' keys travel into the new plan.
    ASSERT_TRUE(store->planRecipients(id, again.mid(0, 1200), again.mid(1200)));
    definedPlan(*reference, id, again.mid(0, 1200), again.mid(1200));
    expectSame("planned again");
    // The first user still pending is at place 700, one of those twenty, so its key has to have
    // come through the new plan.
    EXPECT_EQ(store->recipients(id, Status::Pending).first().batchKey, QStringLiteral("k3"));

    const QStringList before = everyRecipientRow(*store, {id});
    // Closes the store before the same file is opened again, so the next read depends on what was
    // written to disk.
    store.reset();
    opened = KnowledgeStore::open(databasePath(), [this] { return now(); });
    ASSERT_TRUE(opened);
    store = std::move(opened).value();
    EXPECT_EQ(everyRecipientRow(*store, {id}), before);
    EXPECT_EQ(store->recipients(id).size(), reference->recipients(id).size());
    // The two deliveries of 300 and 700 users make 1000, so most of them must still read as sent
    // after the reopening.
    EXPECT_GT(store->recipientCounts(id).value(Status::Sent), 900);
}

} // namespace
