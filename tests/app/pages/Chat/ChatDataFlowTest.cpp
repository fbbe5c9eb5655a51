// How the conversations page gets its data and hears of changes, against a
// running model over real database files and the Messaging API stand-in: rows
// and banners survive changes, another account's changes touch nothing of this
// one, the database is never waited for on the GUI thread, profiles are asked
// for once per back-off, and the lists and the thread work from the keyboard
// alone with a name for everything a screen reader reads.
#include "../../jobs/JobsFixture.h"
#include "../TypeText.h"
#include "QueueHold.h"
#include "app/model/Settled.h"

#include "app/model/CustomerListModel.h"
#include "app/model/HandoffListModel.h"
#include "app/model/MessageHitModel.h"
#include "app/model/ThreadMessageModel.h"
#include "app/pages/Chat/ChatListViews.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/CustomerNoteButton.h"
#include "app/pages/Chat/MessageBubble.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/ui/KitButton.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>


using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::ChatListView;
using OstrelApp::ChatPage;
using OstrelApp::ChatThread;
using OstrelApp::KitButton;
using TestSupport::QueueHold;
using TestSupport::pushPath;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// The two customers used throughout. This one is the conversation openPage selects unless told
// otherwise; the next one plays the second customer, or a customer of the second account.
const QString customer = QStringLiteral("U44444444444444444444444444444444");
const QString other = QStringLiteral("U55555555555555555555555555555555");

// Every signal by which a model tells a view that its rows changed.
class ModelSignals
{
public:
    // Listening starts at construction, so an object made after the page has settled counts from
    // zero and misses the changes of the first load.
    explicit ModelSignals(QAbstractItemModel *model)
        : m_spies{std::make_shared<QSignalSpy>(model, &QAbstractItemModel::rowsInserted),
                  std::make_shared<QSignalSpy>(model, &QAbstractItemModel::rowsRemoved),
                  std::make_shared<QSignalSpy>(model, &QAbstractItemModel::rowsMoved),
                  std::make_shared<QSignalSpy>(model, &QAbstractItemModel::dataChanged),
                  std::make_shared<QSignalSpy>(model, &QAbstractItemModel::modelReset),
                  std::make_shared<QSignalSpy>(model, &QAbstractItemModel::layoutChanged)}
    {
    }
    // Adds up the signals of all six kinds. A total of 0 means that a view on the model was told
    // nothing; which kind arrived does not matter to the callers.
    qsizetype count() const
    {
        qsizetype total = 0;
        for (const auto &spy : m_spies)
            total += spy->count();
        return total;
    }

private:
    // QSignalSpy is a QObject and cannot be copied, so the list holds shared pointers instead of
    // the spies themselves.
    QList<std::shared_ptr<QSignalSpy>> m_spies;
};

class ChatDataFlowTest : public TestSupport::JobsFixture
{
protected:
    // The user is selected before the page is built, so the page opens with that conversation.
    // With nullopt no conversation is chosen here, which the tests of lists and searches use. The
    // page comes back settled, so spies made afterwards see just the changes of the test.
    std::unique_ptr<ChatPage> openPage(AppModel &m, std::optional<QString> user = customer)
    {
        if (user)
            m.setSelectedChatUser(*user);
        auto page = std::make_unique<ChatPage>(m);
        page->resize(1100, 760);
        page->show();
        page->activateWindow();
        // Keyboard focus goes to widgets of the active window, so the keyboard tests depend on
        // this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        if (user) {
            EXPECT_TRUE(waitUntil([&] { return page->thread() != nullptr; }));
        }
        settle(m, *page);
        return page;
    }

    // Waits until the work of the last change has arrived: no runtime has a read in flight, no
    // search is pending and the open thread is not reading. Checks that something did not change
    // mean little before this point.
    static void settle(AppModel &m, ChatPage &page)
    {
        EXPECT_TRUE(waitUntil([&] {
            for (const AccountRuntime *rt : m.runtimes()) {
                if (rt->readsInFlight() > 0)
                    return false;
            }
            return !page.searchPending() && (!page.thread() || !page.thread()->messageList()->isReading());
        }));
        // Events may still be queued when the last read ends; one more pass delivers them before
        // the caller looks at the widgets.
        QCoreApplication::processEvents();
    }

    // Writes straight into the store as a message from the customer. The page hears of it when the
    // test calls reloadConversations, so several writes can be put into one reload. It returns
    // void because ASSERT_TRUE needs that, and a failure leaves this helper but not the calling
    // test.
    static void write(AccountRuntime &rt, const QString &user, const QString &text)
    {
        ASSERT_TRUE(rt.store()->appendMessage(user, QStringLiteral("user"), text, QString()).hasValue());
    }

    // Finds a row by its user and returns an invalid index when there is none. It is also used on
    // the handoff list, so that model has to answer the same role number as the customer list.
    static QModelIndex rowOf(QAbstractItemModel &model, const QString &user)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            if (index.data(OstrelApp::CustomerListModel::UserIdRole).toString() == user)
                return index;
        }
        return {};
    }
};

