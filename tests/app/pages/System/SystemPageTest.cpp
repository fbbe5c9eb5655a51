// The system page on a real model and support folder: every rule of its numbers
// (a broken rule shows beside the field and the saved value stays, in the
// working copy and in the file), the model server's address changed and tried
// against the model stand-in, the setup wizard reopened, the conversation
// retention of 0 days deleting the account's messages at the daily job, the
// clearing of conversations, the tunnel buttons following the service, and the
// backup and reset cards on real data (their questions, panels and failures).
#include "app/pages/Chat/ChatSupport.h"
#include "app/model/Settled.h"
#include "app/pages/System/BackupCard.h"
#include "app/pages/System/ResetCard.h"
#include "app/pages/System/SystemNumbers.h"
#include "app/pages/System/SystemPage.h"

#include "app/ui/ConfirmDialog.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"
#include "core/foundation/AppPaths.h"

#include "../SettingsPageFixture.h"
#include "../TypeText.h"

#include "modelstandin/ModelStandIn.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::BackupCard;
using OstrelApp::ResetCard;
using OstrelApp::SystemPage;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;
using Field = OstrelApp::SystemNumbers::Field;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;

namespace {

class SystemPageTest : public PagesTest::SettingsPageFixture
{
protected:
    void SetUp() override
    {
        SettingsPageFixture::SetUp();
        global = quietGlobal();
        // The wizard has been through once (the model shows it otherwise).
        global.setupCompleted = true;
        writeGlobal(global);
        account = uniqueAccount(QStringLiteral("大安店"));
        writeRegistry({account});
    }
    void TearDown() override
    {
        page.reset();
        BackupCard::setFilePanel({});
        OstrelApp::DesktopActions::setHandler({});
        SettingsPageFixture::TearDown();
    }

    AppModelOptions options()
    {
        AppModelOptions o;
        o.relaunch = [this] { ++relaunches; };
        return o;
    }

    SystemPage &open()
    {
        AppModel &m = start(options());
        page = std::make_unique<SystemPage>(m);
        showPage(*page, QSize(1000, 1200));
        return *page;
    }

    static void retype(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        PagesTest::typeText(field, text);
        settle();
    }

