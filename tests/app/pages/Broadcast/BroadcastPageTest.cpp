// The broadcast page and its editor on a real model and account database, with
// the Messaging API stand-in: a list broadcast and an attribute narrowcast
// composed, previewed, checked and sent; a scheduled one saved with a new time,
// turned into a draft and cancelled; Escape with unsaved edits; overage only
// while the plan allows it, and the second of two sends of one account; a send
// whose progress survives leaving the page and switching accounts; an
// all-friends request of unknown outcome that asks before anything goes again;
// the recipients sheet exported and read back; the editor's and the recipients
// sheet's reads and writes waiting off the GUI thread and landing in their own
// account; a draft the database refuses left whole.

#include "app/pages/Broadcast/BroadcastEditor.h"
#include "app/pages/Broadcast/BroadcastPage.h"
#include "app/pages/Broadcast/BroadcastPreview.h"
#include "app/pages/Broadcast/BroadcastRecipientsSheet.h"
#include "app/pages/Broadcast/BroadcastRow.h"
#include "app/pages/Broadcast/BroadcastStatsSheet.h"
#include "app/pages/Broadcast/BroadcastSteps.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/pages/Broadcast/QuotaCard.h"
#include "app/pages/Usage/BroadcastStatsView.h"
#include "app/pages/Usage/FriendsInsightCard.h"

#include "app/ui/Callout.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/window/UnsavedChanges.h"
#include "core/store/SqlConnection.h"

#include "../../jobs/JobsFixture.h"
#include "Coro.h"
#include "QueueHold.h"

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::BroadcastAudienceStep;
using OstrelApp::BroadcastContentStep;
using OstrelApp::BroadcastEditor;
using OstrelApp::BroadcastPage;
using OstrelApp::BroadcastQuotaStep;
using OstrelApp::BroadcastRecipientsSheet;
using OstrelApp::BroadcastRow;
using OstrelApp::BroadcastSendStep;
using Step = OstrelApp::BroadcastEditor::Step;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;
namespace UnsavedChanges = OstrelApp::UnsavedChanges;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString multicastPath = QStringLiteral("/v2/bot/message/multicast");
const QString broadcastPath = QStringLiteral("/v2/bot/message/broadcast");
const QString narrowcastPath = QStringLiteral("/v2/bot/message/narrowcast");

QString user(int i)
{
    return QStringLiteral("U%1").arg(i, 32, 10, QLatin1Char('0'));
}

class BroadcastPageTest : public TestSupport::JobsFixture
{
protected:
    void SetUp() override
    {
        JobsFixture::SetUp();
        if (IsSkipped())
            return;
        BroadcastEditor::setZoneForTests(QTimeZone("Asia/Taipei"));
        setQuota(1000, 0);
        line.on("GET", QStringLiteral("/v2/bot/insight/followers"),
                StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ready")},
                                          {QStringLiteral("followers"), 400},
                                          {QStringLiteral("targetedReaches"), 300},
                                          {QStringLiteral("blocks"), 1}}));
    }
    void TearDown() override
    {
        letLineRequestsEnd();
        BroadcastEditor::setZoneForTests(std::nullopt);
        BroadcastRecipientsSheet::setSavePanel({});
        JobsFixture::TearDown();
    }

    void setQuota(qint64 limit, qint64 used)
    {
        line.on("GET", QStringLiteral("/v2/bot/message/quota"),
                StandInAnswer::json(200, {{QStringLiteral("type"), QStringLiteral("limited")}, {QStringLiteral("value"), limit}}));
        line.on("GET", QStringLiteral("/v2/bot/message/quota/consumption"),
                StandInAnswer::json(200, {{QStringLiteral("totalUsage"), used}}));
    }

    static void addCustomers(AccountRuntime &rt, int count)
    {
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            rt.store()->touchCustomer(user(i), at.addSecs(i), false);
        rt.reloadBroadcasts();
        EXPECT_TRUE(waitUntil([&] { return rt.customers().size() == count; }));
    }

    static std::unique_ptr<BroadcastPage> openPage(AppModel &m)
    {
        auto page = std::make_unique<BroadcastPage>(m);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(waitUntil([&] { return !page->isRefreshing(); }, 15000));
        return page;
    }

    // Clicks a segment of a kit segmented control.
    static void pick(OstrelApp::SegmentedControl *control, int index)
    {
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
    }

    static void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void type(BroadcastEditor &editor, const QString &text)
    {
        auto *content = qobject_cast<BroadcastContentStep *>(editor.stepView());
        ASSERT_NE(content, nullptr);
        content->textEditor()->setPlainText(text);
        redraw(editor);
    }

    // The editor drawn again, and what it added shown.
    static void redraw(BroadcastEditor &editor)
    {
        editor.refreshNow();
        QCoreApplication::processEvents();
    }

    static void nextStep(BroadcastEditor &editor)
    {
        redraw(editor);
        click(editor.nextButton());
        redraw(editor);
    }

    std::optional<Broadcast> stored(AccountRuntime &rt, const QString &id) { return rt.store()->broadcast(id); }

    template<class T>
    static T runCoroutine(QCoro::Task<T> task)
    {
        std::optional<T> result = TestSupport::runCoro(std::move(task), 30000);
        EXPECT_TRUE(result.has_value()) << "did not finish";
        return result.value_or(T());
    }
};