TEST_F(ChatDataFlowTest, APressOnABannerOrRowButtonSurvivesAChangeBetweenPressAndRelease)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    // Two customers with a request each, so that closing one can be told from closing both.
    write(rt, customer, QStringLiteral("找專人"));
    write(rt, other, QStringLiteral("也找專人"));
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("禁止主題"), QStringLiteral("找專人")));
    ASSERT_TRUE(rt.store()->addHandoffRequest(other, QStringLiteral("禁止主題"), QStringLiteral("也找專人")));
    rt.reloadConversations();
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    // The pointer is kept over the changes below. A banner that was built anew would have a
    // different button, and the release would then not complete the press.
    auto *resolve = thread.handoffBanner()->findChild<KitButton *>(QStringLiteral("bannerResolve"));
    ASSERT_NE(resolve, nullptr);
    ASSERT_TRUE(resolve->isVisible());

    // Pressed; the customer writes again and the stats change before the release.
    QTest::mousePress(resolve, Qt::LeftButton);
    write(rt, customer, QStringLiteral("還在嗎"));
    rt.reloadConversations();
    rt.reloadStats();
    // Together with the message and the stats this touches several sources the page listens to,
    // each of which could prompt a rebuild of the banner while the button is held.
    rt.setQuota(LineQuota{.limit = 500, .used = 3, .fetchedAt = QDateTime::currentDateTimeUtc()});
    settle(m, *page);
    ASSERT_EQ(thread.handoffBanner()->findChild<KitButton *>(QStringLiteral("bannerResolve")), resolve);
    // Being the same object is not enough: the button must still be down, or the release would not
    // count as a click.
    ASSERT_TRUE(resolve->isDown());
    QTest::mouseRelease(resolve, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !rt.openHandoff(customer).has_value(); }));
    settle(m, *page);
    EXPECT_EQ(rt.store()->openHandoffRequests().size(), 1);

    // The same on the request list's check mark, while a new request moves the rows.
    page->setTab(ChatPage::ChatTab::Handoff);
    ChatListView &list = *page->handoffList();
    ASSERT_EQ(page->handoffs()->rowCount(), 1);
    // The check mark is not a widget of its own but a box inside the row, so its position is
    // worked out from the row's rectangle and the mouse events go to the list's viewport.
    const QPoint check =
        OstrelApp::HandoffRowDelegate::resolveBox(list.visualRect(page->handoffs()->index(0))).center().toPoint();
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, check);
    // The first customer's request was closed above, so this one is new and adds a second row
    // above the pressed one.
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("禁止主題"), QStringLiteral("又來了")));
    rt.reloadConversations();
    settle(m, *page);
    ASSERT_EQ(page->handoffs()->rowCount(), 2);
    // The pressed request moved down; the release lands where it is now.
    const QModelIndex pressed = rowOf(*page->handoffs(), other);
    ASSERT_TRUE(pressed.isValid());
    const QPoint now =
        OstrelApp::HandoffRowDelegate::resolveBox(list.visualRect(pressed)).center().toPoint();
    // The release goes to where the pressed request is now. Its old place is taken by the new
    // request, so a list that remembered a row number instead of the request would close the wrong
    // one.
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, now);
    EXPECT_TRUE(waitUntil([&] { return !rt.openHandoff(other).has_value(); }));
    EXPECT_TRUE(rt.openHandoff(customer).has_value()) << "only the pressed request is closed";
}

TEST_F(ChatDataFlowTest, AChangeToAnotherAccountTouchesNothingOfThisOne)
{
    AppModel &m = startWith({a, b}, 2);
    AccountRuntime &ra = *m.runtime(a.id);
    AccountRuntime &rb = *m.runtime(b.id);
    // The page shows the selected account, so a is selected before anything is opened and b stays
    // in the background.
    m.selectAccount(a.id);
    write(ra, customer, QStringLiteral("甲店的顧客"));
    ASSERT_TRUE(ra.store()->addHandoffRequest(customer, QStringLiteral("禁止主題"), QStringLiteral("甲店的顧客")));
    ra.reloadConversations();
    auto page = openPage(m);
    ChatThread *thread = page->thread();
    // The addresses are remembered as well as the contents: a thread or banner that was thrown
    // away and built again with the same text would fail the comparison below.
    QWidget *banner = thread->handoffBanner();
    const qsizetype bubbles = thread->messageList()->messages().size();
    // Made after openPage has settled, so the signals of the first load are not counted.
    ModelSignals customers(page->customers());
    ModelSignals handoffs(page->handoffs());
    ModelSignals threadRows(thread->messageList()->threadModel());
    const QList<OstrelApp::MessageBubble *> shownBubbles =
        thread->messageList()->findChildren<OstrelApp::MessageBubble *>();

    // The other account: new customers, a request, names, stats, quota, a send error.
    for (int i = 0; i < 5; ++i)
        write(rb, QStringLiteral("U9%1").arg(i, 32, 10, QLatin1Char('0')), QStringLiteral("乙店 %1").arg(i));
    // The request is for a user of account b. A handoff list that did not separate accounts would
    // show it here and raise its signal count.
    ASSERT_TRUE(rb.store()->addHandoffRequest(other, QStringLiteral("禁止主題"), QString()));
    ASSERT_TRUE(rb.store()->saveProfile(other, QStringLiteral("乙店的客人"), std::nullopt));
    rb.reloadConversations();
    rb.reloadStats();
    rb.setQuota(LineQuota{.limit = 500, .used = 3, .fetchedAt = QDateTime::currentDateTimeUtc()});
    // A send error is kept per account; the check further down makes sure that this text does not
    // appear in the open thread of a.
    rb.setSendError(QStringLiteral("乙店的錯誤"));
    settle(m, *page);
    EXPECT_EQ(customers.count(), 0);
    EXPECT_EQ(handoffs.count(), 0);
    EXPECT_EQ(page->thread(), thread);
    EXPECT_EQ(thread->handoffBanner(), banner);
    EXPECT_EQ(thread->messageList()->messages().size(), bubbles);
    EXPECT_EQ(threadRows.count(), 0) << "the thread's rows heard nothing";
    EXPECT_EQ(thread->messageList()->findChildren<OstrelApp::MessageBubble *>(), shownBubbles);
    EXPECT_TRUE(thread->shownSendError().isEmpty());

    // This account's change reaches its rows, one row at a time.
    write(ra, other, QStringLiteral("甲店的新顧客"));
    ra.reloadConversations();
    settle(m, *page);
    EXPECT_EQ(page->customers()->rowCount(), 2);
    // Also proves that the spies work: without a change that does reach them, the zeros above
    // could come from spies that hear nothing.
    EXPECT_GT(customers.count(), 0);
}

