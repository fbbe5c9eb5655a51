// PowerAssertion against stand-ins of logind and the screen saver, on a private bus
// that also serves as the system bus (private-bus.sh --system).
#include "core/platform/PowerAssertion.h"

#include "core/foundation/EventLog.h"

#include "Coro.h"
#include "PowerServices.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel;
using TestSupport::waitUntil;

namespace {

int powerWarnings()
{
    int count = 0;
    for (const LogEntry &entry : EventLog::shared().recentEntries())
        count += entry.category == QStringLiteral("power") && entry.level == LogLevel::Warning;
    return count;
}

class PowerAssertionTest : public ::testing::Test, protected TestSupport::PowerServices
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onOneBus()) << "run through private-bus.sh --system";
        ASSERT_TRUE(serveLogin());
        startScreenSaver();
    }

    void startScreenSaver() { ASSERT_TRUE(serveScreenSaver()); }
};

TEST_F(PowerAssertionTest, StartsWithNothingHeld)
{
    PowerAssertion power;
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());
}

TEST_F(PowerAssertionTest, SystemAssertionIsHeldOnceAndReleasedByClosingItsDescriptor)
{
    PowerAssertion power;
    power.update(true, false);
    power.update(true, false);
    ASSERT_TRUE(waitUntil([&] { return power.isActive(); }));
    power.update(true, false);
    EXPECT_FALSE(power.isDisplayActive());

    auto calls = login->inhibitCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].what, QStringLiteral("idle"));
    EXPECT_EQ(calls[0].who, QStringLiteral("Vorsk"));
    EXPECT_EQ(calls[0].why, QStringLiteral("Vorsk：保持喚醒以接收 LINE 訊息"));
    EXPECT_EQ(calls[0].mode, QStringLiteral("block"));
    EXPECT_FALSE(login->isReleased(0));

    power.update(false, false);
    EXPECT_FALSE(power.isActive());
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0); }));

    // Asked again after a release: one new inhibitor, and only one. Calls from one
    // connection arrive in order, so any extra request would show up before this.
    power.update(true, false);
    ASSERT_TRUE(waitUntil([&] { return power.isActive(); }));
    EXPECT_EQ(login->inhibitCalls().size(), 2);
    EXPECT_EQ(screenSaver->inhibitCalls().size(), 0);
}

TEST_F(PowerAssertionTest, DisplayAssertionUsesTheScreenSaverCookie)
{
    PowerAssertion power;
    power.update(true, true);
    ASSERT_TRUE(waitUntil([&] { return power.isActive() && power.isDisplayActive(); }));
    const auto calls = screenSaver->inhibitCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].applicationName, QStringLiteral("Vorsk"));
    EXPECT_EQ(calls[0].reason, QStringLiteral("Vorsk：保持螢幕開啟"));

    power.update(true, false);
    EXPECT_FALSE(power.isDisplayActive());
    EXPECT_TRUE(power.isActive());
    ASSERT_TRUE(waitUntil([&] { return screenSaver->activeCookies().isEmpty(); }));
    EXPECT_EQ(screenSaver->unInhibitCalls(), QList<quint32>{calls[0].cookie});
    EXPECT_FALSE(login->isReleased(0));
}

TEST_F(PowerAssertionTest, EnableKeepsTheDisplayAsItIsAndDisableReleasesBoth)
{
    PowerAssertion power;
    power.update(false, true);
    ASSERT_TRUE(waitUntil([&] { return power.isDisplayActive(); }));
    power.enable();
    ASSERT_TRUE(waitUntil([&] { return power.isActive(); }));
    EXPECT_TRUE(power.isDisplayActive());
    EXPECT_EQ(screenSaver->inhibitCalls().size(), 1);
    EXPECT_TRUE(screenSaver->unInhibitCalls().isEmpty());

    power.disable();
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0) && screenSaver->activeCookies().isEmpty(); }));

    // Without a display assertion, enable() asks for none.
    power.enable();
    ASSERT_TRUE(waitUntil([&] { return power.isActive(); }));
    EXPECT_FALSE(power.isDisplayActive());
    EXPECT_EQ(screenSaver->inhibitCalls().size(), 1);
}

TEST_F(PowerAssertionTest, AssertionsWithdrawnBeforeTheyAreGrantedAreHandedBack)
{
    PowerAssertion power;
    int changes = 0;
    QObject::connect(&power, &PowerAssertion::assertionsChanged, [&] { ++changes; });
    power.update(true, true);
    power.update(false, false); // before either answer has arrived
    ASSERT_TRUE(waitUntil([&] {
        return login->inhibitCalls().size() == 1 && login->isReleased(0) && screenSaver->inhibitCalls().size() == 1 &&
               screenSaver->activeCookies().isEmpty();
    }));
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());
    EXPECT_EQ(changes, 0);
}

TEST_F(PowerAssertionTest, MissingOrRefusingServicesAreLoggedAndAskedAgain)
{
    stopScreenSaver();
    login->setRefusing(true);
    PowerAssertion power;
    const int before = powerWarnings();
    power.update(true, true);
    ASSERT_TRUE(waitUntil([&] { return powerWarnings() == before + 2; }));
    EXPECT_FALSE(power.isActive());
    EXPECT_FALSE(power.isDisplayActive());

    // The same wish asks again, and succeeds once the services are there.
    login->setRefusing(false);
    startScreenSaver();
    power.update(true, true);
    ASSERT_TRUE(waitUntil([&] { return power.isActive() && power.isDisplayActive(); }));
    EXPECT_EQ(powerWarnings(), before + 2);
}

// The wish is checked again every few seconds; a cause that stays the same is
// logged once, and again only after a grant in between.
TEST_F(PowerAssertionTest, ARefusalThatRepeatsIsLoggedOncePerCause)
{
    stopScreenSaver();
    login->setRefusing(true);
    PowerAssertion power;
    const int before = powerWarnings();
    for (int round = 0; round < 4; ++round) {
        power.update(true, true);
        // Both requests have been answered (refused) before the next round.
        ASSERT_TRUE(waitUntil([&] {
            const auto known = power.availability();
            return known.system == PowerAssertion::Support::Unavailable
                   && known.display == PowerAssertion::Support::Unavailable;
        }));
        // Later rounds' refusals come back meanwhile; more lines could only
        // appear, so this wait makes the check stricter, never flaky.
        QTest::qWait(50);
    }
    EXPECT_EQ(powerWarnings(), before + 2) << "one line per assertion, not one per round";

    // Granted, then refused again: that is news.
    login->setRefusing(false);
    power.update(true, false);
    ASSERT_TRUE(waitUntil([&] { return power.isActive(); }));
    power.update(false, false);
    login->setRefusing(true);
    power.update(true, false);
    ASSERT_TRUE(waitUntil([&] { return powerWarnings() == before + 3; }));
}

TEST_F(PowerAssertionTest, DestroyingReleasesBoth)
{
    {
        PowerAssertion power;
        power.update(true, true);
        ASSERT_TRUE(waitUntil([&] { return power.isActive() && power.isDisplayActive(); }));
    }
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0) && screenSaver->activeCookies().isEmpty(); }));
}

TEST_F(PowerAssertionTest, UpdateFromAnotherThread)
{
    PowerAssertion power;
    std::unique_ptr<QThread> worker(QThread::create([&] { power.update(true, true); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(waitUntil([&] { return power.isActive() && power.isDisplayActive(); }));
    worker.reset(QThread::create([&] { power.disable(); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_FALSE(power.isActive());
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0) && screenSaver->activeCookies().isEmpty(); }));
}

} // namespace
