// The checks before a broadcast goes out: free messages against the reach of
// each target, the list split, the attribute cap, and the texts to fix first.

#include "core/broadcast/BroadcastChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// A fixed time in UTC, used for the customers' dates and passed to the checks, so results do not
// depend on the day the tests run.
const QDateTime now(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc());

// Builds the reachable customers first, then the excluded ones. customers(50, 3) gives U0000 to
// U0052, of which the last three are blacklisted. Ids start again at U0000 on each call, so two
// lists put together contain duplicates unless the ids are changed.
QList<CustomerSummary> customers(int reachable, int excluded = 0, const QStringList &tags = {})
{
    QList<CustomerSummary> list;
    for (int i = 0; i < reachable + excluded; ++i) {
        CustomerSummary c;
        c.userId = QStringLiteral("U%1").arg(i, 4, 10, QLatin1Char('0'));
        c.firstSeenAt = now.addDays(-100);
        // One second older per step, so the list already runs from the most recently active
        // customer to the least.
        c.lastActiveAt = now.addSecs(-i);
        c.tags = tags;
        c.blacklisted = i >= reachable;
        list.append(c);
    }
    return list;
}

// Leaves settings, follower stats, demographics and decks at their defaults; tests that need them
// set them on the result.
BroadcastContext context(std::optional<LineQuota> quota, QList<CustomerSummary> list = {})
{
    BroadcastContext c;
    c.quota = quota;
    c.customers = std::move(list);
    return c;
}

// The text is filled in so that a test of the issues starts from a valid message. Tests of the
// text replace it.
Broadcast broadcast(BroadcastTarget target, ShortagePolicy policy = ShortagePolicy::Ordered, bool overage = false)
{
    Broadcast b;
    b.target = target;
    b.shortage = policy;
    b.allowOverage = overage;
    b.content.text = QStringLiteral("hi");
    return b;
}

