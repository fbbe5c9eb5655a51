// The planner on a real account database: customers met at different times, with
// profiles, notes (tags, the block flag), bookings, unfollows and the deliveries
// of earlier broadcasts, read back through the store's customer summaries.

#include "core/broadcast/BroadcastPlanner.h"
#include "core/store/KnowledgeStore.h"

#include "core/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Ostrel;
using BroadcastPlanner::Split;

namespace {

constexpr qint64 day = 86400;

struct Customer
{
    QString userId;
    qint64 firstSeenAgo; // seconds before now
    qint64 lastActiveAgo;
    QStringList tags{};
    bool blocked = false;
    bool unfollowed = false;
    QStringList bookings{}; // booking statuses
    std::optional<qint64> lastBroadcastAgo{};
};

// The shop. Ids sort in the order a..l; times are chosen so that every condition
// keeps some customers and drops others, with ties on lastActiveAt.
const QList<Customer> &shop()
{
    static const QList<Customer> customers{
        {QStringLiteral("Ua"), 400 * day, 1 * day, {QStringLiteral("VIP"), QStringLiteral("常客")}, false, false,
         {QStringLiteral("confirmed")}, 2 * day},
        {QStringLiteral("Ub"), 10 * day, 7 * day, {QStringLiteral("VIP")}, false, false, {QStringLiteral("pending")},
         14 * day},
        {QStringLiteral("Uc"), 60 * day, 7 * day + 1, {QStringLiteral("新客")}, false, false,
         {QStringLiteral("cancelled")}, 14 * day + 1},
        {QStringLiteral("Ud"), 30 * day, 30 * day, {}, false, false, {}, std::nullopt},
        {QStringLiteral("Ue"), 90 * day, 30 * day + 1, {QStringLiteral("常客")}, false, false,
         {QStringLiteral("done"), QStringLiteral("cancelled")}, 40 * day},
        {QStringLiteral("Uf"), 5 * day, 1 * day, {QStringLiteral("VIP")}, false, false, {}, std::nullopt},
        // Never in an audience: blocked, unfollowed, do not disturb.
        {QStringLiteral("Ug"), 20 * day, 2 * day, {QStringLiteral("VIP")}, true},
        {QStringLiteral("Uh"), 20 * day, 2 * day, {QStringLiteral("VIP")}, false, true},
        {QStringLiteral("Ui"), 20 * day, 2 * day, {QStringLiteral("VIP"), QStringLiteral("勿擾")}},
        // Tags compare exactly: a tag that only contains the do-not-disturb tag
        // does not exclude.
        {QStringLiteral("Uj"), 200 * day, 3 * day, {QStringLiteral("勿擾中")}, false, false, {}, 100 * day},
    };
    return customers;
}

class BroadcastPlannerTest : public TestSupport::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        for (const Customer &c : shop()) {
            store->touchCustomer(c.userId, at(c.firstSeenAgo), std::nullopt);
            store->touchCustomer(c.userId, at(c.lastActiveAgo), std::nullopt);
            if (c.unfollowed)
                store->touchCustomer(c.userId, at(c.lastActiveAgo), true);
            ASSERT_TRUE(store->saveProfile(c.userId, QStringLiteral("顧客") + c.userId, std::nullopt));
            if (!c.tags.isEmpty() || c.blocked)
                store->saveCustomerNote({c.userId, c.tags, QString(), c.blocked, now()});
            for (const QString &status : c.bookings) {
                Booking booking;
                booking.userId = c.userId;
                booking.date = QStringLiteral("2024-06-01");
                booking.status = status;
                booking.createdAt = now();
                ASSERT_TRUE(store->saveBooking(booking));
            }
            if (c.lastBroadcastAgo) {
                // An earlier broadcast reached the customer; a later one failed.
                ASSERT_TRUE(store->planRecipients(QStringLiteral("earlier"), {c.userId}, {}));
                EXPECT_TRUE(store->markRecipients(QStringLiteral("earlier"), {c.userId}, BroadcastRecipient::Status::Sent,
                                      QString(), at(*c.lastBroadcastAgo)));
                const QString failed = QStringLiteral("failed-") + c.userId;
                ASSERT_TRUE(store->planRecipients(failed, {c.userId}, {}));
                EXPECT_TRUE(store->markRecipients(failed, {c.userId}, BroadcastRecipient::Status::Failed, QStringLiteral("x"),
                                      now()));
            }
        }
        customers = store->customerSummaries();
        ASSERT_EQ(customers.size(), shop().size());
    }

    QDateTime at(qint64 ago) const { return now().addSecs(-ago); }

    QStringList audienceIds(const AudienceFilter &filter) const
    {
        QStringList ids;
        for (const CustomerSummary &c : BroadcastPlanner::audience(customers, filter, now()))
            ids.append(c.userId);
        return ids;
    }

    static QStringList ids(const QList<CustomerSummary> &list)
    {
        QStringList result;
        for (const CustomerSummary &c : list)
            result.append(c.userId);
        return result;
    }

    QList<CustomerSummary> customers;
};

