/*
 * Exercises the per-customer and per-event state a KnowledgeStore keeps: processed event ids,
 * sending marks, human mode, hand-off offers and profiles. The tests write through the store, move
 * the fixture's clock by hand and read back, either through the store or with direct SQL where the
 * row itself matters. That separation shows that expiry is decided on reading: an expired row is
 * still in its table but no longer reported. Store results can hold a failure, so fallbacks given
 * to valueOr are mostly chosen to make a failed read break the check.
 */
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

const QString customer = QStringLiteral("U0123456789abcdef0123456789abcdef");

class ConversationStateTest : public TestSupport::StoreFixture
{
protected:
    // A failed read is recorded as a test failure and then answered as false. EXPECT is used
    // because the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    bool inHumanMode(const QString &userId)
    {
        auto active = store->isInHumanMode(userId);
        EXPECT_TRUE(active);
        return active.valueOr(false);
    }

    QStringList activeUsers()
    {
        auto active = store->activeHumanModes();
        EXPECT_TRUE(active);
        QStringList users;
        for (const auto &[userId, until] : active.valueOr({}))
            users.append(userId);
        return users;
    }

    // The store's answer has two layers: the outer one says whether the read worked, the inner
    // optional whether an offer is pending. This helper flattens them, so nullopt means no offer
    // unless a failure was also recorded.
    std::optional<QString> offer(const QString &userId)
    {
        auto pending = store->pendingHandoffOffer(userId);
        EXPECT_TRUE(pending);
        return pending.valueOr(std::nullopt);
    }
};