TEST_F(ChatDataFlowTest, TheThreadIsAModelWhoseRowsChangeOneAtATimeAndWorkFromTheKeyboard)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("請問營業時間"));
    // The result is kept because its value is the id of the message, which the rating further down
    // needs.
    const auto reply = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("九點到九點"),
                                                 QStringLiteral("faq"));
    ASSERT_TRUE(reply.hasValue());
    write(rt, customer, QStringLiteral("謝謝"));
    write(rt, other, QStringLiteral("別的顧客"));
    rt.reloadConversations();
    auto page = openPage(m);
    OstrelApp::ThreadMessageList &list = *page->thread()->messageList();
    OstrelApp::ThreadMessageModel &rows = *list.threadModel();
    // Checks the model against Qt's rules on every change and aborts on a violation. It is held by
    // pointer so that it can be dropped before the page that owns the model.
    auto tester = std::make_unique<QAbstractItemModelTester>(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows.rowCount(), 3);
    // The bubble widgets are remembered by address, to show later that a change left the untouched
    // rows' widgets alone.
    QList<OstrelApp::MessageBubble *> bubbles;
    for (int row = 0; row < rows.rowCount(); ++row)
        bubbles << list.bubbleAt(row);
    ASSERT_FALSE(bubbles.contains(nullptr)) << "every row has its bubble";
    // The day heading belongs to the first message of a day. All three messages are from today, so
    // row 0 starts the day, row 1 does not, and there is a single separator.
    EXPECT_TRUE(rows.index(0).data(OstrelApp::ThreadMessageModel::StartsDayRole).toBool());
    EXPECT_FALSE(rows.index(1).data(OstrelApp::ThreadMessageModel::StartsDayRole).toBool());
    EXPECT_EQ(list.separatorLabels(), QStringList{QStringLiteral("今天")});

    // A new message of this customer: one row inserted at the end, nothing else
    // made again. Another customer's message: nothing at all.
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    write(rt, other, QStringLiteral("別的顧客又來了"));
    write(rt, customer, QStringLiteral("還在嗎"));
    rt.reloadConversations();
    settle(m, *page);
    ASSERT_EQ(rows.rowCount(), 4);
    // rowsInserted carries the parent, the first and the last row. With three rows before, one
    // message at the end means one signal with 3 and 3. The message of the other customer, written
    // in the same reload, must add no second signal.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 3);
    EXPECT_EQ(inserted.first().at(2).toInt(), 3);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows.index(3).data(Qt::DisplayRole).toString(), QStringLiteral("還在嗎"));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.bubbleAt(row), bubbles[row]) << "row " << row << " kept its bubble";

    // A rating: the one row changes, its bubble stays.
    changed.clear();
    ConversationMessage rated;
    // The id is the only field set; the rating goes to the stored reply through it.
    rated.id = reply.value();
    ASSERT_TRUE(TestSupport::runCoro(m.rate(a.id, rated, 1), 15000));
    settle(m, *page);
    // The rating may be announced more than once, so the count has just a lower bound. What
    // matters is that each signal covers row 1 and no other, which the loop checks by the top and
    // bottom index.
    ASSERT_GE(changed.count(), 1);
    for (const QList<QVariant> &change : std::as_const(changed)) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), 1);
        EXPECT_EQ(change.at(1).toModelIndex().row(), 1);
    }
    EXPECT_EQ(rows.index(1).data(OstrelApp::ThreadMessageModel::RatingRole).toInt(), 1);
    EXPECT_EQ(list.bubbleAt(1), bubbles[1]);
    EXPECT_TRUE(rows.index(1).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("已評為回覆得好")));

    // The keyboard: focus starts at the newest message, the arrows, Home and
    // End move through the thread, and Ctrl+C copies the current message.
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list.hasFocus());
    EXPECT_EQ(list.currentIndex().row(), 3);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.currentIndex().row(), 2);
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.currentIndex().row(), 0);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentIndex().row(), 1);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    // The clipboard gets the bare message text, without the sender and time that the accessible
    // name may carry.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("九點到九點"));
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.currentIndex().row(), 3);

    // A screen reader reads the list by its name and each message by who said
    // what, when.
    EXPECT_FALSE(list.accessibleName().isEmpty());
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    // One child for each message; the day separator is not counted as a row of its own.
    ASSERT_EQ(view->childCount(), 4);
    const QString first = view->child(0)->text(QAccessible::Name);
    EXPECT_TRUE(first.contains(rt.customerName(customer))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("請問營業時間"))) << first.toStdString();
    EXPECT_TRUE(view->child(1)->text(QAccessible::Name).contains(QStringLiteral("九點到九點")));

    // A cleared history: the rows go (removed, not reset).
    OstrelApp::ThreadMessageModel alone(m, a.id, customer);
    ASSERT_TRUE(waitUntil([&] { return !alone.isReading(); }));
    ASSERT_EQ(alone.rowCount(), 4);
    QSignalSpy aloneRemoved(&alone, &QAbstractItemModel::rowsRemoved);
    QSignalSpy aloneReset(&alone, &QAbstractItemModel::modelReset);
    // The tester goes before the page, as it watches a model that dies with the page. From here on
    // list, rows and the bubble pointers must not be used.
    tester.reset();
    page.reset();
    const auto cleared = TestSupport::runCoro(m.clearConversations(a.id), 15000);
    ASSERT_TRUE(cleared.has_value());
    // Two layers: the outer value says that the call came to an end in time, the inner one is an
    // error, and nullopt there means the history was cleared.
    ASSERT_EQ(*cleared, std::nullopt);
    ASSERT_TRUE(TestSupport::settled(rt));
    ASSERT_TRUE(waitUntil([&] { return !alone.isReading() && alone.rowCount() == 0; }));
    // All four rows leave in one removal. A reset would end with the same empty list but make a
    // view drop its selection and scroll position.
    EXPECT_EQ(aloneRemoved.count(), 1);
    EXPECT_EQ(aloneReset.count(), 0);
}