QStringList list(std::initializer_list<const char *> ids)
{
    QStringList result;
    for (const char *id : ids)
        result.append(QString::fromUtf8(id));
    return result;
}

struct FilterCase
{
    const char *name;
    std::function<void(AudienceFilter &)> set;
    QStringList expected; // in audience order: latest activity first, ties by id
};

} // namespace

TEST_F(BroadcastPlannerTest, EveryConditionSelectsFromTheStoredCustomers)
{
    const QStringList everyone = list({"Ua", "Uf", "Uj", "Ub", "Uc", "Ud", "Ue"});
    const QList<FilterCase> cases{
        {"default", [](AudienceFilter &) {}, everyone},
        {"tagsAny", [](AudienceFilter &f) { f.tags = list({"VIP", "新客"}); }, list({"Ua", "Uf", "Ub", "Uc"})},
        {"tagsAll",
         [](AudienceFilter &f) {
             f.tags = list({"VIP", "常客"});
             f.tagMatch = TagMatch::All;
         },
         list({"Ua"})},
        {"tagMatchWithoutTags", [](AudienceFilter &f) { f.tagMatch = TagMatch::All; }, everyone},
        {"excludeTags", [](AudienceFilter &f) { f.excludeTags = list({"VIP"}); }, list({"Uj", "Uc", "Ud", "Ue"})},
        // Exactly 7 days stays in, one second more drops out.
        {"activeWithinDays", [](AudienceFilter &f) { f.activeWithinDays = 7; }, list({"Ua", "Uf", "Uj", "Ub"})},
        // Exactly 30 days is not "over"; one second more is.
        {"inactiveOverDays", [](AudienceFilter &f) { f.inactiveOverDays = 30; }, list({"Ue"})},
        {"activeBetween",
         [](AudienceFilter &f) {
             f.activeWithinDays = 30;
             f.inactiveOverDays = 7;
         },
         list({"Uc", "Ud"})},
        {"contradictoryWindow",
         [](AudienceFilter &f) {
             f.activeWithinDays = 7;
             f.inactiveOverDays = 7;
         },
         {}},
        // Bookings that are not cancelled count; "done" counts too.
        {"hasBooked", [](AudienceFilter &f) { f.booking = BookingCondition::HasBooked; }, list({"Ua", "Ub", "Ue"})},
        {"hasConfirmed", [](AudienceFilter &f) { f.booking = BookingCondition::HasConfirmed; }, list({"Ua"})},
        {"neverBooked", [](AudienceFilter &f) { f.booking = BookingCondition::NeverBooked; },
         list({"Uf", "Uj", "Uc", "Ud"})},
        {"firstSeenWithinDays", [](AudienceFilter &f) { f.firstSeenWithinDays = 30; }, list({"Uf", "Ub", "Ud"})},
        // Only sent rows count as a delivery; the later failed rows do not.
        {"notBroadcastWithinDays", [](AudienceFilter &f) { f.notBroadcastWithinDays = 14; },
         list({"Uf", "Uj", "Uc", "Ud", "Ue"})},
        {"manualSkipsConditions",
         [](AudienceFilter &f) {
             f.manual = list({"Ue", "Ud", "Ug", "Uh", "Ui", "Unknown"});
             f.tags = list({"VIP"});
             f.activeWithinDays = 1;
         },
         list({"Ud", "Ue"})},
        {"manualEmpty",
         [](AudienceFilter &f) {
             f.manual = QStringList();
         },
         {}},
        {"uncheckedAlsoFromManual",
         [](AudienceFilter &f) {
             f.manual = list({"Ua", "Ub"});
             f.unchecked = list({"Ub"});
         },
         list({"Ua"})},
        {"unchecked", [](AudienceFilter &f) { f.unchecked = list({"Ua", "Uj", "Nobody"}); },
         list({"Uf", "Ub", "Uc", "Ud", "Ue"})},
        {"allTogether",
         [](AudienceFilter &f) {
             f.tags = list({"VIP", "常客"});
             f.excludeTags = list({"新客"});
             f.activeWithinDays = 10;
             f.booking = BookingCondition::HasBooked;
             f.firstSeenWithinDays = 500;
             f.notBroadcastWithinDays = 1;
         },
         list({"Ua", "Ub"})},
    };
    for (const FilterCase &c : cases) {
        AudienceFilter filter;
        c.set(filter);
        EXPECT_EQ(audienceIds(filter), c.expected) << c.name;
    }
}

