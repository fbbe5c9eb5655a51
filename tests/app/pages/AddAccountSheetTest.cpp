// The add-account sheet against the Messaging API stand-in, a real support folder
// and the run's keyring: an account added, a token LINE refuses, LINE out of
// reach and an account added twice, each failure word for word in the red callout
// with the sheet still open; the copy choices; the add button's conditions.
#include "app/pages/Accounts/AddAccountSheet.h"

#include "app/ui/Callout.h"
#include "app/ui/KitButton.h"
#include "app/ui/TextLabel.h"

#include "../model/ModelFixture.h"

#include "LineStandIn.h"
#include "TypeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AddAccountSheet;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString existingBot = QStringLiteral("U00000000000000000000000000000ex1");
const QString newBot = QStringLiteral("U00000000000000000000000000000nw2");

QJsonObject bot(const QString &userId, const QString &name, const QString &basicId)
{
    return {{QStringLiteral("userId"), userId}, {QStringLiteral("basicId"), basicId},
            {QStringLiteral("displayName"), name}};
}

class AddAccountSheetTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        existing = uniqueAccount(QStringLiteral("大安店"));
        writeRegistry({existing});
        storeCredentials(existing, QStringLiteral("secret-old"), QStringLiteral("token-old"));
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(existingBot, QStringLiteral("大安店"), QStringLiteral("@daan"))));
        writeGlobal(quietGlobal());
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        o.timings.webhookTestPause = std::chrono::milliseconds(5);
        o.timings.webhookRetryUnit = std::chrono::milliseconds(5);
        start(o);
        ASSERT_TRUE(waitUntil([&] { return model().current().botInfo().has_value(); }));
    }

    // Fills the form as a user types.
    static void fill(AddAccountSheet &sheet, const QString &name, const QString &secret, const QString &token)
    {
        sheet.nameField()->clear();
        PagesTest::typeText(sheet.nameField(), name);
        sheet.secretField()->clear();
        PagesTest::typeText(sheet.secretField(), secret);
        sheet.tokenField()->clear();
        PagesTest::typeText(sheet.tokenField(), token);
    }

    // Presses the add button and waits for the model's answer.
    static bool press(AddAccountSheet &sheet)
    {
        QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
        return waitUntil([&] { return !sheet.isBusy(); }, 15000);
    }

    void forgetAdded()
    {
        for (const AccountRuntime *rt : model().runtimes())
            forgetCredentialsAfterwards(rt->account().keychainPrefix());
    }

    LineAccount existing;
    TestSupport::LineStandIn line;
};

TEST_F(AddAccountSheetTest, AVerifiedAccountIsAddedMadeCurrentAndTheSheetCloses)
{
    AppModel &m = model();
    m.setShowAddAccount(true);
    AddAccountSheet sheet(m);
    sheet.show();
    QSignalSpy finished(&sheet, &QDialog::finished);
    line.on("GET", QStringLiteral("/v2/bot/info"),
            StandInAnswer::json(200, bot(newBot, QStringLiteral("信義店"), QStringLiteral("@xinyi"))));
    line.setExpectedToken(QStringLiteral("token-new"));
    // An empty name is allowed: the bot's name is taken.
    fill(sheet, QString(), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"), QStringLiteral(" token-new\n"));

    QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isBusy());
    EXPECT_FALSE(sheet.addButton()->isEnabled()) << "one addition at a time";
    EXPECT_TRUE(sheet.addButton()->text().isEmpty()) << "the label gives way to the progress mark";
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }, 15000));
    forgetAdded();

    EXPECT_FALSE(sheet.error()) << sheet.error().value_or(QString()).toStdString();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(m.showAddAccount()) << "closing the sheet lowers the flag";
    ASSERT_EQ(m.runtimes().size(), 2);
    EXPECT_EQ(m.current().accountId(), m.runtimes().last()->accountId());
    EXPECT_EQ(m.current().account().name, QStringLiteral("信義店"));
    EXPECT_EQ(storedAccounts().size(), 2);
    const auto verified = line.requestsTo("GET", QStringLiteral("/v2/bot/info")).last();
    EXPECT_EQ(verified.header("Authorization"), QByteArray("Bearer token-new")) << "what was typed, trimmed";
}