TEST_F(ChatDataFlowTest, SearchReloadsAndWritesWaitForTheDatabaseOffTheGuiThread)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("請問營業時間"));
    write(rt, other, QStringLiteral("營業到幾點"));
    rt.reloadConversations();
    auto page = openPage(m);
    ChatThread &thread = *page->thread();

    // Keeps the store's queue occupied until it is destroyed. The pointer lets the test release it
    // halfway, after it has looked at everything that is waiting.
    auto hold = std::make_unique<QueueHold>(*rt.store());
    // The search (after its pause), a reload, a take-over, a manual push and
    // its history writes, the note, the export: all wait, and the window runs on.
    page->setSearch(QStringLiteral("營業"));
    rt.reloadConversations();
    QTest::mouseClick(thread.modeButton(), Qt::LeftButton);
    thread.composerField()->setPlainText(QStringLiteral("我們九點開門"));
    // The spies are set up before the action they wait for, so a signal that comes early is not
    // missed.
    QSignalSpy sent(&thread, &ChatThread::sendFinished);
    thread.send();
    thread.noteButton()->openEditor();
    thread.noteButton()->editor()->memoEditor()->setPlainText(QStringLiteral("常問營業時間"));
    thread.noteButton()->editor()->save();
    const QString exported = path(QStringLiteral("export.csv"));
    // Replaces the file dialog, which would otherwise wait for a person. The function is static
    // and so outlives the page, and it refers to a local variable; the last line of the test
    // therefore clears it.
    ChatPage::setSavePanel([&](const QString &) { return std::optional<QString>(exported); });
    QSignalSpy exportDone(page.get(), &ChatPage::exportFinished);
    page->exportConversations(std::nullopt);

    // The search goes out once the typing has paused; then every one of them
    // waits for the database while the window goes on with its events.
    EXPECT_TRUE(waitUntil([&] { return page->searchesOut() > 0; }, 20000));
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(thread.isSwitchingMode());
    EXPECT_TRUE(page->searchPending());
    EXPECT_GT(rt.readsInFlight(), 0);
    EXPECT_TRUE(thread.noteButton()->isSaving());
    // The export has not reported yet, so it too is waiting. Together with the checks above, this
    // shows that the work was started but none of it finished behind the held queue.
    EXPECT_EQ(exportDone.count(), 0);

    // Lets the queue go. All the waiting work can now run, and the rest of the test checks that
    // each piece ended properly and nothing was lost.
    hold.reset();
    EXPECT_TRUE(waitUntil([&] { return !thread.isSwitchingMode() && sent.count() == 1 && exportDone.count() == 1; },
                          20000));
    settle(m, *page);
    // Both messages contain 營業, one from each customer, so the search has two hits, and the page
    // has switched its list to the hits.
    EXPECT_EQ(page->hits()->rowCount(), 2);
    EXPECT_EQ(page->listWidget(), page->hitList());
    EXPECT_TRUE(thread.humanUntil().has_value());
    EXPECT_TRUE(sent.first().first().toBool());
    EXPECT_EQ(rt.store()->customerNote(customer).memo, QStringLiteral("常問營業時間"));
    // The signal carries an optional error, so nullopt means that the export succeeded. The file
    // on disk confirms it.
    EXPECT_EQ(exportDone.first().first().value<std::optional<QString>>(), std::nullopt);
    EXPECT_TRUE(QFile::exists(exported));
    ChatPage::setSavePanel({});
}

