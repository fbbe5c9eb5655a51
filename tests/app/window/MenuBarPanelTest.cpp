// The tray's panel on the demonstration shop: its totals and lists of waiting
// customers follow the model, its rows open the main window on the account or
// the conversation, and its switches act on the account they belong to.
#include "app/tray/MenuAccountRow.h"
#include "app/model/Settled.h"
#include "app/tray/MenuBarPanel.h"
#include "app/tray/TrayController.h"
#include "app/ui/Callout.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/Theme.h"
#include "app/ui/ViewClock.h"
#include "app/ui/NamedColor.h"
#include "app/window/MainWindow.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"

#include "WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

using namespace OstrelApp;

namespace {

class MenuBarPanelTest : public TestSupport::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_panel = std::make_unique<MenuBarPanel>(model());
        m_panel->show();
        // The runtimes' first readings land off the GUI thread: the panel is
        // looked at once they are published and announced.
        EXPECT_TRUE(TestSupport::settled(model()));
        settle();
    }
    void TearDown() override
    {
        m_panel.reset();
        WindowFixture::TearDown();
    }
    QString totalShown(const QString &title) { return m_panel->total(title)->text(); }
    qint64 sum(qint64 Ostrel::DailyStats::*field)
    {
        qint64 total = 0;
        for (const AccountRuntime *rt : model().runtimes())
            total += rt->stats().*field;
        return total;
    }
    QStringList rowNames(QWidget *section)
    {
        QStringList names;
        for (RowButton *row : m_panel->customerRows(section))
            names.append(row->objectName());
        return names;
    }

    std::unique_ptr<MenuBarPanel> m_panel;
};

TEST_F(MenuBarPanelTest, TheTotalsAddUpEveryAccountAndFollowTheModel)
{
    ASSERT_EQ(model().runtimes().size(), 3);
    // The demonstration shop's traffic begins at seven in the morning: each
    // account gets some of its own, so that the totals mean something at any hour.
    for (int i = 0; i < 3; ++i) {
        account(i).store()->increment(QStringLiteral("received"), i + 1, QDateTime::currentDateTime());
        account(i).reloadStats();
        EXPECT_TRUE(TestSupport::settled(account(i)));
    }
    settle();
    EXPECT_EQ(totalShown(QStringLiteral("收到")), QString::number(sum(&Ostrel::DailyStats::received)));
    EXPECT_EQ(totalShown(QStringLiteral("回覆")), QString::number(sum(&Ostrel::DailyStats::replied)));
    EXPECT_EQ(totalShown(QStringLiteral("轉人工")), QString::number(sum(&Ostrel::DailyStats::handoffs)));
    EXPECT_GT(account(1).stats().received, 0) << "the total is more than the current account's";

    const qint64 before = sum(&Ostrel::DailyStats::received);
    AccountRuntime &other = account(2);
    other.store()->increment(QStringLiteral("received"), 7, QDateTime::currentDateTime());
    other.store()->increment(QStringLiteral("handoff"), 2, QDateTime::currentDateTime());
    other.reloadStats();
    EXPECT_TRUE(TestSupport::settled(other));
    settle();
    EXPECT_EQ(totalShown(QStringLiteral("收到")), QString::number(before + 7));
    EXPECT_EQ(totalShown(QStringLiteral("轉人工")), QString::number(sum(&Ostrel::DailyStats::handoffs)));
    // The account's own row follows too.
    for (MenuAccountRow *row : m_panel->accountRows()) {
        if (row->objectName().endsWith(other.accountId())) {
            EXPECT_EQ(row->receivedLabel()->text(), QString::number(other.stats().received));
        }
    }
}

