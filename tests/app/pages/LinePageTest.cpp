// The LINE connection page against the Messaging API stand-in, a real support
// folder and the run's keyring: credentials LINE accepts, refuses or cannot be
// asked about (a refused or unchecked credential is never stored, never enables
// anything and the page says why), re-verifying and clearing; the notification
// targets and the notification cards edited, saved and discarded through the
// save bar; today's digest sent once by hand; the quota asked for and shown.
#include "app/pages/Line/BotPicture.h"
#include "app/pages/Line/CredentialField.h"
#include "app/pages/Line/LinePage.h"
#include "app/model/ChannelSecret.h"
#include "app/pages/Line/NotificationsCard.h"
#include "app/pages/Line/QuotaRow.h"
#include "app/model/AccountPalette.h"

#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ChecklistItem.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/ManualChecklistItem.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/HourPicker.h"
#include "app/ui/KitButton.h"
#include "app/ui/MinutesStepper.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagChip.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "PagesFixture.h"
#include "SettingsPageFixture.h"
#include "TypeText.h"

#include "QueueHold.h"

#include "LineStandIn.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::LinePage;
using OstrelApp::LineSyncState;
using OstrelApp::QuotaRow;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;

namespace {

// The two IDs are well-formed, a U and 32 hexadecimal digits, and end differently: the chip texts
// show only the tail, "…89abcdef" for the first and "…76543210" for the second, so a test can tell
// whose chip it sees.
const QString owner = QStringLiteral("U0123456789abcdef0123456789abcdef");
const QString owner2 = QStringLiteral("Ufedcba9876543210fedcba9876543210");

// The body of the bot info answer. It names no chat mode and no picture, so a page fed from it is
// expected to show no chat mode note; tests that need either fill a LineBotInfo by hand.
QJsonObject bot(const QString &name)
{
    return {{QStringLiteral("userId"), QStringLiteral("U00000000000000000000000000000b01")},
            {QStringLiteral("basicId"), QStringLiteral("@shanlan")},
            {QStringLiteral("displayName"), name}};
}

class LinePageTest : public PagesTest::SettingsPageFixture
{
protected:
    void SetUp() override
    {
        SettingsPageFixture::SetUp();
        // A skip in SetUp() also keeps the test body from running, so no test of this fixture
        // touches credentials when there is no keyring to hold them.
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
        // These are standing answers, given to each matching request until a test replaces or
        // overrides them. They are registered before the model starts because startVerified()
        // waits for the bot info that is asked for during the start.
        line.on("GET", QStringLiteral("/v2/bot/info"), StandInAnswer::json(200, bot(QStringLiteral("山嵐咖啡"))));
        line.on("GET", QStringLiteral("/v2/bot/message/quota"),
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")}, {QStringLiteral("value"), 500}}));
        // 400 of 500 is a share of 0.8, exactly the 80 percent at which the quota row begins to
        // warn. Changing either figure changes what the quota test expects of the counts and of
        // the warning.
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), 400}}));
        line.on("POST", QStringLiteral("/v2/bot/message/push"), StandInAnswer::json(200, {}));
    }

    AppModelOptions options() const
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        o.timings.webhookTestPause = std::chrono::milliseconds(5);
        o.timings.webhookRetryUnit = std::chrono::milliseconds(5);
        return o;
    }

    // A first account with no credentials.
    AppModel &startBlank()
    {
        // The account is kept in the member because storedToken() and storedSecret() build their
        // keyring prefix from it; they have nothing useful to read before one of the start methods
        // has run.
        account = uniqueAccount(QStringLiteral("大安店"));
        writeRegistry({account});
        forgetCredentialsAfterwards(account.keychainPrefix());
        return start(options());
    }
    // A first account whose credentials LINE knows.
    AppModel &startVerified()
    {
        account = uniqueAccount(QStringLiteral("大安店"));
        writeRegistry({account});
        // Written straight to the keyring, past the page's own checks. That is why a value as
        // short as "secret-a" can serve here, while a secret typed into the page must have the
        // right form.
        storeCredentials(account, QStringLiteral("secret-a"), QStringLiteral("token-good"));
        // Taken before the start, so that a tunnel failure logged while the model is still coming
        // up counts as new when waitForTunnelFailure() compares with it.
        const auto before = logSnapshot();
        AppModel &m = start(options());
        // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which
        // does not compile in a function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return m.current().botInfo().has_value(); }));
        // The service starts with verified credentials and its tunnel fails (the
        // tool is missing): that alert goes to whatever owners are set by then, so
        // it is over before a test sets any and counts its own pushes.
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        EXPECT_TRUE(waitForTunnelFailure(m, before));
        settle();
        return m;
    }

    // Reads the keyring through a store of its own instead of asking the model, so a test sees
    // what was really written. A missing entry comes back as an empty string, which lets isEmpty()
    // stand for "nothing stored".
    QString storedToken() const
    {
        return KeychainStore(AppPaths::bundleIdentifier, account.keychainPrefix())
            .get(KeychainStore::Key::ChannelAccessToken)
            .value_or(QString());
    }
    QString storedSecret() const
    {
        return KeychainStore(AppPaths::bundleIdentifier, account.keychainPrefix())
            .get(KeychainStore::Key::ChannelSecret)
            .value_or(QString());
    }

    // Clears the field first because the page keeps what was typed after a failed verification;
    // without that, a second value would be appended to the first instead of replacing it.
    static void type(OstrelApp::CredentialField *field, const QString &text)
    {
        field->field()->clear();
        PagesTest::typeText(field->field(), text);
    }
    // Clicks and waits until the page is no longer busy, for at most 15 seconds. The result says
    // only that the page came to rest, not that LINE accepted anything: a click on a disabled
    // button changes nothing and also returns true. Check page.message() for the outcome.
    static bool press(LinePage &page)
    {
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        const bool done = waitUntil([&] { return !page.isBusy(); }, 15000);
        settle();
        return done;
    }

    LineAccount account;
    TestSupport::LineStandIn line;
};

