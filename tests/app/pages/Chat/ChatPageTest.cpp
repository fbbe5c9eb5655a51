// The conversations page against a running model: the account's real database,
// the keyring and the Messaging API stand-in. Staff take a conversation over and
// hand it back, reply by hand (through the customer's reply window, refused by
// LINE, with LINE unreachable), close a request for staff, and keep a note with
// tags on the customer.
#include "../../jobs/JobsFixture.h"
#include "LineWebhookEvents.h"

#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/CustomerNoteButton.h"
#include "app/pages/Chat/ChatListViews.h"
#include "app/model/CustomerListModel.h"
#include "app/model/HandoffListModel.h"
#include "app/pages/Chat/ReplyModeBar.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "core/line/LineWebhookBody.h"

#include <QCheckBox>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::ChatPage;
using OstrelApp::ChatThread;
using OstrelApp::CustomerNoteEditor;
using OstrelApp::ReplyModeBar;
using TestSupport::pushPath;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// The helpers below read and write this one customer, so a test that brings in a second id has to
// query the store for it directly.
const QString customer = QStringLiteral("U44444444444444444444444444444444");
const QString replyPath = QStringLiteral("/v2/bot/message/reply");
// Compared as a whole with the error the thread shows after a refused reply, so a change to that
// wording in the page has to be made here too. It tells staff that the next press switches to Push
// and uses one message of quota.
const QString expired = QStringLiteral("免費回覆的時間已經過了，這則還沒送出。再按一次送出會改用 Push，用掉 1 則訊息額度。");

class ChatPageTest : public TestSupport::JobsFixture
{
protected:
    // The customer writes while staff have the conversation, so the processor
    // answers nothing and keeps the reply token: the free window opens.
    void customerWrites(AccountRuntime &rt, const QString &text)
    {
        // This has to be stored before the event is queued. In the other order the processor could
        // answer the message itself, and the window that the callers rely on might not open.
        ASSERT_TRUE(rt.store()->setHumanMode(customer, 60, QStringLiteral("測試")).hasValue());
        const auto body = LineWebhookBody::decode(
            TestSupport::webhookBody(TestSupport::TextMessageEvent::fresh(customer, text)));
        ASSERT_TRUE(body.has_value());
        ASSERT_NE(rt.processor(), nullptr);
        rt.processor()->enqueue(*body);
        // The event is handled after enqueue returns, so the helper waits until the window is
        // listed. A failed ASSERT leaves this helper but not the test that called it, which then
        // carries on without a window.
        ASSERT_TRUE(waitUntil([&] { return rt.replyWindows().contains(customer); }, 15000));
    }

    // The page with the customer's conversation open.
    std::unique_ptr<ChatPage> openPage(AppModel &m)
    {
        // The selection is made before the page is built, so the page comes up with this
        // conversation and a thread appears without a click on the list.
        m.setSelectedChatUser(customer);
        auto page = std::make_unique<ChatPage>(m);
        page->resize(1100, 760);
        page->show();
        // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
        // function that returns the page. After a timeout the failure is recorded and the page is
        // still handed back, so a caller would then dereference a null thread.
        EXPECT_TRUE(waitUntil([&] { return page->thread() != nullptr; }));
        settle(m, *page);
        return page;
    }

    // Every reading asked for is published and the thread's page is in.
    static void settle(AppModel &m, ChatPage &page)
    {
        // Both conditions must hold in the same poll: no runtime of the model has a read in
        // flight, and the message list isn't reading. A page without a thread counts as settled.
        EXPECT_TRUE(waitUntil([&] {
            for (const AccountRuntime *rt : m.runtimes()) {
                if (rt->readsInFlight() > 0)
                    return false;
            }
            return !page.thread() || !page.thread()->messageList()->isReading();
        }));
    }