    GlobalSettings global;
    LineAccount account;
    std::unique_ptr<SystemPage> page;
    int relaunches = 0;
};

TEST_F(SystemPageTest, EveryNumberRuleShowsBesideItsFieldAndKeepsTheSavedValue)
{
    open();
    AppModel &m = model();
    ASSERT_EQ(m.global().port, global.port);
    ASSERT_EQ(m.global().metricsPort, global.metricsPort);
    const QString portRule = QStringLiteral("請輸入 1024 到 65535 之間的整數");
    const QString distinct = QStringLiteral("本機 HTTP port 與 Metrics port 不能相同");
    const QString reply = QStringLiteral("請輸入 1 到 55 秒");
    const QString timeout = QStringLiteral("請輸入 1 到 120 秒");
    const QString interval = QStringLiteral("請輸入 15 到 3600 秒");
    struct Case
    {
        Field field;
        QString typed;
        std::optional<double> kept; // none: refused with `rule`
        QString rule;
    };
    const QList<Case> cases = {
        {Field::Port, QStringLiteral("80"), std::nullopt, portRule},
        {Field::Port, QStringLiteral("1023"), std::nullopt, portRule},
        {Field::Port, QStringLiteral("1024"), 1024, {}},
        {Field::Port, QStringLiteral("65535"), 65535, {}},
        {Field::Port, QStringLiteral("65536"), std::nullopt, portRule},
        {Field::Port, QStringLiteral("-8787"), std::nullopt, portRule},
        {Field::Port, QStringLiteral("87.5"), std::nullopt, portRule},
        {Field::Port, QStringLiteral("abc"), std::nullopt, portRule},
        {Field::Port, QString(), std::nullopt, portRule},
        {Field::Port, QString::number(global.metricsPort), std::nullopt, distinct},
        {Field::MetricsPort, QString::number(global.port), std::nullopt, distinct},
        {Field::MetricsPort, QStringLiteral("9000"), 9000, {}},
        {Field::ReplyDeadline, QStringLiteral("0"), std::nullopt, reply},
        {Field::ReplyDeadline, QStringLiteral("0.5"), std::nullopt, reply},
        {Field::ReplyDeadline, QStringLiteral("1"), 1, {}},
        {Field::ReplyDeadline, QStringLiteral("55"), 55, {}},
        {Field::ReplyDeadline, QStringLiteral("55.5"), std::nullopt, reply},
        {Field::ReplyDeadline, QStringLiteral("20.5"), 20.5, {}},
        {Field::InferenceTimeout, QStringLiteral("0"), std::nullopt, timeout},
        {Field::InferenceTimeout, QStringLiteral("1"), 1, {}},
        {Field::InferenceTimeout, QStringLiteral("120"), 120, {}},
        {Field::InferenceTimeout, QStringLiteral("121"), std::nullopt, timeout},
        {Field::InferenceTimeout, QStringLiteral("秒"), std::nullopt, timeout},
        {Field::HealthInterval, QStringLiteral("14"), std::nullopt, interval},
        {Field::HealthInterval, QStringLiteral("15"), 15, {}},
        {Field::HealthInterval, QStringLiteral("3600"), 3600, {}},
        {Field::HealthInterval, QStringLiteral("3601"), std::nullopt, interval},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("field %1, typed \"%2\"").arg(int(c.field)).arg(c.typed).toStdString());
        // Each case starts from the saved settings, on a page opened afresh.
        m.revertSettings();
        page = std::make_unique<SystemPage>(m);
        showPage(*page, QSize(1000, 1200));
        SystemPage &p = *page;
        retype(p.numberField(c.field), c.typed);
        EXPECT_EQ(p.numberRule(c.field)->text(), c.rule);
        EXPECT_EQ(p.numberField(c.field)->text(), c.typed) << "what was typed stays in the field";
        const double working = OstrelApp::SystemNumbers::valueOf(c.field, m.global());
        if (c.kept) {
            EXPECT_EQ(working, *c.kept);
            EXPECT_EQ(m.isSettingsDirty(), *c.kept != OstrelApp::SystemNumbers::valueOf(c.field, m.savedGlobal()));
        } else {
            EXPECT_EQ(working, OstrelApp::SystemNumbers::valueOf(c.field, m.savedGlobal()));
            EXPECT_FALSE(m.isSettingsDirty()) << "a refused value offers nothing to save";
        }
    }

    // A refused value next to an accepted one: saving writes the accepted one
    // and the saved value of the other.
    m.revertSettings();
    page = std::make_unique<SystemPage>(m);
    showPage(*page, QSize(1000, 1200));
    SystemPage &p = *page;
    retype(p.numberField(Field::InferenceTimeout), QStringLiteral("30"));
    retype(p.numberField(Field::Port), QStringLiteral("99999"));
    EXPECT_FALSE(p.numberRule(Field::Port)->text().isEmpty());
    pressSave(p);
    const GlobalSettings stored = storedGlobal();
    EXPECT_EQ(stored.inferenceTimeoutSeconds, 30);
    EXPECT_EQ(stored.port, global.port);
    EXPECT_EQ(p.numberField(Field::Port)->text(), QStringLiteral("99999")) << "the typed text and its rule stay";
    EXPECT_FALSE(p.numberRule(Field::Port)->text().isEmpty());

    // Two ports made equal through the first, then set apart through the
    // second: the first takes its typed value once the rule holds.
    retype(p.numberField(Field::Port), QString::number(global.metricsPort));
    EXPECT_EQ(p.numberRule(Field::Port)->text(), distinct);
    retype(p.numberField(Field::MetricsPort), QStringLiteral("9100"));
    EXPECT_TRUE(p.numberRule(Field::Port)->text().isEmpty());
    EXPECT_EQ(m.global().port, global.metricsPort);
    EXPECT_EQ(m.global().metricsPort, 9100);
}

