// The accounts page: one card per account with what LINE knows of it, renaming
// with Return, switching to an account, the automatic-reply switch saved at once,
// and deletion after a confirmation, the last account included. The model is the
// real one on a throw-away support folder and the run's keyring.
#include "app/pages/Accounts/AccountCard.h"
#include "app/pages/Accounts/AccountsPage.h"

#include "app/ui/ConfirmDialog.h"
#include "app/ui/CopyButton.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/NamedColor.h"

#include "../model/ModelFixture.h"

#include "LineStandIn.h"
#include "TypeText.h"

#include <QLineEdit>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountCard;
using OstrelApp::AccountRuntime;
using OstrelApp::AccountsPage;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::Page;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

class AccountsPageTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("Ubot")},
                                          {QStringLiteral("basicId"), QStringLiteral("@daan")},
                                          {QStringLiteral("displayName"), QStringLiteral("大安店")}}));
    }

    AppModelOptions options() const
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        return o;
    }

    // Two accounts: the first with credentials LINE knows, the second without.
    AppModel &startWithTwo()
    {
        first = uniqueAccount(QStringLiteral("大安店"), 0);
        second = uniqueAccount(QStringLiteral("信義店"), 1);
        writeRegistry({first, second});
        storeCredentials(first, QStringLiteral("secret"), QStringLiteral("token"));
        AppModel &m = start(options());
        EXPECT_TRUE(waitUntil([&] { return m.runtimes()[0]->botInfo().has_value(); }));
        settle();
        return m;
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Shown and laid out, so that clicks land on the buttons.
    static void showPage(QWidget &page)
    {
        page.resize(1000, 1600);
        page.show();
        settle();
    }

    LineAccount first;
    LineAccount second;
    TestSupport::LineStandIn line;
};

TEST_F(AccountsPageTest, EachAccountHasACardWithWhatIsKnownOfIt)
{
    AppModel &m = startWithTwo();
    AccountsPage page(m);
    showPage(page);
    const QList<AccountCard *> cards = page.cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->nameField()->text(), QStringLiteral("大安店"));
    EXPECT_EQ(cards[0]->statusLine()->text(), QStringLiteral("大安店・@daan"));
    EXPECT_EQ(cards[1]->statusLine()->text(), QStringLiteral("尚未設定憑證"));
    EXPECT_EQ(cards[1]->linePill()->text(), QStringLiteral("尚未設定憑證"));
    EXPECT_EQ(cards[1]->linePill()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Gray));
    EXPECT_EQ(cards[0]->linePill()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Orange))
        << "credentials, not yet registered at LINE";
    EXPECT_EQ(cards[0]->pathLabel()->text(), QStringLiteral("/webhook/") + first.id);
    EXPECT_FALSE(cards[0]->copyButton()->isVisibleTo(cards[0])) << "no tunnel, nothing to copy";
    EXPECT_EQ(cards[1]->todayLabel()->text(), QStringLiteral("收到 0・回覆 0・轉人工 0"));
    EXPECT_EQ(cards[1]->knowledgeLabel()->text(), QStringLiteral("FAQ 0 筆・文件 0 份"));

    // The current account has the pill, the other the button to view it.
    EXPECT_TRUE(cards[0]->currentPill()->isVisibleTo(cards[0]));
    EXPECT_FALSE(cards[0]->viewButton()->isVisibleTo(cards[0]));
    EXPECT_FALSE(cards[1]->currentPill()->isVisibleTo(cards[1]));
    m.setSelectedPage(Page::Accounts);
    QTest::mouseClick(cards[1]->viewButton(), Qt::LeftButton);
    EXPECT_EQ(m.currentId(), second.id);
    EXPECT_EQ(m.selectedPage(), Page::Overview);
    settle();
    EXPECT_TRUE(cards[1]->currentPill()->isVisibleTo(cards[1]));
    EXPECT_TRUE(cards[0]->viewButton()->isVisibleTo(cards[0]));

    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    EXPECT_TRUE(m.showAddAccount());
}

