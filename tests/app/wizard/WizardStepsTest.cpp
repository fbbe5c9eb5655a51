// The setup wizard's frame and each step's paths: the views over screenshot
// mode's model (whose published state a test sets), and the finish, the
// environment's failures and the model's trial over a real model on throw-away
// files with a model server stand-in on 127.0.0.1.
#include "../model/ModelFixture.h"
#include "app/model/Settled.h"
#include "../pages/PagesFixture.h"

#include "app/ui/Callout.h"
#include "app/ui/ChecklistItem.h"
#include "app/ui/ManualChecklistItem.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/model/ChannelSecret.h"
#include "app/wizard/ConnectionStep.h"
#include "app/wizard/ConsoleStep.h"
#include "app/wizard/EnvironmentProbe.h"
#include "app/wizard/EnvironmentStep.h"
#include "app/wizard/LiveTestStep.h"
#include "app/wizard/PrecheckStep.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/ShopStep.h"
#include "app/wizard/WizardKit.h"
#include "app/window/MainWindow.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "../pages/TypeText.h"

#include "QueueHold.h"
#include "modelstandin/ModelStandIn.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::ModelStandIn;
using TestSupport::waitUntil;

namespace {

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

void answer(PrecheckQuestion *question, bool yes)
{
    SegmentedControl *picker = question->picker();
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(yes ? 0 : 1).center());
}

// ---- the views, over screenshot mode's model ---------------------------------

class WizardViewsTest : public PagesTest::SnapshotModelFixture
{
protected:
    void SetUp() override
    {
        SnapshotModelFixture::SetUp();
        addAccounts({QStringLiteral("山嵐咖啡")});
    }
    void TearDown() override
    {
        wizard.reset();
        SnapshotModelFixture::TearDown();
    }

    SetupWizardView &open(int step, SetupWizardView::Answers answers = {})
    {
        wizard = std::make_unique<SetupWizardView>(model(), step, answers);
        wizard->show();
        settle();
        return *wizard;
    }

    static ProcessedRecord record(ProcessingOutcome::Kind kind, std::optional<QString> reply, DeliveryRoute via,
                                  double elapsed)
    {
        ProcessedRecord r;
        r.userId = QStringLiteral("U0123456789abcdef0123456789abcdef");
        r.question = QStringLiteral("你們幾點開？");
        r.outcome.kind = kind;
        r.outcome.replyText = std::move(reply);
        r.outcome.elapsed = elapsed;
        r.deliveredVia = via;
        r.date = QDateTime::currentDateTimeUtc();
        return r;
    }

    std::unique_ptr<SetupWizardView> wizard;
};

TEST_F(WizardViewsTest, FrameMovesOneStepAtATimeAndWaitsForMessagesOnlyOnTheTwoSteps)
{
    SetupWizardView &w = open(0);
    EXPECT_EQ(w.counterLabel()->text(), QStringLiteral("步驟 1 / 7"));
    EXPECT_EQ(w.titleLabel()->text(), QStringLiteral("三個問題，確認你有需要的東西"));
    EXPECT_FALSE(w.backButton()->isVisible());
    EXPECT_TRUE(w.nextButton()->isEnabled());

    // The wait for a message runs exactly on the console step and the live test.
    const std::pair<int, bool> expected[] = {{1, false}, {2, false}, {3, false}, {4, true},
                                             {5, false}, {6, true}};
    for (const auto &[step, waiting] : expected) {
        w.next();
        settle();
        EXPECT_EQ(w.step(), step);
        EXPECT_EQ(model().verificationStartedAt().has_value(), waiting) << "step " << step;
        EXPECT_TRUE(w.backButton()->isVisible());
    }
    EXPECT_FALSE(w.nextButton()->isVisible());
    EXPECT_TRUE(w.finishButton()->isVisible());
    w.back();
    EXPECT_EQ(w.step(), 5);
    EXPECT_FALSE(model().verificationStartedAt().has_value()) << "going back from the live test stops the wait";

    // No way out but the footer's.
    QTest::keyClick(&w, Qt::Key_Escape);
    w.close();
    settle();
    EXPECT_TRUE(w.isVisible());
    // Return moves on from steps 0 to 5 and finishes on the last.
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.step(), 6);
    EXPECT_TRUE(model().verificationStartedAt().has_value());
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(model().verificationStartedAt().has_value());
    EXPECT_TRUE(model().global().setupCompleted);
    EXPECT_TRUE(model().savedGlobal().setupCompleted);
}

TEST_F(WizardViewsTest, AWizardOpenedOnTheConsoleStepWaitsOnlyOnceTheStepChanges)
{
    SetupWizardView &w = open(4);
    EXPECT_FALSE(model().verificationStartedAt().has_value());
    w.back();
    w.next();
    EXPECT_TRUE(model().verificationStartedAt().has_value());
}