TEST_F(SystemPageTest, PortsShowWithoutGroupingAndARevertPutsTheSavedValueBack)
{
    global.port = 18787;
    writeGlobal(global);
    SystemPage &p = open();
    EXPECT_EQ(p.numberField(Field::Port)->text(), QStringLiteral("18787"));
    EXPECT_EQ(p.numberField(Field::ReplyDeadline)->text(), QStringLiteral("25"));
    retype(p.numberField(Field::Port), QStringLiteral("20000"));
    pressRevert(p);
    EXPECT_EQ(p.numberField(Field::Port)->text(), QStringLiteral("18787"));
    EXPECT_EQ(model().global().port, 18787);
}

TEST_F(SystemPageTest, TheModelServerAddressIsChangedAndTriedAgainstTheServer)
{
    ModelStandIn server;
    ASSERT_TRUE(server.listen());
    server.setReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::chatText(QStringLiteral("您好，歡迎光臨！")));
    SystemPage &p = open();
    AppModel &m = model();
    EXPECT_FALSE(p.smokeButton()->isEnabled()) << "nothing listens at the first address";
    EXPECT_EQ(p.modelPill()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Red));
    EXPECT_NE(p.findChild<OstrelApp::TextLabel *>(QStringLiteral("modelServerExamples"))->text().indexOf(
                  QStringLiteral("http://127.0.0.1:11434/v1")),
              -1);

    // An address that is none is refused beside the field.
    retype(p.modelServerField(), QStringLiteral("127.0.0.1:11434"));
    EXPECT_FALSE(p.modelServerRule()->text().isEmpty());
    EXPECT_EQ(m.global().modelServerURL, global.modelServerURL);
    EXPECT_FALSE(m.isSettingsDirty());

    retype(p.modelServerField(), server.baseUrl());
    EXPECT_TRUE(p.modelServerRule()->text().isEmpty());
    pressSave(p);
    EXPECT_EQ(storedGlobal().modelServerURL, server.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    m.refreshModelAvailability();
    settle();
    EXPECT_EQ(p.modelPill()->text(), QStringLiteral("可用"));
    ASSERT_TRUE(p.smokeButton()->isEnabled());
    QTest::mouseClick(p.smokeButton(), Qt::LeftButton);
    EXPECT_TRUE(p.isTesting());
    EXPECT_FALSE(p.smokeButton()->isEnabled()) << "one trial at a time";
    ASSERT_TRUE(waitUntil([&] { return !p.isTesting(); }, 15000));
    EXPECT_TRUE(p.smokeResult()->text().contains(QStringLiteral(" 秒：您好，歡迎光臨！"))) << p.smokeResult()->text().toStdString();
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);

    // A failing server: the text says so.
    server.setReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("boom")));
    QTest::mouseClick(p.smokeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !p.isTesting(); }, 15000));
    EXPECT_TRUE(p.smokeResult()->text().startsWith(QStringLiteral("失敗："))) << p.smokeResult()->text().toStdString();
}

TEST_F(SystemPageTest, TheWizardIsReopenedAndTheServiceButtonsFollowTheService)
{
    SystemPage &p = open();
    AppModel &m = model();
    EXPECT_FALSE(m.showSetupWizard());
    QTest::mouseClick(p.wizardButton(), Qt::LeftButton);
    EXPECT_TRUE(m.showSetupWizard());
    m.setShowSetupWizard(false);

    EXPECT_EQ(p.tunnelStateLabel()->text(), QStringLiteral("未啟動"));
    EXPECT_FALSE(p.restartTunnelButton()->isEnabled());
    EXPECT_FALSE(p.healthButton()->isEnabled());
    EXPECT_EQ(p.toolLine()->text(), QStringLiteral("找不到")) << "the configured tool does not exist";

    // A tool at the typed path is found once saved.
    const QString tool = path(QStringLiteral("bin/cloudflared"));
    QDir().mkpath(QFileInfo(tool).path());
    writeFile(tool, QByteArrayLiteral("#!/bin/sh\n"));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    retype(p.cloudflaredField(), tool);
    pressSave(p);
    EXPECT_EQ(p.toolLine()->text(), tool);

    QStringList opened;
    OstrelApp::DesktopActions::setHandler([&](OstrelApp::DesktopActions::Action, const QString &path) { opened << path; });
    QTest::mouseClick(p.openLogsButton(), Qt::LeftButton);
    QTest::mouseClick(p.openFolderButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{AppPaths::logsDirectory(), AppPaths::supportDirectory()}));
}