TEST_F(AccountsPageTest, ANameIsCommittedWithReturnAndStoredTrimmed)
{
    AppModel &m = startWithTwo();
    AccountsPage page(m);
    showPage(page);
    AccountCard *card = page.cards()[1];
    QLineEdit *field = card->nameField();
    field->selectAll();
    // A tab cannot be typed into a field; pasted, it can.
    field->insert(QStringLiteral("  信義新店\t"));
    EXPECT_EQ(m.runtimes()[1]->account().name, QStringLiteral("信義店")) << "typing alone commits nothing";
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(m.runtimes()[1]->account().name, QStringLiteral("信義新店"));
    // The list's file follows on the global settings' writer.
    EXPECT_TRUE(waitUntil([&] { return storedAccounts()[1].name == QStringLiteral("信義新店"); }));
    EXPECT_EQ(field->text(), QStringLiteral("信義新店")) << "the stored name flows back";

    field->selectAll();
    PagesTest::typeText(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(m.runtimes()[1]->account().name, QStringLiteral("信義新店")) << "a blank name changes nothing";
    EXPECT_EQ(field->text(), QStringLiteral("   "));
}

TEST_F(AccountsPageTest, TheAutoReplySwitchIsSavedAtOnceAndOutlivesARestart)
{
    AppModel &m = startWithTwo();
    {
        AccountsPage page(m);
        showPage(page);
        OstrelApp::Switch *toggle = page.cards()[1]->autoReplySwitch();
        EXPECT_TRUE(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(m.runtimes()[1]->settings().autoReplyEnabled);
        EXPECT_FALSE(m.runtimes()[1]->savedSettings().autoReplyEnabled);
        EXPECT_TRUE(m.runtimes()[0]->settings().autoReplyEnabled) << "the other account keeps answering";
        EXPECT_FALSE(m.isSettingsDirty());
        EXPECT_FALSE(m.runtimes()[1]->settingsStore().current().autoReplyEnabled) << "in the file already";
    }
    AppModel &again = restart(options());
    AccountsPage page(again);
    EXPECT_FALSE(page.cards()[1]->autoReplySwitch()->isChecked());
    EXPECT_TRUE(page.cards()[0]->autoReplySwitch()->isChecked());
}

TEST_F(AccountsPageTest, DeletingAsksFirstAndTheCardGoesWithTheAccount)
{
    AppModel &m = startWithTwo();
    AccountsPage page(m);
    showPage(page);
    AccountCard *doomed = page.cards()[0];

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::mouseClick(doomed->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(ConfirmDialog::lastRequest());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除「大安店」？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message,
              QStringLiteral("會停止這個帳號的自動回覆並移除鑰匙圈中的憑證。知識庫、設定與對話紀錄會移到垃圾桶，需要時可以從垃圾桶救回。"
                             "LINE 後台的 Webhook 設定不會自動清除。"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->action, QStringLiteral("刪除帳號"));
    EXPECT_TRUE(ConfirmDialog::lastRequest()->destructive);
    settle();
    EXPECT_EQ(m.runtimes().size(), 2) << "cancelled: nothing happens";

    // Deleting the current account makes the first remaining one current.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(doomed->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.runtimes().size() == 1; }, 10000));
    settle();
    EXPECT_EQ(m.currentId(), second.id);
    ASSERT_EQ(page.cards().size(), 1);
    EXPECT_EQ(page.cards()[0]->nameField()->text(), QStringLiteral("信義店"));
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_TRUE(page.cards()[0]->currentPill()->isVisibleTo(page.cards()[0]));

    // The last account: the longer message, then a blank account and the wizard.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(page.cards()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(ConfirmDialog::lastRequest()->message.endsWith(
        QStringLiteral("LINE 後台的 Webhook 設定不會自動清除。這是最後一個帳號，刪除後會建立一個空白帳號並重新開始設定。")));
    ASSERT_TRUE(waitUntil([&] { return m.runtimes().size() == 1 && m.current().accountId() != second.id; }, 10000));
    settle();
    forgetCredentialsAfterwards(m.current().account().keychainPrefix());
    ASSERT_EQ(page.cards().size(), 1);
    EXPECT_EQ(page.cards()[0]->nameField()->text(), QStringLiteral("我的官方帳號"));
    EXPECT_TRUE(m.showSetupWizard());
    EXPECT_EQ(m.selectedPage(), Page::Overview);
}

} // namespace