TEST_F(ChatDataFlowTest, OnlyTheNewestSearchIsShownAndTypingWaitsForAPause)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("訂位兩位"));
    write(rt, other, QStringLiteral("營業時間"));
    rt.reloadConversations();
    auto page = openPage(m, std::nullopt);
    // The generation counts search changes, so the test compares it with the value before typing
    // and not with a fixed number.
    const quint64 before = page->searchGeneration();

    // Keystrokes in quick succession start no search of their own.
    PagesTest::typeText(page->findChild<QLineEdit *>(QStringLiteral("chatSearch")), QStringLiteral("訂位兩"));
    EXPECT_TRUE(page->searchPending());
    settle(m, *page);
    // Just the first customer's message contains 訂位兩, so a single hit shows that the search ran
    // with the complete text and not with an earlier piece of it.
    EXPECT_EQ(page->hits()->rowCount(), 1);
    EXPECT_LE(page->searchGeneration() - before, 4u) << "three keystrokes and one search";

    // A search overtaken while it waits for the database is dropped.
    {
        // Holds the queue until the end of this block. Both searches are started while it is held,
        // so the older one cannot finish before the newer one exists.
        QueueHold hold(*rt.store());
        page->setSearch(QStringLiteral("訂位"));
        ASSERT_TRUE(waitUntil([&] { return page->searchPending(); }));
        QTest::qWait(ChatPage::searchPause + 50); // the first one is out, waiting
        // The first search has left its pause and waits for the database; this one overtakes it.
        // Its answer, for 訂位, would be the other customer's message.
        page->setSearch(QStringLiteral("營業"));
        QTest::qWait(ChatPage::searchPause + 50);
    }
    settle(m, *page);
    ASSERT_EQ(page->hits()->rowCount(), 1);
    // One hit alone would not tell the searches apart, as each of them finds exactly one message.
    // The text shows that the result is that of the newer search.
    EXPECT_EQ(page->hits()->rowAt(0).hit.text, QStringLiteral("營業時間"));
}

TEST_F(ChatDataFlowTest, AProfileRefusedWith404IsAskedForOncePerBackOff)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const QString profilePath = QStringLiteral("/v2/bot/profile/") + customer;
    line.on("GET", profilePath, StandInAnswer::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}}));
    write(rt, customer, QStringLiteral("你好"));
    rt.reloadConversations();
    // Requests made before the page was opened are forgotten, so the count of 1 below belongs to
    // the page showing the customer.
    line.clearRequests();
    auto page = openPage(m, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return line.requestsTo("GET", profilePath).size() == 1; }));

    // Rebuilds, scrolls, new messages and a reload ask for it no more.
    for (int i = 0; i < 3; ++i) {
        write(rt, customer, QStringLiteral("還在嗎 %1").arg(i));
        rt.reloadConversations();
        settle(m, *page);
        // Each round combines the things that make the list show its rows again: a message, a
        // scroll, and a search set and cleared. None of them may count as a reason to ask anew.
        page->customerList()->verticalScrollBar()->setValue(i);
        page->setSearch(QStringLiteral("還"));
        page->setSearch(QString());
        settle(m, *page);
    }
    m.fetchProfileIfNeeded(customer, a.id);
    // There is no signal for a request that is not made, so the test allows some time in which a
    // wrong one would turn up.
    QTest::qWait(200);
    EXPECT_EQ(line.requestsTo("GET", profilePath).size(), 1);

    // After the back-off it is asked for once more.
    clock().advance(AppModel::profileRefusedBackOff.count() + 1);
    rt.reloadConversations();
    settle(m, *page);
    page->customerList()->verticalScrollBar()->setValue(0);
    m.fetchProfileIfNeeded(customer, a.id);
    EXPECT_TRUE(waitUntil([&] { return line.requestsTo("GET", profilePath).size() == 2; }));
    // The second refusal starts a new back-off. Without it the customer would be asked for on
    // every call after the first period ran out.
    m.fetchProfileIfNeeded(customer, a.id);
    QTest::qWait(200);
    EXPECT_EQ(line.requestsTo("GET", profilePath).size(), 2);
}

