#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using Status = BroadcastRecipient::Status;

namespace {

const QString campaign = QStringLiteral("b1");
const QString A = QStringLiteral("UA");
const QString B = QStringLiteral("UB");
const QString C = QStringLiteral("UC");

class BroadcastStoreTest : public TestSupport::StoreFixture
{
protected:
    // "user:position:status:key", in send order.
    QStringList rows(std::optional<Status> status = std::nullopt)
    {
        QStringList list;
        for (const BroadcastRecipient &r : store->recipients(campaign, status)) {
            list.append(r.userId + QLatin1Char(':') + QString::number(r.position) + QLatin1Char(':')
                        + enumToString(r.status) + QLatin1Char(':') + r.batchKey);
        }
        return list;
    }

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
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM broadcast WHERE json LIKE '%\"updatedAt\":\"2024-05-06T12:01:00Z\"%'")), 1);
}

TEST_F(BroadcastStoreTest, RowsThatNoLongerDecodeAreLeftOut)
{
    ASSERT_TRUE(store->saveBroadcast(broadcastAt(QStringLiteral("good"), 0)));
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
    ASSERT_TRUE(store->planRecipients(QStringLiteral("other"), {A}, {}));
    store->deleteBroadcast(campaign);
    EXPECT_EQ(store->broadcast(campaign), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(store->recipients(QStringLiteral("other")).size(), 1);
}

// ---- plans ------------------------------------------------------------------------

TEST_F(BroadcastStoreTest, AFirstPlanNumbersSendThenHold)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:pending:"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:held:")}));
    EXPECT_EQ(rows(Status::Pending), (QStringList{QStringLiteral("UA:0:pending:"), QStringLiteral("UB:1:pending:")}));
    EXPECT_EQ(store->recipientCounts(campaign), (QMap<Status, qint64>{{Status::Pending, 2}, {Status::Held, 1}}));
}

TEST_F(BroadcastStoreTest, ReplanningKeepsDeliveredRowsAndContinuesTheNumbering)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {C}));
    store->markRecipients(campaign, {A}, Status::Sent, QString(), now());
    store->markRecipients(campaign, {B}, Status::Failed, QStringLiteral("429"), now());
    ASSERT_TRUE(store->planRecipients(campaign, {B, C, A}, {}));
    // A was delivered: no new row and no position for it.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:sent:"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:pending:")}));
    const auto b = store->recipients(campaign, Status::Pending).first();
    EXPECT_EQ(b.error, QString()); // a failed recipient starts afresh
    EXPECT_EQ(b.sentAt, std::nullopt);
}

TEST_F(BroadcastStoreTest, NumberingContinuesAfterTheHighestDeliveredPosition)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {}));
    store->markRecipients(campaign, {B}, Status::Sent, QString(), now());
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UB:1:sent:"), QStringLiteral("UA:2:pending:")}));
}

TEST_F(BroadcastStoreTest, PendingRetryKeysCarryOverOthersAreCleared)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    store->setBatchKey(campaign, {A, B, C}, QStringLiteral("key-1"));
    store->markRecipients(campaign, {B}, Status::Failed, QStringLiteral("timeout"), now());
    store->holdPendingRecipients(campaign); // A and C held, keys cleared
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:pending:"), QStringLiteral("UB:1:pending:"),
                                   QStringLiteral("UC:2:pending:")}));

    store->setBatchKey(campaign, {A}, QStringLiteral("key-2"));
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {B}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:pending:key-2"), QStringLiteral("UB:1:held:")}));
}

TEST_F(BroadcastStoreTest, ARepeatedUserKeepsItsFirstListingInsteadOfFailingThePlan)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    ASSERT_TRUE(store->planRecipients(campaign, {B, C, B}, {C, A}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UB:0:pending:"), QStringLiteral("UC:1:pending:"),
                                   QStringLiteral("UA:2:held:")}));
}

TEST_F(BroadcastStoreTest, MarkingSetsTheTimeOnlyForSentRows)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A, B, C}, {}));
    const QDateTime at = now().addSecs(30);
    store->markRecipients(campaign, {A, QStringLiteral("Unplanned")}, Status::Sent, QString(), at);
    EXPECT_EQ(store->recipients(campaign).at(0).sentAt, at);
    store->markRecipients(campaign, {A}, Status::Failed, QStringLiteral("400"), at);
    const auto a = store->recipients(campaign).at(0);
    EXPECT_EQ(a.status, Status::Failed);
    EXPECT_EQ(a.sentAt, std::nullopt);
    EXPECT_EQ(a.error, QStringLiteral("400"));

    store->markRecipients(campaign, {B}, Status::Sent, QString(), at);
    store->setBatchKey(campaign, {C}, QStringLiteral("k"));
    store->holdPendingRecipients(campaign);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("UA:0:failed:"), QStringLiteral("UB:1:sent:"),
                                   QStringLiteral("UC:2:held:")}));
    // The batch key changes only the key.
    store->setBatchKey(campaign, {B}, QStringLiteral("k2"));
    EXPECT_EQ(store->recipients(campaign).at(1).status, Status::Sent);
}

TEST_F(BroadcastStoreTest, UnknownStatusesReadAsHeldAndAreNotCounted)
{
    EXPECT_TRUE(store->recipientCounts(campaign).isEmpty());
    ASSERT_TRUE(store->planRecipients(campaign, {A, B}, {}));
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE broadcast_recipient SET status = 'bounced' WHERE userId = 'UB'"));
    }));
    EXPECT_EQ(store->recipients(campaign).at(1).status, Status::Held);
    EXPECT_EQ(store->recipientCounts(campaign), (QMap<Status, qint64>{{Status::Pending, 1}}));
}

TEST_F(BroadcastStoreTest, AFailedPlanLeavesThePreviousRowsAndSaysSo)
{
    ASSERT_TRUE(store->planRecipients(campaign, {A}, {}));
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        // A trigger stands in for a failing write halfway through the plan.
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON broadcast_recipient "
                                  "WHEN NEW.userId = 'UC' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }));
    EXPECT_FALSE(store->planRecipients(campaign, {B, C}, {}));
    EXPECT_EQ(rows(), QStringList{QStringLiteral("UA:0:pending:")});
}

} // namespace