TEST_F(WizardViewsTest, PrecheckOpensInstructionsForUnsureAnswersAndNamesTheNextButton)
{
    SetupWizardView &w = open(0);
    auto *step = dynamic_cast<PrecheckStep *>(w.body());
    ASSERT_NE(step, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(step->question(i)->symbol()->symbol(), QStringLiteral("circle"));
        EXPECT_EQ(step->question(i)->picker()->currentIndex(), -1);
        EXPECT_FALSE(step->question(i)->howTo()->isVisibleTo(step));
    }
    EXPECT_FALSE(step->unsureCallout()->isVisibleTo(step));

    answer(step->question(2), false);
    EXPECT_EQ(step->question(2)->symbol()->symbol(), QStringLiteral("questionmark.circle.fill"));
    EXPECT_TRUE(step->question(2)->howTo()->isVisibleTo(step));
    auto *link = step->question(2)->findChild<KitButton *>(QStringLiteral("howToLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("開啟 LINE Official Account Manager ↗"));
    EXPECT_TRUE(step->unsureCallout()->isVisibleTo(step));
    answer(step->question(0), false);
    EXPECT_EQ(step->question(0)->findChild<KitButton *>(QStringLiteral("howToLink")), nullptr)
        << "the first question has no link";

    // Next: yes to all three only.
    struct Case
    {
        std::optional<bool> q1, q2, q3;
        const char *label;
    };
    for (const Case &c : {Case{true, true, true, "都準備好了，下一步"}, Case{true, true, false, "下一步"},
                          Case{true, std::nullopt, true, "下一步"}}) {
        w.update([&](WizardState &s) {
            s.q1 = c.q1;
            s.q2 = c.q2;
            s.q3 = c.q3;
        });
        EXPECT_EQ(w.nextButton()->text(), QString::fromUtf8(c.label));
        EXPECT_TRUE(w.nextButton()->isEnabled());
    }
    EXPECT_FALSE(step->unsureCallout()->isVisibleTo(step)) << "unanswered brings up no callout";
    EXPECT_EQ(step->question(0)->symbol()->symbol(), QStringLiteral("checkmark.circle.fill"));
}

TEST_F(WizardViewsTest, ConnectionStepCountsOnlyASyncedAddressAsDone)
{
    AccountRuntime &rt = model().current();
    struct Case
    {
        const char *name;
        LineSyncState sync;
        bool done;
    };
    const Case cases[] = {
        {"synced", LineSyncState::synced(QUrl(QStringLiteral("https://a.trycloudflare.com/webhook/x")), true), true},
        {"syncedSwitchOff", LineSyncState::synced(QUrl(QStringLiteral("https://a.trycloudflare.com/webhook/x")), false),
         true},
        {"idle", LineSyncState::idle(), false},
        {"syncing", LineSyncState::syncing(), false},
        {"failed", LineSyncState::failed(QStringLiteral("LINE 回覆 500")), false},
        {"secretRejected", LineSyncState::secretRejected(ChannelSecret::rejectedText), false},
    };
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://a.trycloudflare.com"))));
    SetupWizardView &w = open(3);
    auto *step = dynamic_cast<ConnectionStep *>(w.body());
    ASSERT_NE(step, nullptr);
    for (const Case &c : cases) {
        rt.setLineSync(c.sync);
        settle();
        const bool rejected = c.sync.isSecretRejected();
        EXPECT_EQ(step->doneCallout()->isVisibleTo(step), c.done) << c.name;
        // A refused signature is no connection under way: it says what to mend.
        EXPECT_EQ(step->progressCallout()->isVisibleTo(step), !c.done && !rejected) << c.name;
        EXPECT_EQ(step->secretRejectedCallout()->isVisibleTo(step), rejected) << c.name;
        EXPECT_FALSE(step->startButton()->isVisibleTo(step)) << c.name;
        EXPECT_EQ(step->webhookText()->text(), c.sync.label()) << c.name;
    }
    EXPECT_EQ(step->tunnelPill()->text(), QStringLiteral("運作中"));

    // Stopped: the start button, usable only with both credentials.
    showService(false, TunnelState::failed(QStringLiteral("找不到 cloudflared")), false);
    EXPECT_TRUE(step->startButton()->isVisibleTo(step));
    EXPECT_TRUE(step->startButton()->isEnabled());
    EXPECT_EQ(step->serverPill()->text(), QStringLiteral("未啟動"));
    EXPECT_EQ(step->tunnelPill()->text(), QStringLiteral("失敗：找不到 cloudflared"));
    rt.applyCredentialFlags(QStringLiteral("secret"), QString());
    settle();
    EXPECT_FALSE(step->startButton()->isEnabled());
}

TEST_F(WizardViewsTest, ConsoleStepTicksTheResponseItemOnOneReplyWithoutAnUnsavedEdit)
{
    AccountRuntime &rt = model().current();
    SetupWizardView &w = open(3);
    w.next();
    auto *step = dynamic_cast<ConsoleStep *>(w.body());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->webhookItem()->detailLabel()->text(), QStringLiteral("服務啟動後會自動確認"));
    EXPECT_EQ(step->webhookItem()->statusIcon()->symbol(), QStringLiteral("circle.dotted"));
    rt.setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://a.trycloudflare.com/webhook/x")), false));
    settle();
    EXPECT_EQ(step->webhookItem()->detailLabel()->text(), QStringLiteral("LINE 回報尚未開啟"));
    rt.setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://a.trycloudflare.com/webhook/x")), true));
    settle();
    EXPECT_EQ(step->webhookItem()->detailLabel()->text(), QStringLiteral("Vorsk已從 LINE 確認開啟 ✓"));

    EXPECT_TRUE(step->waiting()->isVisibleTo(step));
    EXPECT_EQ(step->waiting()->text()->text(), QStringLiteral("服務尚未啟動，請回上一步按「啟動服務」。"));
    model().showDemoVerification(record(ProcessingOutcome::Kind::Generated, QStringLiteral("早上九點開"),
                                        DeliveryRoute::Reply, 1.2));
    settle();
    ASSERT_TRUE(step->caught()->isVisibleTo(step));
    EXPECT_EQ(step->caughtSummary()->text(), QStringLiteral("「你們幾點開？」→ AI 生成"));
    EXPECT_FALSE(step->doneCallout()->isVisibleTo(step));
    EXPECT_FALSE(step->doubleCallout()->isVisibleTo(step));

    click(step->oneReplyButton());
    settle();
    EXPECT_TRUE(step->doneCallout()->isVisibleTo(step));
    EXPECT_TRUE(rt.settings().manualChecklist.value(ConsoleStep::responseItemKey));
    EXPECT_TRUE(rt.savedSettings().manualChecklist.value(ConsoleStep::responseItemKey));
    EXPECT_FALSE(model().isSettingsDirty());
    EXPECT_TRUE(step->responseItem()->checkBox()->isChecked());

    click(step->twoRepliesButton());
    settle();
    EXPECT_TRUE(step->doubleCallout()->isVisibleTo(step));
    EXPECT_FALSE(step->doneCallout()->isVisibleTo(step));
    EXPECT_TRUE(rt.settings().manualChecklist.value(ConsoleStep::responseItemKey)) << "the tick stays";

    // Back and forth: a fresh wait; the answer is kept for the next message.
    w.back();
    w.next();
    step = dynamic_cast<ConsoleStep *>(w.body());
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->waiting()->isVisibleTo(step));
    EXPECT_EQ(w.state().doubleReplyAnswer, false);
}