TEST_F(MenuBarPanelTest, TheHeaderAndStatusRowsFollowTheModel)
{
    EXPECT_EQ(m_panel->subtitle()->text(), QStringLiteral("3 個官方帳號・今日合計"));
    EXPECT_EQ(m_panel->statusPill()->text(), QStringLiteral("運作中・有警告"));
    EXPECT_TRUE(m_panel->hasLastInboundRow()) << "the service runs";
    EXPECT_EQ(m_panel->statusValue(QStringLiteral("LINE"))->text(), model().current().lineSync().label());
    EXPECT_TRUE(m_panel->keychainNotice()->isHidden());
    EXPECT_FALSE(m_panel->accountsSection()->isHidden());
    EXPECT_EQ(m_panel->accountRows().size(), 3);

    AppModel::DemoServiceState stopped;
    model().showDemoServiceState(stopped);
    settle();
    EXPECT_FALSE(m_panel->hasLastInboundRow());
    EXPECT_EQ(m_panel->statusPill()->text(), QStringLiteral("已停止"));
    EXPECT_EQ(m_panel->statusValue(QStringLiteral("模型"))->text(), QStringLiteral("不可用"));
    EXPECT_EQ(m_panel->serviceButton()->symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(m_panel->serviceButton()->toolTip(), QStringLiteral("啟動服務"));
}

TEST_F(MenuBarPanelTest, APanelOpenedAgainShowsTheLastMessagesAgeAsOfNow)
{
    ASSERT_TRUE(model().lastInboundAt());
    const QDateTime inbound = model().lastInboundAt()->toLocalTime();
    const std::shared_ptr<void> unfix(nullptr, [](void *) { ViewClock::fix(std::nullopt); });
    ViewClock::fix(inbound.addSecs(2 * 60));
    m_panel->hide();
    m_panel->show();
    const QString early = m_panel->statusValue(QStringLiteral("上次來訊"))->text();
    EXPECT_EQ(early, relativeDescription(model().lastInboundAt(), ViewClock::now()));

    // Nothing changes in the model while the panel is closed; only the clock moves.
    m_panel->hide();
    ViewClock::fix(inbound.addSecs(3 * 3600));
    m_panel->show();
    const QString later = m_panel->statusValue(QStringLiteral("上次來訊"))->text();
    EXPECT_EQ(later, relativeDescription(model().lastInboundAt(), ViewClock::now()));
    EXPECT_NE(later, early);
}

TEST_F(MenuBarPanelTest, WaitingCustomersFollowTheModelAndHandOffsAreListedOnce)
{
    const auto requests = model().allHandoffRequests();
    ASSERT_FALSE(requests.isEmpty());
    QStringList expectedHandoffs;
    for (const auto &[accountId, request] : requests.mid(0, 3))
        expectedHandoffs.append(QStringLiteral("customer-") + accountId + u'/' + request.userId);
    EXPECT_EQ(rowNames(m_panel->handoffSection()), expectedHandoffs);

    // A new message waiting for a reply comes first, newest first.
    AccountRuntime &second = account(1);
    customerWrites(second, QStringLiteral("U-panel-new-0001"), QStringLiteral("可以外帶嗎？"));
    QStringList awaiting = rowNames(m_panel->awaitingSection());
    ASSERT_FALSE(awaiting.isEmpty());
    EXPECT_EQ(awaiting.first(), QStringLiteral("customer-") + second.accountId() + QStringLiteral("/U-panel-new-0001"));
    EXPECT_LE(awaiting.size(), MenuBarPanel::listedCustomers);

    // Once that customer asks for a person, they are listed only under the hand-offs.
    ASSERT_TRUE(second.store()->addHandoffRequest(QStringLiteral("U-panel-new-0001"), QStringLiteral("要求專人"),
                                                  QStringLiteral("可以外帶嗎？")));
    second.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(second));
    settle();
    EXPECT_FALSE(rowNames(m_panel->awaitingSection())
                     .contains(QStringLiteral("customer-") + second.accountId() + QStringLiteral("/U-panel-new-0001")));

    // More than three open hand-offs: the three oldest, and the total.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(second.store()->addHandoffRequest(QStringLiteral("U-more-handoff-%1").arg(i),
                                                      QStringLiteral("客訴"), QStringLiteral("不滿意")));
    }
    second.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(second));
    settle();
    EXPECT_EQ(m_panel->customerRows(m_panel->handoffSection()).size(), 3);
    ASSERT_GT(model().totalOpenHandoffs(), 3);
    EXPECT_FALSE(m_panel->handoffTotal()->isHidden());
    EXPECT_EQ(m_panel->handoffTotal()->text(),
              QStringLiteral("共 ") + QString::number(model().totalOpenHandoffs()) + QStringLiteral(" 位"));
}