TEST_F(LinePageTest, RefusedOrUncheckedCredentialsAreNeverStoredAndThePageSaysWhy)
{
    AppModel &m = startBlank();
    LinePage page(m);
    showPage(page);
    EXPECT_FALSE(page.botBlock()->isVisibleTo(&page)) << "no bot before a verification";
    EXPECT_EQ(page.secretField()->pill()->text(), QStringLiteral("未設定"));
    EXPECT_EQ(page.secretField()->field()->placeholderText(), QStringLiteral("貼上後按「儲存並驗證」"));
    EXPECT_EQ(page.secretField()->field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(page.saveButton()->isEnabled()) << "nothing typed, nothing stored";
    EXPECT_FALSE(page.clearButton()->isEnabled());
    EXPECT_FALSE(page.outcomeLine()->isVisibleTo(&page));

    // LINE refuses the token.
    line.setExpectedToken(QStringLiteral("token-good"));
    // 32 hexadecimal digits, a form the page takes for a secret, so the failure that follows can
    // only come from the token.
    type(page.secretField(), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"));
    type(page.tokenField(), QStringLiteral("token-bad"));
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("儲存並驗證"));
    // Clicked here rather than through press(), which returns only when the verification is over;
    // the busy state, the disabled button and the missing label have to be looked at in between.
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(page.isBusy());
    EXPECT_FALSE(page.saveButton()->isEnabled()) << "one verification at a time";
    EXPECT_TRUE(page.saveButton()->text().isEmpty()) << "the spinner stands in for the label";
    ASSERT_TRUE(waitUntil([&] { return !page.isBusy(); }, 15000));
    settle();
    // message() is optional and empty until there is an outcome, so it is asserted before it is
    // dereferenced below.
    ASSERT_TRUE(page.message());
    EXPECT_FALSE(page.message()->ok);
    EXPECT_TRUE(page.message()->text.startsWith(QStringLiteral("驗證失敗："))) << page.message()->text.toStdString();
    EXPECT_TRUE(page.message()->text.contains(QStringLiteral("重新發行 token"))) << page.message()->text.toStdString();
    // The log gets the raw answer and the page gets advice instead, so a change that passes LINE's
    // error text through to the message fails here.
    EXPECT_FALSE(page.message()->text.contains(QStringLiteral("LINE API 401"))) << "LINE's own words go to the log";
    EXPECT_TRUE(page.outcomeLine()->isVisibleTo(&page));
    EXPECT_EQ(page.outcomeText()->text(), page.message()->text);
    EXPECT_EQ(page.outcomeText()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Red));
    EXPECT_EQ(page.tokenField()->field()->text(), QStringLiteral("token-bad")) << "kept to be corrected";
    EXPECT_TRUE(storedSecret().isEmpty()) << "nothing LINE refused is stored";
    EXPECT_TRUE(storedToken().isEmpty());
    EXPECT_EQ(page.secretField()->pill()->text(), QStringLiteral("未設定"));
    EXPECT_EQ(page.tokenField()->pill()->text(), QStringLiteral("未設定"));
    EXPECT_FALSE(page.clearButton()->isEnabled());
    EXPECT_FALSE(page.botBlock()->isVisibleTo(&page));
    EXPECT_FALSE(m.hasCredentials());
    EXPECT_FALSE(m.isServiceRunning()) << "a refused token starts nothing";

    // LINE out of reach.
    line.setExpectedToken(QString());
    // Nothing is typed for this attempt: both fields still hold the values of the refused one. The
    // message must also say that the old credentials are unchanged, which sets "could not ask"
    // apart from "refused".
    line.setUnreachable(true);
    ASSERT_TRUE(press(page));
    ASSERT_TRUE(page.message());
    EXPECT_TRUE(page.message()->text.startsWith(QStringLiteral("驗證失敗：無法連上 LINE 驗證憑證，原本的憑證沒有變更：")))
        << page.message()->text.toStdString();
    EXPECT_TRUE(storedToken().isEmpty());
    EXPECT_FALSE(m.hasCredentials());
    EXPECT_FALSE(m.isServiceRunning());
    line.setUnreachable(false);

    // Accepted: stored, the fields emptied, the bot and its quota row shown.
    line.setExpectedToken(QStringLiteral("token-good"));
    // Only the token is typed again. The secret checked in the keyring below is the one typed at
    // the beginning, so the test also shows that it outlived two failed attempts. The space and
    // the line break around the token must not reach the keyring.
    type(page.tokenField(), QStringLiteral(" token-good\n"));
    ASSERT_TRUE(press(page));
    ASSERT_TRUE(page.message());
    EXPECT_TRUE(page.message()->ok) << page.message()->text.toStdString();
    EXPECT_EQ(page.outcomeText()->text(), QStringLiteral("驗證成功"));
    EXPECT_EQ(page.outcomeText()->color(), OstrelApp::Theme::line());
    EXPECT_TRUE(page.secretField()->field()->text().isEmpty());
    EXPECT_TRUE(page.tokenField()->field()->text().isEmpty());
    EXPECT_EQ(storedToken(), QStringLiteral("token-good")) << "trimmed";
    EXPECT_EQ(storedSecret(), QStringLiteral("d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4"));
    EXPECT_EQ(page.secretField()->pill()->text(), QStringLiteral("已儲存"));
    EXPECT_EQ(page.tokenField()->field()->placeholderText(), QStringLiteral("已儲存・輸入新值可覆蓋"));
    ASSERT_TRUE(page.botBlock()->isVisibleTo(&page));
    ASSERT_NE(page.quotaRow(), nullptr);
    EXPECT_EQ(page.chatModeNote(), nullptr);
    // With both fields empty again and a stored pair to check, the button changes from saving to
    // verifying again and stays enabled, unlike on the blank page, where there was nothing to
    // verify.
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("重新驗證"));
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_TRUE(page.clearButton()->isEnabled());

    // A refused token beside working credentials replaces nothing.
    type(page.tokenField(), QStringLiteral("token-typo"));
    ASSERT_TRUE(press(page));
    EXPECT_FALSE(page.message()->ok);
    EXPECT_EQ(storedToken(), QStringLiteral("token-good"));
    EXPECT_TRUE(page.botBlock()->isVisibleTo(&page)) << "the working bot stays";
    EXPECT_EQ(page.tokenField()->pill()->text(), QStringLiteral("已儲存"));
}