TEST_F(WizardViewsTest, LiveTestShowsWhatWasCaughtAndHowItWentOut)
{
    SetupWizardView &w = open(5);
    w.next();
    auto *step = dynamic_cast<LiveTestStep *>(w.body());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->waiting()->text()->text(), QStringLiteral("服務尚未啟動，請回到「啟動連線」那一步。"));
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://a.trycloudflare.com"))));
    EXPECT_EQ(step->waiting()->text()->text(), QStringLiteral("等待訊息中… 收到後 AI 的回覆會即時顯示在這裡。"));

    struct Case
    {
        const char *name;
        ProcessedRecord caught;
        QString reply;
        QString pill;
        QString elapsed;
        QString delivery;
    };
    const Case cases[] = {
        {"reply", record(ProcessingOutcome::Kind::Faq, QStringLiteral("早上九點開"), DeliveryRoute::Reply, 2.34),
         QStringLiteral("早上九點開"), QStringLiteral("FAQ 直答"), QStringLiteral("2.3 秒"),
         QStringLiteral("已用 Reply 回覆（免費）")},
        {"noReply", record(ProcessingOutcome::Kind::Handoff, std::nullopt, DeliveryRoute::None, 0.05),
         QStringLiteral("（這則沒有回覆）"), QStringLiteral("轉人工"), QStringLiteral("0.1 秒"), QStringLiteral("沒有送出")},
        {"push", record(ProcessingOutcome::Kind::Generated, QStringLiteral("好的"), DeliveryRoute::Push, 12),
         QStringLiteral("好的"), QStringLiteral("AI 生成"), QStringLiteral("12.0 秒"), QStringLiteral("Push 推播")},
    };
    for (const Case &c : cases) {
        model().showDemoVerification(c.caught);
        settle();
        ASSERT_TRUE(step->result()->isVisibleTo(step)) << c.name;
        EXPECT_FALSE(step->waiting()->isVisibleTo(step)) << c.name;
        EXPECT_EQ(step->customerBubble()->label()->text(), QStringLiteral("你們幾點開？")) << c.name;
        EXPECT_EQ(step->replyBubble()->label()->text(), c.reply) << c.name;
        EXPECT_EQ(step->outcomePill()->text(), c.pill) << c.name;
        EXPECT_EQ(step->elapsedText()->text(), c.elapsed) << c.name;
        EXPECT_EQ(step->deliveryText()->text(), c.delivery) << c.name;
    }
}