    // A click on the check mark of the request list's row.
    static void clickResolve(OstrelApp::ChatListView &view, int row)
    {
        // The check mark is located through the row's delegate, so the click point is worked out
        // from the row's rectangle. visualRect gives viewport coordinates, which is why the click
        // goes to the viewport and not to the view itself. The list has to be the one on display,
        // with the row scrolled into sight.
        const QModelIndex index = view.model()->index(row, 0);
        const QPoint at = OstrelApp::HandoffRowDelegate::resolveBox(view.visualRect(index)).center().toPoint();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    static void type(ChatThread &thread, const QString &text)
    {
        // Replaces the whole draft instead of adding to it, so a test that simulates further
        // typing passes the full new text.
        thread.composerField()->setPlainText(text);
    }

    // Sends what the composer holds and waits for the result.
    static bool sendAndWait(ChatThread &thread)
    {
        // The spy must exist before the click, or a result signalled at once would be missed and
        // the wait would run out.
        QSignalSpy finished(&thread, &ChatThread::sendFinished);
        // A disabled button ignores the click, and the wait below would then last its full 60
        // seconds. This check names the real cause in the test output.
        EXPECT_TRUE(thread.sendButton()->isEnabled());
        QTest::mouseClick(thread.sendButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60000));
        // After a timeout the spy is empty, so the guard returns false instead of reading a first
        // entry that isn't there. Otherwise the signal's first argument tells whether the send
        // succeeded.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    static QList<ConversationMessage> staffMessages(AccountRuntime &rt)
    {
        // Looks through at most 50 stored messages and keeps those with the staff role. A failed
        // read gives an empty list, the same as no staff messages.
        QList<ConversationMessage> out;
        for (const ConversationMessage &m : rt.store()->recentMessages(customer, 50).valueOr({})) {
            if (m.role == u"staff")
                out << m;
        }
        return out;
    }
};

TEST_F(ChatPageTest, TakingOverAndHandingBackFollowTheStoredHumanMode)
{
    // The 45 set here comes back twice below: in the label of the pause switch, and in the end of
    // human mode, 45 * 60 = 2700 seconds after the press.
    AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.rules.humanModeMinutes = 45; });
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("在嗎"), QString()));
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    EXPECT_EQ(thread.modePill()->text(), QStringLiteral("AI 自動回覆中"));
    EXPECT_EQ(thread.modeButton()->text(), QStringLiteral("由我接手"));
    EXPECT_EQ(thread.pauseSwitch()->text(), QStringLiteral("送出後 AI 暫停回覆此顧客 45 分鐘"));

    // Taken before the click, so the stored end lies at or slightly after this time plus 2700
    // seconds. The tolerance of 5 accepts 2695 to 2705 and so absorbs the time the click takes to
    // be handled.
    const QDateTime pressed = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(thread.modeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !thread.isSwitchingMode(); }));
    EXPECT_TRUE(rt.store()->isInHumanMode(customer).valueOr(false));
    ASSERT_TRUE(thread.humanUntil().has_value());
    EXPECT_NEAR(double(pressed.secsTo(*thread.humanUntil())), 45 * 60, 5);
    EXPECT_TRUE(thread.modePill()->text().startsWith(QStringLiteral("AI 暫停至 ")));
    EXPECT_EQ(thread.modeButton()->text(), QStringLiteral("交還 AI"));
    // The customer's row shows the person mark.
    EXPECT_TRUE(waitUntil([&] {
        // The customer list is a separate model from the thread and may catch up later than the
        // mode button, so it is polled instead of read once.
        const auto &rows = page->customers()->rows();
        return rows.size() == 1 && rows.first().summary.humanUntil.has_value();
    }));
    // What the second click acts on.
    ASSERT_TRUE(thread.humanUntil().has_value());
    ASSERT_EQ(thread.modeButton()->text(), QStringLiteral("交還 AI"));

    QTest::mouseClick(thread.modeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !thread.isSwitchingMode(); }));
    // The fallback is the opposite of the expected value: true here, false in the check after
    // taking over. A failed read of the store therefore fails the test instead of passing as the
    // right answer.
    EXPECT_FALSE(rt.store()->isInHumanMode(customer).valueOr(true));
    EXPECT_FALSE(thread.humanUntil().has_value());
    EXPECT_EQ(thread.modePill()->text(), QStringLiteral("AI 自動回覆中"));
    EXPECT_EQ(thread.modeButton()->text(), QStringLiteral("由我接手"));
}