// The Channel ID pasted into the secret field is refused before anything is
// stored; LINE's test request refused for its signature shows on the page.
TEST_F(LinePageTest, AChannelIdForTheSecretIsRefusedAndARejectedSecretIsShown)
{
    AppModel &m = startBlank();
    LinePage page(m);
    showPage(page);
    // The token is one LINE accepts, so the refusal can be due to nothing but the secret. Its ten
    // digits are a Channel ID's form, and the good token must not be stored without its partner.
    line.setExpectedToken(QStringLiteral("token-good"));
    type(page.secretField(), QStringLiteral("1657012345"));
    type(page.tokenField(), QStringLiteral("token-good"));
    ASSERT_TRUE(press(page));
    ASSERT_TRUE(page.message());
    EXPECT_FALSE(page.message()->ok);
    EXPECT_TRUE(page.message()->text.contains(QStringLiteral("Channel secret 格式不對"))) << page.message()->text.toStdString();
    EXPECT_TRUE(storedSecret().isEmpty());
    EXPECT_TRUE(storedToken().isEmpty()) << "nothing of the pair is stored";
    // The callout belongs to the webhook sync state and not to the outcome of a verification, so a
    // secret refused for its form leaves it hidden.
    EXPECT_FALSE(page.secretRejectedCallout()->isVisibleTo(&page));

    // The state is set on the account directly, which spares the test a real signature failure.
    // Going back to idle afterwards shows that the callout follows the state and does not stay
    // once shown.
    m.current().setLineSync(LineSyncState::secretRejected(OstrelApp::ChannelSecret::rejectedText));
    settle();
    EXPECT_TRUE(page.secretRejectedCallout()->isVisibleTo(&page));
    EXPECT_TRUE(page.secretRejectedCallout()->text().startsWith(QStringLiteral("Channel secret 不正確")));
    m.current().setLineSync(LineSyncState::idle());
    settle();
    EXPECT_FALSE(page.secretRejectedCallout()->isVisibleTo(&page));
}

TEST_F(LinePageTest, ReverifyingUsesTheStoredTokenAndClearingEmptiesTheKeyring)
{
    AppModel &m = startVerified();
    LinePage page(m);
    showPage(page);
    // The start has already asked for the bot info. Dropping those requests makes sure that the
    // one examined below was caused by the button.
    line.clearRequests();
    // Spaces make the label "儲存並驗證", but are trimmed away: nothing replaced.
    type(page.secretField(), QStringLiteral("   "));
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("儲存並驗證"));
    ASSERT_TRUE(press(page));
    EXPECT_TRUE(page.message() && page.message()->ok);
    EXPECT_EQ(storedSecret(), QStringLiteral("secret-a"));
    const auto asked = line.requestsTo("GET", QStringLiteral("/v2/bot/info"));
    ASSERT_FALSE(asked.isEmpty());
    // The token field was left empty, so the bearer token in the request can only have come from
    // the keyring.
    EXPECT_EQ(asked.last().header("Authorization"), QByteArray("Bearer token-good"));

    // The answer is set before the click because the dialog takes it at once instead of waiting
    // for a user; what it would have shown is read afterwards from lastRequest().
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    // Typed but not saved, so that the end of the test can tell clearing the stored credentials
    // from emptying the fields: the first must happen, the second must not.
    type(page.tokenField(), QStringLiteral("typed"));
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedToken(), QStringLiteral("token-good")) << "cancelled";
    ASSERT_TRUE(ConfirmDialog::lastRequest());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("清除 LINE 憑證？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("清除後服務將無法收發訊息，需要重新貼上才能使用。"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->action, QStringLiteral("清除"));
    EXPECT_TRUE(ConfirmDialog::lastRequest()->destructive);

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    settle();
    // The keyring's deletions are awaited, not waited for.
    EXPECT_TRUE(waitUntil([&] { return storedToken().isEmpty() && storedSecret().isEmpty(); }));
    EXPECT_EQ(page.secretField()->pill()->text(), QStringLiteral("未設定"));
    EXPECT_EQ(page.tokenField()->pill()->text(), QStringLiteral("未設定"));
    EXPECT_FALSE(page.botBlock()->isVisibleTo(&page));
    EXPECT_EQ(page.syncPill()->text(), QStringLiteral("尚未設定憑證"));
    EXPECT_EQ(page.syncPill()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Gray));
    // The successful verification above left a message. It must not stay beside credentials that
    // are gone.
    EXPECT_FALSE(page.message()) << "the outcome line goes";
    EXPECT_EQ(page.tokenField()->field()->text(), QStringLiteral("typed")) << "what was typed stays";
    EXPECT_FALSE(page.clearButton()->isEnabled());
}

