// The setup wizard walked from a first start to an answered message against
// real parts: the real keyring of the test run, the LINE stand-in, a model
// server stand-in on 127.0.0.1, the webhook server on a loopback port and the
// tunnel supervisor running the stand-in cloudflared.
#include "../model/ServiceFixture.h"
#include "app/model/Settled.h"

#include "app/ui/Callout.h"
#include "app/ui/ManualChecklistItem.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/wizard/ConnectionStep.h"
#include "app/wizard/ConsoleStep.h"
#include "app/wizard/CredentialsStep.h"
#include "app/wizard/EnvironmentStep.h"
#include "app/wizard/LiveTestStep.h"
#include "app/wizard/PrecheckStep.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/ShopStep.h"
#include "app/wizard/WizardKit.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "../pages/TypeText.h"

#include "LineWebhookEvents.h"
#include "modelstandin/ModelStandIn.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <sstream>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::LineStandIn;
using TestSupport::ModelStandIn;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString faqQuestion = QStringLiteral("營業時間");
const QString faqAnswer = QStringLiteral("每天 10:00 到 20:00");
const QString customer = QStringLiteral("U0123456789abcdef0123456789abcdef");

class SetupWizardWalkTest : public TestSupport::ServiceFixture
{
protected:
    SetupWizardWalkTest()
    {
        tunnelHost = QStringLiteral("calm-lake-4321.trycloudflare.com");
        botName = QStringLiteral("山嵐咖啡");
    }

    void SetUp() override
    {
        ServiceFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(modelServer.listen());
        modelServer.setReply("POST", QStringLiteral("/v1/chat/completions"),
                             ModelStandIn::chatText(QStringLiteral("您好，歡迎光臨！請問有什麼可以為您服務的嗎？")));
    }

    void TearDown() override
    {
        wizard.reset();
        ServiceFixture::TearDown();
    }

    // A first start: one account without credentials, with one FAQ entry, and the
    // setup not completed.
    LineAccount firstStart()
    {
        const LineAccount a = uniqueAccount(OstrelApp::AppModel::firstAccountName);
        forgetCredentialsAfterwards(a.keychainPrefix());
        auto store = KnowledgeStore::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite");
        EXPECT_TRUE(store.hasValue());
        if (store) {
            FAQItem faq;
            faq.createdAt = QDateTime::currentDateTimeUtc();
            faq.question = faqQuestion;
            faq.answer = faqAnswer;
            EXPECT_TRUE((*store)->saveFAQ(faq).hasValue());
        }
        writeRegistry({a});
        GlobalSettings g;
        g.port = port;
        g.metricsPort = metricsPort;
        g.cloudflaredPath = TunnelTest::standInPath();
        g.healthCheckIntervalSeconds = 3600;
        g.keepAwake = false;
        g.autoCheckUpdates = false;
        g.modelServerURL = modelServer.baseUrl();
        writeGlobal(g);
        return a;
    }

    SetupWizardView &openWizard(AppModel &m)
    {
        wizard = std::make_unique<SetupWizardView>(m);
        wizard->show();
        QCoreApplication::processEvents();
        return *wizard;
    }

    static QByteArray textBody(const QString &eventId, const QString &replyToken, const QString &text)
    {
        return TestSupport::webhookBody(TestSupport::TextMessageEvent{.webhookEventId = eventId,
                                                                      .userId = customer,
                                                                      .text = text,
                                                                      .messageId = eventId + u"m",
                                                                      .replyToken = replyToken});
    }

    // A webhook as LINE sends it, signed with the channel secret.
    int postSigned(const QString &accountId, const QByteArray &body, const QString &secret) const
    {
        return ServiceFixture::postSigned(QByteArray("/webhook/" + accountId.toLatin1()), body, secret);
    }

    static void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    ModelStandIn modelServer;
    std::unique_ptr<SetupWizardView> wizard;
};