TEST_F(WizardViewsTest, EnvironmentShowsTheNotificationPermissionAsTheModelHasIt)
{
    SetupWizardView &w = open(1);
    auto *step = dynamic_cast<EnvironmentStep *>(w.body());
    ASSERT_NE(step, nullptr);
    // Screenshot mode draws a fixed computer on which every check passes.
    for (CheckRow *row : {step->systemRow(), step->modelRow(), step->chineseRow(), step->keyringRow(), step->trayRow()})
        EXPECT_EQ(row->state(), CheckRow::State::Met) << row->title()->text().toStdString();

    using Status = Notifier::Status;
    const std::pair<Status, QString> labels[] = {
        {Status::NotDetermined, QStringLiteral("尚未詢問")},
        {Status::Denied, QStringLiteral("已拒絕，到桌面的「設定 › 通知」打開Vorsk")},
        {Status::Authorized, QStringLiteral("已允許")},
        {Status::Unavailable, QStringLiteral("此環境不支援：這個桌面沒有通知服務")},
    };
    for (const auto &[status, label] : labels) {
        model().setNotificationStatus(status);
        settle();
        const bool granted = status == Status::Authorized;
        // Without a notification service there is nothing to allow: disabled, with the reason.
        const bool unavailable = status == Status::Unavailable;
        EXPECT_EQ(step->notificationStatus()->text(), label);
        EXPECT_EQ(step->notificationButton()->isEnabled(), !granted && !unavailable);
        EXPECT_EQ(step->notificationButton()->toolTip().isEmpty(), !unavailable);
        EXPECT_EQ(step->notificationButton()->text(), granted ? QStringLiteral("已允許") : QStringLiteral("允許通知"));
        EXPECT_EQ(step->notifierRow()->state(), granted                       ? CheckRow::State::Met
                                                : status == Status::NotDetermined ? CheckRow::State::Checking
                                                                                  : CheckRow::State::NotMet);
    }
}

// ---- a real model on throw-away files ------------------------------------------

class WizardModelTest : public TestSupport::ModelFixture
{
protected:
    void TearDown() override
    {
        wizard.reset();
        ModelFixture::TearDown();
    }

    AppModel &startQuiet(const std::function<void(GlobalSettings &)> &change = {})
    {
        account = uniqueAccount(AppModel::firstAccountName);
        writeRegistry({account});
        GlobalSettings g = quietGlobal();
        if (change)
            change(g);
        writeGlobal(g);
        return start();
    }

    SetupWizardView &open(int step)
    {
        wizard = std::make_unique<SetupWizardView>(model(), step);
        wizard->show();
        QCoreApplication::processEvents();
        return *wizard;
    }

    QList<FAQItem> storedFAQs() const
    {
        auto store = KnowledgeStore::open(AppPaths::accountDirectory(account.id) + u"/ostrel.sqlite");
        if (!store)
            return {};
        auto listed = (*store)->allFAQs();
        return listed ? listed.value() : QList<FAQItem>();
    }

    LineAccount account;
    std::unique_ptr<SetupWizardView> wizard;
};

struct FinishCase
{
    const char *name;
    bool completed;
    QString question;
    QString answer;
    bool faqSaved;
};

class WizardFinishTest : public WizardModelTest, public ::testing::WithParamInterface<FinishCase>
{
};