TEST_F(BroadcastPageTest, AListBroadcastIsComposedPreviewedCheckedSentAndItsRecipientsExported)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 3);
    auto page = openPage(m);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0 筆群發"));
    EXPECT_TRUE(page->emptyCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->accountNote()->isVisibleTo(page.get()));
    EXPECT_EQ(page->quotaCard()->figures(), (QStringList{QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("100"),
                                                         QStringLiteral("900")}));

    click(page->newButton());
    ASSERT_TRUE(waitUntil([&] { return page->editor() != nullptr; }));
    BroadcastEditor &editor = *page->editor();
    EXPECT_EQ(editor.step(), Step::Content);
    // Empty content: only the content step can be entered.
    EXPECT_FALSE(editor.nextButton()->isEnabled());
    click(editor.stepButton(Step::Quota));
    EXPECT_EQ(editor.step(), Step::Content);

    type(editor, QStringLiteral("  {顧客名稱}您好，全館八折  "));
    auto *content = qobject_cast<BroadcastContentStep *>(editor.stepView());
    EXPECT_EQ(content->counter()->text(), QStringLiteral("17／5000 字・有用到顧客名稱，會一位一位送，比較慢"));
    EXPECT_EQ(content->preview()->shownItems(),
              QStringList{QStringLiteral("bubble:") + OstrelApp::BroadcastPreview::sampleName + QStringLiteral("您好，全館八折")});
    EXPECT_TRUE(content->preview()->nameNote()->isVisibleTo(content->preview()));
    // All friends cannot use the name: the issue shows, and blocks the quota step.
    EXPECT_EQ(content->issueTexts(), QStringList{QStringLiteral(
                  "發給全部好友時不能用「{顧客名稱}」，因為Vorsk不知道每一位好友是誰。請拿掉，或改用Vorsk名單")});
    nextStep(editor);
    ASSERT_EQ(editor.step(), Step::Audience);
    EXPECT_FALSE(editor.nextButton()->isEnabled());
    auto *audience = qobject_cast<BroadcastAudienceStep *>(editor.stepView());
    pick(audience->targetPicker(), 1);
    redraw(editor);
    EXPECT_EQ(editor.broadcast().target, BroadcastTarget::List);
    EXPECT_TRUE(audience->texts().contains(QStringLiteral("符合條件 3 位")));
    EXPECT_EQ(audience->listedUserIds(), (QStringList{user(2), user(1), user(0)}));
    nextStep(editor);
    ASSERT_EQ(editor.step(), Step::Quota);
    auto *quota = qobject_cast<BroadcastQuotaStep *>(editor.stepView());
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("額度夠。發完之後，可用於群發的還剩大約 897 則。")));
    nextStep(editor);
    ASSERT_EQ(editor.step(), Step::Send);
    auto *send = qobject_cast<BroadcastSendStep *>(editor.stepView());
    EXPECT_TRUE(send->texts().contains(QStringLiteral("3 位")));
    EXPECT_TRUE(send->texts().contains(QStringLiteral("大約 897 則")));
    EXPECT_EQ(editor.sendButton()->text(), QStringLiteral("發送給 3 位"));

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    const QString id = editor.broadcast().id;
    click(editor.sendButton());
    EXPECT_TRUE(ConfirmDialog::lastRequest()->message.startsWith(QStringLiteral("這次發給 3 位，會用掉 3 則。")));
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("現在發送？"));
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }, 20000));
    ASSERT_TRUE(waitUntil([&] {
        const auto b = stored(rt, id);
        return b && b->status == BroadcastStatus::Done && !rt.activeBroadcastIds().contains(id);
    }, 20000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.deliveredTo().value(user(i)), 1) << i;
    ASSERT_TRUE(waitUntil([&] { return page->row(id) && page->row(id)->statusPill()->text() == QStringLiteral("已完成"); }));
    BroadcastRow *row = page->row(id);
    EXPECT_EQ(row->detailLabel()->text(), QStringLiteral("Vorsk名單：所有Vorsk認識的顧客・已送出 3 位"));
    EXPECT_EQ(row->buttonNames(), (QStringList{QStringLiteral("recipients"), QStringLiteral("stats"), QStringLiteral("more")}));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("1 筆群發"));

    // The recipients, every status counted, exported whole and read back.
    click(row->button(QStringLiteral("recipients")));
    ASSERT_TRUE(waitUntil([&] { return page->recipientsSheet() && !page->recipientsSheet()->isReading()
                                       && page->recipientsSheet()->allRows().size() == 3; }));
    BroadcastRecipientsSheet &sheet = *page->recipientsSheet();
    EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("共 3 位"));
    EXPECT_EQ(sheet.segmentTexts(), (QStringList{QStringLiteral("全部 3"), QStringLiteral("已送出 3")}));
    EXPECT_EQ(sheet.drawnRows().first().first(), QStringLiteral("顧客 …000002"));
    sheet.setFilter(BroadcastRecipient::Status::Failed); // no such row: the filter does not stay
    EXPECT_EQ(sheet.filter(), std::nullopt);
    const QString path = tempDir() + QStringLiteral("/名單.csv");
    QString proposed;
    BroadcastRecipientsSheet::setSavePanel([&](const QString &name) {
        proposed = name;
        return std::optional<QString>(path);
    });
    click(sheet.exportButton());
    EXPECT_EQ(proposed, QStringLiteral("Vorsk 群發名單-{顧客名稱}您好，全館八折.csv"));
    // Written off the GUI thread; the button waits for it.
    EXPECT_TRUE(sheet.isExporting());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isExporting(); }));
    EXPECT_EQ(sheet.exportFailure(), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.first().trimmed(), QStringLiteral("顧客,狀態,送出時間,失敗原因,userId"));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(lines[i].contains(QStringLiteral("\"已送出\"")) && lines[i].contains(user(3 - i)))
            << lines[i].toStdString();
    // A folder that is not there: the sheet says why, in words.
    BroadcastRecipientsSheet::setSavePanel(
        [&](const QString &) { return std::optional<QString>(tempDir() + QStringLiteral("/沒有這個資料夾/名單.csv")); });
    click(sheet.exportButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isExporting(); }));
    ASSERT_TRUE(sheet.exportFailure().has_value());
    auto *failure = sheet.findChild<OstrelApp::TextLabel *>(QStringLiteral("exportFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisibleTo(&sheet));
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("名單沒有匯出：無法寫入檔案："))) << failure->text().toStdString();
    click(sheet.closeButton());
    EXPECT_TRUE(waitUntil([&] { return page->recipientsSheet() == nullptr; }));
}

