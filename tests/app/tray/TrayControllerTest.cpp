#include "app/model/Page.h"
#include "app/tray/StatusPanel.h"
#include "app/tray/TrayController.h"

#include "app/model/ModelFixture.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

class TrayControllerTest : public TestSupport::ModelFixture
{
};

TEST_F(TrayControllerTest, WithoutATrayThePanelOpensAtLaunch)
{
    AppModel &model = start();
    TrayController tray(model);
    tray.start();
    ASSERT_FALSE(tray.hasTray()) << "the offscreen platform has no tray";
    ASSERT_NE(tray.panel(), nullptr);
    EXPECT_TRUE(tray.panel()->isVisible());
    EXPECT_EQ(tray.status(), OverallStatus::NotConfigured);
    EXPECT_EQ(tray.panel()->statusText(), QStringLiteral("尚未設定"));
    const auto *service = tray.panel()->findChild<QPushButton *>(QStringLiteral("serviceButton"));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->text(), QStringLiteral("啟動服務"));
    EXPECT_FALSE(service->isEnabled()) << "nothing to start without credentials";
}

TEST(StatusPanelTest, ServiceButtonFollowsTheService)
{
    StatusPanel panel;
    const auto *service = panel.findChild<QPushButton *>(QStringLiteral("serviceButton"));
    ASSERT_NE(service, nullptr);
    panel.setServiceRunning(true, true);
    EXPECT_EQ(service->text(), QStringLiteral("停止服務"));
    EXPECT_TRUE(service->isEnabled());
    panel.setServiceRunning(false, true);
    EXPECT_EQ(service->text(), QStringLiteral("啟動服務"));
    EXPECT_TRUE(service->isEnabled());
    QSignalSpy toggles(&panel, &StatusPanel::serviceToggleRequested);
    const_cast<QPushButton *>(service)->click();
    EXPECT_EQ(toggles.size(), 1);
}

TEST_F(TrayControllerTest, ShowRequestsSelectOnlyRealPages)
{
    AppModel &model = start();
    TrayController tray(model);
    tray.start();
    tray.panel()->hide();

    tray.showRequested(QStringLiteral("bookings"));
    EXPECT_EQ(model.selectedPage(), Page::Bookings);
    EXPECT_TRUE(tray.panel()->isVisible());

    tray.panel()->hide();
    tray.showRequested(QStringLiteral("Bookings"));
    EXPECT_EQ(model.selectedPage(), Page::Bookings) << "a name that is not a page's raw value changes nothing";
    EXPECT_TRUE(tray.panel()->isVisible()) << "but the window still comes up";

    tray.showRequested(QString());
    EXPECT_EQ(model.selectedPage(), Page::Bookings);
}

TEST_F(TrayControllerTest, StatusFollowsTheCredentials)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "no keyring";
    const auto a = account(QStringLiteral("1a2b3c4d"), QStringLiteral("店"));
    writeRegistry({a});
    storeCredentials(a, QStringLiteral("secret"), QStringLiteral("token"));
    AppModel &model = start();
    TrayController tray(model);
    tray.start();
    EXPECT_NE(tray.status(), OverallStatus::NotConfigured) << "credentials were found";
}

} // namespace
