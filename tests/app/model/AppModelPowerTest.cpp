// What keep-awake asks of the desktop: the model's switches against stand-ins of
// logind and the screen saver, on a private bus that also serves as the system
// bus (private-bus.sh --system).
#include "ModelFixture.h"

#include "core/platform/PowerAssertion.h"

#include "PowerServices.h"

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::waitUntil;

namespace {

class AppModelPowerTest : public TestSupport::ModelFixture, protected TestSupport::PowerServices
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        ASSERT_TRUE(onOneBus()) << "run through private-bus.sh --system";
        ASSERT_TRUE(serveLogin());
        ASSERT_TRUE(serveScreenSaver());
        GlobalSettings g;
        g.keepAwake = false;
        writeGlobal(g);
    }

    // Requests travel in order over one connection: once a later request has
    // arrived, an earlier one would have arrived too. A probe of its own makes
    // that later request, so "nothing was asked" can be read from the counts.
    void settle()
    {
        const auto systemBefore = login->inhibitCalls().size();
        const auto displayBefore = screenSaver->inhibitCalls().size();
        probe.update(true, true);
        ASSERT_TRUE(waitUntil([&] {
            return login->inhibitCalls().size() > systemBefore && screenSaver->inhibitCalls().size() > displayBefore;
        }));
        probe.update(false, false);
        probeCalls += 1;
    }

    qsizetype systemRequests() const { return login->inhibitCalls().size() - probeCalls; }
    qsizetype displayRequests() const { return screenSaver->inhibitCalls().size() - probeCalls; }

    PowerAssertion probe;
    qsizetype probeCalls = 0;
};

TEST_F(AppModelPowerTest, TheDisplaySwitchActsOnlyWhileKeepAwakeIsInForce)
{
    AppModel &m = start();
    m.setKeepDisplayAwake(true);
    settle();
    EXPECT_EQ(systemRequests(), 0);
    EXPECT_EQ(displayRequests(), 0) << "the display switch alone keeps nothing awake";
    EXPECT_FALSE(m.keepAwakeActive());

    m.setKeepAwake(true);
    ASSERT_TRUE(waitUntil([&] { return m.power().isActive() && m.power().isDisplayActive(); }));
    ASSERT_EQ(systemRequests(), 1);
    const int held = int(login->inhibitCalls().size()) - 1;
    const auto inhibitor = login->inhibitCalls().at(held);
    EXPECT_EQ(inhibitor.what, QStringLiteral("idle"));
    EXPECT_EQ(inhibitor.why, QStringLiteral("Vorsk：保持喚醒以接收 LINE 訊息"));
    ASSERT_EQ(displayRequests(), 1);
    EXPECT_EQ(screenSaver->inhibitCalls().last().reason, QStringLiteral("Vorsk：保持螢幕開啟"));
    EXPECT_TRUE(m.keepAwakeActive());

    m.setKeepDisplayAwake(false);
    EXPECT_TRUE(m.power().isActive());
    EXPECT_FALSE(m.power().isDisplayActive());
    EXPECT_TRUE(waitUntil([&] { return screenSaver->activeCookies().isEmpty(); }));

    m.setKeepDisplayAwake(true);
    ASSERT_TRUE(waitUntil([&] { return m.power().isDisplayActive(); }));
    m.setKeepAwake(false);
    EXPECT_FALSE(m.power().isActive());
    EXPECT_FALSE(m.power().isDisplayActive()) << "keep-awake off releases the display too";
    EXPECT_TRUE(m.global().keepDisplayAwake) << "and leaves its switch alone";
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(held) && screenSaver->activeCookies().isEmpty(); }));
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("關閉"));
}

TEST_F(AppModelPowerTest, AnExpiredKeepAwakeReleasesWhatItHeld)
{
    AppModel &m = start();
    m.setKeepDisplayAwake(true);
    m.setKeepAwake(true, 3600);
    ASSERT_TRUE(waitUntil([&] { return m.power().isActive() && m.power().isDisplayActive(); }));

    // The hour has passed by the next pass of the job loop.
    GlobalSettings g = m.global();
    g.keepAwakeUntil = QDateTime::currentDateTimeUtc().addSecs(-1);
    m.setGlobal(g);
    const auto before = logSnapshot();
    m.applyPowerState();
    EXPECT_FALSE(m.keepAwakeActive());
    EXPECT_FALSE(m.power().isActive());
    EXPECT_FALSE(m.power().isDisplayActive());
    EXPECT_EQ(messagesSince(before, QStringLiteral("power")), QStringList{QStringLiteral("保持喚醒時間到，已自動關閉")});
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0) && screenSaver->activeCookies().isEmpty(); }));
    // The file follows on the global settings' writer.
    EXPECT_TRUE(waitUntil([&] {
        const GlobalSettings stored = storedGlobal();
        return !stored.keepAwake && !stored.keepAwakeUntil;
    }));
}

TEST_F(AppModelPowerTest, ScreenshotModeAsksForNothing)
{
    AppModelOptions options;
    options.snapshotMode = true;
    AppModel m(options);
    m.setKeepDisplayAwake(true);
    m.setKeepAwake(true);
    EXPECT_TRUE(m.keepAwakeActive());
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("無限期・螢幕保持開啟"));
    settle();
    EXPECT_EQ(systemRequests(), 0);
    EXPECT_EQ(displayRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(m.globalStore().path())) << "nor writes the settings";
}

} // namespace