TEST_F(ChatDataFlowTest, TheListsTheThreadAndTheRequestsWorkFromTheKeyboardAlone)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("第一位"));
    write(rt, other, QStringLiteral("第二位"));
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("禁止主題"), QStringLiteral("第一位")));
    ASSERT_TRUE(rt.store()->addHandoffRequest(other, QStringLiteral("禁止主題"), QStringLiteral("第二位")));
    rt.reloadConversations();
    auto page = openPage(m, std::nullopt);
    page->activateWindow();

    // The customer list: focus, arrows, Return opens.
    ChatListView &customers = *page->customerList();
    customers.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(customers.hasFocus());
    ASSERT_TRUE(customers.currentIndex().isValid());
    // Focus alone gives the list a current row. Without one, the arrow keys and Return would have
    // nothing to start from.
    EXPECT_EQ(customers.currentIndex().row(), 0);
    QTest::keyClick(&customers, Qt::Key_Down);
    EXPECT_EQ(customers.currentIndex().row(), 1);
    // The id is read from the row and not assumed, so the test does not depend on the order of the
    // two customers.
    const QString second = customers.currentIndex().data(OstrelApp::CustomerListModel::UserIdRole).toString();
    QTest::keyClick(&customers, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->thread() && page->thread()->userId() == second; }));
    settle(m, *page);

    // The thread: Tab reaches the take-over button, Space presses it; the
    // composer sends on Return.
    ChatThread &thread = *page->thread();
    QWidget *focus = &customers;
    bool reached = false;
    // Presses Tab on whichever widget has the focus, as a user would, until the button is reached.
    // The limit of 40 ends the loop if the button is missing from the chain, and the check after
    // it then reports that.
    for (int i = 0; i < 40 && !reached; ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached = focus == thread.modeButton();
    }
    ASSERT_TRUE(reached) << "the take-over button is in the Tab chain";
    QTest::keyClick(thread.modeButton(), Qt::Key_Space);
    // The switch runs in the background, so the test waits both for its end and for the result. A
    // switch that failed would end as well, but leave humanUntil empty.
    EXPECT_TRUE(waitUntil([&] { return !thread.isSwitchingMode() && thread.humanUntil().has_value(); }));
    thread.composerField()->setFocus();
    PagesTest::typeText(thread.composerField(), QStringLiteral("好的"));
    QSignalSpy sent(&thread, &ChatThread::sendFinished);
    QTest::keyClick(thread.composerField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }, 15000));
    EXPECT_TRUE(sent.first().first().toBool());

    // The requests: Return opens, Space marks the current one handled.
    page->setTab(ChatPage::ChatTab::Handoff);
    ChatListView &requests = *page->handoffList();
    requests.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(requests.currentIndex().isValid());
    requests.setCurrentIndex(rowOf(*page->handoffs(), customer));
    QTest::keyClick(&requests, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->thread() && page->thread()->userId() == customer; }));
    // The focus is set on the list again, since opening a conversation may take it away. The row
    // is looked up anew for the same reason: the list may have changed.
    requests.setFocus();
    requests.setCurrentIndex(rowOf(*page->handoffs(), customer));
    QTest::keyClick(&requests, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !rt.openHandoff(customer).has_value(); }));
    settle(m, *page);
    // Space closed the current customer's request; the one of the other customer is still listed.
    EXPECT_EQ(page->handoffs()->rowCount(), 1);
}

TEST_F(ChatDataFlowTest, EveryRowAndEveryIconOnlyButtonHasAName)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("營業時間"));
    // With a message, a request and a search that matches, each of the three lists has at least
    // one row, which the loop over the views requires.
    ASSERT_TRUE(rt.store()->addHandoffRequest(customer, QStringLiteral("禁止主題"), QStringLiteral("營業時間")));
    rt.reloadConversations();
    auto page = openPage(m);
    page->setSearch(QStringLiteral("營業"));
    settle(m, *page);

    for (KitButton *button : page->findChildren<KitButton *>()) {
        // A button with a text is read by that text. One with an icon alone has nothing to read
        // unless an accessible name is set; the object name in the message tells which one lacks
        // it.
        if (button->text().isEmpty()) {
            EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        }
    }
    for (ChatListView *view : {page->customerList(), page->handoffList(), page->hitList()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_FALSE(view->accessibleName().isEmpty());
        ASSERT_GT(view->model()->rowCount(), 0);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->childCount(), 0);
        // The name is taken through the accessibility interface and not from the model, as a
        // screen reader would get it. It must include the customer's name, so that rows can be
        // told apart by ear.
        const QString name = list->child(0)->text(QAccessible::Name);
        EXPECT_TRUE(name.contains(rt.customerName(customer))) << name.toStdString();
    }
    EXPECT_TRUE(page->customers()->index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("營業時間")));
}