TEST_F(BroadcastPageTest, AnAttributeNarrowcastIsComposedCheckedAndHandedToLine)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 2);
    line.on("POST", narrowcastPath, StandInAnswer::empty(202).withHeader("x-line-request-id", "req-1"));
    line.on("GET", QStringLiteral("/v2/bot/message/progress/narrowcast"),
            StandInAnswer::json(200, {{QStringLiteral("phase"), QStringLiteral("waiting")}}));
    auto page = openPage(m);
    ASSERT_TRUE(rt.followerStats().has_value());
    Broadcast b = Broadcast::named(QStringLiteral("女性優惠"));
    BroadcastEditor &editor = *page->openEditor(b);
    type(editor, QStringLiteral("本週女性顧客九折"));
    nextStep(editor);
    auto *audience = qobject_cast<BroadcastAudienceStep *>(editor.stepView());
    pick(audience->targetPicker(), 2);
    redraw(editor);
    redraw(editor);
    EXPECT_TRUE(audience->texts().contains(QStringLiteral("請至少選一個條件。不限條件的話請改用「全部好友」。")));
    EXPECT_FALSE(editor.nextButton()->isEnabled());
    click(editor.stepView()->findChild<OstrelApp::ToggleChip *>(QStringLiteral("chip-female")));
    redraw(editor);
    redraw(editor);
    EXPECT_EQ(editor.broadcast().attributes.genders, QStringList{QStringLiteral("female")});
    EXPECT_TRUE(audience->texts().contains(QStringLiteral("300")));
    EXPECT_TRUE(audience->texts().contains(QStringLiteral("還讀不到 LINE 的好友屬性，沒辦法估計。實際人數由 LINE 決定，發完才知道。")));
    nextStep(editor);
    ASSERT_EQ(editor.step(), Step::Quota);
    nextStep(editor);
    ASSERT_EQ(editor.step(), Step::Send);
    EXPECT_EQ(editor.sendButton()->text(), QStringLiteral("交給 LINE 發送（大約 300 位）"));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    click(editor.sendButton());
    EXPECT_TRUE(ConfirmDialog::lastRequest()->message.startsWith(
        QStringLiteral("交給 LINE 依好友屬性發送，大約符合 300 位，最多用掉 900 則。實際人數發完才知道。")));
    ASSERT_TRUE(waitUntil([&] { return line.acceptedCount("POST", narrowcastPath) == 1; }, 20000));
    const QJsonObject request = line.requestsTo("POST", narrowcastPath).first().json();
    EXPECT_EQ(request.value(QStringLiteral("limit")).toObject().value(QStringLiteral("max")).toInt(), 900);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) && page->row(b.id)->statusPill()->text() == QStringLiteral("發送中"); }));
    // No progress of its own: the indeterminate indicator, no stop or list.
    EXPECT_NE(page->row(b.id)->progressSpinner(), nullptr);
    EXPECT_EQ(page->row(b.id)->buttonNames(), QStringList{QStringLiteral("more")});
    EXPECT_EQ(page->row(b.id)->menuAction(BroadcastRow::Action::Delete), nullptr);
}

TEST_F(BroadcastPageTest, AScheduledBroadcastKeepsTheTimeOnScreenBecomesADraftOrIsCancelled)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 2);
    auto page = openPage(m);
    const QTimeZone taipei("Asia/Taipei");
    const QDate tomorrow = QDateTime::currentDateTimeUtc().toTimeZone(taipei).date().addDays(1);
    Broadcast b = Broadcast::named(QStringLiteral("週年慶"));
    b.target = BroadcastTarget::List;
    BroadcastEditor *editor = page->openEditor(b);
    type(*editor, QStringLiteral("週年慶全館八折"));
    editor->goTo(Step::Send);
    ASSERT_EQ(editor->step(), Step::Send);
    pick(editor->stepView()->findChild<OstrelApp::SegmentedControl *>(QStringLiteral("sendWhen")), 1);
    redraw(*editor);
    ASSERT_TRUE(editor->sendLater());
    auto *picker = editor->stepView()->findChild<QDateTimeEdit *>(QStringLiteral("scheduleTime"));
    ASSERT_NE(picker, nullptr);
    picker->setDateTime(QDateTime(tomorrow, QTime(11, 0)));
    redraw(*editor);
    EXPECT_EQ(editor->sendButton()->text(), QStringLiteral("排程"));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    click(editor->sendButton());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("排程這筆群發？"));
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    const QDateTime eleven(tomorrow, QTime(11, 0), taipei);
    ASSERT_TRUE(stored(rt, b.id).has_value());
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Scheduled);
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, eleven);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) != nullptr; }));
    EXPECT_EQ(page->row(b.id)->buttonNames(),
              (QStringList{QStringLiteral("edit"), QStringLiteral("cancelSchedule"), QStringLiteral("more")}));

    // Edited: it opens on "排程" at its time; "儲存草稿" keeps the time now on screen.
    click(page->row(b.id)->button(QStringLiteral("edit")));
    ASSERT_TRUE(waitUntil([&] { return page->editor() != nullptr; }));
    editor = page->editor();
    EXPECT_TRUE(editor->sendLater());
    EXPECT_EQ(editor->scheduleDay(), tomorrow);
    EXPECT_EQ(editor->scheduleTime(), QTime(11, 0));
    editor->setSchedule(tomorrow, QTime(12, 30));
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Scheduled);
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, QDateTime(tomorrow, QTime(12, 30), taipei));

    // A time already past is refused, and the stored schedule stays as it was.
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) && page->row(b.id)->button(QStringLiteral("edit")); }));
    click(page->row(b.id)->button(QStringLiteral("edit")));
    ASSERT_TRUE(waitUntil([&] { return page->editor() != nullptr; }));
    editor = page->editor();
    editor->setSchedule(tomorrow.addDays(-3), QTime(9, 0));
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return editor->error().has_value(); }));
    EXPECT_EQ(*editor->error(), QStringLiteral("排程時間要晚於現在"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, QDateTime(tomorrow, QTime(12, 30), taipei));

    // "立即發送" chosen and saved as a draft: it will not go at the old time.
    editor->setSendLater(false);
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Draft);
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, std::nullopt);

    // Scheduled again, then cancelled from the list.
    ASSERT_EQ(runCoroutine(m.scheduleBroadcast(*stored(rt, b.id), eleven)), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) && page->row(b.id)->button(QStringLiteral("cancelSchedule")); }));
    click(page->row(b.id)->button(QStringLiteral("cancelSchedule")));
    ASSERT_TRUE(waitUntil([&] { return stored(rt, b.id)->status == BroadcastStatus::Draft; }));
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id)->statusPill()->text() == QStringLiteral("草稿"); }));
    EXPECT_EQ(page->row(b.id)->button(QStringLiteral("edit"))->text(), QStringLiteral("編輯與發送"));
}