TEST_F(LinePageTest, OwnerIdsTypedWithAChineseKeyboardAreSeparateTargets)
{
    AppModel &m = startVerified();
    LinePage page(m);
    showPage(page);
    // The ideographic comma, the full-width semicolon and the ideographic space
    // as a Chinese keyboard types them, and a tab as a pasted table brings it.
    const QString typed = owner + QStringLiteral("、") + owner2 + QStringLiteral("；") + owner
                          + QStringLiteral("\u3000") + owner2;
    page.targetsEditor()->setFocus();
    PagesTest::typeText(page.targetsEditor(), typed);
    // Inserted as text and not typed as a key, since the tab has to land in the text itself. It
    // brings the list to five entries with four different separators, but only two distinct IDs.
    page.targetsEditor()->insertPlainText(u'\t' + owner);
    settle();
    // The model keeps the user's own text, separators and repeats included; the split into IDs
    // happens when the text is read. A change that tidied it on input would alter what the user
    // sees while typing.
    EXPECT_EQ(m.settings().handoffNotifyUserIds, typed + u'\t' + owner) << "stored as typed";
    const auto valid = page.targetChips()->findChildren<OstrelApp::TagChip *>(QStringLiteral("targetChip"));
    const auto invalid = page.targetChips()->findChildren<OstrelApp::TagChip *>(QStringLiteral("invalidTargetChip"));
    EXPECT_EQ(valid.size(), 2) << "two owners, each once";
    EXPECT_TRUE(invalid.isEmpty()) << "no entry is taken for a malformed ID";
    // The parsed list keeps each ID once, in the order of its first appearance: owner, owner2,
    // owner, owner2, owner becomes owner, owner2.
    EXPECT_EQ(AppSettings::parseUserIds(m.settings().handoffNotifyUserIds), (QStringList{owner, owner2}));
}