// Runs one table through the check for the three targets. Free messages are the limit minus those
// used minus the reserve. In listOrdered that is 1000 - 870 - 100 = 30, so of 50 customers 30 are
// sent to and 20 held. In usedIntoReserve only 50 are left of a reserve of 100, so not even one
// message fits.
TEST(BroadcastChecks, QuotaCheckByTarget)
{
    const LineQuota thousand{1000, 700, {}}; // reserve 100: 200 free
    // A shortage is treated differently by target. A list is split under Ordered but gets no split
    // under Abort. An attribute broadcast gets a cap instead: 0 under Abort, and the 200 free
    // messages under Random or Ordered. All friends get neither, just enough = false.
    const struct
    {
        const char *name;
        Broadcast broadcast;
        BroadcastContext context;
        // Absent when the reach is unknown, as in allFriendsUnknown, which has no customers and no
        // follower stats. The check then reports enough, since there is no number to compare.
        std::optional<qint64> need;
        bool enough;
        std::optional<qint64> sent, held; // the list split; absent for none
        // Absent when the messages suffice, so a missing cap means no limit, while 0 means nothing
        // may go out.
        std::optional<qint64> cap;
    } cases[] = {
        {"allFriendsCovered", broadcast(BroadcastTarget::AllFriends), context(thousand, customers(150, 5)), 150,
         true, {}, {}, {}},
        {"allFriendsShort", broadcast(BroadcastTarget::AllFriends), context(thousand, customers(250)), 250, false, {},
         {}, {}},
        {"allFriendsUnknown", broadcast(BroadcastTarget::AllFriends), context(thousand), std::nullopt, true, {}, {}, {}},
        {"allFriendsNoLimit", broadcast(BroadcastTarget::AllFriends),
         context(LineQuota{std::nullopt, 99999, {}}, customers(5000)), 5000, true, {}, {}, {}},
        {"allFriendsNoQuota", broadcast(BroadcastTarget::AllFriends), context(std::nullopt, customers(5000)), 5000,
         true, {}, {}, {}},
        {"usedIntoReserve", broadcast(BroadcastTarget::AllFriends), context(LineQuota{1000, 950, {}}, customers(1)), 1,
         false, {}, {}, {}},
        {"listOrdered", broadcast(BroadcastTarget::List), context(LineQuota{1000, 870, {}}, customers(50, 3)), 50,
         false, 30, 20, {}},
        {"listAbort", broadcast(BroadcastTarget::List, ShortagePolicy::Abort),
         context(LineQuota{1000, 870, {}}, customers(50)), 50, false, {}, {}, {}},
        {"listCovered", broadcast(BroadcastTarget::List, ShortagePolicy::Abort), context(thousand, customers(200)), 200,
         true, 200, 0, {}},
        {"listNoQuota", broadcast(BroadcastTarget::List, ShortagePolicy::Abort), context(std::nullopt, customers(300)),
         300, true, 300, 0, {}},
        {"attributesShortAbort", broadcast(BroadcastTarget::Attributes, ShortagePolicy::Abort),
         context(thousand, customers(300)), 300, false, {}, {}, 0},
        {"attributesShortRandom", broadcast(BroadcastTarget::Attributes, ShortagePolicy::Random),
         context(thousand, customers(300)), 300, false, {}, {}, 200},
        {"attributesCovered", broadcast(BroadcastTarget::Attributes, ShortagePolicy::Abort),
         context(thousand, customers(100)), 100, true, {}, {}, {}},
        // Overage counts on a plan that allows it ...
        {"overageAllFriends", broadcast(BroadcastTarget::AllFriends, ShortagePolicy::Abort, true),
         context(LineQuota{6000, 6000, {}}, customers(900)), 900, true, {}, {}, {}},
        {"overageList", broadcast(BroadcastTarget::List, ShortagePolicy::Abort, true),
         context(LineQuota{6000, 6000, {}}, customers(900)), 900, true, 900, 0, {}},
        {"overageAttributes", broadcast(BroadcastTarget::Attributes, ShortagePolicy::Abort, true),
         context(LineQuota{9000, 9000, {}}, customers(900)), 900, true, {}, {}, {}},
        // ... and nowhere on a plan that does not.
        {"noOverageAllFriends", broadcast(BroadcastTarget::AllFriends, ShortagePolicy::Abort, true),
         context(thousand, customers(900)), 900, false, {}, {}, {}},
        {"noOverageList", broadcast(BroadcastTarget::List, ShortagePolicy::Ordered, true),
         context(thousand, customers(900)), 900, false, 200, 700, {}},
        {"noOverageListAbort", broadcast(BroadcastTarget::List, ShortagePolicy::Abort, true),
         context(LineQuota{3000, 3000, {}}, customers(900)), 900, false, {}, {}, {}},
        {"noOverageAttributes", broadcast(BroadcastTarget::Attributes, ShortagePolicy::Ordered, true),
         context(thousand, customers(900)), 900, false, {}, {}, 200},
    };
    for (const auto &c : cases) {
        const BroadcastCheck check = BroadcastChecks::check(c.broadcast, c.context, now);
        EXPECT_EQ(check.need, c.need) << c.name;
        EXPECT_EQ(check.enough, c.enough) << c.name;
        // The check must report the same budget that quotaBudget gives for this context. Its
        // numbers are tested on their own in BudgetAndEstimates.
        EXPECT_EQ(check.budget, BroadcastChecks::quotaBudget(c.context)) << c.name;
        EXPECT_EQ(check.cap, c.cap) << c.name;
        // Both directions count: a split where none is expected fails as well as a missing one.
        EXPECT_EQ(check.split.has_value(), c.sent.has_value()) << c.name;
        // EXPECT does not stop the test, so both optionals are tested before they are read.
        if (check.split && c.sent) {
            EXPECT_EQ(check.split->send.size(), *c.sent) << c.name;
            EXPECT_EQ(check.split->hold.size(), *c.held) << c.name;
        }
        // Holds whatever the table says: a split belongs to the list target alone, because the
        // other two have no recipient list here.
        if (c.broadcast.target != BroadcastTarget::List) {
            EXPECT_FALSE(check.split) << c.name;
        }
    }
}

// The context holds 500 customers, but the three passed in are the ones counted. With 1000 - 0 -
// 100 = 900 messages free they are all sent to, in the order of the list.
TEST(BroadcastChecks, GivenCandidatesReplaceTheSelection)
{
    const BroadcastContext ctx = context(LineQuota{1000, 0, {}}, customers(500));
    const QList<CustomerSummary> picked = customers(3);
    const BroadcastCheck check = BroadcastChecks::check(broadcast(BroadcastTarget::List), ctx, now, picked);
    EXPECT_EQ(check.need, 3);
    // ASSERT, because the next line reads through the optional.
    ASSERT_TRUE(check.split);
    EXPECT_EQ(check.split->send, (QStringList{QStringLiteral("U0000"), QStringLiteral("U0001"), QStringLiteral("U0002")}));
}