TEST_F(AddAccountSheetTest, EveryFailureIsShownWordForWordAndTheSheetStaysOpenAsTyped)
{
    AppModel &m = model();
    AddAccountSheet sheet(m);
    sheet.show();
    QSignalSpy finished(&sheet, &QDialog::finished);
    const QStringList foldersBefore = QDir(AppPaths::accountsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    // LINE refuses the token.
    line.setExpectedToken(QStringLiteral("only-this-one"));
    fill(sheet, QStringLiteral("信義店"), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"), QStringLiteral("token-wrong"));
    ASSERT_TRUE(press(sheet));
    ASSERT_TRUE(sheet.error());
    EXPECT_TRUE(sheet.error()->startsWith(QStringLiteral("驗證失敗："))) << sheet.error()->toStdString();
    EXPECT_TRUE(sheet.errorCallout()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.errorCallout()->text(), *sheet.error()) << "verbatim";
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("信義店"));
    EXPECT_EQ(sheet.tokenField()->text(), QStringLiteral("token-wrong"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(m.runtimes().size(), 1) << "nothing is kept of a refused account";
    EXPECT_EQ(QDir(AppPaths::accountsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), foldersBefore);

    // LINE out of reach.
    line.setExpectedToken(QString());
    line.setUnreachable(true);
    QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.error()) << "a new attempt clears the callout before the answer";
    EXPECT_FALSE(sheet.errorCallout()->isVisibleTo(&sheet));
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }, 15000));
    ASSERT_TRUE(sheet.error());
    EXPECT_TRUE(sheet.error()->startsWith(QStringLiteral("驗證失敗："))) << sheet.error()->toStdString();
    EXPECT_EQ(sheet.errorCallout()->text(), *sheet.error());
    EXPECT_EQ(m.runtimes().size(), 1);
    line.setUnreachable(false);

    // The bot is already an account here.
    fill(sheet, QStringLiteral("又一個"), QStringLiteral("2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b"), QStringLiteral("token-2"));
    ASSERT_TRUE(press(sheet));
    EXPECT_EQ(sheet.error(), QStringLiteral("這個官方帳號（大安店）已經加入過了"));
    EXPECT_EQ(sheet.errorCallout()->text(), QStringLiteral("這個官方帳號（大安店）已經加入過了"));
    EXPECT_EQ(m.runtimes().size(), 1);
    EXPECT_EQ(storedAccounts().size(), 1);

    // A secret of spaces fills the field, and the model says what is wrong.
    fill(sheet, QString(), QStringLiteral("   "), QStringLiteral("token-2"));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    ASSERT_TRUE(press(sheet));
    EXPECT_EQ(sheet.error(), QStringLiteral("請填入 Channel Secret 與 Access Token"));
    EXPECT_TRUE(finished.isEmpty()) << "the sheet stayed open throughout";
}

TEST_F(AddAccountSheetTest, TheButtonNeedsBothCredentialsAndReturnActsOnlyThen)
{
    AddAccountSheet sheet(model());
    sheet.show();
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    PagesTest::typeText(sheet.secretField(), QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"));
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.secretField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isBusy()) << "Return does nothing while the button is disabled";
    PagesTest::typeText(sheet.tokenField(), QStringLiteral("t"));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.secretField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet.tokenField()->echoMode(), QLineEdit::Password);

    // Return is the add button; the bot is the existing one, so the sheet stays.
    QTest::keyClick(sheet.tokenField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }, 15000));
    EXPECT_EQ(sheet.error(), QStringLiteral("這個官方帳號（大安店）已經加入過了"));

    // Escape is Cancel.
    QSignalSpy finished(&sheet, &QDialog::finished);
    model().setShowAddAccount(true);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(model().showAddAccount());
}