TEST_F(ChatPageTest, AReplyInTheWindowGoesOutFreeAndKeepsTextTypedWhileItWasOnItsWay)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    customerWrites(rt, QStringLiteral("有人在嗎"));
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    // The mode is worked out for the time handed in, so the check doesn't depend on when the page
    // last refreshed itself.
    thread.tick(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(thread.replyModeBar()->state(), ReplyModeBar::State::Free);
    EXPECT_EQ(thread.sendButton()->toolTip(), QStringLiteral("用 Reply 免費送出（Ctrl+Enter）"));

    // LINE holds the answer back while staff go on typing.
    line.onNext("POST", replyPath, StandInAnswer::empty().heldBack());
    line.clearRequests();
    type(thread, QStringLiteral("您好，馬上為您查詢"));
    // sendAndWait would block until the result, and this test has to act between the click and the
    // answer, so it keeps its own spy.
    QSignalSpy finished(&thread, &ChatThread::sendFinished);
    QTest::mouseClick(thread.sendButton(), Qt::LeftButton);
    EXPECT_TRUE(thread.isSending());
    EXPECT_FALSE(thread.sendButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }, 15000));
    type(thread, QStringLiteral("您好，馬上為您查詢。另外"));
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 15000));
    EXPECT_TRUE(finished.first().first().toBool());
    const auto replies = line.requestsTo("POST", replyPath);
    ASSERT_EQ(replies.size(), 1);
    // The request carries the draft as it was at the click, without the words added while the
    // answer was held back.
    EXPECT_EQ(replies.first().json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString(),
              QStringLiteral("您好，馬上為您查詢"));
    // What was typed during the send is the next message, not lost.
    EXPECT_EQ(thread.composerField()->toPlainText(), QStringLiteral("您好，馬上為您查詢。另外"));
    EXPECT_FALSE(thread.isSending());

    // The stored staff message shows in the thread as a free reply.
    ASSERT_EQ(staffMessages(rt).size(), 1);
    // The source is what marks the stored message as sent by reply token; the role alone would be
    // the same for any staff message.
    EXPECT_EQ(staffMessages(rt).first().source, QStringLiteral("manualReply"));
    EXPECT_TRUE(waitUntil([&] {
        const auto shown = thread.messageList()->messages();
        return !shown.isEmpty() && shown.last().role == u"staff";
    }));

    // An unchanged draft is emptied after its send (now a push: the window is spent).
    line.clearRequests();
    // The first send used up the reply token, so this one has to arrive at the push path. The
    // requests were cleared just before, which makes the expected count exactly 1.
    type(thread, QStringLiteral("請問還有其他問題嗎？"));
    EXPECT_TRUE(sendAndWait(thread));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    EXPECT_TRUE(thread.composerField()->toPlainText().isEmpty());
    EXPECT_TRUE(thread.shownSendError().isEmpty());
}

TEST_F(ChatPageTest, ARefusedReplyKeepsTheDraftAndShowsWhyThenGoesOutAsAPush)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    customerWrites(rt, QStringLiteral("訂位"));
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    // The window is still open on this side, so the thread tries a reply first and learns from the
    // 400 that the token no longer works.
    line.on("POST", replyPath,
            StandInAnswer::json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid reply token")}}));
    type(thread, QStringLiteral("好的，幫您保留"));
    EXPECT_FALSE(sendAndWait(thread));
    EXPECT_EQ(thread.composerField()->toPlainText(), QStringLiteral("好的，幫您保留"));
    EXPECT_EQ(thread.shownSendError(), expired);
    // The mode bar gives way to the error and returns after the successful push at the end.
    // isVisibleTo asks about visibility relative to the thread, so the result doesn't depend on
    // whether the window itself is showing.
    EXPECT_FALSE(thread.replyModeBar()->isVisibleTo(&thread));
    EXPECT_EQ(thread.sendButton()->toolTip(), QStringLiteral("用 Push 送出，會用掉 1 則訊息額度（Ctrl+Enter）"));
    // A refused message must not enter the history, or staff would see as sent something the
    // customer never got.
    EXPECT_TRUE(staffMessages(rt).isEmpty());

    // The second press pushes; success clears the failure and the draft.
    EXPECT_TRUE(sendAndWait(thread));
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    EXPECT_TRUE(thread.composerField()->toPlainText().isEmpty());
    EXPECT_TRUE(thread.shownSendError().isEmpty());
    EXPECT_TRUE(thread.replyModeBar()->isVisibleTo(&thread));
}