TEST(BroadcastChecks, BudgetAndEstimates)
{
    BroadcastContext ctx = context(LineQuota{1000, 700, {}}, customers(120, 10));
    // The reserve is still 100 with these settings, the same as in the table above, which leaves
    // them at their defaults.
    ctx.settings = {10, 20};
    EXPECT_EQ(BroadcastChecks::quotaBudget(ctx), (QuotaBudget{1000, 700, 100}));
    // Without a limit there is nothing to hold back, so the reserve is 0 while the used count is
    // still reported. No quota at all gives no budget.
    EXPECT_EQ(BroadcastChecks::quotaBudget(context(LineQuota{std::nullopt, 5, {}})), (QuotaBudget{std::nullopt, 5, 0}));
    EXPECT_EQ(BroadcastChecks::quotaBudget(context(std::nullopt)), std::nullopt);
    // The context holds 130 customers; the ten blacklisted ones are left out.
    EXPECT_EQ(BroadcastChecks::reachableCustomerCount(ctx), 120);

    EXPECT_EQ(BroadcastChecks::estimatedFriendCount(ctx), 120);
    // The larger of known customers and LINE's targeted reach wins: 120 against 80 gives 120, and
    // 120 against 400 below gives 400. The total of 500 followers plays no part.
    ctx.followerStats = LineFollowerStats{QStringLiteral("ready"), 500, 80, 3};
    EXPECT_EQ(BroadcastChecks::estimatedFriendCount(ctx), 120); // more customers than LINE's reach
    ctx.followerStats->targetedReaches = 400;
    EXPECT_EQ(BroadcastChecks::estimatedFriendCount(ctx), 400);
    // With neither customers nor stats the count is unknown. Stats that say zero, as in the next
    // step, give a known 0.
    EXPECT_EQ(BroadcastChecks::estimatedFriendCount(context(std::nullopt)), std::nullopt);
    BroadcastContext noReach = context(std::nullopt);
    noReach.followerStats = LineFollowerStats{QStringLiteral("ready"), 0, 0, 0};
    EXPECT_EQ(BroadcastChecks::estimatedFriendCount(noReach), 0);

    // Attribute reach: tagged customers, else LINE's reach, else the friends.
    Broadcast attributes = broadcast(BroadcastTarget::Attributes);
    attributes.attributes.genders = {QStringLiteral("female")};
    LineDemographics d;
    d.available = true;
    d.genders = {{QStringLiteral("female"), 25}};
    ctx.demographics = d;
    // No tags are set yet, so the base is LINE's reach: 25 percent of 400 is 100.
    EXPECT_EQ(BroadcastChecks::estimatedAttributeCount(attributes, ctx), 100);
    ctx.customers.append(customers(60, 0, {QStringLiteral("VIP")}).mid(0, 60));
    // One matching tag is enough: the 60 new customers have VIP but not the second tag, and all
    // are found.
    attributes.attributes.tags = {QStringLiteral("VIP"), QStringLiteral("常客")};
    EXPECT_EQ(BroadcastChecks::taggedCustomers(attributes.attributes.tags, ctx).size(), 60);
    // The tagged customers are now the base in place of LINE's reach: 25 percent of 60 is 15.
    EXPECT_EQ(BroadcastChecks::estimatedAttributeCount(attributes, ctx), 15);
    // An empty tag list selects nobody, not everybody.
    EXPECT_TRUE(BroadcastChecks::taggedCustomers({}, ctx).isEmpty());
}