TEST_F(SystemPageTest, ARetentionOfZeroDaysDeletesTheAccountsMessagesOnceSaved)
{
    SystemPage &p = open();
    AppModel &m = model();
    KnowledgeStore &store = *m.current().store();
    ASSERT_TRUE(store.appendMessage(QStringLiteral("U1"), QStringLiteral("user"), QStringLiteral("請問營業到幾點？"), {}));
    ASSERT_TRUE(store.appendMessage(QStringLiteral("U1"), QStringLiteral("assistant"), QStringLiteral("晚上九點"), {}));
    auto count = [&] { return store.recentMessages(QStringLiteral("U1"), 10).value().size(); };
    EXPECT_EQ(p.retentionHelp()->text(), SystemPage::retentionHelpText(30));

    p.retentionStepper()->setValue(0);
    settle();
    EXPECT_EQ(p.retentionHelp()->text(), QStringLiteral("0 天表示不保存：服務啟動時與每天清理時，會刪除這個帳號已存的所有對話紀錄"));
    EXPECT_EQ(m.settings().conversationRetentionDays, 0);
    // Unsaved, the daily job keeps everything.
    // The prune runs on a worker; settled once it and the reading after it are done.
    ASSERT_TRUE(runCoro(m.runJobTick()));
    ASSERT_TRUE(TestSupport::settled(m));
    EXPECT_EQ(count(), 2);

    pressSave(p);
    EXPECT_EQ(stored(account.id).conversationRetentionDays, 0);
    ASSERT_TRUE(runCoro(m.runJobTick()));
    ASSERT_TRUE(TestSupport::settled(m));
    EXPECT_EQ(count(), 2) << "once a day";
    clock().advance(24 * 3600);
    QTest::qWait(5); // the messages are older than the moment of the pruning
    ASSERT_TRUE(runCoro(m.runJobTick()));
    ASSERT_TRUE(TestSupport::settled(m));
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(m.current().conversations().isEmpty()) << "the list follows";
}

TEST_F(SystemPageTest, ClearingConversationsAsksFirst)
{
    SystemPage &p = open();
    AppModel &m = model();
    KnowledgeStore &store = *m.current().store();
    ASSERT_TRUE(store.appendMessage(QStringLiteral("U1"), QStringLiteral("user"), QStringLiteral("你好"), {}));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::mouseClick(p.clearButton(), Qt::LeftButton);
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("清除所有對話紀錄？"));
    EXPECT_EQ(store.recentMessages(QStringLiteral("U1"), 10).value().size(), 1);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(p.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return store.recentMessages(QStringLiteral("U1"), 10).value().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return p.clearButton()->isEnabled(); })) << "enabled again once cleared";
}

TEST_F(SystemPageTest, ABackupIsExportedAndRestoredThroughTheCard)
{
    SystemPage &p = open();
    AppModel &m = model();
    ASSERT_TRUE(saveFAQ(account.id, QStringLiteral("營業時間？"), QStringLiteral("每天 9 點到 21 點")));
    BackupCard &card = *p.backupCard();
    const QString archive = path(QStringLiteral("out/備份.zip"));
    QDir().mkpath(QFileInfo(archive).path());
    QList<BackupCard::Panel> panels;
    std::optional<QString> answer;
    BackupCard::setFilePanel([&](BackupCard::Panel panel, const QString &proposed) {
        panels << panel;
        if (panel == BackupCard::Panel::Save) {
            EXPECT_EQ(proposed, m.suggestedBackupName());
        }
        return answer;
    });

    // A dismissed save panel shows nothing.
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    EXPECT_FALSE(card.message().has_value());
    EXPECT_FALSE(card.messageLine()->isVisibleTo(&card));
    EXPECT_FALSE(card.isBusy());

    answer = archive;
    EXPECT_FALSE(card.credentialsBox()->isChecked());
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    EXPECT_TRUE(card.isBusy());
    EXPECT_FALSE(card.restoreButton()->isEnabled()) << "one operation at a time";
    ASSERT_TRUE(waitUntil([&] { return !card.isBusy(); }, 15000));
    ASSERT_TRUE(card.message().has_value());
    EXPECT_EQ(card.message()->text, QStringLiteral("已匯出"));
    EXPECT_TRUE(card.message()->ok);
    EXPECT_TRUE(QFile::exists(archive));

    // The data changes after the backup; the restore brings the backup's back.
    p.retentionStepper()->setValue(7);
    pressSave(p);
    ASSERT_EQ(stored(account.id).conversationRetentionDays, 7);

    // A question first; cancelled, no panel.
    panels.clear();
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::mouseClick(card.restoreButton(), Qt::LeftButton);
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("還原備份？"));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_FALSE(card.isBusy());

    // A file that is no backup: the data stays as it was.
    const QString junk = path(QStringLiteral("out/junk.zip"));
    writeFile(junk, QByteArrayLiteral("not a zip"));
    answer = junk;
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(card.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !card.isBusy(); }, 15000));
    ASSERT_TRUE(card.message().has_value());
    EXPECT_FALSE(card.message()->ok);
    EXPECT_FALSE(card.message()->text.isEmpty());
    EXPECT_EQ(stored(account.id).conversationRetentionDays, 7);
    EXPECT_EQ(relaunches, 0);

    answer = archive;
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(card.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return relaunches == 1; }, 15000));
    EXPECT_EQ(stored(account.id).conversationRetentionDays, 30) << "the backup's settings are back";
}