TEST_P(WizardFinishTest, BothWaysOutSaveWhatWasEnteredOnlyCompletionRecordsTheSetup)
{
    const FinishCase &c = GetParam();
    AppModel &m = startQuiet();
    ASSERT_TRUE(m.showSetupWizard());
    SetupWizardView &w = open(5);
    auto *shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->nameField(), QStringLiteral("山嵐咖啡"));
    PagesTest::typeText(shop->phoneField(), QStringLiteral("02-2345-6789"));
    if (!c.question.isEmpty())
        PagesTest::typeText(shop->questionField(), c.question);
    if (!c.answer.isEmpty())
        PagesTest::typeText(shop->answerField(), c.answer);
    EXPECT_TRUE(m.isSettingsDirty());
    if (c.completed) {
        w.next();
        click(w.finishButton());
    } else {
        click(w.laterButton());
    }
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(m.showSetupWizard());
    // The settings are written off the GUI thread.
    EXPECT_TRUE(TestSupport::settled(m));
    EXPECT_FALSE(m.isSettingsDirty());
    const AppSettings stored =
        SettingsStore(AppPaths::accountDirectory(account.id) + QStringLiteral("/settings.json")).current();
    EXPECT_EQ(stored.shop.name, QStringLiteral("山嵐咖啡"));
    EXPECT_EQ(stored.shop.phone, QStringLiteral("02-2345-6789"));
    EXPECT_EQ(m.global().setupCompleted, c.completed);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().setupCompleted == c.completed; }));
    // The entry is stored off the GUI thread, after the sheet has gone.
    ASSERT_TRUE(TestSupport::settled(m));
    const QList<FAQItem> faqs = storedFAQs();
    EXPECT_EQ(faqs.size(), c.faqSaved ? 1 : 0);
    if (c.faqSaved && !faqs.isEmpty()) {
        EXPECT_EQ(faqs.first().question, c.question) << "exactly as typed";
        EXPECT_EQ(faqs.first().answer, c.answer);
        EXPECT_TRUE(faqs.first().enabled);
    }
    EXPECT_FALSE(m.isServiceRunning()) << "no credentials, no service";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WizardFinishTest,
    ::testing::Values(FinishCase{"laterWithFAQ", false, QStringLiteral("可以刷卡嗎？"), QStringLiteral("可以"), true},
                      FinishCase{"completedQuestionOnly", true, QStringLiteral("可以刷卡嗎？"), QString(), false},
                      FinishCase{"completedAnswerOnly", true, QString(), QStringLiteral("可以"), false},
                      FinishCase{"completedBlanks", true, QStringLiteral("  "), QStringLiteral(" "), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WizardModelTest, EnvironmentReportsAnUnreachableModelAndAMissingTunnelTool)
{
    AppModel &m = startQuiet();
    SetupWizardView &w = open(1);
    auto *step = dynamic_cast<EnvironmentStep *>(w.body());
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return step->chineseRow()->state() != CheckRow::State::Checking
               && step->systemRow()->state() != CheckRow::State::Checking;
    }, 30000));
    EXPECT_EQ(step->modelRow()->state(), CheckRow::State::NotMet);
    EXPECT_FALSE(step->modelRow()->detail()->text().isEmpty());
    EXPECT_TRUE(step->modelRow()->hint()->isVisibleTo(step));
    EXPECT_TRUE(step->modelRow()->hint()->text().contains(m.global().modelServerURL));
    EXPECT_TRUE(step->modelRow()->hint()->text().contains(QStringLiteral("llama.cpp server")));
    EXPECT_EQ(step->chineseRow()->state(), CheckRow::State::NotMet);
    EXPECT_EQ(step->chineseRow()->detail()->text(), QStringLiteral("模型沒有試答，還不能確認"));
    EXPECT_EQ(step->chineseRow()->hint()->text(), QStringLiteral("模型仍可能回覆，但品質需要實測"));

    // Where the tool was looked for: the configured path first.
    EXPECT_EQ(step->tunnelToolRow()->state(), CheckRow::State::NotMet);
    const QString detail = step->tunnelToolRow()->detail()->text();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("找不到，找過：") + m.global().cloudflaredPath + QStringLiteral("、")))
        << detail.toStdString();
    EXPECT_TRUE(detail.endsWith(QStringLiteral("、PATH、~/.local/bin、/usr/bin"))) << detail.toStdString();
    // One short line: PATH is named, its folders are not listed.
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    const QStringList places = detail.mid(QStringLiteral("找不到，找過：").size()).split(u'、');
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        if (folder != u"/usr/bin") {
            EXPECT_FALSE(places.contains(folder)) << folder.toStdString();
        }
    }
    EXPECT_LT(detail.size() - m.global().cloudflaredPath.size(), 60);
    EXPECT_EQ(step->tunnelToolRow()->hint()->text(), QStringLiteral("在下面填入 cloudflared 的路徑"));
    // Met rows show no hint.
    EXPECT_EQ(step->systemRow()->state(), CheckRow::State::Met);
    EXPECT_FALSE(step->systemRow()->hint()->isVisibleTo(step));
}