TEST_F(ChatDataFlowTest, ReturnWhileAnInputMethodComposesSendsNothing)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("你好"));
    rt.reloadConversations();
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    QPlainTextEdit *field = thread.composerField();
    field->setFocus();
    PagesTest::typeText(field, QStringLiteral("好"));
    line.clearRequests();

    // A preedit text without a commit: the input method still has characters that are not part of
    // the document. In this state Return belongs to the input method, where it confirms the
    // choice.
    QInputMethodEvent composing(QStringLiteral("ㄉㄜ˙"), {});
    QCoreApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_FALSE(thread.isSending());
    EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty());

    QInputMethodEvent committed;
    // The commit ends the composition and puts 的 after the 好 typed before. The uncommitted
    // characters leave no trace in the text, and the next Return sends.
    committed.setCommitString(QStringLiteral("的"));
    QCoreApplication::sendEvent(field, &committed);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("好的"));
    QSignalSpy sent(&thread, &ChatThread::sendFinished);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }, 15000));
    ASSERT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    EXPECT_EQ(textOf(line.requestsTo("POST", pushPath).first()), QStringLiteral("好的"));
}

TEST_F(ChatDataFlowTest, AComposedMessageKeepsOneRetryKeyUntilItIsSent)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("你好"));
    rt.reloadConversations();
    auto page = openPage(m);
    ChatThread &thread = *page->thread();
    // One press of send, waited for to its end, giving whether it succeeded. The spy is new for
    // each press, so the count of 1 holds every time. The longer limit leaves room for repeated
    // attempts when an answer is lost.
    auto press = [&] {
        QSignalSpy sent(&thread, &ChatThread::sendFinished);
        thread.send();
        EXPECT_TRUE(waitUntil([&] { return sent.count() == 1; }, 30000));
        return !sent.isEmpty() && sent.first().first().toBool();
    };
    // The retry keys of the pushes since the last clearRequests, in the order they arrived.
    const auto keys = [&] {
        QList<QByteArray> all;
        for (const auto &push : line.requestsTo("POST", pushPath))
            all << push.header("X-Line-Retry-Key");
        return all;
    };
    // LINE takes the message but its answer is lost; the second press goes
    // under the same key, and LINE's 409 counts as sent.
    line.clearRequests();
    line.on("POST", pushPath, StandInAnswer::drop());
    thread.composerField()->setPlainText(QStringLiteral("九點開門"));
    EXPECT_FALSE(press());
    // LINE answers 409 when a retry key was already accepted. The message has therefore been
    // delivered, and the press counts as sent; treating it as an error would lead the user to send
    // it twice.
    line.on("POST", pushPath, StandInAnswer::json(409, QJsonObject{{QStringLiteral("message"), QStringLiteral("conflict")}}));
    EXPECT_TRUE(press());
    const QList<QByteArray> sentKeys = keys();
    // At least two, one for each press; a single press may try more than once. The set below must
    // still come down to one key, so each attempt for this text used the same one.
    ASSERT_GE(sentKeys.size(), 2);
    EXPECT_FALSE(sentKeys.first().isEmpty());
    EXPECT_EQ(QSet<QByteArray>(sentKeys.cbegin(), sentKeys.cend()).size(), 1);
    // After the success the key is dropped and the field emptied. A key kept on would make LINE
    // take the next message for a repeat and not deliver it.
    EXPECT_TRUE(thread.retryKey().isNull());
    EXPECT_TRUE(thread.composerField()->toPlainText().isEmpty());

    // A new message, and a changed one, get keys of their own.
    line.clearRequests();
    line.on("POST", pushPath, StandInAnswer::drop());
    thread.composerField()->setPlainText(QStringLiteral("十點關門"));
    EXPECT_FALSE(press());
    // The failed text is still in the field and is now changed. Under the old key LINE could treat
    // the new wording as already sent, so the edit has to bring a new key.
    thread.composerField()->setPlainText(QStringLiteral("十點半關門"));
    EXPECT_FALSE(press());
    const QList<QByteArray> newKeys = keys();
    ASSERT_GE(newKeys.size(), 2);
    // The first key belongs to the first wording and the last to the changed one; attempts in
    // between may repeat either.
    EXPECT_NE(newKeys.first(), newKeys.last());
}

TEST_F(ChatDataFlowTest, AFailedHistoryWriteAfterASendAndAFailedNoteSaveAreShown)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    write(rt, customer, QStringLiteral("你好"));
    rt.reloadConversations();
    auto page = openPage(m);
    ChatThread &thread = *page->thread();

    // The table goes away under the store: the push goes out, the history cannot keep it.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE kept AS SELECT * FROM customer_note"));
        // Without this table saving the note fails, and renaming the message table in the next
        // line makes the history write fail. The store stays open, so the failures happen in the
        // writes themselves.
        db.execute(QStringLiteral("DROP TABLE customer_note"));
        db.execute(QStringLiteral("ALTER TABLE conversation_message RENAME TO moved"));
    }));
    thread.composerField()->setPlainText(QStringLiteral("九點開門"));
    QSignalSpy sent(&thread, &ChatThread::sendFinished);
    thread.send();
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }, 15000));
    // The customer has received the message, so the send counts as a success although the history
    // could not keep it. A failure reported here would invite a second send.
    EXPECT_TRUE(sent.first().first().toBool());
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 1);
    // The missing history entry is told separately, and the wait is needed because this write ends
    // after the push.
    EXPECT_TRUE(waitUntil([&] { return thread.shownSendError() == AppModel::manualHistoryFailedText; }));

    // The note cannot be stored: the editor comes back with what was typed and why.
    OstrelApp::CustomerNoteButton &button = *thread.noteButton();
    button.openEditor();
    button.editor()->memoEditor()->setPlainText(QStringLiteral("怕辣"));
    button.editor()->save();
    // Saving closes the editor, and the refusal opens it again. The test waits for both the end of
    // the saving and the editor's return, and then reads the new one through button.editor().
    ASSERT_TRUE(waitUntil([&] { return !button.isSaving() && button.editor(); }));
    EXPECT_EQ(button.editor()->memoEditor()->toPlainText(), QStringLiteral("怕辣"));
    EXPECT_EQ(button.editor()->refusal(), QStringLiteral("備註沒有儲存成功，請再試一次。"));
}