TEST_F(BroadcastPlannerTest, ExcludedCustomersGiveTheirReasonAndNeverJoin)
{
    QHash<QString, std::optional<QString>> reasons;
    for (const CustomerSummary &c : customers)
        reasons.insert(c.userId, c.excludedReason());
    EXPECT_EQ(reasons.value(QStringLiteral("Ug")), QStringLiteral("黑名單"));
    EXPECT_EQ(reasons.value(QStringLiteral("Uh")), QStringLiteral("已封鎖官方帳號"));
    EXPECT_EQ(reasons.value(QStringLiteral("Ui")), QStringLiteral("勿擾"));
    EXPECT_EQ(reasons.value(QStringLiteral("Uj")), std::nullopt);
    // Blacklisted and unfollowed: the first rule wins.
    CustomerSummary both = customers.first();
    both.blacklisted = true;
    both.unfollowedAt = now();
    EXPECT_EQ(both.excludedReason(), QStringLiteral("黑名單"));
}

TEST_F(BroadcastPlannerTest, EveryOrderIsAStableSortWithTiesByUserId)
{
    const QList<CustomerSummary> audience = BroadcastPlanner::audience(customers, {}, now());
    const struct
    {
        SendOrder order;
        QString tag;
        QStringList expected;
    } cases[] = {
        {SendOrder::RecentFirst, {}, list({"Ua", "Uf", "Uj", "Ub", "Uc", "Ud", "Ue"})},
        {SendOrder::DormantFirst, {}, list({"Ue", "Ud", "Uc", "Ub", "Uj", "Ua", "Uf"})},
        {SendOrder::OldestFirst, {}, list({"Ua", "Uj", "Ue", "Uc", "Ud", "Ub", "Uf"})},
        // The tag is trimmed of spaces (also the ideographic space) before matching.
        {SendOrder::TagFirst, QStringLiteral("\u3000新客 "), list({"Uc", "Ua", "Uf", "Uj", "Ub", "Ud", "Ue"})},
        {SendOrder::TagFirst, QStringLiteral("常客"), list({"Ua", "Ue", "Uf", "Uj", "Ub", "Uc", "Ud"})},
        // A blank tag matches nobody's tags: the recent-first order.
        {SendOrder::TagFirst, QStringLiteral("  "), list({"Ua", "Uf", "Uj", "Ub", "Uc", "Ud", "Ue"})},
        // Only TagFirst reads the tag.
        {SendOrder::RecentFirst, QStringLiteral("新客"), list({"Ua", "Uf", "Uj", "Ub", "Uc", "Ud", "Ue"})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ids(BroadcastPlanner::ordered(audience, c.order, c.tag)), c.expected)
            << enumToString(c.order).toStdString() << " " << c.tag.toStdString();
        // The order does not depend on the order of the input.
        QList<CustomerSummary> reversed(audience.crbegin(), audience.crend());
        EXPECT_EQ(ids(BroadcastPlanner::ordered(reversed, c.order, c.tag)), c.expected);
    }
    // Equal user IDs keep their input order.
    CustomerSummary first = audience.first();
    CustomerSummary second = first;
    second.displayName = QStringLiteral("second");
    const QList<CustomerSummary> twins = BroadcastPlanner::ordered({first, second}, SendOrder::DormantFirst, {});
    EXPECT_EQ(twins.at(1).displayName, QStringLiteral("second"));
}