TEST_F(BroadcastPageTest, EscapeWithUnsavedEditsAsksFirst)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = openPage(m);
    BroadcastEditor *editor = page->openEditor(Broadcast::named(QString()));
    // Nothing typed: Escape closes without a question.
    const int before = UnsavedChanges::questionsAsked();
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(UnsavedChanges::questionsAsked(), before);

    editor = page->openEditor(Broadcast::named(QString()));
    type(*editor, QStringLiteral("草稿的內容"));
    EXPECT_TRUE(editor->hasEdits());
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(UnsavedChanges::questionsAsked(), before + 1);
    EXPECT_TRUE(editor->isVisible());
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    click(editor->cancelButton());
    EXPECT_EQ(UnsavedChanges::questionsAsked(), before + 2);
    EXPECT_TRUE(editor->isVisible());
    // Saved from the question: a draft of what was typed.
    const QString id = editor->broadcast().id;
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    ASSERT_TRUE(stored(rt, id).has_value());
    EXPECT_EQ(stored(rt, id)->content.text, QStringLiteral("草稿的內容"));
    EXPECT_EQ(stored(rt, id)->status, BroadcastStatus::Draft);

    // Discarded: nothing stored.
    editor = page->openEditor(*stored(rt, id));
    type(*editor, QStringLiteral("改過的內容"));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(stored(rt, id)->content.text, QStringLiteral("草稿的內容"));
}

TEST_F(BroadcastPageTest, TheSaveAskedForBeforeAQuitWaitsForTheDatabaseOffTheGuiThread)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = openPage(m);
    BroadcastEditor *editor = page->openEditor(Broadcast::named(QString()));
    type(*editor, QStringLiteral("草稿的內容"));
    const QString id = editor->broadcast().id;
    {
        TestSupport::QueueHold hold(*rt.store());
        // The window's question before a quit, answered "儲存": not saved
        // yet, so the quit waits; the sheet stays until the draft is stored.
        UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
        EXPECT_FALSE(UnsavedChanges::resolveSheets(nullptr));
        EXPECT_TRUE(hold.eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
        EXPECT_TRUE(editor->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    ASSERT_TRUE(stored(rt, id).has_value());
    EXPECT_EQ(stored(rt, id)->content.text, QStringLiteral("草稿的內容"));
    EXPECT_EQ(stored(rt, id)->status, BroadcastStatus::Draft);
    // Nothing left to ask about.
    EXPECT_TRUE(UnsavedChanges::resolveSheets(nullptr));
}

TEST_F(BroadcastPageTest, OverageCountsOnlyWhileThePlanAllowsItAndTheSecondSendSeesTheFirstsMessages)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 30);
    // A high-volume plan used up: short, overage offered.
    setQuota(6000, 6000);
    auto page = openPage(m);
    Broadcast b = Broadcast::named(QStringLiteral("加購"));
    b.target = BroadcastTarget::List;
    BroadcastEditor *editor = page->openEditor(b);
    type(*editor, QStringLiteral("加購優惠"));
    editor->goTo(Step::Quota);
    redraw(*editor);
    ASSERT_EQ(editor->step(), Step::Quota);
    auto *quota = qobject_cast<BroadcastQuotaStep *>(editor->stepView());
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("額度不夠：要發 30 位，可用於群發的只有 0 則。請選擇要怎麼處理。")))
        << quota->texts().join(u'|').toStdString();
    EXPECT_FALSE(editor->nextButton()->isEnabled());
    auto *overage = editor->stepView()->findChild<OstrelApp::Switch *>(QStringLiteral("allowOverage"));
    ASSERT_NE(overage, nullptr);
    click(overage);
    redraw(*editor);
    redraw(*editor);
    EXPECT_TRUE(editor->broadcast().allowOverage);
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("額度夠。發完之後，可用於群發的還剩大約 0 則。")));
    EXPECT_TRUE(editor->nextButton()->isEnabled());

    // The plan changes to one without overage: the permission counts nowhere.
    setQuota(3000, 3000);
    runCoroutine(m.refreshBroadcastContext(&rt));
    redraw(*editor);
    redraw(*editor);
    EXPECT_EQ(editor->stepView()->findChild<OstrelApp::Switch *>(QStringLiteral("allowOverage")), nullptr);
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("額度不夠：要發 30 位，可用於群發的只有 0 則。請選擇要怎麼處理。")));
    EXPECT_FALSE(editor->nextButton()->isEnabled());
    EXPECT_FALSE(editor->canSend());
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    editor->reject();
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));

    // Two sends: while the first waits for LINE, the second's quota step
    // counts what the first will still take.
    setQuota(1000, 630); // 270 free after the reserve of 100
    runCoroutine(m.refreshBroadcastContext(&rt));
    Broadcast first = Broadcast::named(QStringLiteral("第一筆"));
    first.target = BroadcastTarget::List;
    first.content.text = QStringLiteral("第一筆");
    line.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    ASSERT_EQ(runCoroutine(m.startBroadcast(first, false, &rt)), std::optional<QString>());
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    Broadcast second = Broadcast::named(QStringLiteral("第二筆"));
    second.target = BroadcastTarget::List;
    editor = page->openEditor(second);
    type(*editor, QStringLiteral("第二筆"));
    editor->goTo(Step::Quota);
    redraw(*editor);
    quota = qobject_cast<BroadcastQuotaStep *>(editor->stepView());
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("這個帳號還有其他群發正在發送，大約還會用掉 30 則，已先從「可用於群發」扣掉。")));
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("240")));
    EXPECT_TRUE(quota->texts().contains(QStringLiteral("額度夠。發完之後，可用於群發的還剩大約 210 則。")));
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return stored(rt, first.id)->status == BroadcastStatus::Done; }, 20000));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    editor->reject();
}