// The list models change row by row and keep Qt's model rules through every
// kind of change: a customer appearing, moving to the top, being renamed and
// filtered out; accounts in and out of the all-accounts list.
TEST_F(ChatDataFlowTest, TheListModelsKeepTheModelRulesThroughChanges)
{
    AppModel &m = startWith({a, b}, 2);
    AccountRuntime &ra = *m.runtime(a.id);
    AccountRuntime &rb = *m.runtime(b.id);
    // The models are made without a page, so what the testers report comes from the models and not
    // from a view.
    OstrelApp::CustomerListModel customers(m);
    OstrelApp::HandoffListModel handoffs(m);
    OstrelApp::MessageHitModel hits(m);
    // In Warning mode a broken rule is logged and the test goes on. The handler below collects
    // these lines, and the last check fails with their text.
    QAbstractItemModelTester customersTester(&customers, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester handoffsTester(&handoffs, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester hitsTester(&hits, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything and
    // writes to a static list. Being static, the list outlives a run and is cleared first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Keeps warnings and worse from any source, not just from the testers, so another Qt
        // warning during the test makes it fail too.
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings << text;
    });
    // Reloads both accounts and waits for their reads, then delivers the remaining events. The
    // models are up to date after each step, so the counts can be compared at once.
    const auto step = [&] {
        for (AccountRuntime *rt : {&ra, &rb})
            rt->reloadConversations();
        EXPECT_TRUE(waitUntil([&] { return ra.readsInFlight() == 0 && rb.readsInFlight() == 0; }));
        QCoreApplication::processEvents();
    };
    customers.setScope(a.id, false);
    handoffs.setScope(a.id, false);
    for (int i = 0; i < 6; ++i)
        write(ra, QStringLiteral("U%1").arg(i, 32, 10, QLatin1Char('0')), QStringLiteral("第 %1 位").arg(i));
    step();
    EXPECT_EQ(customers.rowCount(), 6);
    // The newest customer is at the top, so row 5 is the one who wrote first. A persistent index
    // follows its row through moves, but is lost when the model resets or removes and inserts the
    // row again.
    const QPersistentModelIndex oldest = customers.index(5);
    const QString oldestUser = oldest.data(OstrelApp::CustomerListModel::UserIdRole).toString();
    QSignalSpy moved(&customers, &QAbstractItemModel::rowsMoved);
    write(ra, oldestUser, QStringLiteral("又來了"));
    ASSERT_TRUE(ra.store()->addHandoffRequest(oldestUser, QStringLiteral("禁止主題"), QString()));
    ASSERT_TRUE(ra.store()->saveProfile(oldestUser, QStringLiteral("王小明"), std::nullopt));
    step();
    // A move and nothing cheaper: the new message takes the row from 5 to 0 in one signal, while
    // the request and the new name, written in the same step, change its contents without moving
    // it again.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(oldest.row(), 0) << "the row moved to the top with its index";
    EXPECT_EQ(customers.rowAt(0).summary.name, QStringLiteral("王小明"));
    customers.setFilter(QStringLiteral("王"));
    // One customer of the six has 王 in the name, the one just renamed. Filtering happens at once,
    // without a reload, so no step is needed here.
    EXPECT_EQ(customers.rowCount(), 1);
    customers.setFilter(QString());
    // The second argument widens the list to all accounts: six customers of the first and one of
    // the second make the seven expected below.
    customers.setScope(a.id, true);
    write(rb, other, QStringLiteral("乙店"));
    step();
    EXPECT_EQ(customers.rowCount(), 7);
    hits.setHits(a.id, ra.store()->searchMessages(QStringLiteral("第"), 10));
    // Replaces the earlier hits, so one row is left and not seven. Exchanging one result for
    // another is the change the hits' tester is here to watch.
    hits.setHits(a.id, ra.store()->searchMessages(QStringLiteral("又來"), 10));
    EXPECT_EQ(hits.rowCount(), 1);
    ASSERT_TRUE(ra.store()->clearConversations());
    ra.store()->resolveHandoffRequests(oldestUser);
    step();
    // The history of the first account is gone, and the second account's customer is the row that
    // stays in the all-accounts list.
    EXPECT_EQ(customers.rowCount(), 1);
    EXPECT_EQ(handoffs.rowCount(), 0);
    // The handler is global to the process, so the previous one is put back before the result is
    // judged; later tests would otherwise log into this list.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