TEST_F(LinePageTest, NotificationTargetsAndCardsGoThroughTheSaveBar)
{
    AppModel &m = startVerified();
    // Two copies of the settings matter in this test: the model's, which takes each edit at once,
    // and the one stored(id) reads, which must change only through the save bar.
    const QString id = m.current().accountId();
    LinePage page(m);
    showPage(page);
    EXPECT_FALSE(page.targetChips()->isVisibleTo(&page)) << "no chip area for an empty text";

    page.targetsEditor()->setFocus();
    // Three entries, separated by a full-width comma and by a comma with a space: the same valid
    // ID twice and "abc". They make one target chip and one malformed chip, and the malformed one
    // does not block sending.
    PagesTest::typeText(page.targetsEditor(), owner + QStringLiteral("，") + owner + QStringLiteral(", abc"));
    settle();
    const auto valid = page.targetChips()->findChildren<OstrelApp::TagChip *>(QStringLiteral("targetChip"));
    const auto invalid = page.targetChips()->findChildren<OstrelApp::TagChip *>(QStringLiteral("invalidTargetChip"));
    ASSERT_EQ(valid.size(), 1) << "the same ID twice is one target";
    EXPECT_EQ(valid.first()->text(), QStringLiteral("…") + owner.right(8));
    ASSERT_EQ(invalid.size(), 1);
    EXPECT_EQ(invalid.first()->text(), QStringLiteral("格式錯誤：abc"));

    OstrelApp::NotificationsCard *cards = page.notificationsCard();
    EXPECT_TRUE(cards->sendButton()->isEnabled()) << "one valid target is enough";
    // The clicks below flip or step a new account's values: the digest goes from off to on, the
    // webhook alert from on to off, the quota warning from 80 down to 75 percent and the cooldown
    // from 60 up to 70 minutes.
    QTest::mouseClick(cards->digestSwitch(), Qt::LeftButton);
    // Emitted by hand because setting a combo box's index from code does not emit activated(), the
    // signal a user's choice sends. Index 8 stands for hour 8, and index 2 of the minutes for
    // minute 30.
    Q_EMIT cards->digestHour()->activated(8);
    Q_EMIT cards->digestMinute()->activated(2);
    QTest::mouseClick(cards->webhookSwitch(), Qt::LeftButton);
    QTest::mouseClick(cards->quotaPercent()->downButton(), Qt::LeftButton);
    QTest::mouseClick(cards->cooldown()->stepper()->upButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(cards->alertsCard()->subtitleLabel()->text(),
              QStringLiteral("發生問題時用 LINE 推播給通知對象，同一種問題每 70 分鐘最多一次"))
        << "before saving";
    // The card above already speaks of 70 minutes while the file still lacks the targets: edits
    // reach the page before they reach the disk.
    EXPECT_TRUE(stored(id).handoffNotifyUserIds.isEmpty());

    pressSave(page);
    const AppSettings saved = stored(id);
    EXPECT_EQ(saved.handoffNotifyUserIds, owner + QStringLiteral("，") + owner + QStringLiteral(", abc")) << "as typed";
    EXPECT_TRUE(saved.digest.enabled);
    EXPECT_EQ(saved.digest.hour, 8);
    EXPECT_EQ(saved.digest.minute, 30);
    EXPECT_FALSE(saved.alerts.webhookFailed);
    EXPECT_EQ(saved.alerts.quotaWarnPercent, 75);
    EXPECT_EQ(saved.alerts.cooldownMinutes, 70);

    // Discarded edits leave the file and come back as saved.
    page.targetsEditor()->selectAll();
    // The whole text is selected, so this one character replaces it. "x" is no valid ID, which
    // takes away the last target and with it the send button.
    PagesTest::typeText(page.targetsEditor(), QStringLiteral("x"));
    QTest::mouseClick(cards->alertsSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(cards->sendButton()->isEnabled()) << "no valid target left";
    pressRevert(page);
    EXPECT_EQ(page.targetsEditor()->toPlainText(), saved.handoffNotifyUserIds);
    EXPECT_TRUE(cards->alertsSwitch()->isChecked());
    EXPECT_EQ(stored(id).handoffNotifyUserIds, saved.handoffNotifyUserIds);
    EXPECT_TRUE(stored(id).alerts.enabled);
}

TEST_F(LinePageTest, TheDigestIsSentOnceByHandAndTheQuotaAskedFor)
{
    AppModel &m = startVerified();
    LinePage page(m);
    showPage(page);
    OstrelApp::NotificationsCard *cards = page.notificationsCard();
    // A new account's values.
    EXPECT_FALSE(cards->digestSwitch()->isChecked());
    EXPECT_EQ(cards->digestHour()->currentText(), QStringLiteral("21:00"));
    EXPECT_EQ(cards->digestMinute()->currentText(), QStringLiteral(":00"));
    EXPECT_FALSE(cards->lastSent()->isVisibleTo(&page));
    for (auto *toggle : {cards->alertsSwitch(), cards->tunnelSwitch(), cards->modelSwitch(), cards->webhookSwitch(),
                         cards->quotaSwitch()})
        EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(cards->quotaPercent()->text(), QStringLiteral("80%"));
    EXPECT_EQ(cards->cooldown()->stepper()->text(), QStringLiteral("60 分鐘"));
    EXPECT_FALSE(cards->sendButton()->isEnabled()) << "no target";
    // The preview is filled by a reading that runs on its own, so the comparison below would meet
    // an empty text if it did not wait.
    ASSERT_TRUE(waitUntil([&] { return !cards->isReadingPreview(); }));
    const std::optional<std::optional<QString>> digest =
        TestSupport::runCoro(m.digestText(m.current().accountId(), UsagePeriod::Today));
    // Both layers of the optional must hold a value before the double dereference below; either
    // one may be empty.
    ASSERT_TRUE(digest && *digest);
    EXPECT_EQ(cards->preview()->text(), **digest);
    EXPECT_FALSE(cards->preview()->text().isEmpty());

    AppSettings s = m.settings();
    // Set through the model and not typed, since only the result matters here. The last sent day
    // is a fixed date that is not derived from the clock, so a manual send that wrote the day
    // would show as a change.
    s.handoffNotifyUserIds = owner + u',' + owner2;
    s.digest.lastSentDay = QStringLiteral("2026-12-18");
    m.setSettings(s);
    settle();
    EXPECT_EQ(cards->lastSent()->text(), QStringLiteral("上次 2026-12-18"));
    ASSERT_TRUE(cards->sendButton()->isEnabled());
    QTest::mouseClick(cards->sendButton(), Qt::LeftButton);
    // Checked right after the click, while the pushes are still under way; once the event loop has
    // run for a while this state is gone.
    EXPECT_TRUE(cards->isSending());
    EXPECT_EQ(cards->sendButton()->text(), QStringLiteral("傳送中…"));
    EXPECT_FALSE(cards->sendButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !cards->isSending(); }, 15000));
    settle();
    EXPECT_EQ(cards->sendResult()->text(), QStringLiteral("已送出"));
    EXPECT_EQ(cards->sendResult()->color(), OstrelApp::Theme::line());
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/push")).size(), 2) << "one push per owner";
    EXPECT_EQ(m.settings().digest.lastSentDay, QStringLiteral("2026-12-18")) << "a send by hand leaves the day";

    // One push refused: its reason in red.
    line.onNext("POST", QStringLiteral("/v2/bot/message/push"),
                StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The user hasn't added the bot")}}));
    // The refusal answers one request only; the other owner's push gets the standing 200 again.
    // One failure among two pushes is therefore enough for the result to be shown as failed.
    QTest::mouseClick(cards->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !cards->isSending(); }, 15000));
    settle();
    EXPECT_NE(cards->sendResult()->text(), QStringLiteral("已送出"));
    EXPECT_FALSE(cards->sendResult()->text().isEmpty());
    EXPECT_EQ(cards->sendResult()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Red));

    // The quota: only "查詢" until LINE was asked.
    ASSERT_NE(page.quotaRow(), nullptr);
    // The start may already have fetched the quota, so it is taken away to reach the state in
    // which LINE has not been asked.
    m.current().setQuota(std::nullopt);
    settle();
    // Asked for again rather than kept in a variable, because the page may build its row anew when
    // the quota changes.
    ASSERT_NE(page.quotaRow(), nullptr);
    EXPECT_TRUE(page.quotaRow()->queryButton()->isVisibleTo(&page));
    EXPECT_FALSE(page.quotaRow()->counts()->isVisibleTo(&page));
    QTest::mouseClick(page.quotaRow()->queryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.current().quota().has_value(); }, 15000));
    settle();
    EXPECT_FALSE(page.quotaRow()->queryButton()->isVisibleTo(&page));
    EXPECT_EQ(page.quotaRow()->counts()->text(), QStringLiteral("400 / 500"));
    EXPECT_TRUE(page.quotaRow()->quotaBar()->state().warning);
    EXPECT_EQ(page.quotaRow()->note()->text(), QStringLiteral("僅 Push 計入"));
}