TEST_F(ChatPageTest, WithLineUnreachableThePushFailsVisiblyAndNothingIsLost)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    // Written straight to the store, past the processor, so no reply token is kept and no window
    // opens. That is what makes the send below a push.
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("請問營業時間"), QString()));
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    thread.tick(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(thread.replyModeBar()->state(), ReplyModeBar::State::Push);
    line.on("POST", pushPath, StandInAnswer::drop());
    type(thread, QStringLiteral("我們 9 點開門"));
    EXPECT_FALSE(sendAndWait(thread));
    EXPECT_EQ(thread.composerField()->toPlainText(), QStringLiteral("我們 9 點開門"));
    // An ASSERT, because the optional is dereferenced two lines further down. The thread has to
    // show the same text that the runtime holds, not a wording of its own.
    ASSERT_TRUE(rt.sendError().has_value());
    EXPECT_FALSE(thread.shownSendError().isEmpty());
    EXPECT_EQ(thread.shownSendError(), *rt.sendError());
    EXPECT_TRUE(staffMessages(rt).isEmpty());
    // The button has to be usable again after the failure, so that staff can retry with the draft
    // that was kept.
    EXPECT_TRUE(thread.sendButton()->isEnabled());
}

TEST_F(ChatPageTest, APushIsRefusedWhileTheQuotaIsUsedUpUnlessTheWindowIsOpen)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("你好"), QString()));
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    LineQuota quota;
    // With 500 of 500 used, nothing is left for a push.
    quota.limit = 500;
    quota.used = 500;
    rt.setQuota(quota);
    // Typed before the checks, so an empty draft can't be the reason the button is disabled.
    type(thread, QStringLiteral("您好"));
    // One fixed time serves the whole test. The window set below ends 30 seconds after it, so it
    // counts as open at this time however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    thread.tick(now);
    EXPECT_TRUE(thread.pushBlocked(now));
    EXPECT_FALSE(thread.sendButton()->isEnabled());
    EXPECT_EQ(thread.replyModeBar()->state(), ReplyModeBar::State::UsedUp);
    line.clearRequests();
    thread.send();
    EXPECT_FALSE(thread.isSending());
    EXPECT_EQ(line.requestCount(), 0);

    // The quota stays at 500 of 500. Opening the window is the one change, and it is enough to
    // allow sending, because a reply doesn't draw on the quota.
    rt.setReplyWindow(customer, now.addSecs(30));
    thread.tick(now);
    EXPECT_FALSE(thread.pushBlocked(now));
    EXPECT_TRUE(thread.sendButton()->isEnabled());
    EXPECT_EQ(thread.replyModeBar()->state(), ReplyModeBar::State::Free);
}

TEST_F(ChatPageTest, HandoffRequestsAreListedAndClosedFromTheRowAndTheBanner)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const QString other = QStringLiteral("U55555555555555555555555555555555");
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("找專人"), QString()));
    // Repeated requests from one customer are merged: the two here become one row with a count of
    // 2. With the other customer's request that makes three calls but two rows, and the badge
    // counts the rows.
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("命中轉人工關鍵字「專人」"), QStringLiteral("找專人")));
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("命中轉人工關鍵字「專人」"), QStringLiteral("找專人")));
    ASSERT_TRUE(rt.store()->addHandoffRequest(other, QStringLiteral("禁止主題"), QString()));
    // The requests were written directly to the store, so the runtime is told to read them before
    // the page is opened.
    rt.reloadConversations();
    auto page = openPage(m);
    EXPECT_EQ(page->handoffBadge(), 2);
    ChatThread &thread = *page->thread();
    ASSERT_NE(thread.handoffBanner(), nullptr);
    const auto title = thread.handoffBanner()->findChild<QLabel *>(QStringLiteral("bannerTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("（要求專人），共呼叫 2 次"))) << title->text().toStdString();

    page->setTab(ChatPage::ChatTab::Handoff);
    const auto &rows = page->handoffs()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].request.userId, customer);
    EXPECT_EQ(rows[0].request.count, 2);
    EXPECT_TRUE(rows[1].request.question.isEmpty());
    EXPECT_EQ(page->listWidget(), page->handoffList());
    // Row 1 is the other customer, as the checks above establish. Closing it leaves the open
    // customer's request in place, which the banner needs for the next step.
    clickResolve(*page->handoffList(), 1);
    EXPECT_TRUE(waitUntil([&] { return page->handoffs()->rowCount() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return page->handoffBadge() == 1; }));

    // The banner's button closes the open customer's request.
    ASSERT_TRUE(thread.handoffBanner()->isVisibleTo(&thread));
    QTest::mouseClick(thread.handoffBanner()->findChild<OstrelApp::KitButton *>(QStringLiteral("bannerResolve")),
                      Qt::LeftButton);
    // With the last request closed, the tab swaps its list for an empty-state widget, so the test
    // recognises the change by object name and not by a row count of 0.
    EXPECT_TRUE(waitUntil([&] { return page->listWidget()->objectName() == QStringLiteral("handoffEmpty"); }));
    EXPECT_FALSE(thread.handoffBanner()->isVisibleTo(&thread));
    EXPECT_TRUE(rt.store()->openHandoffRequests().isEmpty());
}

