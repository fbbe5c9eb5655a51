#include "app/model/Page.h"
#include "app/tray/TrayController.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/window/MainWindow.h"

#include "app/model/ModelFixture.h"

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

class TrayControllerTest : public TestSupport::ModelFixture
{
};

TEST_F(TrayControllerTest, WithoutATrayTheWindowOpensAtLaunch)
{
    AppModel &model = start();
    TrayController tray(model);
    tray.start();
    ASSERT_FALSE(tray.hasTray()) << "the offscreen platform has no tray";
    ASSERT_NE(tray.window(), nullptr);
    EXPECT_TRUE(tray.window()->isVisible());
    EXPECT_EQ(tray.status(), OverallStatus::NotConfigured);
    EXPECT_EQ(tray.window()->statusPill()->text(), QStringLiteral("尚未設定"));
    const KitButton *service = tray.window()->serviceButton();
    EXPECT_EQ(service->text(), QStringLiteral("啟動服務"));
    EXPECT_FALSE(service->isEnabled()) << "nothing to start without credentials";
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