TEST_F(SetupWizardWalkTest, WalksFromAFirstStartToAnAnsweredMessage)
{
    const LineAccount a = firstStart();
    AppModel &m = start(serviceOptions(line.endpoints()));
    EXPECT_TRUE(m.showSetupWizard());
    SetupWizardView &w = openWizard(m);

    // The three questions, all answered yes.
    auto *precheck = dynamic_cast<PrecheckStep *>(w.body());
    ASSERT_NE(precheck, nullptr);
    EXPECT_EQ(w.nextButton()->text(), QStringLiteral("下一步"));
    for (int i = 0; i < 3; ++i) {
        SegmentedControl *picker = precheck->question(i)->picker();
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(0).center());
    }
    EXPECT_EQ(w.nextButton()->text(), QStringLiteral("都準備好了，下一步"));
    click(w.nextButton());

    // This computer: the model stand-in answers the trial in Traditional Chinese,
    // the stand-in tunnel tool is found, the test run's keyring is open.
    auto *environment = dynamic_cast<EnvironmentStep *>(w.body());
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(w.counterLabel()->text(), QStringLiteral("步驟 2 / 7"));
    ASSERT_TRUE(waitUntil([&] {
        return environment->modelRow()->state() != CheckRow::State::Checking
               && environment->chineseRow()->state() != CheckRow::State::Checking
               && environment->keyringRow()->state() != CheckRow::State::Checking
               && environment->systemRow()->state() != CheckRow::State::Checking;
    }, 30000));
    EXPECT_EQ(environment->modelRow()->state(), CheckRow::State::Met)
        << environment->modelRow()->detail()->text().toStdString();
    EXPECT_TRUE(environment->modelRow()->detail()->text().startsWith(QStringLiteral("可用・試答 ")));
    EXPECT_EQ(environment->chineseRow()->state(), CheckRow::State::Met);
    EXPECT_EQ(environment->tunnelToolRow()->state(), CheckRow::State::Met);
    EXPECT_EQ(environment->keyringRow()->state(), CheckRow::State::Met)
        << environment->keyringRow()->detail()->text().toStdString();
    EXPECT_EQ(environment->systemRow()->state(), CheckRow::State::Met);
    EXPECT_GE(modelServer.requestCount(QStringLiteral("/v1/chat/completions")), 1) << "the trial reached the model";
    click(w.nextButton());

    // The credentials: nothing stored yet, so the step holds until LINE accepts them.
    auto *credentials = dynamic_cast<CredentialsStep *>(w.body());
    ASSERT_NE(credentials, nullptr);
    EXPECT_FALSE(w.nextButton()->isEnabled());
    EXPECT_FALSE(credentials->verifyButton()->isEnabled());
    EXPECT_EQ(credentials->secretField()->placeholderText(), QStringLiteral("貼上 Channel secret"));
    PagesTest::typeText(credentials->secretField(), QStringLiteral(" 0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e01\n"));
    PagesTest::typeText(credentials->tokenField(), QStringLiteral("token-one "));
    ASSERT_TRUE(credentials->verifyButton()->isEnabled());
    click(credentials->verifyButton());
    EXPECT_TRUE(w.state().busy);
    EXPECT_FALSE(credentials->verifyButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !w.state().busy; }, 20000));
    ASSERT_TRUE(w.state().credentialMessage.has_value());
    EXPECT_EQ(w.state().credentialMessage->first, QStringLiteral("已連接：山嵐咖啡"));
    EXPECT_TRUE(w.state().credentialMessage->second);
    EXPECT_EQ(credentials->resultText()->text(), QStringLiteral("已連接：山嵐咖啡"));
    // Trimmed and stored in the real keyring.
    const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelSecret), QStringLiteral("0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e01"));
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelAccessToken), QStringLiteral("token-one"));
    EXPECT_TRUE(m.hasCredentials());
    EXPECT_TRUE(w.nextButton()->isEnabled());
    EXPECT_EQ(m.current().account().name, QStringLiteral("山嵐咖啡"));
    click(w.nextButton());

    // The connection: the service came up with the credentials, and the address is at LINE.
    auto *connection = dynamic_cast<ConnectionStep *>(w.body());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return m.current().lineSync().is(LineSyncState::Kind::Synced); }, 20000))
        << m.current().lineSync().label().toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(connection->doneCallout()->isVisibleTo(connection));
    EXPECT_FALSE(connection->progressCallout()->isVisibleTo(connection));
    EXPECT_FALSE(connection->startButton()->isVisibleTo(connection));
    EXPECT_EQ(connection->serverPill()->text(), QStringLiteral("執行中"));
    EXPECT_EQ(connection->tunnelPill()->text(), QStringLiteral("運作中"));
    const auto puts = line.requestsTo("PUT", QStringLiteral("/v2/bot/channel/webhook/endpoint"));
    ASSERT_FALSE(puts.isEmpty());
    EXPECT_EQ(puts.last().json()[QStringLiteral("endpoint")].toString(),
              QStringLiteral("https://") + tunnelHost + QStringLiteral("/webhook/") + a.id);
    click(w.nextButton());

    // The console step waits for the first real message and asks about it.
    auto *console = dynamic_cast<ConsoleStep *>(w.body());
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(m.verificationStartedAt().has_value());
    EXPECT_TRUE(console->waiting()->isVisibleTo(console));
    EXPECT_EQ(postSigned(a.id, textBody(QStringLiteral("ev-1"), QStringLiteral("reply-1"), faqQuestion),
                         QStringLiteral("0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e01")),
              200);
    ASSERT_TRUE(waitUntil([&] { return console->caught()->isVisibleTo(console); }, 20000));
    EXPECT_EQ(console->caughtSummary()->text(), QStringLiteral("「營業時間」→ FAQ 直答"));
    click(console->oneReplyButton());
    // The views follow the model's announcements, which go out once per turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(console->doneCallout()->isVisibleTo(console));
    EXPECT_TRUE(m.current().settings().manualChecklist.value(ConsoleStep::responseItemKey));
    EXPECT_TRUE(m.current().savedSettings().manualChecklist.value(ConsoleStep::responseItemKey));
    EXPECT_FALSE(m.isSettingsDirty()) << "the tick is no unsaved edit";
    // Written on the account's writer.
    EXPECT_TRUE(waitUntil([&] {
        return SettingsStore(AppPaths::accountDirectory(a.id) + QStringLiteral("/settings.json"))
            .current()
            .manualChecklist.value(ConsoleStep::responseItemKey);
    }));
    EXPECT_TRUE(console->responseItem()->checkBox()->isChecked());
    click(w.nextButton());
    EXPECT_FALSE(m.verificationStartedAt().has_value());

    // The shop and the first FAQ entry.
    auto *shop = dynamic_cast<ShopStep *>(w.body());
    ASSERT_NE(shop, nullptr);
    PagesTest::typeText(shop->nameField(), QStringLiteral("山嵐咖啡 大安店"));
    PagesTest::typeText(shop->hoursField(), QStringLiteral("週二至週日 9:00–20:00"));
    PagesTest::typeText(shop->questionField(), QStringLiteral("可以刷卡嗎？"));
    PagesTest::typeText(shop->answerField(), QStringLiteral("可以，接受信用卡"));
    EXPECT_EQ(m.settings().shop.name, QStringLiteral("山嵐咖啡 大安店"));
    click(w.nextButton());

    // The live test: a fresh wait, a signed message, its answer shown.
    auto *live = dynamic_cast<LiveTestStep *>(w.body());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(m.verificationStartedAt().has_value());
    EXPECT_FALSE(m.verificationRecord().has_value()) << "the console step's message is forgotten";
    EXPECT_TRUE(live->waiting()->isVisibleTo(live));
    EXPECT_EQ(postSigned(a.id, textBody(QStringLiteral("ev-2"), QStringLiteral("reply-2"), faqQuestion),
                         QStringLiteral("0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e01")),
              200);
    ASSERT_TRUE(waitUntil([&] { return live->result()->isVisibleTo(live); }, 20000));
    EXPECT_EQ(live->customerBubble()->label()->text(), faqQuestion);
    EXPECT_EQ(live->replyBubble()->label()->text(), faqAnswer);
    EXPECT_EQ(live->deliveryText()->text(), QStringLiteral("已用 Reply 回覆（免費）"));
    EXPECT_TRUE(live->elapsedText()->text().endsWith(QStringLiteral(" 秒")));
    bool answered = false;
    for (const auto &reply : line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")))
        answered = answered || reply.json()[QStringLiteral("replyToken")].toString() == u"reply-2";
    EXPECT_TRUE(answered) << "the message was answered at LINE";
    EXPECT_TRUE(w.finishButton()->isVisible());
    EXPECT_FALSE(w.nextButton()->isVisible());

    // Finishing saves the shop and the FAQ entry and records the setup as done.
    click(w.finishButton());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(m.showSetupWizard());
    EXPECT_FALSE(m.verificationStartedAt().has_value());
    EXPECT_TRUE(m.global().setupCompleted);
    EXPECT_TRUE(m.savedGlobal().setupCompleted);
    // Written off the GUI thread.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().setupCompleted && !m.isSettingsDirty(); }));
    const AppSettings stored = SettingsStore(AppPaths::accountDirectory(a.id) + QStringLiteral("/settings.json")).current();
    EXPECT_EQ(stored.shop.name, QStringLiteral("山嵐咖啡 大安店"));
    EXPECT_EQ(stored.shop.businessHours, QStringLiteral("週二至週日 9:00–20:00"));
    // The entry is stored off the GUI thread.
    ASSERT_TRUE(TestSupport::settled(m));
    auto store = KnowledgeStore::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite");
    ASSERT_TRUE(store.hasValue());
    const auto listed = (*store)->allFAQs();
    ASSERT_TRUE(listed.hasValue());
    const QList<FAQItem> faqs = listed.value();
    const bool saved = std::any_of(faqs.begin(), faqs.end(), [](const FAQItem &f) {
        return f.question == u"可以刷卡嗎？" && f.answer == u"可以，接受信用卡" && f.enabled && f.aliases.isEmpty();
    });
    EXPECT_TRUE(saved);
}