// Changes one broadcast step by step and compares whole lists, so the order of the messages is
// tested too. The numbers sit just below LINE's minimums: 49 reachable tagged customers of 50, and
// a reach of 99 of 100. The five blacklisted customers also have the tag but do not count.
TEST(BroadcastChecks, IssuesInOrder)
{
    BroadcastContext ctx = context(std::nullopt, customers(49, 5, {QStringLiteral("VIP")}));
    ContentDeck deck;
    deck.id = QStringLiteral("d1");
    ctx.contentDecks = {deck};
    ctx.followerStats = LineFollowerStats{QStringLiteral("ready"), 120, 99, 0};

    Broadcast b = broadcast(BroadcastTarget::List);
    EXPECT_TRUE(BroadcastChecks::issues(b, ctx).isEmpty());
    // Exactly at the limit passes; one character more is reported.
    b.content.text = QString(5000, u'字');
    EXPECT_TRUE(BroadcastChecks::issues(b, ctx).isEmpty());
    b.content.text = QString(5001, u'字');
    EXPECT_EQ(BroadcastChecks::issues(b, ctx), QStringList{QStringLiteral("文字最多 5000 字")});
    // Characters as a reader sees them: 5,000 flags of two code points each pass.
    b.content.text.clear();
    // Each flag takes four UTF-16 units, so the text is 20,000 units long. A check on the length
    // of the QString would refuse it.
    for (int i = 0; i < 5000; ++i)
        b.content.text += QStringLiteral("🇹🇼");
    EXPECT_TRUE(BroadcastChecks::issues(b, ctx).isEmpty());

    // Blank text without a deck counts as no content.
    b.content = {QStringLiteral(" \n"), {}};
    EXPECT_EQ(BroadcastChecks::issues(b, ctx), QStringList{QStringLiteral("請輸入要發送的文字，或選一組回覆內容")});
    // A deck id that the context does not know is reported even though there is text.
    b.content = {QStringLiteral("有字"), QStringLiteral("gone")};
    EXPECT_EQ(BroadcastChecks::issues(b, ctx), QStringList{QStringLiteral("選的回覆內容已經被刪除，請重新選")});
    b.content.deckId = QStringLiteral("d1");
    EXPECT_TRUE(BroadcastChecks::issues(b, ctx).isEmpty());
    EXPECT_EQ(BroadcastChecks::deck(b, ctx)->id, QStringLiteral("d1"));

    b.target = BroadcastTarget::AllFriends;
    b.content.text = QStringLiteral("{顧客名稱} 您好");
    EXPECT_EQ(BroadcastChecks::issues(b, ctx),
              QStringList{QStringLiteral("發給全部好友時不能用「{顧客名稱}」，因為Vorsk不知道每一位好友是誰。請拿掉，或改用Vorsk名單")});

    // Several faults at once: the placeholder is left over from the step before, and every fault
    // is reported, not just the first.
    b.target = BroadcastTarget::Attributes;
    b.attributes.ageFrom = 30;
    b.attributes.ageTo = 20;
    b.attributes.areas = {QStringLiteral("tw_99")};
    b.attributes.tags = {QStringLiteral("VIP")};
    EXPECT_EQ(BroadcastChecks::issues(b, ctx),
              (QStringList{
                  QStringLiteral("依好友屬性發送時不能用「{顧客名稱}」，因為收件人由 LINE 挑選，Vorsk不知道是誰。"),
                  QStringLiteral("年齡的上限要大於下限"),
                  QStringLiteral("不認得的縣市：tw_99"),
                  QStringLiteral("收得到訊息的好友要至少 100 位，LINE 才能依好友屬性發送（目前 99 位）。"),
                  QStringLiteral("有這些標籤的顧客只有 49 位。和好友屬性取交集時，LINE 規定名單至少 50 位。"),
              }));

    Broadcast empty = broadcast(BroadcastTarget::Attributes);
    // Without content and without conditions both faults are reported. The reach of 100 set next
    // is just enough, so it adds none.
    empty.content = {};
    ctx.followerStats->targetedReaches = 100;
    ctx.customers.append(customers(1, 0, {QStringLiteral("VIP")}).first());
    // The helper gave this customer the id U0000, which is already taken, so it gets one of its
    // own to count as the fiftieth tagged customer.
    ctx.customers.last().userId = QStringLiteral("Uextra");
    EXPECT_EQ(BroadcastChecks::issues(empty, ctx),
              (QStringList{QStringLiteral("請輸入要發送的文字，或選一組回覆內容"),
                           QStringLiteral("請至少選一個條件。不限條件的話請改用「全部好友」。")}));
    empty.attributes.tags = {QStringLiteral("VIP")};
    empty.content.text = QStringLiteral("hi");
    EXPECT_TRUE(BroadcastChecks::issues(empty, ctx).isEmpty()); // 50 tagged customers pass
}

} // namespace
