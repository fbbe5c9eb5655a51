// The forwarding page on a real model, support folder and keyring: addresses
// refused, added, tested against a listener of this computer (outside loopback,
// which forwarding refuses) and removed; a saved address's counters from a real
// forward to a loopback target; the address found at LINE accepted, brought
// back and dismissed for good; and the rest of the page's settings and hints.
#include "app/pages/Forward/ForwardPage.h"

#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "../SettingsPageFixture.h"
#include "../TypeText.h"

#include "HttpStandIn.h"
#include "LineStandIn.h"
#include "OutsideAddress.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::ForwardPage;
using OstrelApp::ForwardUrlRow;
using OstrelApp::namedColor;
using OstrelApp::NamedColor;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

class ForwardPageTest : public PagesTest::SettingsPageFixture
{
protected:
    void SetUp() override
    {
        SettingsPageFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U00000000000000000000000000000b01")},
                                          {QStringLiteral("basicId"), QStringLiteral("@shanlan")},
                                          {QStringLiteral("displayName"), QStringLiteral("山嵐咖啡")}}));
        account = uniqueAccount(QStringLiteral("大安店"));
    }
    void TearDown() override
    {
        page.reset();
        SettingsPageFixture::TearDown();
    }

    ForwardPage &open(QList<LineAccount> accounts = {})
    {
        accounts.prepend(account);
        writeRegistry(accounts);
        storeCredentials(account, QStringLiteral("secret-a"), QStringLiteral("token-good"));
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        AppModel &m = start(o);
        page = std::make_unique<ForwardPage>(m);
        showPage(*page, QSize(1000, 2400));
        return *page;
    }

    void add(const QString &text)
    {
        page->addField()->setFocus();
        page->addField()->clear();
        PagesTest::typeText(page->addField(), text);
        QTest::keyClick(page->addField(), Qt::Key_Return);
        settle();
    }

    LineAccount account;
    TestSupport::LineStandIn line;
    std::unique_ptr<ForwardPage> page;
};

