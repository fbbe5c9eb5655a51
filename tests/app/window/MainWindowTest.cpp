// The main window on the demonstration shop: the sidebar opens every page (a new
// view each time), the toolbar follows the service, the account switcher and its
// menu choose the account, and unsaved settings are settled before the account
// changes or the window closes.
#include "app/model/PageCatalogue.h"
#include "app/ui/Appearance.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/Theme.h"
#include "app/window/AccountAvatar.h"
#include "app/window/AccountMenu.h"
#include "app/window/AccountSwitcher.h"
#include "app/window/MainWindow.h"
#include "app/window/Sidebar.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"

#include "WindowFixture.h"

#include <QEnterEvent>
#include <QPointer>
#include <QSet>

using namespace OstrelApp;

namespace {

class MainWindowTest : public TestSupport::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_window = std::make_unique<MainWindow>(model());
        m_window->present();
        settle();
    }
    void TearDown() override
    {
        m_window.reset();
        WindowFixture::TearDown();
    }
    Sidebar &sidebar() { return *m_window->sidebar(); }
    static void hover(QWidget *widget, bool entering)
    {
        if (entering) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QCoreApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
    }
    AccountMenu *openMenu()
    {
        QTest::mouseClick(sidebar().switcher(), Qt::LeftButton);
        settle();
        return sidebar().switcher()->menu();
    }

    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, TheSidebarOpensEveryPageAsANewView)
{
    // In the sidebar's order, which is not the catalogue's.
    QList<Page> order;
    for (const auto &[title, pages] : Sidebar::sections())
        order += pages;
    ASSERT_EQ(order.size(), 15);
    EXPECT_EQ(QSet<Page>(order.begin(), order.end()).size(), 15);
    EXPECT_EQ(order.at(5), Page::Knowledge);

    for (const Page page : order) {
        const QString name = PageCatalogue::name(page);
        QPointer<QWidget> before = m_window->pageView();
        RowButton *row = sidebar().row(page);
        ASSERT_NE(row, nullptr) << name.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_EQ(model().selectedPage(), page) << name.toStdString();
        settle();
        EXPECT_EQ(m_window->shownPage(), page);
        ASSERT_NE(m_window->pageView(), nullptr);
        EXPECT_EQ(m_window->pageView()->objectName(), QStringLiteral("page-") + name);
        EXPECT_TRUE(m_window->pageView()->isVisible());
        // Only the current page lives in the window.
        if (page != Page::Overview) {
            EXPECT_TRUE(before.isNull()) << "the page left is gone: " << name.toStdString();
        }
        EXPECT_EQ(m_window->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^page-"))).size(), 1);
        for (const Page other : order)
            EXPECT_EQ(sidebar().row(other)->isSelected(), other == page);
    }

    // Back to a page shown before: a new view, not the old one.
    QPointer<QWidget> updates = m_window->pageView();
    QTest::mouseClick(sidebar().row(Page::Chat), Qt::LeftButton);
    settle();
    QTest::mouseClick(sidebar().row(Page::Updates), Qt::LeftButton);
    settle();
    EXPECT_TRUE(updates.isNull());
    EXPECT_EQ(m_window->shownPage(), Page::Updates);
}

TEST_F(MainWindowTest, NoSelectionShowsTheOverviewAndTheVersionButtonOpensUpdates)
{
    model().setSelectedPage(Page::Rules);
    settle();
    model().setSelectedPage(std::nullopt);
    settle();
    EXPECT_EQ(m_window->shownPage(), Page::Overview);
    EXPECT_TRUE(sidebar().row(Page::Overview)->isSelected());

    EXPECT_EQ(sidebar().versionButton()->text(), QStringLiteral("v") + model().appVersion());
    EXPECT_EQ(sidebar().versionButton()->toolTip(), QStringLiteral("檢查更新與更新記錄"));
    QTest::mouseClick(sidebar().versionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().selectedPage(), Page::Updates);
    EXPECT_EQ(m_window->shownPage(), Page::Updates);
}

TEST_F(MainWindowTest, HoveringHighlightsOnlyTheRowUnderThePointer)
{
    RowButton *chat = sidebar().row(Page::Chat);
    RowButton *usage = sidebar().row(Page::Usage);
    hover(chat, true);
    EXPECT_EQ(sidebar().hovered(), Page::Chat);
    // Straight onto the next row: the new one enters before the old one leaves.
    hover(usage, true);
    hover(chat, false);
    EXPECT_EQ(sidebar().hovered(), Page::Usage);
    EXPECT_TRUE(usage->isHighlighted());
    EXPECT_FALSE(chat->isHighlighted());
    hover(usage, false);
    EXPECT_FALSE(sidebar().hovered().has_value());
    EXPECT_FALSE(usage->isHighlighted());
}

TEST_F(MainWindowTest, BadgesCountTheCurrentAccountsWaitingItems)
{
    AccountRuntime &current = model().current();
    const auto shown = [this](Page page) {
        CountBadge *badge = sidebar().badge(page);
        return badge->isHidden() ? QString() : badge->text();
    };
    const int waiting = current.awaitingCount();
    EXPECT_EQ(shown(Page::Chat), waiting > 0 ? QString::number(waiting) : QString());
    EXPECT_EQ(shown(Page::Bookings), QString::number(current.pendingBookingCount()));
    EXPECT_EQ(shown(Page::Knowledge), QString::number(current.openGapCount()));
    EXPECT_EQ(shown(Page::Overview), QString());
    EXPECT_EQ(shown(Page::Updates), QString()) << "no update on offer";

    customerWrites(current, QStringLiteral("U-new-customer-0001"), QStringLiteral("請問今天有營業嗎？"));
    EXPECT_EQ(shown(Page::Chat), QString::number(waiting + 1));

    // Another account's counts are its own.
    model().selectAccount(account(2).accountId());
    settle();
    const int others = account(2).awaitingCount();
    EXPECT_EQ(shown(Page::Chat), others > 0 ? QString::number(others) : QString());
}

TEST_F(MainWindowTest, TheToolbarFollowsTheService)
{
    StatusPill *pill = m_window->statusPill();
    KitButton *service = m_window->serviceButton();
    // The demonstration shop shows a running service with a warning.
    ASSERT_TRUE(model().isServiceRunning());
    EXPECT_EQ(pill->text(), QStringLiteral("運作中・有警告"));
    EXPECT_TRUE(pill->showsDot());
    EXPECT_EQ(service->text(), QStringLiteral("停止服務"));
    EXPECT_EQ(service->symbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(service->toolTip(), QStringLiteral("停止接收 LINE 訊息"));
    EXPECT_TRUE(service->isEnabled());

    AppModel::DemoServiceState stopped;
    model().showDemoServiceState(stopped);
    settle();
    EXPECT_EQ(pill->text(), QStringLiteral("已停止"));
    EXPECT_EQ(service->text(), QStringLiteral("啟動服務"));
    EXPECT_EQ(service->symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(service->toolTip(), QStringLiteral("開始接收 LINE 訊息"));
    EXPECT_EQ(service->isEnabled(), model().hasCredentials());
    EXPECT_EQ(sidebar().statusLabel()->text(), QStringLiteral("已停止"));
}

TEST_F(MainWindowTest, TheFooterSwitchesActOnTheCurrentAccountOnly)
{
    AccountRuntime &first = account(0);
    AccountRuntime &second = account(1);
    ASSERT_TRUE(first.settings().autoReplyEnabled);
    ASSERT_TRUE(second.settings().autoReplyEnabled);
    Switch *autoReply = sidebar().autoReplySwitch();
    QTest::mouseClick(autoReply, Qt::LeftButton);
    settle();
    EXPECT_FALSE(first.settings().autoReplyEnabled);
    EXPECT_TRUE(second.settings().autoReplyEnabled);
    EXPECT_FALSE(model().isSettingsDirty()) << "takes effect at once, never under the save bar";
    model().selectAccount(second.accountId());
    settle();
    EXPECT_TRUE(autoReply->isChecked()) << "the other account's value";

    Switch *keepAwake = sidebar().keepAwakeSwitch();
    EXPECT_EQ(keepAwake->isChecked(), model().keepAwakeActive());
}

// The divider between the column and the page runs the column's whole height:
// beside the rows as beside the footer (the rows' background once covered it
// everywhere but beside the footer).
TEST_F(MainWindowTest, TheSidebarsDividerRunsItsWholeHeightInBothAppearances)
{
    for (const auto scheme : {Appearance::Scheme::Light, Appearance::Scheme::Dark}) {
        const bool dark = scheme == Appearance::Scheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().force(scheme);
        const QImage image = sidebar().grab().toImage().convertToFormat(QImage::Format_ARGB32);
        Appearance::shared().force(std::nullopt);
        const qreal ratio = image.devicePixelRatio();
        const int edge = image.width() - 1;
        const QColor page = Theme::page().resolve(dark);
        // The separator drawn over the column's background.
        const QColor line = Theme::separator().resolve(dark);
        auto over = [&](qreal top, qreal bottom) { return float(bottom + (top - bottom) * line.alphaF()); };
        const QColor divider = QColor::fromRgbF(over(line.redF(), page.redF()), over(line.greenF(), page.greenF()),
                                                over(line.blueF(), page.blueF()));
        const QWidget *footer = sidebar().findChild<QWidget *>(QStringLiteral("sidebarFooter"));
        ASSERT_NE(footer, nullptr);
        const int footerY = int(footer->mapTo(&sidebar(), footer->rect().center()).y() * ratio);
        const int rowY = int(sidebar().row(Page::Chat)->mapTo(&sidebar(), QPoint(0, 10)).y() * ratio);
        for (const int y : {2, rowY, footerY, image.height() - 2}) {
            SCOPED_TRACE(y);
            const QColor seen = image.pixelColor(edge, y);
            EXPECT_LE(std::abs(seen.red() - divider.red()) + std::abs(seen.green() - divider.green())
                          + std::abs(seen.blue() - divider.blue()),
                      6)
                << seen.name().toStdString() << " against " << divider.name().toStdString();
            EXPECT_NE(seen.rgb(), page.rgb()) << "the divider, not the column's background";
        }
    }
}

TEST_F(MainWindowTest, TheSwitcherShowsTheCurrentAccountAndOthersWaiting)
{
    AccountSwitcher *switcher = sidebar().switcher();
    EXPECT_EQ(switcher->nameLabel()->text(), model().current().account().name);
    EXPECT_EQ(switcher->secondLine()->text(), QStringLiteral("3 個帳號同時運作"));
    EXPECT_EQ(switcher->avatar()->shownInitial(), model().current().account().name.left(1));

    const bool othersWait = model().current().awaitingCount() < model().totalAwaiting();
    EXPECT_EQ(!switcher->othersWaitingDot()->isHidden(), othersWait);
    customerWrites(account(2), QStringLiteral("U-other-account-waits"), QStringLiteral("還有位子嗎？"));
    EXPECT_FALSE(switcher->othersWaitingDot()->isHidden());
    EXPECT_EQ(switcher->othersWaitingDot()->toolTip(), QStringLiteral("其他帳號有待回覆的顧客"));
}

TEST_F(MainWindowTest, TheAccountMenuChoosesTheAccountAndOpensTheAccountsPage)
{
    AccountMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(sidebar().switcher()->isOpen());
    EXPECT_EQ(menu->width(), AccountMenu::menuWidth);
    const QList<AccountMenuRow *> rows = menu->rows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->nameLabel()->text(), account(i).account().name);
        EXPECT_EQ(rows[i]->showsCheckMark(), i == 0);
        EXPECT_EQ(rows[i]->statusLabel()->text(), AccountMenuRow::statusLine(account(i)));
        EXPECT_EQ(rows[i]->badge()->isHidden(), account(i).awaitingCount() == 0);
    }
    EXPECT_EQ(AccountMenuRow::statusLine(account(0)),
              QStringLiteral("今日 ") + QString::number(account(0).stats().received) + QStringLiteral(" 則・已連線"));

    QTest::mouseClick(rows[1]->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().currentId(), account(1).accountId());
    EXPECT_FALSE(sidebar().switcher()->isOpen());
    EXPECT_EQ(sidebar().switcher()->nameLabel()->text(), account(1).account().name);

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->rows().at(1)->showsCheckMark());
    QTest::mouseClick(menu->manageButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sidebar().switcher()->isOpen());
    EXPECT_EQ(model().selectedPage(), Page::Accounts);
    EXPECT_EQ(m_window->shownPage(), Page::Accounts);

    // A press anywhere else closes it; the switcher toggles it.
    ASSERT_NE(openMenu(), nullptr);
    QTest::mousePress(m_window->pageView(), Qt::LeftButton, {}, QPoint(300, 300));
    settle();
    EXPECT_FALSE(sidebar().switcher()->isOpen());
    ASSERT_NE(openMenu(), nullptr);
    QTest::mouseClick(sidebar().switcher(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sidebar().switcher()->isOpen());

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->addAccountButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sidebar().switcher()->isOpen());
    EXPECT_TRUE(model().showAddAccount());
    // The window presents the sheet; closing it turns the flag off.
    QPointer<QDialog> sheet = m_window->addAccountSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();
    settle();
    EXPECT_FALSE(model().showAddAccount());
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(MainWindowTest, SwitchingTheAccountWithUnsavedEditsAsksFirst)
{
    const QString first = account(0).accountId();
    const QString second = account(1).accountId();
    editSettings();
    const Ostrel::AppSettings edited = model().settings();

    // Cancel: nothing changes, the edits stay.
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    int asked = UnsavedChanges::questionsAsked();
    QTest::mouseClick(openMenu()->rows().at(1)->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked + 1);
    EXPECT_EQ(model().currentId(), first);
    EXPECT_TRUE(model().isSettingsDirty());
    EXPECT_EQ(model().settings(), edited);

    // Save: the edits are kept in the account they belong to, then it switches.
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    QTest::mouseClick(openMenu()->rows().at(1)->button(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return model().currentId() == second; }));
    settle();
    EXPECT_EQ(model().currentId(), second);
    EXPECT_EQ(account(0).savedSettings(), edited);
    EXPECT_FALSE(model().isSettingsDirty());

    // Discard: the edits go, then it switches.
    editSettings();
    const Ostrel::AppSettings saved = account(1).savedSettings();
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    QTest::mouseClick(openMenu()->rows().at(0)->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().currentId(), first);
    EXPECT_EQ(account(1).settings(), saved);
    EXPECT_EQ(account(1).savedSettings(), saved);

    // Nothing unsaved: nothing is asked.
    asked = UnsavedChanges::questionsAsked();
    QTest::mouseClick(openMenu()->rows().at(2)->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
    EXPECT_EQ(model().currentId(), account(2).accountId());
}

TEST_F(MainWindowTest, ClosingTheWindowWithUnsavedEditsAsksFirst)
{
    editSettings();
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(model().isSettingsDirty());

    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(model().isSettingsDirty());

    // Opened again, closed without edits: nothing asked.
    m_window->present();
    const int asked = UnsavedChanges::questionsAsked();
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
}

TEST(AccountAvatarTest, TheInitialIsTheFirstCharacterAsStored)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("山嵐咖啡"), QStringLiteral("山")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral(" 店"), QStringLiteral(" ")},
        {QStringLiteral("👩‍🍳 廚房"), QStringLiteral("👩‍🍳")},
        {QStringLiteral("e\u0301clair"), QStringLiteral("e\u0301")},
        {QStringLiteral("abc"), QStringLiteral("a")},
    };
    for (const auto &[name, initial] : cases)
        EXPECT_EQ(AccountAvatar::initial(name), initial) << name.toStdString();
}

TEST_F(MainWindowTest, AnAvatarWithoutAWebPictureShowsTheInitial)
{
    AccountRuntime &rt = account(0);
    for (const QString &address : {QStringLiteral("not a url"), QStringLiteral("file:///etc/passwd"), QString()}) {
        Ostrel::LineBotInfo bot = rt.botInfo().value_or(Ostrel::LineBotInfo{});
        bot.pictureUrl = address.isEmpty() ? std::nullopt : std::optional<QString>(address);
        rt.setBotInfo(bot);
        settle();
        AccountAvatar avatar(rt, 30);
        EXPECT_FALSE(avatar.showsPicture()) << address.toStdString();
        EXPECT_EQ(avatar.shownInitial(), rt.account().name.left(1));
    }
}

} // namespace