TEST_F(ChatPageTest, TheNoteEditorSavesTagsAndMemoAndRefusesTagsThatWouldSplit)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("你好"), QString()));
    auto page = openPage(m);
    OstrelApp::CustomerNoteButton &button = *page->thread()->noteButton();
    EXPECT_EQ(button.title(), QStringLiteral("標籤／備忘"));
    EXPECT_EQ(button.iconSymbol(), QStringLiteral("tag"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("替這位顧客加標籤或備忘"));

    button.openEditor();
    CustomerNoteEditor *editor = button.editor();
    ASSERT_NE(editor, nullptr);
    // These six tags are offered before the customer has any of their own; the order is part of
    // the check.
    EXPECT_EQ(editor->chipTags(), (QStringList{QStringLiteral("VIP"), QStringLiteral("勿擾"), QStringLiteral("團體"),
                                               QStringLiteral("常客"), QStringLiteral("新客"), QStringLiteral("注意")}));
    editor->toggleTag(QStringLiteral("VIP"));

    // Refused with a reason, the text left for correcting.
    struct Case
    {
        QString typed;
        bool refused;
    };
    // Both the ASCII and the full-width comma are refused, as is text made of blanks. Return on an
    // empty field is no error: it adds nothing, and since it follows a refused entry it also shows
    // that the earlier reason is cleared. VIP stays the sole tag throughout.
    for (const Case &c : {Case{QStringLiteral("素食,無麩質"), true}, Case{QStringLiteral("素食，無麩質"), true},
                          Case{QStringLiteral("   "), true}, Case{QString(), false}}) {
        editor->tagField()->setText(c.typed);
        QTest::keyClick(editor->tagField(), Qt::Key_Return);
        EXPECT_EQ(!editor->refusal().isEmpty(), c.refused) << c.typed.toStdString();
        EXPECT_EQ(editor->tagField()->text(), c.typed);
        EXPECT_EQ(editor->draft().tags, QStringList{QStringLiteral("VIP")});
    }
    // Surrounding spaces and the tab are trimmed, so the tag is kept as 過敏. An accepted tag
    // empties the field and joins the chips next to the presets.
    editor->tagField()->setText(QStringLiteral("  過敏\t"));
    QTest::keyClick(editor->tagField(), Qt::Key_Return);
    EXPECT_TRUE(editor->refusal().isEmpty());
    EXPECT_TRUE(editor->tagField()->text().isEmpty());
    EXPECT_EQ(editor->draft().tags, (QStringList{QStringLiteral("VIP"), QStringLiteral("過敏")}));
    EXPECT_TRUE(editor->chipTags().contains(QStringLiteral("過敏")));
    editor->memoEditor()->setPlainText(QStringLiteral("對堅果過敏"));
    QTest::mouseClick(editor->findChild<OstrelApp::KitButton *>(QStringLiteral("saveNote")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !button.isSaving(); }));

    // Read back from the store and not from the button, so this proves the note was saved, and
    // that saving tags and memo alone leaves the customer unblocked.
    const CustomerNote stored = rt.store()->customerNote(customer);
    EXPECT_EQ(stored.tags, (QStringList{QStringLiteral("VIP"), QStringLiteral("過敏")}));
    EXPECT_EQ(stored.memo, QStringLiteral("對堅果過敏"));
    EXPECT_FALSE(stored.blocked);
    EXPECT_TRUE(waitUntil([&] { return button.title() == QStringLiteral("VIP・過敏"); }));
    EXPECT_EQ(button.iconSymbol(), QStringLiteral("tag.fill"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("對堅果過敏"));

    // Blocking, then emptying everything, deletes the note.
    button.openEditor();
    button.editor()->blockSwitch()->click();
    QTest::mouseClick(button.editor()->findChild<OstrelApp::KitButton *>(QStringLiteral("saveNote")), Qt::LeftButton);
    // Blocking goes in front of the tags in the title, and its icon takes the place of the filled
    // tag.
    EXPECT_TRUE(waitUntil([&] { return button.title() == QStringLiteral("黑名單・VIP・過敏"); }));
    EXPECT_EQ(button.iconSymbol(), QStringLiteral("nosign"));
    button.openEditor();
    editor = button.editor();
    // The editor opens with the stored note, so toggling a tag that is already set removes it, and
    // the click on the switch turns blocking off.
    editor->toggleTag(QStringLiteral("VIP"));
    editor->toggleTag(QStringLiteral("過敏"));
    editor->memoEditor()->clear();
    editor->blockSwitch()->click();
    // Cancel stores nothing.
    QTest::mouseClick(editor->findChild<OstrelApp::KitButton *>(QStringLiteral("cancelNote")), Qt::LeftButton);
    EXPECT_TRUE(rt.store()->customerNote(customer).blocked);
    // The cancelled edits are gone, so the same steps are repeated from the stored note, this time
    // ending in a save. The editor pointer is fetched again after each opening, because an earlier
    // one may no longer be valid.
    button.openEditor();
    editor = button.editor();
    editor->toggleTag(QStringLiteral("VIP"));
    editor->toggleTag(QStringLiteral("過敏"));
    editor->memoEditor()->clear();
    editor->blockSwitch()->click();
    QTest::mouseClick(editor->findChild<OstrelApp::KitButton *>(QStringLiteral("saveNote")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !button.isSaving(); }));
    // With no tags, no memo and no block left, the customer reads back as having an empty note,
    // and the button returns to its initial title.
    EXPECT_TRUE(rt.store()->customerNote(customer).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return button.title() == QStringLiteral("標籤／備忘"); }));
}