TEST_F(BroadcastPlannerTest, SplitCutsThePlannedListAgainstTheCapacity)
{
    const QList<CustomerSummary> audience = BroadcastPlanner::audience(customers, {}, now());
    const QStringList planned = list({"Ue", "Ud", "Uc", "Ub", "Uj", "Ua", "Uf"}); // dormant first
    const struct
    {
        const char *name;
        std::optional<qint64> capacity;
        ShortagePolicy policy;
        std::optional<Split> expected;
    } cases[] = {
        {"noLimitAbort", std::nullopt, ShortagePolicy::Abort, Split{planned, {}}},
        {"capacityEqualsAbort", 7, ShortagePolicy::Abort, Split{planned, {}}},
        {"capacityAboveOrdered", 100, ShortagePolicy::Ordered, Split{planned, {}}},
        {"shortAbort", 6, ShortagePolicy::Abort, std::nullopt},
        {"shortOrdered", 3, ShortagePolicy::Ordered, Split{planned.mid(0, 3), planned.mid(3)}},
        {"zeroOrdered", 0, ShortagePolicy::Ordered, Split{{}, planned}},
        {"negativeOrdered", -5, ShortagePolicy::Ordered, Split{{}, planned}},
        {"zeroAbort", 0, ShortagePolicy::Abort, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BroadcastPlanner::split(audience, c.capacity, c.policy, SendOrder::DormantFirst, {}), c.expected)
            << c.name;
    }
    // An empty list splits into two empty lists.
    EXPECT_EQ(BroadcastPlanner::split({}, 0, ShortagePolicy::Abort, SendOrder::RecentFirst, {}), Split{});
    EXPECT_EQ(BroadcastPlanner::audience({}, {}, now()), QList<CustomerSummary>());
}