// Where a check failed, the step offers the setting that mends it: the wizard
// can be completed with the model server on another port and the tunnel tool
// elsewhere, without a page that may not exist and without editing a file.
TEST_F(WizardModelTest, EnvironmentTakesTheModelServerAndTheTunnelToolWhereTheirChecksFailed)
{
    AppModel &m = startQuiet();
    SetupWizardView &w = open(1);
    auto *step = dynamic_cast<EnvironmentStep *>(w.body());
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitUntil([&] { return step->chineseRow()->state() != CheckRow::State::Checking; }, 30000));
    SettingFix *model = step->modelServerFix();
    ASSERT_TRUE(model->isVisibleTo(step));
    EXPECT_EQ(model->field()->text(), m.global().modelServerURL);
    const QString before = m.global().modelServerURL;
    for (const QString &refused : {QStringLiteral("not an address"), QStringLiteral("ftp://127.0.0.1/v1"),
                                   QStringLiteral("http:///v1")}) {
        model->field()->setText(refused);
        click(model->apply());
        EXPECT_TRUE(model->error()->isVisibleTo(step)) << refused.toStdString();
        EXPECT_EQ(m.global().modelServerURL, before) << refused.toStdString();
    }

    ModelStandIn server; // on a port of its own, as Ollama's 11434 would be
    ASSERT_TRUE(server.listen());
    server.setReply("POST", QStringLiteral("/v1/chat/completions"),
                    ModelStandIn::chatText(QStringLiteral("您好，歡迎光臨！請問有什麼可以為您服務的嗎？")));
    model->field()->setText(QStringLiteral(" ") + server.baseUrl());
    click(model->apply());
    EXPECT_FALSE(model->error()->isVisibleTo(step));
    EXPECT_EQ(m.global().modelServerURL, server.baseUrl());
    EXPECT_TRUE(waitUntil([&] {
        return GlobalSettingsStore(AppPaths::settingsFile()).current().modelServerURL == server.baseUrl();
    })) << "stored";
    ASSERT_TRUE(waitUntil([&] { return step->modelRow()->state() == CheckRow::State::Met; }, 30000))
        << step->modelRow()->detail()->text().toStdString();
    EXPECT_FALSE(model->isVisibleTo(step));

    SettingFix *tool = step->cloudflaredFix();
    ASSERT_TRUE(tool->isVisibleTo(step));
    tool->field()->setText(path(QStringLiteral("no-such-file")));
    click(tool->apply());
    EXPECT_TRUE(tool->error()->isVisibleTo(step));
    const QString executable = path(QStringLiteral("tools/cloudflared"));
    writeFile(executable, "#!/bin/sh\nexit 0\n");
    QFile(executable).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tool->field()->setText(executable);
    click(tool->apply());
    QCoreApplication::processEvents();
    EXPECT_EQ(m.global().cloudflaredPath, executable);
    // Looked for again once the path is stored, off the GUI thread.
    EXPECT_TRUE(waitUntil([&] { return m.cloudflaredPath() == executable; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(step->tunnelToolRow()->state(), CheckRow::State::Met);
    EXPECT_FALSE(tool->isVisibleTo(step));
}

TEST_F(WizardModelTest, AnAnswerInSimplifiedChineseIsNoTraditionalChinese)
{
    ModelStandIn server;
    ASSERT_TRUE(server.listen());
    server.setReply("POST", QStringLiteral("/v1/chat/completions"),
                    ModelStandIn::chatText(QStringLiteral("您好，欢迎光临！有什么可以帮您？")));
    startQuiet([&](GlobalSettings &g) { g.modelServerURL = server.baseUrl(); });
    ASSERT_TRUE(waitUntil([&] { return model().ai().availability().isAvailable(); }, 10000));
    SetupWizardView &w = open(1);
    auto *step = dynamic_cast<EnvironmentStep *>(w.body());
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitUntil([&] { return step->chineseRow()->state() != CheckRow::State::Checking; }, 30000));
    EXPECT_EQ(step->modelRow()->state(), CheckRow::State::Met) << step->modelRow()->detail()->text().toStdString();
    EXPECT_EQ(step->chineseRow()->state(), CheckRow::State::NotMet);
    EXPECT_EQ(step->chineseRow()->detail()->text(), QStringLiteral("試答沒有用繁體中文回覆"));
}

TEST_F(WizardModelTest, AResultArrivingAfterTheWizardClosedTouchesNothing)
{
    ModelStandIn server;
    ASSERT_TRUE(server.listen());
    server.setReply("POST", QStringLiteral("/v1/chat/completions"),
                    ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("您好，歡迎光臨！"))));
    startQuiet([&](GlobalSettings &g) { g.modelServerURL = server.baseUrl(); });
    ASSERT_TRUE(waitUntil([&] { return model().ai().availability().isAvailable(); }, 10000));
    open(1);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, 10000)) << "the trial is under way";
    click(wizard->laterButton());
    wizard.reset();
    server.releaseAll();
    // The trial's answer comes back to nobody.
    ASSERT_TRUE(waitUntil([&] { return server.pendingCount() == 0; }, 10000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);
    EXPECT_FALSE(model().showSetupWizard());
}