// Return belongs to the focused button: on "取消" it cancels and adds nothing.
TEST_F(AddAccountSheetTest, ReturnOnCancelCancels)
{
    AddAccountSheet sheet(model());
    sheet.show();
    PagesTest::typeText(sheet.secretField(), QStringLiteral("s"));
    PagesTest::typeText(sheet.tokenField(), QStringLiteral("t"));
    ASSERT_TRUE(sheet.addButton()->isEnabled());
    const qsizetype accounts = model().runtimes().size();
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.cancelButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(sheet.focusWidget(), sheet.cancelButton());
    QTest::keyClick(sheet.cancelButton(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isBusy());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    QTest::qWait(50);
    EXPECT_EQ(model().runtimes().size(), accounts);
}

TEST_F(AddAccountSheetTest, TheCopyChoicesAppearWithASourceAndTakeOverWhatIsTicked)
{
    AppModel &m = model();
    AccountRuntime &source = m.current();
    AppSettings s = source.settings();
    s.rules.systemPrompt = QStringLiteral("請用親切的語氣回答");
    s.shop.name = QStringLiteral("山嵐咖啡");
    source.setSettings(s);
    ASSERT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));

    AddAccountSheet sheet(m);
    sheet.show();
    QComboBox *picker = sheet.copyFromPicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("不複製，從空白開始"));
    EXPECT_EQ(picker->itemText(1), source.account().name);
    EXPECT_FALSE(sheet.copyRulesBox()->isVisibleTo(&sheet));

    picker->setCurrentIndex(1);
    EXPECT_TRUE(sheet.copyRulesBox()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.copyRulesBox()->isChecked());
    EXPECT_FALSE(sheet.copyShopBox()->isChecked());
    EXPECT_FALSE(sheet.copyKnowledgeBox()->isChecked());
    // Going back hides them and keeps their values.
    sheet.copyShopBox()->setChecked(true);
    sheet.copyRulesBox()->setChecked(false);
    picker->setCurrentIndex(0);
    EXPECT_FALSE(sheet.copyShopBox()->isVisibleTo(&sheet));
    picker->setCurrentIndex(1);
    EXPECT_TRUE(sheet.copyShopBox()->isChecked());
    EXPECT_FALSE(sheet.copyRulesBox()->isChecked());

    line.on("GET", QStringLiteral("/v2/bot/info"),
            StandInAnswer::json(200, bot(newBot, QStringLiteral("信義店"), QStringLiteral("@xinyi"))));
    fill(sheet, QStringLiteral("信義店"), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"), QStringLiteral("token-new"));
    ASSERT_TRUE(press(sheet));
    forgetAdded();
    ASSERT_FALSE(sheet.error()) << sheet.error()->toStdString();
    AccountRuntime &added = m.current();
    EXPECT_EQ(added.settings().shop.name, QStringLiteral("山嵐咖啡")) << "the shop was ticked";
    EXPECT_NE(added.settings().rules.systemPrompt, QStringLiteral("請用親切的語氣回答")) << "the rules were not";
}

TEST_F(AddAccountSheetTest, ClosingTheSheetWhileAddingLetsTheAdditionFinish)
{
    AppModel &m = model();
    auto sheet = std::make_unique<AddAccountSheet>(m);
    sheet->show();
    line.on("GET", QStringLiteral("/v2/bot/info"),
            StandInAnswer::json(200, bot(newBot, QStringLiteral("信義店"), QStringLiteral("@xinyi"))));
    fill(*sheet, QStringLiteral("信義店"), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"), QStringLiteral("token-new"));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    sheet.reset();
    ASSERT_TRUE(waitUntil([&] { return m.runtimes().size() == 2; }, 15000));
    forgetAdded();
    EXPECT_EQ(m.current().account().name, QStringLiteral("信義店"));
}

} // namespace