struct RefusalCase
{
    const char *name;
    bool unreachable; // no LINE at all, rather than LINE saying no
};

class SetupWizardCredentialsTest : public SetupWizardWalkTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// New credentials that LINE refused, or that could not be checked, are not
// stored: the stored ones stay in force, so they still lead on.
TEST_P(SetupWizardCredentialsTest, ARefusedCheckOfNewValuesLeavesTheStoredOnesInForce)
{
    const LineAccount a = firstStart();
    storeCredentials(a, QStringLiteral("old-secret"), QStringLiteral("old-token"));
    line.on("GET", QStringLiteral("/v2/bot/info"),
            StandInAnswer::json(401, {{QStringLiteral("message"), QStringLiteral("Authentication failed")}}));
    Ostrel::LineEndpoints endpoints = line.endpoints();
    if (GetParam().unreachable) {
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(TunnelTest::freePort());
        endpoints.api = QUrl(closed);
        endpoints.data = QUrl(closed);
    }
    AppModel &m = start(serviceOptions(endpoints));
    // Stored credentials count as set up; the wizard can be opened again.
    m.setShowSetupWizard(true);
    SetupWizardView &w = openWizard(m);
    click(w.nextButton());
    click(w.nextButton());
    auto *credentials = dynamic_cast<CredentialsStep *>(w.body());
    ASSERT_NE(credentials, nullptr);
    EXPECT_TRUE(w.nextButton()->isEnabled()) << "stored credentials lead on";
    EXPECT_EQ(credentials->resultText()->text(), QStringLiteral("已有憑證，可以直接下一步"));
    EXPECT_EQ(credentials->tokenField()->placeholderText(), QStringLiteral("已儲存・輸入新值可覆蓋"));

    PagesTest::typeText(credentials->secretField(), QStringLiteral("4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e"));
    PagesTest::typeText(credentials->tokenField(), QStringLiteral("new-token"));
    click(credentials->verifyButton());
    EXPECT_FALSE(w.nextButton()->isEnabled()) << "not while LINE is being asked";
    ASSERT_TRUE(waitUntil([&] { return !w.state().busy; }, 20000));
    ASSERT_TRUE(w.state().credentialMessage.has_value());
    EXPECT_FALSE(w.state().credentialMessage->second);
    EXPECT_TRUE(credentials->resultText()->text().startsWith(QStringLiteral("驗證失敗：")))
        << credentials->resultText()->text().toStdString();
    EXPECT_EQ(credentials->resultSymbol()->symbol(), QStringLiteral("xmark.octagon.fill"));
    // What was stored stays as it was, and in force: it still leads on.
    const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelAccessToken), QStringLiteral("old-token"));
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelSecret), QStringLiteral("old-secret"));
    EXPECT_TRUE(m.hasCredentials());
    EXPECT_TRUE(w.nextButton()->isEnabled()) << "the stored credentials are usable";
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.step(), SetupWizardView::credentialsStep + 1);
    w.back();
    credentials = dynamic_cast<CredentialsStep *>(w.body());
    ASSERT_NE(credentials, nullptr);
    EXPECT_EQ(credentials->secretField()->text(), QStringLiteral("4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e")) << "kept as typed";

    // Once LINE accepts the token, the step leads on; the secret field of a
    // blank keeps the stored secret (a new one would wait for LINE's word).
    if (!GetParam().unreachable) {
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U00000000000000000000000000000bot")},
                                          {QStringLiteral("basicId"), QStringLiteral("@shop")},
                                          {QStringLiteral("displayName"), QString()}}));
        credentials->secretField()->clear();
        PagesTest::typeText(credentials->secretField(), QStringLiteral(" "));
        click(credentials->verifyButton());
        ASSERT_TRUE(waitUntil([&] { return !w.state().busy; }, 20000));
        EXPECT_EQ(credentials->resultText()->text(), QStringLiteral("已連接：")) << "a bot without a name";
        EXPECT_TRUE(w.nextButton()->isEnabled());
        EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelAccessToken), QStringLiteral("new-token"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupWizardCredentialsTest,
                         ::testing::Values(RefusalCase{"refusedByLine", false}, RefusalCase{"lineUnreachable", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