TEST_F(MenuBarPanelTest, RowsOpenTheWindowOnTheAccountOrTheConversation)
{
    QSignalSpy opened(m_panel.get(), &MenuBarPanel::windowRequested);
    model().setSelectedPage(Page::Rules);
    settle();

    // The footer's button opens the window as it is.
    QTest::mouseClick(m_panel->openWindowButton(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(model().selectedPage(), Page::Rules);

    // An account row: that account, on the overview.
    MenuAccountRow *third = m_panel->accountRows().at(2);
    QTest::mouseClick(third->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(model().currentId(), account(2).accountId());
    EXPECT_EQ(model().selectedPage(), Page::Overview);

    // A hand-off: its account, the conversations page and the customer.
    const auto [accountId, request] = model().allHandoffRequests().first();
    RowButton *handoff = m_panel->customerRows(m_panel->handoffSection()).first();
    QTest::mouseClick(handoff, Qt::LeftButton);
    settle();
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(model().currentId(), accountId);
    EXPECT_EQ(model().selectedPage(), Page::Chat);
    EXPECT_EQ(model().selectedChatUser(), request.userId);

    // A waiting customer of another account, with unsaved edits kept by cancelling.
    customerWrites(account(1), QStringLiteral("U-panel-wait-0002"), QStringLiteral("請問營業時間？"));
    editSettings();
    RowButton *waiting = m_panel->customerRows(m_panel->awaitingSection()).first();
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    QTest::mouseClick(waiting, Qt::LeftButton);
    settle();
    EXPECT_EQ(opened.size(), 3) << "the user stayed";
    EXPECT_EQ(model().currentId(), accountId);
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    QTest::mouseClick(m_panel->customerRows(m_panel->awaitingSection()).first(), Qt::LeftButton);
    settle();
    EXPECT_EQ(opened.size(), 4);
    EXPECT_EQ(model().currentId(), account(1).accountId());
    EXPECT_EQ(model().selectedChatUser(), QStringLiteral("U-panel-wait-0002"));
}

TEST_F(MenuBarPanelTest, AnAccountRowsSwitchChangesOnlyItsAccount)
{
    MenuAccountRow *second = m_panel->accountRows().at(1);
    ASSERT_TRUE(account(1).settings().autoReplyEnabled);
    EXPECT_EQ(second->autoReplySwitch()->toolTip(),
              QStringLiteral("「") + account(1).account().name + QStringLiteral("」AI 自動回覆"));
    QTest::mouseClick(second->autoReplySwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(account(1).settings().autoReplyEnabled);
    EXPECT_TRUE(account(0).settings().autoReplyEnabled);
    EXPECT_EQ(model().currentId(), account(0).accountId()) << "the current account stays";
    EXPECT_TRUE(m_panel->autoReplySwitch()->isChecked()) << "the panel's own row shows the current account";
    EXPECT_EQ(m_panel->autoReplyCaption()->text(), QStringLiteral("收到訊息會自動回覆"));

    QTest::mouseClick(m_panel->autoReplySwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(account(0).settings().autoReplyEnabled);
    EXPECT_EQ(m_panel->autoReplyCaption()->text(), QStringLiteral("已暫停，訊息只記錄不回覆"));
}

TEST_F(MenuBarPanelTest, TheHealthDotFollowsSyncAndCredentials)
{
    AccountRuntime &rt = account(2);
    MenuAccountRow *row = m_panel->accountRows().at(2);
    rt.setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://example.com/webhook/x")), true));
    settle();
    EXPECT_EQ(row->healthDot()->color(), Theme::line());
    rt.setLineSync(LineSyncState::failed(QStringLiteral("401")));
    settle();
    EXPECT_EQ(row->healthDot()->color(), rt.hasCredentials() ? namedColor(NamedColor::Orange) : namedColor(NamedColor::Gray));
    EXPECT_EQ(m_panel->statusValue(QStringLiteral("LINE"))->text(), model().current().lineSync().label())
        << "the panel's LINE row is the current account's";
}

TEST_F(MenuBarPanelTest, TheKeepAwakeMenuOffersFourDurations)
{
    QMenu *menu = m_panel->keepAwakeMenu();
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("無限期"), QStringLiteral("1 小時"), QStringLiteral("4 小時"),
                                  QStringLiteral("8 小時"), QStringLiteral("-"), QStringLiteral("螢幕也保持開啟")}));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    menu->actions().at(1)->trigger();
    settle();
    ASSERT_TRUE(model().global().keepAwake);
    ASSERT_TRUE(model().global().keepAwakeUntil.has_value());
    const qint64 seconds = before.secsTo(*model().global().keepAwakeUntil);
    EXPECT_GE(seconds, 3599);
    EXPECT_LE(seconds, 3601 + 60);
    // The switch off ends it whatever the duration; on means without an end.
    QTest::mouseClick(m_panel->keepAwakeSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model().global().keepAwake);
}

class TrayWindowTest : public TestSupport::WindowFixture
{
};

TEST_F(TrayWindowTest, RequestsToShowTheWindowSelectOnlyRealPages)
{
    TrayController tray(model());
    tray.start();
    ASSERT_FALSE(tray.hasTray()) << "the offscreen platform has no tray";
    ASSERT_NE(tray.window(), nullptr) << "without a tray the window opens at launch";
    EXPECT_TRUE(tray.window()->isVisible());
    tray.window()->hide();

    tray.showRequested(QStringLiteral("bookings"));
    settle();
    EXPECT_EQ(model().selectedPage(), Page::Bookings);
    EXPECT_TRUE(tray.window()->isVisible());
    EXPECT_EQ(tray.window()->shownPage(), Page::Bookings);

    tray.window()->hide();
    tray.showRequested(QStringLiteral("Bookings"));
    settle();
    EXPECT_EQ(model().selectedPage(), Page::Bookings) << "a name that is no page's changes nothing";
    EXPECT_TRUE(tray.window()->isVisible()) << "but the window still comes up";

    // The panel opens the window too.
    tray.window()->hide();
    tray.togglePanel();
    ASSERT_NE(tray.panel(), nullptr);
    EXPECT_TRUE(tray.panel()->isVisible());
    QTest::mouseClick(tray.panel()->accountRows().at(1)->button(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(tray.panel()->isVisible());
    EXPECT_TRUE(tray.window()->isVisible());
    EXPECT_EQ(tray.window()->shownPage(), Page::Overview);
    EXPECT_EQ(model().currentId(), account(1).accountId());
}

TEST_F(TrayWindowTest, QuittingWithUnsavedEditsAsksFirst)
{
    TrayController tray(model());
    tray.start();
    QSignalSpy quits(&tray, &TrayController::quitRequested);
    editSettings();
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    tray.requestQuit();
    EXPECT_EQ(quits.size(), 0);
    EXPECT_TRUE(model().isSettingsDirty());

    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    const Ostrel::AppSettings edited = model().settings();
    tray.requestQuit();
    // Written off the GUI thread; the quit goes on once it is stored.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return quits.size() == 1; }));
    EXPECT_EQ(model().current().savedSettings(), edited);

    // The panel's power button goes the same way.
    tray.togglePanel();
    QTest::mouseClick(tray.panel()->quitButton(), Qt::LeftButton);
    EXPECT_EQ(quits.size(), 2);
}

} // namespace