TEST_F(ForwardPageTest, AnAddressIsRefusedAddedTestedSavedAndRemoved)
{
    ForwardPage &p = open();
    AppModel &m = model();
    EXPECT_TRUE(p.emptyUrls()->isVisibleTo(&p));
    EXPECT_TRUE(p.powerWarning()->isVisibleTo(&p)) << "shown with no address as well";
    EXPECT_FALSE(p.accountNote()->isVisibleTo(&p)) << "one account only";
    EXPECT_FALSE(p.addButton()->isEnabled());

    struct Refused
    {
        QString typed;
        QString message;
    };
    for (const Refused &r : QList<Refused>{
             {QStringLiteral("http://shop.example.com/hook"), QStringLiteral("LINE 只接受 https 開頭的網址")},
             {QStringLiteral("https://127.0.0.1/hook"), QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環")},
             {QStringLiteral("https://"), QStringLiteral("網址格式不正確")},
         }) {
        add(r.typed);
        EXPECT_EQ(p.addErrorText()->text(), r.message) << r.typed.toStdString();
        EXPECT_TRUE(p.addErrorLine()->isVisibleTo(&p));
        EXPECT_EQ(p.addField()->text(), r.typed) << "the text stays to be corrected";
        EXPECT_TRUE(m.settings().forward.urls.isEmpty());
    }

    const auto outside = TestSupport::outsideAddress();
    if (!outside)
        GTEST_SKIP() << "no address outside loopback to stand for another machine";
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(*outside, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->close();
            socket->deleteLater();
        }
    });
    const QString address = QStringLiteral("https://%1:%2/hook").arg(outside->toString()).arg(listener.serverPort());
    add(QStringLiteral("  ") + address + QStringLiteral(" "));
    EXPECT_FALSE(p.addErrorLine()->isVisibleTo(&p));
    EXPECT_TRUE(p.addField()->text().isEmpty());
    ASSERT_EQ(m.settings().forward.urls, QStringList{address}) << "stored without the blanks";
    ASSERT_EQ(p.urlRows().size(), 1);
    ForwardUrlRow *row = p.urlRows().first();
    EXPECT_EQ(row->dotColor(), namedColor(NamedColor::Orange));
    EXPECT_EQ(row->statusText()->text(), QStringLiteral("尚未儲存，按下方「儲存」後才會開始轉發"));
    EXPECT_TRUE(p.isSaveBarShown());

    add(address);
    EXPECT_EQ(p.addErrorText()->text(), QStringLiteral("這個網址已經在清單裡"));
    EXPECT_EQ(m.settings().forward.urls.size(), 1);
    // Letter case makes another address.
    add(address.toUpper().replace(QStringLiteral("HTTPS"), QStringLiteral("https")));
    EXPECT_EQ(m.settings().forward.urls.size(), 2);

    // The test of the first row: every test button waits meanwhile.
    QTest::mouseClick(row->testButton(), Qt::LeftButton);
    EXPECT_EQ(p.testing(), address);
    EXPECT_FALSE(p.urlRows().at(1)->testButton()->isEnabled());
    EXPECT_TRUE(row->testButton()->text().isEmpty()) << "the spinner stands in for the label";
    ASSERT_TRUE(waitUntil([&] { return !p.testing(); }, 20000));
    settle();
    EXPECT_EQ(connections, 1);
    EXPECT_TRUE(row->testText()->text().startsWith(QStringLiteral("測試失敗："))) << row->testText()->text().toStdString();
    EXPECT_EQ(row->testText()->color(), namedColor(NamedColor::Red));
    EXPECT_TRUE(p.urlRows().at(1)->testButton()->isEnabled());
    EXPECT_FALSE(p.urlRows().at(1)->testText()->isVisibleTo(&p));

    // The second one goes; the first is saved.
    QTest::mouseClick(p.urlRows().at(1)->deleteButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(p.urlRows().size(), 1);
    pressSave(p);
    EXPECT_EQ(stored(account.id).forward.urls, QStringList{address});
    EXPECT_EQ(p.urlRows().first()->dotColor(), namedColor(NamedColor::Gray));
    EXPECT_EQ(p.urlRows().first()->statusText()->text(), QStringLiteral("等待第一則訊息"));
    EXPECT_TRUE(p.urlRows().first()->testText()->text().startsWith(QStringLiteral("測試失敗："))) << "the result stays";

    QTest::mouseClick(p.urlRows().first()->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(p.urlRows().isEmpty());
    EXPECT_TRUE(p.emptyUrls()->isVisibleTo(&p));
    pressSave(p);
    EXPECT_TRUE(stored(account.id).forward.urls.isEmpty());
}

TEST_F(ForwardPageTest, ASavedAddressShowsWhatTheForwarderReports)
{
    ForwardPage &p = open();
    AppModel &m = model();
    TestSupport::HttpStandIn target;
    const QString address = target.url(QStringLiteral("/hook")).toString(QUrl::FullyEncoded);
    // Saved as the forwarder uses it (a plain loopback address, which the page
    // itself would refuse).
    AppSettings settings = m.settings();
    settings.forward.urls = {address};
    m.setSettings(settings);
    ASSERT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
    settle();
    ASSERT_EQ(p.urlRows().size(), 1);
    EXPECT_EQ(p.urlRows().first()->statusText()->text(), QStringLiteral("等待第一則訊息"));

    AccountRuntime &rt = m.current();
    rt.forwarder().forward(QByteArrayLiteral(R"({"destination":"U0","events":[]})"), QStringLiteral("sig"), {QUrl(address)});
    ASSERT_TRUE(waitUntil([&] { return rt.forwardStatuses().contains(address); }, 10000));
    settle();
    const ForwardUrlRow *row = p.urlRows().first();
    EXPECT_EQ(row->dotColor(), OstrelApp::Theme::line());
    const QString status = row->statusText()->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("今天轉發 1 則・失敗 0 則・上次 "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" ms・上次成功 "))) << status.toStdString();
    EXPECT_EQ(target.count(), 1);

    // The line as the forwarder's failures describe it.
    ForwardUrlRow::State failing{address, true, rt.forwardStatuses().value(address), std::nullopt, false, false};
    failing.status->consecutiveFailures = 2;
    failing.status->lastError.reset();
    EXPECT_TRUE(ForwardUrlRow::statusLine(failing, QDateTime::currentDateTime()).endsWith(QStringLiteral("連續失敗 2 次：")));
}