// The digest's preview reads the day's figures off the GUI thread, and shows
// only the current account's: another account's are taken away at a switch,
// and an answer for the account left behind is dropped when it comes.
TEST_F(LinePageTest, TheDigestPreviewIsReadOffTheGuiThreadForTheCurrentAccountOnly)
{
    // The two accounts differ in name and, below, in their counts of 3 and 7, so a figure shown
    // for the wrong account cannot pass unnoticed.
    const LineAccount first = uniqueAccount(QStringLiteral("大安店"));
    const LineAccount second = uniqueAccount(QStringLiteral("信義店"), 1);
    writeRegistry({first, second});
    AppModel &m = start(options());
    const QDateTime now = QDateTime::currentDateTime();
    m.runtime(first.id)->store()->increment(QStringLiteral("received"), 3, now);
    m.runtime(second.id)->store()->increment(QStringLiteral("received"), 7, now);
    m.selectAccount(first.id);
    settle();
    // Compares just the first two lines of the preview, the title and the received and replied
    // counts, so the rest of the digest may change without breaking this test.
    const auto figures = [](const OstrelApp::NotificationsCard &card) {
        return card.preview()->text().split(u'\n').mid(0, 2).join(u'\n');
    };
    const QString firstFigures = QStringLiteral("【大安店・本日摘要】\n收到 3 則，回覆 0 則");
    const QString secondFigures = QStringLiteral("【信義店・本日摘要】\n收到 7 則，回覆 0 則");

    // Holds up the first account's store before the card is built, so the card's first reading
    // cannot finish until the hold is released. If the card read on the GUI thread, its events
    // could not run meanwhile.
    auto holdFirst = std::make_unique<TestSupport::QueueHold>(*m.runtime(first.id)->store());
    OstrelApp::NotificationsCard card(m);
    EXPECT_TRUE(holdFirst->eventsRunWhileHeld(&card)) << "the GUI thread waited for the database";
    EXPECT_TRUE(card.isReadingPreview());
    EXPECT_TRUE(card.preview()->text().isEmpty());
    holdFirst.reset();
    ASSERT_TRUE(waitUntil([&] { return !card.isReadingPreview(); }));
    EXPECT_EQ(figures(card), firstFigures);

    // A switch while the first account's reading is still out: nothing of the
    // first account shows meanwhile, and its late answer is dropped.
    holdFirst = std::make_unique<TestSupport::QueueHold>(*m.runtime(first.id)->store());
    // Any change of the settings will do here; this one makes the card read again while the store
    // is held. The old figures stay for the same account, which is what the switch below must not
    // do.
    AppSettings edited = m.settings();
    edited.digest.hour = 8;
    m.setSettings(edited);
    settle();
    ASSERT_TRUE(card.isReadingPreview());
    EXPECT_EQ(figures(card), firstFigures) << "the account's figures stay while they are read again";
    // The second store is held as well. Otherwise its figures could arrive before the checks, and
    // an empty preview would no longer prove that the first account's were removed.
    auto holdSecond = std::make_unique<TestSupport::QueueHold>(*m.runtime(second.id)->store());
    // Counts the readings started up to the switch, all of them for the first account. With the
    // second store held, the number of answers reaches this value exactly when the last of those
    // late readings has come in.
    const quint64 firstReadings = card.previewReadings();
    m.selectAccount(second.id);
    settle();
    ASSERT_GT(card.previewReadings(), firstReadings) << "the switch reads the preview again";
    EXPECT_TRUE(card.preview()->text().isEmpty()) << "the first account's figures are taken away";
    holdFirst.reset();
    ASSERT_TRUE(waitUntil([&] { return card.previewAnswers() == firstReadings; }));
    EXPECT_TRUE(card.isReadingPreview());
    EXPECT_TRUE(card.preview()->text().isEmpty()) << "the first account's late answers are dropped";
    holdSecond.reset();
    // Answers catching up with readings means that none is still out, so the figures compared
    // below cannot be overwritten by a later one.
    ASSERT_TRUE(waitUntil([&] { return card.previewAnswers() == card.previewReadings(); }));
    EXPECT_FALSE(card.isReadingPreview());
    EXPECT_EQ(figures(card), secondFigures);
}

// What the page shows of the service and of LINE's answers, on the in-memory
// accounts of screenshot mode.
class LinePageStateTest : public PagesTest::SnapshotModelFixture
{
};