// The live test answers from the saved settings and knowledge: what step 6
// holds is stored on the way there, once, and an edit after going back
// replaces it.
TEST_F(WizardModelTest, TheShopStepIsInForceBeforeTheLiveTest)
{
    AppModel &m = startQuiet();
    SetupWizardView &w = open(5);
    auto *shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->nameField(), QStringLiteral("山嵐咖啡"));
    PagesTest::typeText(shop->questionField(), QStringLiteral("可以刷卡嗎？"));
    PagesTest::typeText(shop->answerField(), QStringLiteral("可以，接受信用卡"));
    ASSERT_TRUE(m.isSettingsDirty());
    w.next();
    ASSERT_EQ(w.step(), SetupWizardView::liveTestStep);
    EXPECT_EQ(m.current().settingsStore().current().shop.name, QStringLiteral("山嵐咖啡"))
        << "in force for the live test at once";
    EXPECT_TRUE(waitUntil([&] { return !m.isSettingsDirty(); })) << "the shop's information is saved";
    const AppSettings stored =
        SettingsStore(AppPaths::accountDirectory(account.id) + QStringLiteral("/settings.json")).current();
    EXPECT_EQ(stored.shop.name, QStringLiteral("山嵐咖啡"));
    ASSERT_TRUE(TestSupport::settled(m));
    ASSERT_EQ(storedFAQs().size(), 1);
    EXPECT_EQ(storedFAQs().first().answer, QStringLiteral("可以，接受信用卡"));
    ASSERT_EQ(m.current().faqs().size(), 1) << "the account's knowledge has it, so the answer can use it";

    // Back, an edit, forward again: the same entry, changed.
    w.back();
    shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->answerField(), QStringLiteral(" 與 LINE Pay"));
    w.next();
    ASSERT_TRUE(TestSupport::settled(m));
    ASSERT_EQ(storedFAQs().size(), 1);
    EXPECT_EQ(storedFAQs().first().answer, QStringLiteral("可以，接受信用卡 與 LINE Pay"));
    // Finishing stores nothing twice.
    click(w.finishButton());
    ASSERT_TRUE(TestSupport::settled(m));
    EXPECT_EQ(storedFAQs().size(), 1);
    EXPECT_TRUE(m.global().setupCompleted);
}

// The first entry is stored on the account's writer: the window goes on while
// the database is held. One the database refuses is said on the live test and
// on the shop step, with what was typed kept; going back and on stores it.
TEST_F(WizardModelTest, TheFirstEntryIsStoredOffTheGuiThreadAndARefusalIsShownWithTheTextKept)
{
    AppModel &m = startQuiet();
    SetupWizardView &w = open(5);
    auto *shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->questionField(), QStringLiteral("可以刷卡嗎？"));
    PagesTest::typeText(shop->answerField(), QStringLiteral("可以"));
    KnowledgeStore &store = *m.current().store();
    {
        auto hold = std::make_unique<TestSupport::QueueHold>(store);
        w.next();
        EXPECT_EQ(w.step(), SetupWizardView::liveTestStep);
        EXPECT_TRUE(hold->eventsRunWhileHeld(&w)) << "the GUI thread waited for the database";
        EXPECT_GT(m.writesInFlight(), 0) << "the entry waits for the database";
    }
    ASSERT_TRUE(TestSupport::settled(m));
    ASSERT_EQ(storedFAQs().size(), 1);
    const auto failureOn = [&] { return w.body()->findChild<Callout *>(QStringLiteral("faqFailure")); };
    ASSERT_NE(failureOn(), nullptr);
    EXPECT_FALSE(failureOn()->isVisibleTo(&w));

    ASSERT_TRUE(store.dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_faq BEFORE UPDATE ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        db.execute(QStringLiteral("CREATE TRIGGER refuse_new_faq BEFORE INSERT ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    w.back();
    shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->answerField(), QStringLiteral("，也收 LINE Pay"));
    w.next();
    ASSERT_TRUE(TestSupport::settled(m));
    ASSERT_TRUE(failureOn()->isVisibleTo(&w)) << "the live test says so";
    EXPECT_TRUE(failureOn()->text().startsWith(QStringLiteral("第一筆常見問題沒有存進去："))) << failureOn()->text().toStdString();
    EXPECT_FALSE(failureOn()->text().contains(QStringLiteral("disk full"))) << "SQLite's text is for the log";
    ASSERT_EQ(storedFAQs().size(), 1);
    EXPECT_EQ(storedFAQs().first().answer, QStringLiteral("可以"));
    w.back();
    shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->answerField()->text(), QStringLiteral("可以，也收 LINE Pay")) << "what was typed stays";
    EXPECT_TRUE(failureOn()->isVisibleTo(&w)) << "and so does the reason";

    ASSERT_TRUE(store.dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("DROP TRIGGER refuse_faq"));
        db.execute(QStringLiteral("DROP TRIGGER refuse_new_faq"));
    }));
    w.next();
    ASSERT_TRUE(TestSupport::settled(m));
    EXPECT_FALSE(failureOn()->isVisibleTo(&w));
    ASSERT_EQ(storedFAQs().size(), 1) << "the earlier entry is replaced, not stored twice";
    EXPECT_EQ(storedFAQs().first().answer, QStringLiteral("可以，也收 LINE Pay"));
}