TEST_F(SystemPageTest, AResetNeedsTheQuestionAndTheTypedWord)
{
    SystemPage &p = open();
    ResetCard &card = *p.resetCard();
    ASSERT_TRUE(QFile::exists(AppPaths::accountsFile()));

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::mouseClick(card.resetButton(), Qt::LeftButton);
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("確定要重置全部設定？"));
    EXPECT_EQ(card.step(), 0);
    EXPECT_TRUE(card.resetButton()->isVisibleTo(&card));

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(card.resetButton(), Qt::LeftButton);
    EXPECT_EQ(card.step(), 2);
    EXPECT_TRUE(card.confirmRow()->isVisibleTo(&card));
    EXPECT_FALSE(card.resetButton()->isVisibleTo(&card));
    for (const QString &typed : {QStringLiteral("重置。"), QStringLiteral("重"), QString(), QStringLiteral("重置\n")}) {
        card.confirmField()->setText(typed);
        EXPECT_FALSE(card.confirmButton()->isEnabled()) << typed.toStdString();
    }
    // Cancel in the row empties the field and shows the button again.
    card.confirmField()->setText(QStringLiteral("重置"));
    QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(card.step(), 0);
    EXPECT_TRUE(card.confirmField()->text().isEmpty());
    EXPECT_TRUE(QFile::exists(AppPaths::accountsFile())) << "nothing touched";

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(card.resetButton(), Qt::LeftButton);
    card.confirmField()->setText(QStringLiteral("\u3000 重置\t"));
    ASSERT_TRUE(card.confirmButton()->isEnabled());
    QTest::mouseClick(card.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return relaunches == 1; }, 15000));
    EXPECT_FALSE(QFile::exists(AppPaths::accountsFile()));
    EXPECT_FALSE(card.errorLine()->isVisibleTo(&card));
}

TEST(SystemNumbersTest, ValuesReadAndShowInTheLocale)
{
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    GlobalSettings g;
    EXPECT_EQ(OstrelApp::SystemNumbers::format(Field::Port, 8787, taiwan), QStringLiteral("8787"));
    EXPECT_EQ(OstrelApp::SystemNumbers::format(Field::ReplyDeadline, 2.5, taiwan), QStringLiteral("2.5"));
    EXPECT_EQ(OstrelApp::SystemNumbers::check(Field::ReplyDeadline, QStringLiteral(" 2.5 "), g, taiwan).value, 2.5);
    EXPECT_FALSE(OstrelApp::SystemNumbers::modelServerRule(QStringLiteral("http://127.0.0.1:11434/v1")).has_value());
    EXPECT_TRUE(OstrelApp::SystemNumbers::modelServerRule(QStringLiteral("ftp://127.0.0.1/v1")).has_value());
    EXPECT_TRUE(OstrelApp::SystemNumbers::modelServerRule(QStringLiteral("http:///v1")).has_value());
}

} // namespace