TEST_F(BroadcastPlannerTest, AKeyedBatchIsChargedFirstAndNeverCut)
{
    // A resume: the stored rows of an earlier send, read back from the database.
    const QString b = QStringLiteral("resumed");
    ASSERT_TRUE(store->planRecipients(b, list({"Ua", "Ub", "Uc", "Ud", "Ue", "Uf", "Uj"}), {}));
    const QString k1 = QStringLiteral("0b6f2a4e-6d7c-7a1b-8c2d-3e4f5a6b7c8d");
    const QString k2 = QStringLiteral("1c7a3b5f-7e8d-7b2c-9d3e-4f5a6b7c8d9e");
    ASSERT_TRUE(store->setBatchKey(b, list({"Uc", "Ud", "Ue"}), k1)); // out when the send stopped
    ASSERT_TRUE(store->setBatchKey(b, list({"Uf"}), k2));
    // A key that is no UUID does not bind its rows.
    ASSERT_TRUE(store->setBatchKey(b, list({"Ub"}), QStringLiteral("not-a-key")));
    ASSERT_TRUE(store->holdPendingRecipients(b)); // a hold keeps the keys
    ASSERT_TRUE(store->markRecipients(b, list({"Ua"}), BroadcastRecipient::Status::Sent, QString(), now()));
    const QList<QStringList> batches = BroadcastPlanner::keyedBatches(store->recipients(b));
    ASSERT_EQ(batches, (QList<QStringList>{list({"Uc", "Ud", "Ue"}), list({"Uf"})}));

    QList<CustomerSummary> candidates = BroadcastPlanner::audience(customers, {}, now());
    candidates.removeIf([](const CustomerSummary &c) { return c.userId == u"Ua"; });
    // Candidates in dormant-first order: Ue Ud Uc Ub Uj Uf.
    const struct
    {
        const char *name;
        std::optional<qint64> capacity;
        ShortagePolicy policy;
        std::optional<Split> expected;
    } cases[] = {
        {"noLimit", std::nullopt, ShortagePolicy::Ordered, Split{list({"Uc", "Ud", "Ue", "Uf", "Ub", "Uj"}), {}}},
        {"allFit", 6, ShortagePolicy::Abort, Split{list({"Uc", "Ud", "Ue", "Uf", "Ub", "Uj"}), {}}},
        {"shortAbort", 5, ShortagePolicy::Abort, std::nullopt},
        // The first batch takes three, the second one, the rest what is left.
        {"batchesFirst", 5, ShortagePolicy::Ordered, Split{list({"Uc", "Ud", "Ue", "Uf", "Ub"}), list({"Uj"})}},
        {"onlyBatches", 4, ShortagePolicy::Ordered, Split{list({"Uc", "Ud", "Ue", "Uf"}), list({"Ub", "Uj"})}},
        // Two free messages never cut the batch of three: it waits whole, and
        // the batch of one and another customer go.
        {"batchTooBig", 2, ShortagePolicy::Ordered, Split{list({"Uf", "Ub"}), list({"Uc", "Ud", "Ue", "Uj"})}},
        {"nothing", 0, ShortagePolicy::Random, Split{{}, list({"Uc", "Ud", "Ue", "Uf", "Ub", "Uj"})}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BroadcastPlanner::splitKeepingBatches(candidates, batches, c.capacity, c.policy,
                                                        SendOrder::DormantFirst, {}),
                  c.expected)
            << c.name;
    }
    // A batch member who is no candidate any more (blocked since) leaves the
    // batch; without batches it is the plain split.
    candidates.removeIf([](const CustomerSummary &c) { return c.userId == u"Ud"; });
    EXPECT_EQ(BroadcastPlanner::splitKeepingBatches(candidates, batches, 2, ShortagePolicy::Ordered,
                                                    SendOrder::DormantFirst, {}),
              (Split{list({"Uc", "Ue"}), list({"Uf", "Ub", "Uj"})}));
    EXPECT_EQ(BroadcastPlanner::splitKeepingBatches(candidates, {}, 2, ShortagePolicy::Ordered, SendOrder::DormantFirst, {}),
              BroadcastPlanner::split(candidates, 2, ShortagePolicy::Ordered, SendOrder::DormantFirst, {}));
}