TEST_F(BroadcastPageTest, ASendsProgressSurvivesLeavingThePageAndSwitchingAccounts)
{
    AppModel &m = startWith({a, b}, 2);
    AccountRuntime &rt = *m.runtime(a.id);
    m.selectAccount(a.id);
    addCustomers(rt, 250);
    line.onNext("POST", multicastPath, StandInAnswer::empty(200));
    line.onNext("POST", multicastPath, StandInAnswer::empty(200).heldBack());
    Broadcast send = Broadcast::named(QStringLiteral("大量"));
    send.target = BroadcastTarget::List;
    send.content.text = QStringLiteral("大量發送");
    {
        auto page = openPage(m);
        EXPECT_TRUE(page->accountNote()->isVisibleTo(page.get()));
        EXPECT_EQ(page->accountNote()->text(),
                  QStringLiteral("以下是「") + a.name + QStringLiteral("」的群發訊息，每個官方帳號各自計算額度。"));
        ASSERT_EQ(runCoroutine(m.startBroadcast(send, false, &rt)), std::optional<QString>());
        ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return page->row(send.id) && page->row(send.id)->progressBar(); }));
        const AccountRuntime::BroadcastProgress progress = rt.broadcastProgress().value(send.id);
        EXPECT_EQ(progress.total, 250);
        EXPECT_EQ(page->row(send.id)->progressLabel()->text(),
                  QStringLiteral("已處理 %1／250 位").arg(progress.done));
        EXPECT_EQ(page->row(send.id)->buttonNames(), (QStringList{QStringLiteral("stop"), QStringLiteral("recipients"),
                                                                  QStringLiteral("more")}));
    }
    // Left and opened again: the send went on and shows where it stands.
    auto page = openPage(m);
    ASSERT_TRUE(waitUntil([&] { return page->row(send.id) && page->row(send.id)->progressBar(); }));
    // Another account shown: its own (empty) list; back again: the same send.
    m.selectAccount(b.id);
    ASSERT_TRUE(waitUntil([&] { return page->accountId() == b.id && page->rows().isEmpty(); }));
    m.selectAccount(a.id);
    ASSERT_TRUE(waitUntil([&] { return page->accountId() == a.id && page->row(send.id) && page->row(send.id)->progressBar(); }));
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return page->row(send.id) && page->row(send.id)->statusPill()->text() == QStringLiteral("已完成"); },
                          20000));
    EXPECT_EQ(page->row(send.id)->progressBar(), nullptr);
    int reached = 0;
    for (int i = 0; i < 250; ++i)
        reached += line.deliveredTo().value(user(i));
    EXPECT_EQ(reached, 250);
}

TEST_F(BroadcastPageTest, AnAllFriendsRequestOfUnknownOutcomeAsksBeforeItCanGoAgain)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 2);
    auto page = openPage(m);
    Broadcast b = Broadcast::named(QStringLiteral("全部好友"));
    b.content.text = QStringLiteral("新年快樂");
    line.on("POST", broadcastPath, StandInAnswer::empty(200).lostOnTheWay().thenUnreachable());
    ASSERT_EQ(runCoroutine(m.startBroadcast(b, false, &rt)), std::optional<QString>());
    ASSERT_TRUE(waitUntil([&] { return stored(rt, b.id)->status == BroadcastStatus::Unconfirmed
                                       && !rt.activeBroadcastIds().contains(b.id); }, 30000));
    line.setUnreachable(false);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) && page->row(b.id)->statusPill()->text() == QStringLiteral("待確認"); }));
    BroadcastRow *row = page->row(b.id);
    // No edit, send or resume: only the question.
    EXPECT_EQ(row->buttonNames(), (QStringList{QStringLiteral("confirmNotSent"), QStringLiteral("more")}));
    EXPECT_NE(row->errorLabel(), nullptr);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    click(row->button(QStringLiteral("confirmNotSent")));
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("確定 LINE 沒有發出去？"));
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Unconfirmed);
    EXPECT_EQ(line.acceptedCount("POST", broadcastPath), 1);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    click(row->button(QStringLiteral("confirmNotSent")));
    ASSERT_TRUE(waitUntil([&] { return stored(rt, b.id)->status == BroadcastStatus::Draft; }));
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id)->buttonNames().first() == QStringLiteral("edit"); }));
    EXPECT_EQ(line.acceptedCount("POST", broadcastPath), 1);
}

} // namespace

namespace {

TEST_F(BroadcastPageTest, TheRowsActionsActOnTheStoredRecord)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 3);
    // A schedule the program missed, and a list send that stopped part-way.
    Broadcast missed = Broadcast::named(QStringLiteral("錯過的排程"));
    missed.target = BroadcastTarget::List;
    missed.content.text = QStringLiteral("補發的內容");
    missed.status = BroadcastStatus::Scheduled;
    missed.scheduledAt = QDateTime::currentDateTimeUtc().addDays(-1);
    missed.missedSchedule = true;
    ASSERT_TRUE(rt.store()->saveBroadcast(missed).hasValue());
    Broadcast partial = Broadcast::named(QStringLiteral("送到一半"));
    partial.target = BroadcastTarget::List;
    partial.content.text = QStringLiteral("續發的內容");
    partial.status = BroadcastStatus::Partial;
    partial.shortage = ShortagePolicy::Ordered;
    partial.sentCount = 1;
    partial.unsentCount = 1;
    partial.failedCount = 1;
    partial.lastError = QStringLiteral("已手動停止。已經送出的收不回來，還沒送的可以之後續發。");
    ASSERT_TRUE(rt.store()->saveBroadcast(partial).hasValue());
    rt.reloadBroadcasts();
    auto page = openPage(m);
    ASSERT_TRUE(waitUntil([&] { return page->row(missed.id) && page->row(partial.id); }));

    BroadcastRow *row = page->row(missed.id);
    ASSERT_NE(row->missedNote(), nullptr);
    EXPECT_TRUE(row->missedNote()->text().startsWith(QStringLiteral("排定的時間（")));
    EXPECT_TRUE(row->missedNote()->text().endsWith(QStringLiteral("）Vorsk沒有在執行，所以沒有發出去。要現在補發，還是取消？")));
    EXPECT_EQ(row->buttonNames(),
              (QStringList{QStringLiteral("sendMissed"), QStringLiteral("cancelSchedule"), QStringLiteral("more")}));

    // Resume: asked first, with the counts of the stored record.
    BroadcastRow *stopped = page->row(partial.id);
    EXPECT_EQ(stopped->detailLabel()->text(),
              QStringLiteral("Vorsk名單：所有Vorsk認識的顧客・已送出 1 位・還沒發到 1 位・失敗 1 位"));
    ASSERT_NE(stopped->errorLabel(), nullptr);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    click(stopped->button(QStringLiteral("resume")));
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("續發給還沒收到的人？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message,
              QStringLiteral("還有 2 位沒收到。已經送出的人不會重複收到。\n送出前會重新檢查額度；額度不夠時照這筆群發原本選的方式處理（照順序發到額度用完為止）。\n請先確認內容還沒過期，例如優惠截止日。"));
    EXPECT_TRUE(line.requestsTo("POST", multicastPath).isEmpty());

    // The missed schedule sent now: the page's message note stays empty on success.
    click(row->button(QStringLiteral("sendMissed")));
    ASSERT_TRUE(waitUntil([&] { return stored(rt, missed.id)->status == BroadcastStatus::Done
                                       && !rt.activeBroadcastIds().contains(missed.id); }, 20000));
    EXPECT_FALSE(stored(rt, missed.id)->missedSchedule);
    EXPECT_FALSE(page->message().has_value());

    // A copy, then the copy deleted after the question.
    row->menuAction(BroadcastRow::Action::Duplicate)->trigger();
    ASSERT_TRUE(waitUntil([&] { return rt.broadcasts().size() == 3; }));
    const auto copy = std::find_if(rt.broadcasts().cbegin(), rt.broadcasts().cend(), [](const Broadcast &x) {
        return x.name == QStringLiteral("錯過的排程（複製）");
    });
    ASSERT_NE(copy, rt.broadcasts().cend());
    EXPECT_EQ(copy->status, BroadcastStatus::Draft);
    const QString copyId = copy->id;
    ASSERT_TRUE(waitUntil([&] { return page->row(copyId) != nullptr; }));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    page->row(copyId)->menuAction(BroadcastRow::Action::Delete)->trigger();
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這筆群發？"));
    EXPECT_TRUE(stored(rt, copyId).has_value());
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    page->row(copyId)->menuAction(BroadcastRow::Action::Delete)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !stored(rt, copyId).has_value() && page->row(copyId) == nullptr; }));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("2 筆群發"));
}

} // namespace