TEST_F(LinePageStateTest, TheWebhookCardFollowsTheTunnelAndTheRegistration)
{
    addAccounts({QStringLiteral("山嵐咖啡")});
    AppModel &m = model();
    AccountRuntime &rt = m.current();
    showService(false, TunnelState());
    LinePage page(m);
    layOut(page);
    EXPECT_EQ(page.accountHint(), nullptr) << "one account: no hint";
    EXPECT_TRUE(page.addressPending()->isVisibleTo(&page));
    EXPECT_EQ(page.addressPending()->text(), QStringLiteral("服務啟動後自動取得"));
    EXPECT_FALSE(page.resyncButton()->isVisibleTo(&page));
    EXPECT_EQ(page.webhookStep()->detailLabel()->text(), QStringLiteral("服務啟動後會自動確認"));
    // done() has three values: true and false are what LINE reported, and no value means it is not
    // known. An unknown state must not be shown as switched off.
    EXPECT_FALSE(page.webhookStep()->done().has_value());

    // The live public address, with the account's webhook path.
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://abc-def.trycloudflare.com"))));
    EXPECT_FALSE(page.addressPending()->isVisibleTo(&page));
    // The shown address is the tunnel's public one followed by "/webhook/" and the account's own
    // part, here acct0. The copy button must carry the same text, or the user would paste
    // something else into LINE's console.
    EXPECT_EQ(page.webhookAddress()->text(), QStringLiteral("https://abc-def.trycloudflare.com/webhook/acct0"));
    EXPECT_EQ(page.copyAddress()->text(), page.webhookAddress()->text());
    EXPECT_TRUE(page.resyncButton()->isVisibleTo(&page));
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://new-name.trycloudflare.com"))));
    EXPECT_EQ(page.webhookAddress()->text(), QStringLiteral("https://new-name.trycloudflare.com/webhook/acct0"))
        << "a new tunnel address shows at once";

    struct Case
    {
        LineSyncState state;
        QString pill;
        OstrelApp::DynamicColor color;
        std::optional<bool> done;
        QString detail;
    };
    const QString pending = QStringLiteral("服務啟動後會自動確認");
    const QUrl endpoint(QStringLiteral("https://new-name.trycloudflare.com/webhook/acct0"));
    // Only the two synced states know whether the webhook is switched on, so only they give the
    // step a value; the others fall back to unknown and the waiting text. The failed state comes
    // right after a synced one that said false, so a stale answer would be noticed.
    const QList<Case> cases{
        {LineSyncState::synced(endpoint, true), QStringLiteral("已同步"), OstrelApp::Theme::line(), true,
         QStringLiteral("App 已從 LINE 確認開啟")},
        {LineSyncState::synced(endpoint, false), QStringLiteral("已同步（LINE 後台尚未啟用 Webhook）"),
         OstrelApp::namedColor(OstrelApp::NamedColor::Orange), false, QStringLiteral("LINE 回報尚未開啟，開啟後按「重新同步」")},
        {LineSyncState::failed(QStringLiteral("逾時")), QStringLiteral("失敗：逾時"),
         OstrelApp::namedColor(OstrelApp::NamedColor::Red), std::nullopt, pending},
        {LineSyncState::syncing(), QStringLiteral("同步中"), OstrelApp::namedColor(OstrelApp::NamedColor::Yellow),
         std::nullopt, pending},
        {LineSyncState::idle(), QStringLiteral("等待 Tunnel 網址"), OstrelApp::namedColor(OstrelApp::NamedColor::Gray),
         std::nullopt, pending},
    };
    // One page goes through all the states in turn, as it would in use, which also checks the
    // changes between them and not only each state on a fresh page.
    for (const Case &c : cases) {
        rt.setLineSync(c.state);
        settle();
        EXPECT_EQ(page.syncPill()->text(), c.pill);
        EXPECT_EQ(page.syncPill()->color(), c.color) << c.pill.toStdString();
        EXPECT_EQ(page.webhookStep()->done(), c.done) << c.pill.toStdString();
        EXPECT_EQ(page.webhookStep()->detailLabel()->text(), c.detail);
    }
    // This step stays with the user whatever the sync state is, so it is still unconfirmed after
    // the loop.
    EXPECT_EQ(page.responseStep()->pill()->text(), QStringLiteral("請自行確認"));
}

TEST_F(LinePageStateTest, TheBotHeaderChatModeNoteHintAndTargetNames)
{
    addAccounts({QStringLiteral("山嵐咖啡"), QStringLiteral("信義店")});
    AppModel &m = model();
    AccountRuntime &rt = m.current();
    LineBotInfo bot;
    bot.displayName = QStringLiteral("山嵐咖啡");
    bot.basicId = QStringLiteral("@shanlan");
    bot.chatMode = QStringLiteral("bot");
    rt.setBotInfo(bot);
    settle();
    LinePage page(m);
    layOut(page);
    ASSERT_NE(page.accountHint(), nullptr);
    EXPECT_EQ(page.accountHint()->text(),
              QStringLiteral("以下是「山嵐咖啡」的設定。要切換或新增帳號，請用側邊欄最上方的帳號選單，或到「帳號管理」。"));
    // The hint takes its tint from the account's place in the list: palette entry 0 for the first
    // account and, after the switch below, 1 for the second.
    EXPECT_EQ(page.accountHint()->tint(), OstrelApp::AccountPalette::color(0));
    EXPECT_TRUE(page.botBlock()->isVisibleTo(&page));
    EXPECT_EQ(page.chatModeNote(), nullptr) << "only the chat mode has the note";
    bot.chatMode = QStringLiteral("chat");
    // The same bot is set again with only the chat mode changed, so the note that appears can have
    // no other cause.
    rt.setBotInfo(bot);
    settle();
    ASSERT_NE(page.chatModeNote(), nullptr);
    EXPECT_TRUE(page.chatModeNote()->text().startsWith(QStringLiteral("這個官方帳號開著「聊天」功能")));

    m.selectAccount(m.runtimes()[1]->accountId());
    settle();
    EXPECT_TRUE(page.accountHint()->text().contains(QStringLiteral("「信義店」")));
    EXPECT_EQ(page.accountHint()->tint(), OstrelApp::AccountPalette::color(1));
    EXPECT_FALSE(page.botBlock()->isVisibleTo(&page)) << "that account has no bot yet";

    const QHash<QString, QString> names{{owner, QStringLiteral("王小明")}};
    // A known name leaves room for just the last four characters of the ID; without a name the
    // last eight are shown.
    EXPECT_EQ(LinePage::targetChipText(owner, names), QStringLiteral("王小明（…cdef）"));
    EXPECT_EQ(LinePage::targetChipText(owner2, names), QStringLiteral("…76543210"));
    // A malformed entry is cut to its first 12 characters, so the 21 typed here end after
    // "U12345678901" and a long paste cannot stretch the chip.
    EXPECT_EQ(LinePage::invalidChipText(QStringLiteral("U12345678901234567890")), QStringLiteral("格式錯誤：U12345678901"));
}