TEST_F(BroadcastPlannerTest, RandomSplitDrawsExactlyTheCapacityAndKeepsPlannedOrder)
{
    const QList<CustomerSummary> audience = BroadcastPlanner::audience(customers, {}, now());
    const QStringList planned = ids(BroadcastPlanner::ordered(audience, SendOrder::OldestFirst, {}));
    QSet<QString> seenSent;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        QRandomGenerator same(seed);
        const auto split =
            BroadcastPlanner::split(audience, 3, ShortagePolicy::Random, SendOrder::OldestFirst, {}, random);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->send.size(), 3);
        EXPECT_EQ(split->hold.size(), 4);
        // Disjoint, together the planned list, each in planned order.
        QStringList merged;
        for (const QString &id : planned) {
            const bool sent = split->send.contains(id);
            EXPECT_NE(sent, split->hold.contains(id)) << id.toStdString();
            if (sent)
                merged.append(id);
        }
        EXPECT_EQ(merged, split->send);
        QStringList heldInOrder;
        for (const QString &id : planned) {
            if (split->hold.contains(id))
                heldInOrder.append(id);
        }
        EXPECT_EQ(heldInOrder, split->hold);
        // The same generator state draws the same customers.
        EXPECT_EQ(BroadcastPlanner::split(audience, 3, ShortagePolicy::Random, SendOrder::OldestFirst, {}, same),
                  split);
        for (const QString &id : split->send)
            seenSent.insert(id);
    }
    // Chance, not the order, decides: over 40 draws every customer was sent once.
    EXPECT_EQ(seenSent.size(), planned.size());
}

TEST(BroadcastPlannerQuietHours, NineToNineIsNotQuiet)
{
    const QTimeZone taipei(QByteArrayLiteral("Asia/Taipei"));
    const struct
    {
        int hour;
        int minute;
        bool quiet;
    } cases[] = {{0, 0, true}, {8, 59, true}, {9, 0, false}, {20, 59, false}, {21, 0, true}, {23, 59, true}};
    for (const auto &c : cases) {
        const QDateTime local(QDate(2024, 5, 6), QTime(c.hour, c.minute), taipei);
        EXPECT_EQ(BroadcastPlanner::isQuietHour(local.toUTC(), taipei), c.quiet) << c.hour << ":" << c.minute;
    }
    // The hour is the zone's, not UTC's: 13:00 UTC is 21:00 in Taipei.
    const QDateTime utc(QDate(2024, 5, 6), QTime(13, 0), QTimeZone::utc());
    EXPECT_TRUE(BroadcastPlanner::isQuietHour(utc, taipei));
    EXPECT_FALSE(BroadcastPlanner::isQuietHour(utc, QTimeZone::utc()));
}

// The one-step plan is the split of the audience, for every filter, order and
// policy, and draws the same random customers.
TEST_F(BroadcastPlannerTest, OneStepPlanIsTheSplitOfTheAudience)
{
    // Equal user IDs too: the store never lists one twice, but the rule is the planner's.
    QList<CustomerSummary> all = customers;
    CustomerSummary twin = all.first();
    twin.displayName = QStringLiteral("twin");
    all.append(twin);
    std::vector<AudienceFilter> filters(4);
    filters[1].tags = list({"VIP", "常客"});
    filters[2].notBroadcastWithinDays = 14;
    filters[3].manual = list({"Ua", "Ud", "Ue", "Uf"});
    for (const AudienceFilter &filter : filters) {
        const QList<CustomerSummary> audience = BroadcastPlanner::audience(all, filter, now());
        for (SendOrder order : enumValues<SendOrder>()) {
            for (ShortagePolicy policy : enumValues<ShortagePolicy>()) {
                for (std::optional<qint64> capacity : {std::optional<qint64>(), std::optional<qint64>(0),
                                                       std::optional<qint64>(2), std::optional<qint64>(100)}) {
                    QRandomGenerator a(11);
                    QRandomGenerator b(11);
                    const BroadcastPlanner::Plan plan = BroadcastPlanner::plan(
                        all, filter, now(), capacity, policy, order, QStringLiteral("常客"), a);
                    EXPECT_EQ(plan.candidates, audience.size());
                    EXPECT_EQ(plan.split, BroadcastPlanner::split(audience, capacity, policy, order,
                                                                  QStringLiteral("常客"), b))
                        << filter.summary().toStdString() << " " << enumToString(order).toStdString() << " "
                        << enumToString(policy).toStdString();
                }
            }
        }
    }
}