namespace {

TEST_F(BroadcastPageTest, AnEditorWritesNothingOverARecordThatChangedWhileItWasOpen)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 2);
    Broadcast b = Broadcast::named(QStringLiteral("排好的"));
    b.target = BroadcastTarget::List;
    b.content.text = QStringLiteral("原本的內容");
    ASSERT_EQ(runCoroutine(m.scheduleBroadcast(b, QDateTime::currentDateTimeUtc().addDays(2))), std::nullopt);
    auto page = openPage(m);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) != nullptr; }));
    click(page->row(b.id)->button(QStringLiteral("edit")));
    ASSERT_TRUE(waitUntil([&] { return page->editor() != nullptr; }));
    BroadcastEditor *editor = page->editor();
    type(*editor, QStringLiteral("改過的內容"));
    // Meanwhile the schedule is cancelled elsewhere.
    ASSERT_EQ(runCoroutine(m.cancelBroadcastSchedule(*stored(rt, b.id))), std::nullopt);
    ASSERT_EQ(stored(rt, b.id)->status, BroadcastStatus::Draft);
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return editor->error().has_value(); }));
    EXPECT_TRUE(editor->error()->startsWith(QStringLiteral("這筆群發在你編輯的時候有了變動")));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Draft);
    EXPECT_EQ(stored(rt, b.id)->content.text, QStringLiteral("原本的內容"));
    EXPECT_EQ(stored(rt, b.id)->scheduledAt, std::nullopt);
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    editor->reject();
}

} // namespace

namespace {

TEST_F(BroadcastPageTest, TheFriendsCardAndTheStatisticsSheetBelongToTheAccountShown)
{
    const QString demographicPath = QStringLiteral("/v2/bot/insight/demographic");
    const QString aggregationPath = QStringLiteral("/v2/bot/insight/message/event/aggregation");
    line.on("GET", demographicPath,
            StandInAnswer::json(200, {{QStringLiteral("available"), true},
                                      {QStringLiteral("genders"),
                                       QJsonArray{QJsonObject{{QStringLiteral("gender"), QStringLiteral("female")},
                                                              {QStringLiteral("percentage"), 60.0}},
                                                  QJsonObject{{QStringLiteral("gender"), QStringLiteral("male")},
                                                              {QStringLiteral("percentage"), 40.0}}}}}));
    line.on("GET", aggregationPath,
            StandInAnswer::json(200, {{QStringLiteral("overview"),
                                       QJsonObject{{QStringLiteral("uniqueImpression"), 30},
                                                   {QStringLiteral("uniqueClick"), 6}}},
                                      {QStringLiteral("clicks"), QJsonArray{}}}));
    AppModel &m = startWith({a, b}, 2);
    m.selectAccount(a.id);
    AccountRuntime &rt = *m.runtime(a.id);
    // A list broadcast that went out (its statistics kept by unit), one sent
    // before statistics were kept, and a draft.
    Broadcast done = Broadcast::named(QStringLiteral("春季菜單"));
    done.target = BroadcastTarget::List;
    done.content.text = QStringLiteral("春季菜單上市");
    done.status = BroadcastStatus::Done;
    done.sentCount = 60;
    done.statsUnit = done.defaultStatsUnit();
    done.startedAt = QDateTime::currentDateTimeUtc().addDays(-2);
    Broadcast old = Broadcast::named(QStringLiteral("舊的一筆"));
    old.content.text = QStringLiteral("很久以前");
    old.status = BroadcastStatus::Partial;
    old.sentCount = 5;
    Broadcast draft = Broadcast::named(QStringLiteral("還沒發"));
    for (const Broadcast &x : {done, old, draft})
        ASSERT_TRUE(rt.store()->saveBroadcast(x).hasValue());
    rt.reloadBroadcasts();
    auto page = openPage(m);
    ASSERT_TRUE(waitUntil([&] { return page->row(done.id) && page->row(old.id) && page->row(draft.id); }));

    // The friends card sits under the quota card and shows what LINE says of
    // this account's friends.
    OstrelApp::FriendsInsightCard *friends = page->friendsCard();
    ASSERT_NE(friends, nullptr);
    EXPECT_EQ(friends->accountId(), a.id);
    const int quotaAt = page->contentLayout()->indexOf(page->quotaCard());
    EXPECT_EQ(page->contentLayout()->indexOf(friends), quotaAt + 1);
    ASSERT_TRUE(waitUntil([&] { return friends->numbers().value(0) == QStringLiteral("400") && !friends->bars().isEmpty(); },
                          15000));
    EXPECT_EQ(friends->numbers().value(1), QStringLiteral("300"));

    // "成效" for what went out, with the tooltip that says whether LINE has
    // statistics; none for a draft.
    OstrelApp::KitButton *stats = page->row(done.id)->button(QStringLiteral("stats"));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->toolTip(), QStringLiteral("開封與點擊"));
    EXPECT_EQ(page->row(done.id)->buttonNames(),
              (QStringList{QStringLiteral("recipients"), QStringLiteral("stats"), QStringLiteral("more")}));
    ASSERT_NE(page->row(old.id)->button(QStringLiteral("stats")), nullptr);
    EXPECT_EQ(page->row(old.id)->button(QStringLiteral("stats"))->toolTip(), QStringLiteral("0.9.0 以前發的群發沒有統計"));
    EXPECT_EQ(page->row(draft.id)->button(QStringLiteral("stats")), nullptr);