TEST_F(LinePageStateTest, TheBotsPictureReplacesItsInitialOnceFetched)
{
    addAccounts({QStringLiteral("山嵐咖啡")});
    TestSupport::LineStandIn host;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    host.setRequireAuthorization(false); // a picture address carries no token
    host.on("GET", QStringLiteral("/bot.png"), StandInAnswer::bytes(png, "image/png"));
    host.on("GET", QStringLiteral("/broken.png"), StandInAnswer::text(404, "gone"));

    AccountRuntime &rt = model().current();
    LineBotInfo bot;
    bot.displayName = QStringLiteral("山嵐咖啡");
    bot.pictureUrl = host.apiUrl().toString() + QStringLiteral("/broken.png");
    rt.setBotInfo(bot);
    settle();
    LinePage page(model());
    layOut(page);
    auto *picture = page.botBlock()->findChild<OstrelApp::BotPicture *>();
    ASSERT_NE(picture, nullptr);
    // Waits until the picture was really asked for. Without that, the check for the initial would
    // pass before any fetch had taken place.
    ASSERT_TRUE(host.waitForRequests(1));
    settle();
    EXPECT_FALSE(picture->showsPicture()) << "a picture that cannot be fetched leaves the initial";

    bot.pictureUrl = host.apiUrl().toString() + QStringLiteral("/bot.png");
    rt.setBotInfo(bot);
    settle();
    // Looked up again because new bot info may rebuild the bot block, and the earlier pointer
    // would then be dangling.
    picture = page.botBlock()->findChild<OstrelApp::BotPicture *>();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(waitUntil([&] { return picture->showsPicture(); }, 10000));
}

} // namespace

// The quota row's bar and counts for every kind of plan.
TEST(QuotaRowTest, BarAndCountsFollowTheLimit)
{
    // An absent bar means that none is drawn at all, which is the case of a plan without a limit;
    // a limit of 0 has a bar, but a neutral one.
    struct Case
    {
        const char *name;
        std::optional<qint64> limit;
        qint64 used;
        std::optional<QuotaRow::Bar> bar;
        QString counts;
    };
    // The share is used divided by limit: 400 / 500 is 0.8 and warns, 399 / 500 is 0.798 and does
    // not, and 620 / 500 would be 1.24 but is capped at 1.0. The counts are not capped and still
    // read "620 / 500".
    const QList<Case> cases{
        {"at the warning share", 500, 400, QuotaRow::Bar{0.8, true, false}, QStringLiteral("400 / 500")},
        {"just below it", 500, 399, QuotaRow::Bar{399.0 / 500, false, false}, QStringLiteral("399 / 500")},
        {"over the limit", 500, 620, QuotaRow::Bar{1.0, true, false}, QStringLiteral("620 / 500")},
        // No share of a limit of 0: an empty, neutral bar, not a full green one.
        {"a limit of 0", 0, 3, QuotaRow::Bar{0, false, true}, QStringLiteral("3 / 0")},
        {"no limit", std::nullopt, 12, std::nullopt, QStringLiteral("已用 12 則・無上限方案")},
    };
    for (const Case &c : cases) {
        const LineQuota quota{c.limit, c.used, QDateTime::currentDateTimeUtc()};
        const auto bar = QuotaRow::bar(quota);
        // Fatal on purpose: past this line both bars exist or neither does, so testing one is
        // enough before both are dereferenced.
        ASSERT_EQ(bar.has_value(), c.bar.has_value()) << c.name;
        if (bar) {
            EXPECT_DOUBLE_EQ(bar->value, c.bar->value) << c.name;
            EXPECT_EQ(bar->warning, c.bar->warning) << c.name;
            EXPECT_EQ(bar->neutral, c.bar->neutral) << c.name;
        }
        EXPECT_EQ(QuotaRow::countsText(quota), c.counts) << c.name;
    }

    // Drawn: the bar of a limit of 0 holds no fill at all.
    OstrelApp::QuotaBar drawn;
    drawn.show(*QuotaRow::bar(LineQuota{0, 3, {}}));
    QImage image(drawn.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    drawn.render(&image);
    const QColor green = OstrelApp::Theme::line().resolve();
    // Goes along the middle row from edge to edge, since a fill of even one pixel would be wrong.
    // The mask drops the alpha byte, so only the colour is compared.
    for (int x = 0; x < image.width(); ++x)
        ASSERT_NE(image.pixelColor(x, image.height() / 2).rgb() & 0xffffff, green.rgb() & 0xffffff) << x;
    drawn.show(*QuotaRow::bar(LineQuota{500, 250, {}}));
    // The image still holds the empty bar; clearing it makes sure that the green found next comes
    // from this drawing.
    image.fill(Qt::transparent);
    drawn.render(&image);
    // 250 of 500 fills the left half, so the pixel at x = 10 lies inside the fill as long as the
    // bar is wider than about 20 pixels.
    EXPECT_EQ(image.pixelColor(10, image.height() / 2).rgb(), green.rgb()) << "half of 500 is drawn in green";
}
