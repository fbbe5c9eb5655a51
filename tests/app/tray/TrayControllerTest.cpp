#include "app/model/AccountRuntime.h"
#include "app/model/Page.h"
#include "app/tray/TrayController.h"
#include "app/ui/Appearance.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/window/MainWindow.h"
#include "app/wizard/SetupWizardView.h"

#include "app/model/ModelFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace OstrelApp;

namespace {

class TrayControllerTest : public TestSupport::ModelFixture
{
protected:
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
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

// Without an icon to hang from, the panel opens at the pointer: in a corner of
// the screen it still lies wholly inside the screen's free area.
TEST_F(TrayControllerTest, ThePanelOpensInsideTheScreenAtEveryCorner)
{
    AppModel &model = start();
    model.setShowSetupWizard(false);
    TrayController tray(model);
    tray.start();
    settle();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QPoint corners[] = {area.topRight() + QPoint(-1, 1), area.bottomRight() - QPoint(1, 1),
                              area.topLeft() + QPoint(1, 1), area.bottomLeft() + QPoint(1, -1)};
    for (const QPoint &corner : corners) {
        QCursor::setPos(corner);
        if (QCursor::pos() != corner)
            GTEST_SKIP() << "this platform does not move the pointer";
        tray.togglePanel();
        settle();
        MenuBarPanel *panel = tray.panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->width(), MenuBarPanel::panelWidth);
        EXPECT_TRUE(area.contains(panel->frameGeometry()))
            << "corner " << corner.x() << "," << corner.y() << ": panel at " << panel->frameGeometry().x() << ","
            << panel->frameGeometry().y() << " " << panel->frameGeometry().width() << "x"
            << panel->frameGeometry().height() << " in " << area.width() << "x" << area.height();
        tray.togglePanel();
        settle();
        EXPECT_FALSE(panel->isVisible());
    }
}

// A first start: no tray here, so the window opens, and the wizard over it.
TEST_F(TrayControllerTest, QuitWithTheWizardOpenLeavesTheWizardAndQuits)
{
    AppModel &model = start();
    ASSERT_TRUE(model.showSetupWizard());
    TrayController tray(model);
    tray.start();
    settle();
    ASSERT_NE(tray.window(), nullptr);
    QPointer<SetupWizardView> wizard = tray.window()->setupWizard();
    ASSERT_NE(wizard.data(), nullptr) << "the wizard opens once the window is shown";
    EXPECT_TRUE(wizard->isVisible());
    // What the shop step edits lives in the unsaved settings; the quit keeps it.
    Ostrel::AppSettings edited = model.settings();
    edited.shop.name = QStringLiteral("山嵐咖啡");
    model.setSettings(edited);
    ASSERT_TRUE(model.isSettingsDirty());

    QSignalSpy quits(&tray, &TrayController::quitRequested);
    // The window's menu entry, reached from the sheet that blocks the window.
    ASSERT_TRUE(wizard->actions().contains(tray.window()->quitAction()));
    tray.window()->quitAction()->trigger();
    // The wizard's save is written off the GUI thread; the quit follows it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return quits.count() == 1; }));
    settle();
    EXPECT_EQ(quits.count(), 1);
    EXPECT_TRUE(wizard.isNull() || !wizard->isVisible());
    EXPECT_FALSE(model.showSetupWizard());
    EXPECT_FALSE(model.global().setupCompleted) << "leaving is not finishing";
    EXPECT_FALSE(model.isSettingsDirty()) << "saved, as the wizard's own way out saves";
    EXPECT_EQ(model.current().savedSettings().shop.name, QStringLiteral("山嵐咖啡"));
}

TEST_F(TrayControllerTest, WithoutATrayClosingTheWindowQuits)
{
    AppModel &model = start();
    model.setShowSetupWizard(false);
    TrayController tray(model);
    tray.start();
    settle();
    ASSERT_FALSE(tray.hasTray());
    ASSERT_NE(tray.window(), nullptr);
    EXPECT_TRUE(tray.window()->closingQuits());
    QSignalSpy quits(&tray, &TrayController::quitRequested);
    EXPECT_TRUE(tray.window()->close());
    settle();
    EXPECT_EQ(quits.count(), 1);
}

// A tray that appears after the start (the panel started later at login, or
// again) gets the icon, and from then on closing the window only hides it.
TEST_F(TrayControllerTest, ATrayThatAppearsLaterGetsTheIconAndThenClosingTheWindowHidesIt)
{
    AppModel &model = start();
    model.setShowSetupWizard(false);
    bool available = false;
    struct ProbeReset
    {
        ~ProbeReset() { TrayController::setTrayProbe({}); }
    } reset;
    TrayController::setTrayProbe([&available] { return available; });
    TrayController tray(model);
    tray.start();
    settle();
    ASSERT_FALSE(tray.hasTray());
    ASSERT_NE(tray.window(), nullptr);
    EXPECT_TRUE(tray.window()->isVisible()) << "nowhere else to show that it runs";
    EXPECT_TRUE(tray.window()->closingQuits());

    available = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.hasTray(); }, TrayController::trayRetryMs * 4));
    ASSERT_NE(tray.contextMenu(), nullptr);
    EXPECT_EQ(tray.contextMenu()->actions().last()->text(), QStringLiteral("結束Vorsk"));
    EXPECT_FALSE(tray.window()->closingQuits());
    QSignalSpy quits(&tray, &TrayController::quitRequested);
    EXPECT_TRUE(tray.window()->close());
    settle();
    EXPECT_EQ(quits.count(), 0) << "the icon is the way back now";
    EXPECT_FALSE(tray.window()->isVisible());
}

TEST_F(TrayControllerTest, TheWindowOffersTheDesktopsQuitInItsMenuAndOnCtrlQ)
{
    AppModel &model = start();
    model.setShowSetupWizard(false);
    MainWindow window(model);
    window.show();
    settle();
    QAction *quit = window.quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("結束Vorsk"));
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    bool inMenu = false;
    for (QAction *menu : window.menuBar()->actions()) {
        if (menu->menu() && menu->menu()->actions().contains(quit))
            inMenu = true;
    }
    EXPECT_TRUE(inMenu);

    QSignalSpy quits(&window, &MainWindow::quitRequested);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);
    // With a tray, closing only hides the window.
    EXPECT_FALSE(window.closingQuits());
    window.close();
    settle();
    EXPECT_EQ(quits.count(), 1);
}

// A switch of the appearance redraws the icon while the service status stays.
TEST_F(TrayControllerTest, TheIconFollowsTheAppearance)
{
    AppModel &model = start();
    TrayController tray(model);
    tray.start();
    const OverallStatus status = tray.status();
    Appearance::shared().force(Appearance::Scheme::Dark);
    EXPECT_TRUE(tray.iconDrawnDark());
    Appearance::shared().force(Appearance::Scheme::Light);
    EXPECT_FALSE(tray.iconDrawnDark());
    EXPECT_EQ(tray.status(), status);
    Appearance::shared().force(std::nullopt);
}

} // namespace