    // The sheet reads the statistics from LINE once and shows them.
    click(stats);
    ASSERT_TRUE(waitUntil([&] { return page->statsSheet() != nullptr; }));
    OstrelApp::BroadcastStatsSheet *sheet = page->statsSheet();
    EXPECT_EQ(sheet->broadcastId(), done.id);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(waitUntil([&] { return !sheet->statsView()->numbers().isEmpty(); }, 15000));
    EXPECT_EQ(sheet->statsView()->numbers(), (QStringList{u"送達 60"_qs, u"開封 50% 30"_qs, u"點擊網址 10% 6"_qs}));
    EXPECT_EQ(line.requestsTo("GET", aggregationPath).size(), 1);
    // Escape closes it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return page->statsSheet() == nullptr; }));

    // A broadcast without a statistics key: the sheet says why, LINE is not asked.
    click(page->row(old.id)->button(QStringLiteral("stats")));
    ASSERT_TRUE(waitUntil([&] { return page->statsSheet() && page->statsSheet()->statsView()->error().has_value(); }));
    EXPECT_EQ(page->statsSheet()->statsView()->errorLabel()->text(),
              QStringLiteral("這筆群發是 0.9.0 以前發的，LINE 沒有它的統計。"));
    EXPECT_EQ(line.requestsTo("GET", aggregationPath).size(), 1);

    // Another account shown: its sheet closes and the friends card is the
    // other account's, in the same place.
    m.selectAccount(b.id);
    ASSERT_TRUE(waitUntil([&] { return page->accountId() == b.id && page->statsSheet() == nullptr; }));
    ASSERT_NE(page->friendsCard(), nullptr);
    EXPECT_EQ(page->friendsCard()->accountId(), b.id);
    EXPECT_EQ(page->contentLayout()->indexOf(page->friendsCard()), quotaAt + 1);
    EXPECT_EQ(page->contentLayout()->indexOf(friends), -1);
}

} // namespace

namespace {

TEST_F(BroadcastPageTest, TwoQuickPressesActInOrderAndARefusalIsShownInWords)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    addCustomers(rt, 2);
    Broadcast b = Broadcast::named(QStringLiteral("排好的"));
    b.target = BroadcastTarget::List;
    b.content.text = QStringLiteral("週末見");
    ASSERT_EQ(runCoroutine(m.scheduleBroadcast(b, QDateTime::currentDateTimeUtc().addDays(2), &rt)), std::nullopt);
    auto page = openPage(m);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id) && page->row(b.id)->button(QStringLiteral("cancelSchedule")); }));
    // Pressed twice before the list shows the first press: the first cancels,
    // the second finds nothing scheduled and says so.
    OstrelApp::KitButton *cancel = page->row(b.id)->button(QStringLiteral("cancelSchedule"));
    click(cancel);
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return page->message().has_value(); }));
    EXPECT_EQ(*page->message(), QStringLiteral("這筆群發已經不在排程中（可能已經開始發送），沒有變更。"));
    EXPECT_TRUE(page->messageNote()->isVisibleTo(page.get()));
    EXPECT_EQ(page->messageNote()->text(), *page->message());
    EXPECT_EQ(stored(rt, b.id)->status, BroadcastStatus::Draft);
    ASSERT_TRUE(waitUntil([&] { return page->row(b.id)->buttonNames().first() == QStringLiteral("edit"); }));

    // Two copies asked at once: both made, in order.
    page->row(b.id)->menuAction(BroadcastRow::Action::Duplicate)->trigger();
    page->row(b.id)->menuAction(BroadcastRow::Action::Duplicate)->trigger();
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 3; }));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 筆群發"));
}

} // namespace