// A save refused before its editor has closed (here at once: the account went
// while the editor was open) brings the editor back with what was typed and
// why, instead of closing the one it has just opened.
TEST_F(ChatPageTest, ANoteSaveRefusedAtOnceKeepsTheEditorWithWhatWasTyped)
{
    AppModel &m = startWith({a, b}, 2);
    // Built on its own, outside a ChatPage, so no page can close or replace the button when the
    // account is removed.
    OstrelApp::CustomerNoteButton button(m, a.id, customer);
    button.openEditor();
    ASSERT_NE(button.editor(), nullptr);
    button.editor()->memoEditor()->setPlainText(QStringLiteral("怕辣"));
    // Runs the deletion to its end, waiting up to 15 seconds, so the save below meets an account
    // that is already gone and is refused without any waiting.
    ASSERT_TRUE(TestSupport::runCoro(m.deleteAccount(m.runtime(a.id)), 15000));
    ASSERT_EQ(m.runtime(a.id), nullptr);

    button.editor()->save();
    // Carries out pending deleteLater calls now, since no event loop runs between the save and the
    // checks. An editor that was merely waiting to be deleted would otherwise still look present,
    // and the check for one that stays open would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(button.isSaving());
    ASSERT_NE(button.editor(), nullptr);
    EXPECT_EQ(button.editor()->memoEditor()->toPlainText(), QStringLiteral("怕辣"));
    EXPECT_EQ(button.editor()->refusal(), QStringLiteral("這個帳號已經移除，備註沒有儲存。"));
}

} // namespace