TEST_F(ForwardPageTest, TheFoundAddressIsOfferedUntilSavedOrDismissed)
{
    ForwardPage &p = open();
    AppModel &m = model();
    EXPECT_FALSE(p.detectedCard()->isVisibleTo(&p));
    const QString found = QStringLiteral("https://bot.example-chatbot.com/webhook/line/8841");
    m.rememberPreviousWebhook(m.current(), found);
    settle();
    ASSERT_TRUE(p.detectedCard()->isVisibleTo(&p));
    EXPECT_EQ(p.detectedAddress()->text(), found);

    QTest::mouseClick(p.acceptDetectedButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().forward.urls, QStringList{found});
    EXPECT_FALSE(p.detectedCard()->isVisibleTo(&p));
    // Removed again before saving: offered again.
    QTest::mouseClick(p.urlRows().first()->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(p.detectedCard()->isVisibleTo(&p));

    // Dismissed: gone from the file at once, other edits left unsaved, and a
    // revert does not bring it back.
    p.alertStepper()->stepUp();
    settle();
    QTest::mouseClick(p.dismissDetectedButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(p.detectedCard()->isVisibleTo(&p));
    // The dismissal's write follows the found address's own on the account's
    // writer, off the GUI thread.
    EXPECT_TRUE(waitUntil([&] { return stored(account.id).forward.detectedPreviousURL.isEmpty(); }));
    EXPECT_EQ(stored(account.id).forward.alertAfterFailures, 3) << "the stepper's edit stays unsaved";
    EXPECT_TRUE(m.isSettingsDirty());
    pressRevert(p);
    EXPECT_FALSE(p.detectedCard()->isVisibleTo(&p));
}

TEST_F(ForwardPageTest, KeywordsSwitchesTheStepperAndTheHints)
{
    ForwardPage &p = open({uniqueAccount(QStringLiteral("信義店"), 1)});
    AppModel &m = model();
    ASSERT_TRUE(p.accountNote()->isVisibleTo(&p));
    EXPECT_EQ(p.accountNoteCallout()->text(), QStringLiteral("以下是「大安店」的轉發設定，每個官方帳號各自設定。"));

    EXPECT_EQ(p.matchPicker()->currentIndex(), 0);
    EXPECT_TRUE(p.matchCaption()->text().startsWith(QStringLiteral("例如關鍵字「會員集點」")));
    QTest::mouseClick(p.matchPicker(), Qt::LeftButton, {}, p.matchPicker()->segmentRect(1).center());
    settle();
    EXPECT_TRUE(m.settings().forward.ignoreContains);
    EXPECT_TRUE(p.matchCaption()->text().startsWith(QStringLiteral("注意：包含比對範圍較大。")));

    // The stepper stops at its bounds.
    for (int i = 0; i < 60; ++i)
        p.alertStepper()->stepUp();
    EXPECT_EQ(m.settings().forward.alertAfterFailures, 50);
    for (int i = 0; i < 60; ++i)
        p.alertStepper()->stepDown();
    EXPECT_EQ(m.settings().forward.alertAfterFailures, 1);
    // Usable with the alert off.
    QTest::mouseClick(p.alertSwitch(), Qt::LeftButton);
    EXPECT_FALSE(m.settings().forward.alertEnabled);
    EXPECT_TRUE(p.alertStepper()->isEnabled());

    // No valid owner: the hint leads to the LINE page.
    AppSettings settings = m.settings();
    settings.handoffNotifyUserIds = QStringLiteral("U123, Xabcdef");
    m.setSettings(settings);
    settle();
    ASSERT_TRUE(p.notifyHint()->isVisibleTo(&p));
    QTest::mouseClick(p.notifySettingsButton(), Qt::LeftButton);
    EXPECT_EQ(m.selectedPage(), OstrelApp::Page::Line);

    // Keep-awake, switched on without an end from here.
    EXPECT_EQ(p.keepAwakePill()->text(), QStringLiteral("保持喚醒：未開啟"));
    ASSERT_TRUE(p.keepAwakeButton()->isVisibleTo(&p));
    QTest::mouseClick(p.keepAwakeButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m.keepAwakeActive());
    EXPECT_FALSE(m.global().keepAwakeUntil.has_value());
    EXPECT_FALSE(p.keepAwakeButton()->isVisibleTo(&p));
    EXPECT_EQ(p.keepAwakePill()->text(), QStringLiteral("保持喚醒：無限期"));
    m.setKeepAwake(false);
}

} // namespace