namespace {

TEST_F(BroadcastPageTest, TheEditorsAndTheRecipientsSheetsReadsAndWritesWaitOffTheGuiThreadInTheirOwnAccount)
{
    AppModel &m = startWith({a, b}, 2);
    m.selectAccount(a.id);
    AccountRuntime &rt = *m.runtime(a.id);
    AccountRuntime &other = *m.runtime(b.id);
    addCustomers(rt, 2);
    addCustomers(other, 2);
    // In the first account: a draft, a schedule, and a list send's recipients.
    Broadcast draft = Broadcast::named(QStringLiteral("草稿"));
    draft.target = BroadcastTarget::List;
    draft.content.text = QStringLiteral("原本的內容");
    ASSERT_TRUE(rt.store()->saveBroadcast(draft).hasValue());
    Broadcast schedule = Broadcast::named(QStringLiteral("排程"));
    schedule.target = BroadcastTarget::List;
    schedule.content.text = QStringLiteral("排好的內容");
    ASSERT_EQ(runCoroutine(m.scheduleBroadcast(schedule, QDateTime::currentDateTimeUtc().addDays(2), &rt)), std::nullopt);
    Broadcast sent = Broadcast::named(QStringLiteral("發過的"));
    sent.target = BroadcastTarget::List;
    sent.content.text = QStringLiteral("發過的內容");
    sent.status = BroadcastStatus::Done;
    ASSERT_TRUE(rt.store()->saveBroadcast(sent).hasValue());
    ASSERT_TRUE(rt.store()->planRecipients(sent.id, {user(1), user(0)}, {}).hasValue());
    rt.reloadBroadcasts();
    ASSERT_TRUE(waitUntil([&] { return rt.broadcasts().size() == 3; }));

    // The sheets of the first account, as stored; read before the database is held.
    BroadcastEditor drafting(m, a.id, *stored(rt, draft.id), Step::Content);
    type(drafting, QStringLiteral("改過的內容"));
    BroadcastEditor rescheduling(m, a.id, *stored(rt, schedule.id), Step::Content);
    ASSERT_TRUE(rescheduling.sendLater());
    const QTimeZone taipei("Asia/Taipei");
    const QDate later = QDateTime::currentDateTimeUtc().toTimeZone(taipei).date().addDays(3);
    rescheduling.setSchedule(later, QTime(10, 15));
    BroadcastEditor tagging(m, a.id, *stored(rt, draft.id), Step::Content);
    ASSERT_EQ(tagging.audience().size(), 2);
    const Broadcast sentAsStored = *stored(rt, sent.id);
    std::unique_ptr<BroadcastRecipientsSheet> sheet;
    {
        TestSupport::QueueHold hold(*rt.store());
        drafting.saveDraft();
        rescheduling.saveDraft();
        tagging.tagAudience(QStringLiteral("回頭客"));
        sheet = std::make_unique<BroadcastRecipientsSheet>(m, a.id, sentAsStored);
        // Another account shown meanwhile.
        m.selectAccount(b.id);
        EXPECT_TRUE(hold.eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
        EXPECT_TRUE(drafting.isBusy()) << "the draft did not wait for the database";
        EXPECT_TRUE(rescheduling.isBusy()) << "the schedule's check did not wait for the database";
        EXPECT_TRUE(sheet->isReading()) << "the recipients did not wait for the database";
        EXPECT_TRUE(sheet->allRows().isEmpty());
    }
    ASSERT_EQ(m.current().accountId(), b.id);

    // Everything landed in the account the sheets were opened for.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isReading() && sheet->allRows().size() == 2; }));
    EXPECT_EQ(sheet->allRows().at(0).userId, user(1));
    EXPECT_EQ(sheet->allRows().at(1).userId, user(0));
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("共 2 位"));
    ASSERT_TRUE(waitUntil([&] { return !drafting.isBusy() && !rescheduling.isBusy(); }));
    EXPECT_EQ(drafting.error(), std::nullopt);
    EXPECT_EQ(drafting.result(), QDialog::Accepted);
    EXPECT_EQ(rescheduling.error(), std::nullopt);
    EXPECT_EQ(rescheduling.result(), QDialog::Accepted);
    ASSERT_TRUE(stored(rt, draft.id).has_value());
    EXPECT_EQ(stored(rt, draft.id)->content.text, QStringLiteral("改過的內容"));
    EXPECT_EQ(stored(rt, draft.id)->status, BroadcastStatus::Draft);
    ASSERT_TRUE(stored(rt, schedule.id).has_value());
    EXPECT_EQ(stored(rt, schedule.id)->status, BroadcastStatus::Scheduled);
    EXPECT_EQ(stored(rt, schedule.id)->scheduledAt, QDateTime(later, QTime(10, 15), taipei));
    ASSERT_TRUE(waitUntil([&] {
        return rt.store()->customerNote(user(0)).tags.contains(QStringLiteral("回頭客"))
               && rt.store()->customerNote(user(1)).tags.contains(QStringLiteral("回頭客"));
    }));
    // The list shows the draft as stored.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(rt.broadcasts().cbegin(), rt.broadcasts().cend(), [&](const Broadcast &x) {
            return x.id == draft.id && x.content.text == QStringLiteral("改過的內容");
        });
    }));
    // Nothing in the account shown meanwhile.
    EXPECT_TRUE(other.store()->broadcasts().isEmpty());
    EXPECT_TRUE(other.store()->customerNote(user(0)).tags.isEmpty());
    EXPECT_TRUE(other.store()->customerNote(user(1)).tags.isEmpty());
}

TEST_F(BroadcastPageTest, ADraftTheDatabaseRefusesLeavesTheStoredDraftWholeAndSaysWhy)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    Broadcast draft = Broadcast::named(QStringLiteral("原本的名稱"));
    draft.content.text = QStringLiteral("原本的內容");
    ASSERT_TRUE(rt.store()->saveBroadcast(draft).hasValue());
    rt.reloadBroadcasts();
    ASSERT_TRUE(waitUntil([&] { return rt.broadcasts().size() == 1; }));
    auto page = openPage(m);
    const Broadcast opened = *stored(rt, draft.id);
    BroadcastEditor *editor = page->openEditor(opened);
    editor->edit([](Broadcast &x) { x.name = QStringLiteral("改過的名稱"); });
    type(*editor, QStringLiteral("改過的內容"));
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_draft BEFORE INSERT ON broadcast WHEN NEW.json LIKE "
                                  "'%改過的內容%' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    const auto before = logSnapshot();
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return editor->error().has_value(); }));
    EXPECT_TRUE(editor->error()->startsWith(QStringLiteral("草稿沒有儲存："))) << editor->error()->toStdString();
    EXPECT_FALSE(editor->error()->contains(QStringLiteral("disk full"))) << "SQLite's text is for the log";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->isBusy());
    // The stored draft is the one opened, every field of it.
    ASSERT_TRUE(stored(rt, draft.id).has_value());
    EXPECT_EQ(*stored(rt, draft.id), opened);
    QStringList logged;
    for (const QString &text : messagesSince(before, QStringLiteral("broadcast"))) {
        if (text.contains(QStringLiteral("沒有儲存")))
            logged << text;
    }
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("disk full"))) << logged.first().toStdString();

    // Once the database takes it, the same press stores the edits.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) { db.execute(QStringLiteral("DROP TRIGGER refuse_draft")); }));
    click(editor->draftButton());
    ASSERT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(stored(rt, draft.id)->name, QStringLiteral("改過的名稱"));
    EXPECT_EQ(stored(rt, draft.id)->content.text, QStringLiteral("改過的內容"));
}

} // namespace