TEST_F(ConversationStateTest, AnEventIdIsNewOnlyOnce)
{
    // The empty id goes through the same steps as a real one: it counts as an id of its own and
    // gets its own row, hence the two rows at the end.
    for (const QString &eventId : {QStringLiteral("01HV3Z6W4J"), QString()}) {
        EXPECT_FALSE(store->hasProcessedEvent(eventId));
        // The two fallbacks are opposite on purpose: each is the value the check does not expect,
        // so a failed write cannot pass for an answer.
        EXPECT_EQ(store->markEventProcessed(eventId).valueOr(false), true);
        EXPECT_EQ(store->markEventProcessed(eventId).valueOr(true), false);
        EXPECT_TRUE(store->hasProcessedEvent(eventId));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM processed_event")), 2);
}

// A sending mark keeps the furthest stage it was given and lasts until it is
// ended; the marks of other events stay.
TEST_F(ConversationStateTest, ASendingMarkKeepsItsFurthestStageUntilItIsEnded)
{
    const QString replying = QStringLiteral("01HV3Z6W4J");
    const QString pushing = QStringLiteral("01HV3Z6W4K");
    // The fallback holds one entry, so a failed read would not look like an empty table.
    EXPECT_TRUE(store->sendingEvents().valueOr({{QStringLiteral("x"), 0}}).isEmpty());
    ASSERT_TRUE(store->markEventSending(replying, 3));
    ASSERT_TRUE(store->markEventSending(pushing, 4));
    ASSERT_TRUE(store->markEventSending(pushing, 3)); // never back
    ASSERT_TRUE(store->markEventSending(replying, 3)); // again: one row
    // The pushing event was marked 4 and then 3 and stays at 4; the replying event was marked 3
    // twice and has one entry.
    const QHash<QString, int> both{{replying, 3}, {pushing, 4}};
    EXPECT_EQ(store->sendingEvents().valueOr({}), both);

    ASSERT_TRUE(store->endEventSending(replying));
    EXPECT_EQ(store->sendingEvents().valueOr({}), (QHash<QString, int>{{pushing, 4}}));
    ASSERT_TRUE(store->endEventSending(QStringLiteral("another"))); // none: nothing changes
    EXPECT_EQ(store->sendingEvents().valueOr({}), (QHash<QString, int>{{pushing, 4}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sending_event")), 1);
}

TEST_F(ConversationStateTest, FailuresReachTheCallerExceptForTheEventCheck)
{
    // Renaming the table makes later statements on it fail, which stands for a database error
    // without touching the store's code.
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE processed_event RENAME TO moved")); }));
    // This tests the result itself, not the bool inside it: false here means the write failed, not
    // that the event was already known.
    EXPECT_FALSE(store->markEventProcessed(QStringLiteral("e1")));
    // The event check answers a plain false on failure, the same as for an event not seen before,
    // so its caller cannot tell the two apart.
    EXPECT_FALSE(store->hasProcessedEvent(QStringLiteral("e1")));
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE sending_event RENAME TO moved_too")); }));
    EXPECT_FALSE(store->markEventSending(QStringLiteral("e1"), 3));
    EXPECT_FALSE(store->endEventSending(QStringLiteral("e1")));
    EXPECT_FALSE(store->sendingEvents());
}

TEST_F(ConversationStateTest, HumanModeLastsUntilItsEndTime)
{
    ASSERT_TRUE(store->setHumanMode(customer, 30, QStringLiteral("staff took over")));
    EXPECT_TRUE(inHumanMode(customer));
    // The end is exclusive: 30 minutes are 1800 seconds, so the mode still holds at 1799 and is
    // over at 1800.
    advanceSeconds(30 * 60 - 1);
    EXPECT_TRUE(inHumanMode(customer));
    advanceSeconds(1);
    EXPECT_FALSE(inHumanMode(customer)); // the end time itself is no longer inside
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM handoff")), 1); // expired rows stay
    EXPECT_FALSE(inHumanMode(QStringLiteral("Uunknown")));
}

TEST_F(ConversationStateTest, ZeroOrNegativeMinutesEndAtOnce)
{
    // Zero puts the end at the present moment, which the exclusive end already leaves outside; -5
    // puts it five minutes back. The row is written in both cases, and the second pass replaces
    // the first, so the count stays at 1.
    for (int minutes : {0, -5}) {
        ASSERT_TRUE(store->setHumanMode(customer, minutes, QString()));
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM handoff")), 1);
        EXPECT_FALSE(inHumanMode(customer));
        EXPECT_TRUE(activeUsers().isEmpty());
    }
}

TEST_F(ConversationStateTest, SettingHumanModeAgainReplacesEndAndReason)
{
    ASSERT_TRUE(store->setHumanMode(customer, 10, QStringLiteral("first")));
    ASSERT_TRUE(store->setHumanMode(customer, 60, QStringLiteral("second")));
    auto row = store->dbQueue().read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT until, reason FROM handoff"));
        // Without a row this gives a null time and an empty reason, which the comparisons below
        // reject.
        return select.step() ? std::make_pair(select.time(0), select.text(1)) : std::make_pair(QDateTime(), QString());
    });
    ASSERT_TRUE(row);
    // The new end counts from now and is not added to the old one: 60 minutes give 3600 seconds,
    // not 4200.
    EXPECT_EQ(row->first, now().addSecs(3600));
    EXPECT_EQ(row->second, QStringLiteral("second"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM handoff")), 1);

    ASSERT_TRUE(store->clearHumanMode(customer));
    ASSERT_TRUE(store->clearHumanMode(customer)); // no row: no failure
    EXPECT_FALSE(inHumanMode(customer));
}

TEST_F(ConversationStateTest, ActiveHumanModesAreTheUnexpiredOnesEarliestEndFirst)
{
    // At 12:00: ends at 12:30, 12:10 and 11:00.
    ASSERT_TRUE(store->setHumanMode(QStringLiteral("Ua"), 30, QString()));
    ASSERT_TRUE(store->setHumanMode(QStringLiteral("Ub"), 10, QString()));
    ASSERT_TRUE(store->setHumanMode(QStringLiteral("Uc"), -60, QString()));
    auto active = store->activeHumanModes();
    ASSERT_TRUE(active);
    ASSERT_EQ(active->size(), 2);
    // Ub was set second but ends first, after 600 seconds, so the order follows the end time and
    // not the order of writing. Uc ended an hour ago and is left out.
    EXPECT_EQ(active->at(0), std::make_pair(QStringLiteral("Ub"), now().addSecs(600)));
    EXPECT_EQ(active->at(1), std::make_pair(QStringLiteral("Ua"), now().addSecs(1800)));
}

TEST_F(ConversationStateTest, AnOfferIsPendingUntilItsEndAndItsRowStays)
{
    EXPECT_EQ(offer(customer), std::nullopt);
    ASSERT_TRUE(store->setHandoffOffer(customer, 10, QStringLiteral("投訴")));
    EXPECT_EQ(offer(customer), QStringLiteral("投訴"));
    advanceSeconds(10 * 60 - 1);
    EXPECT_EQ(offer(customer), QStringLiteral("投訴"));
    advanceSeconds(1);
    EXPECT_EQ(offer(customer), std::nullopt);
    // Expiry only hides the offer; the row goes when the offer is cleared, as the count of 0 at
    // the end shows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM handoff_offer")), 1);

    ASSERT_TRUE(store->setHandoffOffer(customer, 5, QStringLiteral("再次")));
    EXPECT_EQ(offer(customer), QStringLiteral("再次"));
    ASSERT_TRUE(store->clearHandoffOffer(customer));
    // Clearing with no row left still succeeds, so callers need not check for an offer first.
    ASSERT_TRUE(store->clearHandoffOffer(customer));
    EXPECT_EQ(offer(customer), std::nullopt);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM handoff_offer")), 0);
}

TEST_F(ConversationStateTest, ProfilesAreReplacedWholeAndAbsentPicturesStoredAsNull)
{
    // The fallback is a name, so a failed read differs from the nullopt expected for an unknown
    // customer.
    EXPECT_EQ(store->displayName(customer).valueOr(QStringLiteral("?")), std::nullopt);
    EXPECT_TRUE(store->allDisplayNames().valueOr({{QStringLiteral("x"), QStringLiteral("y")}}).isEmpty());

    ASSERT_TRUE(store->saveProfile(customer, QStringLiteral("小明"), std::nullopt));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM user_profile WHERE pictureUrl IS NULL")), 1);
    // Moves the clock so that the second save has a different time from the first; otherwise the
    // updatedAt check below could not show that the time was replaced too.
    advanceSeconds(60);
    ASSERT_TRUE(store->saveProfile(customer, QStringLiteral("王小明"),
                                   QStringLiteral("https://profile.line-scdn.net/abc")));
    // The picture was absent in the first save and given in the second. No null left and a single
    // row show that the profile was replaced, not added beside the old one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM user_profile WHERE pictureUrl IS NULL")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM user_profile")), 1);
    EXPECT_EQ(store->displayName(customer).valueOr(std::nullopt), QStringLiteral("王小明"));

    auto updated = store->dbQueue().read([](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT updatedAt FROM user_profile"));
        return select.step() ? select.time(0) : QDateTime();
    });
    EXPECT_EQ(updated.valueOr(QDateTime()), now());

    ASSERT_TRUE(store->saveProfile(QStringLiteral("Uother"), QStringLiteral("阿華"), std::nullopt));
    EXPECT_EQ(store->allDisplayNames().valueOr({}),
              (QHash<QString, QString>{{customer, QStringLiteral("王小明")}, {QStringLiteral("Uother"), QStringLiteral("阿華")}}));
}

} // namespace