TEST_F(WizardModelTest, TheMainWindowPresentsTheWizardUntilSetupIsDone)
{
    AppModel &m = startQuiet();
    ASSERT_FALSE(m.credentialsLoading());
    MainWindow window(m);
    // Not before the window is shown: a sheet shown before the window it
    // belongs to comes up behind it under a window manager.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.setupWizard(), nullptr);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_NE(window.setupWizard(), nullptr);
    EXPECT_TRUE(window.setupWizard()->isVisible());
    EXPECT_EQ(window.setupWizard()->step(), 0);
    EXPECT_EQ(window.setupWizard()->windowModality(), Qt::WindowModal);
    click(window.setupWizard()->laterButton());
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(window.setupWizard(), nullptr);
    EXPECT_FALSE(m.global().setupCompleted);

    // Asked for again (the system settings' button): a wizard that starts afresh.
    m.setShowSetupWizard(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_NE(window.setupWizard(), nullptr);
    EXPECT_EQ(window.setupWizard()->step(), 0);
    EXPECT_FALSE(window.setupWizard()->state().q1.has_value());
    // The model no longer asking closes it without finishing.
    m.setShowSetupWizard(false);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.setupWizard() == nullptr || !window.setupWizard()->isVisible());
}

// ---- the probes -----------------------------------------------------------------

class EnvironmentProbeTest : public TestSupport::TempHome
{
};

TEST_F(EnvironmentProbeTest, ReadsTheSystemProcessorAndMemoryFromTheirFiles)
{
    writeFile(path(QStringLiteral("os-release")),
              "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    writeFile(path(QStringLiteral("cpuinfo")),
              "processor\t: 0\nmodel name\t: AMD Ryzen 5 5600G\n\nprocessor\t: 1\nmodel name\t: AMD Ryzen 5 5600G\n");
    writeFile(path(QStringLiteral("meminfo")), "MemTotal:       16314068 kB\nMemFree:         1000 kB\n");
    const auto facts = EnvironmentProbe::readSystemFacts(path(QStringLiteral("os-release")),
                                                         path(QStringLiteral("cpuinfo")), path(QStringLiteral("meminfo")));
    EXPECT_EQ(facts.osName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(facts.processor, QStringLiteral("AMD Ryzen 5 5600G"));
    EXPECT_EQ(facts.cores, 2);
    EXPECT_EQ(facts.memoryBytes, qint64(16314068) * 1024);
    EXPECT_EQ(EnvironmentProbe::describe(facts),
              QStringLiteral("Debian GNU/Linux 12 (bookworm)・AMD Ryzen 5 5600G × 2 核・記憶體 15.6 GB"));

    // Without PRETTY_NAME: the name and version; without the files: said so.
    writeFile(path(QStringLiteral("os-release")), "NAME='Fedora Linux'\nVERSION=40\n");
    EXPECT_EQ(EnvironmentProbe::readSystemFacts(path(QStringLiteral("os-release")), path(QStringLiteral("none")),
                                                path(QStringLiteral("none")))
                  .osName,
              QStringLiteral("Fedora Linux 40"));
    const auto none = EnvironmentProbe::readSystemFacts(path(QStringLiteral("none")), path(QStringLiteral("none")),
                                                        path(QStringLiteral("none")));
    EXPECT_TRUE(EnvironmentProbe::describe(none).startsWith(QStringLiteral("讀不到 /etc/os-release")));
}

TEST_F(EnvironmentProbeTest, NoSecretServiceIsMissing)
{
    const auto state = TestSupport::runCoro(
        EnvironmentProbe::keyringState(QDBusConnection::sessionBus(), QStringLiteral("org.example.NoSuchSecrets")));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, EnvironmentProbe::KeyringState::Missing);
}

} // namespace
