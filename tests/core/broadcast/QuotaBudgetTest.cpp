// What the month's quota lets a send take: the limit, what is used, the reserve
// and the plan's overage.

#include "core/broadcast/QuotaBudget.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(QuotaBudget, ReserveRule)
{
    // The expected reserve is the percentage of the limit rounded up, then raised to the minimum,
    // then cut to the limit. So 15 percent of 205 is 30.75 and gives 31, 10 percent of 10 is
    // raised to 20 and cut back to 10, and a negative percentage or minimum counts as 0.
    const struct
    {
        qint64 limit, percent, minimum, reserve;
    } cases[] = {
        {200, 10, 20, 20},    {3000, 10, 20, 300}, {6000, 10, 20, 600}, {205, 15, 0, 31}, {201, 15, 0, 31},
        {201, 10, 0, 21},     {100, 10, 500, 100}, {10, 10, 20, 10},    {500, 0, 0, 0},   {100, 0, 0, 0},
        {100, -5, 0, 0},      {100, 0, -7, 0},     {0, 10, 20, 0},      {1000, 10, 20, 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuotaBudget::reserveFor(c.limit, c.percent, c.minimum), c.reserve)
            << c.limit << " " << c.percent << " " << c.minimum;
}

// What a send may take, as the check, the planner's split and the start all
// compute it: the limit, what is used, the reserve, the plan's overage.
TEST(QuotaBudget, CapacityOfASend)
{
    // LineQuota takes the limit first and the used count second. With 1000 and 700 used, 300 are
    // left and a reserve of 100 leaves 200; with 950 used, the 50 left are less than the reserve,
    // and the result is 0 rather than -50.
    const struct
    {
        const char *name;
        std::optional<LineQuota> quota;
        int percent, minimum;
        bool allowOverage;
        std::optional<qint64> capacity; // absent: no limit
    } cases[] = {
        {"quotaUnknown", std::nullopt, 10, 20, false, std::nullopt},
        {"noMonthlyLimit", LineQuota{std::nullopt, 123456, {}}, 10, 20, false, std::nullopt},
        {"reserveTaken", LineQuota{1000, 700, {}}, 10, 20, false, 200},
        {"usedIntoTheReserve", LineQuota{1000, 950, {}}, 10, 20, false, 0},
        {"usedAboveTheLimit", LineQuota{1000, 1500, {}}, 10, 20, false, 0},
        {"minimumReserve", LineQuota{200, 0, {}}, 10, 20, false, 180},
        {"noReserve", LineQuota{200, 50, {}}, 0, 0, false, 150},
        {"reserveIsTheWholeLimit", LineQuota{100, 0, {}}, 10, 500, false, 0},
        // Overage lifts the limit only on a plan that allows it.
        {"overageOnAPlanWithOverage", LineQuota{6000, 5990, {}}, 10, 20, true, std::nullopt},
        {"overageOnALargerPlan", LineQuota{9000, 9000, {}}, 10, 20, true, std::nullopt},
        {"overageAskedOnAPlanWithout", LineQuota{3000, 2000, {}}, 10, 20, true, 700},
        {"overageAskedOnTheSmallestPlan", LineQuota{200, 190, {}}, 10, 20, true, 0},
        {"overageNotAsked", LineQuota{6000, 5000, {}}, 10, 20, false, 400},
        {"overageWithoutALimit", LineQuota{std::nullopt, 0, {}}, 10, 20, true, std::nullopt},
    };
    for (const auto &c : cases) {
        // Stays empty for an unknown quota, which capacity has to treat as no limit instead of as
        // nothing left.
        std::optional<QuotaBudget> budget;
        if (c.quota)
            budget = QuotaBudget::from(*c.quota, c.percent, c.minimum);
        EXPECT_EQ(QuotaBudget::capacity(budget, c.allowOverage), c.capacity) << c.name;
        // Where a limit applies it is the budget's available count.
        if (budget && budget->limit && !QuotaBudget::overageApplies(budget, c.allowOverage)) {
            // available knows nothing of overage, which is why such rows are left out: at 5990 of
            // 6000 with overage on, capacity is unlimited while available is 0.
            EXPECT_EQ(budget->available(), c.capacity) << c.name;
        }
    }
}

TEST(QuotaBudget, APlanChangeThatRemovesOverageLimitsTheSendAgain)
{
    // The wish for overage stays on throughout; only the plan's limit changes, so the answer has
    // to be worked out anew from each reading.
    const bool allowOverage = true;
    std::optional<QuotaBudget> budget = QuotaBudget::from(LineQuota{6000, 6000, {}}, 10, 20);
    EXPECT_TRUE(QuotaBudget::overageApplies(budget, allowOverage));
    EXPECT_EQ(QuotaBudget::capacity(budget, allowOverage), std::nullopt);
    // Next reading: the account moved to the middle plan.
    budget = QuotaBudget::from(LineQuota{3000, 2950, {}}, 10, 20);
    EXPECT_FALSE(QuotaBudget::overageApplies(budget, allowOverage));
    // 50 of the 3000 are left, fewer than the reserve of 300, so nothing may be sent.
    EXPECT_EQ(QuotaBudget::capacity(budget, allowOverage), 0);
}

TEST(QuotaBudget, DerivedValues)
{
    // The fields are limit, used and reserve. Use above the limit gives 0 left instead of -200,
    // and a send to nobody still fits.
    const QuotaBudget over{1000, 1200, 100};
    EXPECT_EQ(over.remaining(), 0);
    EXPECT_EQ(over.available(), 0);
    EXPECT_TRUE(over.isEnough(0));
    EXPECT_FALSE(over.isEnough(1));

    // An empty result means no limit here, which callers must keep apart from 0.
    const QuotaBudget unlimited{std::nullopt, 50, 0};
    EXPECT_EQ(unlimited.remaining(), std::nullopt);
    EXPECT_EQ(unlimited.available(), std::nullopt);
    EXPECT_TRUE(unlimited.isEnough(1000000));
    EXPECT_EQ(unlimited.planName(), std::nullopt);
    EXPECT_FALSE(unlimited.canOverage());

    const QuotaBudget some{1000, 700, 100};
    EXPECT_EQ(some.remaining(), 300);
    EXPECT_EQ(some.available(), 200);
    // The bound is inclusive: exactly 200 fits.
    EXPECT_TRUE(some.isEnough(200));
    EXPECT_FALSE(some.isEnough(201));

    // A plan name belongs to an exact limit, but overage goes by size: it starts at 6000, so 9000
    // has it without having a name, and 5999 does not.
    const struct
    {
        qint64 limit;
        std::optional<QString> plan;
        bool overage;
    } plans[] = {{200, QStringLiteral("輕用量"), false},  {3000, QStringLiteral("中用量"), false},
                 {6000, QStringLiteral("高用量"), true},  {5000, std::nullopt, false},
                 {9000, std::nullopt, true},              {5999, std::nullopt, false}};
    for (const auto &p : plans) {
        const QuotaBudget budget{p.limit, 0, 0};
        EXPECT_EQ(budget.planName(), p.plan) << p.limit;
        EXPECT_EQ(budget.canOverage(), p.overage) << p.limit;
    }
    // Without a limit the minimum of 20 is not applied either, and the reserve is 0.
    EXPECT_EQ(QuotaBudget::from(LineQuota{std::nullopt, 5, {}}, 10, 20), (QuotaBudget{std::nullopt, 5, 0}));
    EXPECT_EQ(QuotaBudget::from(LineQuota{3000, 5, {}}, BroadcastSettings{}), (QuotaBudget{3000, 5, 300}));
}

} // namespace
