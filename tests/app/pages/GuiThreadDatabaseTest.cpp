// No page touches an account's database on the GUI thread: on the
// demonstration shop (conversations, knowledge, bookings, quotes, broadcasts,
// rich menus and decks, usage), and again on a model of files with one
// account, each page is opened from the sidebar and its
// main reads and writes are done through its views while the GUI thread is
// watched; once everything they started has settled, nothing ran there.

#include "app/model/PageCatalogue.h"
#include "app/pages/Bookings/BookingRow.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Broadcast/BroadcastPage.h"
#include "app/pages/Broadcast/BroadcastRow.h"
#include "app/pages/Chat/ChatListViews.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Knowledge/FAQCard.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Quotes/QuotesPage.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/Switch.h"
#include "app/window/MainWindow.h"
#include "app/window/Sidebar.h"
#include "app/window/WindowKit.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>

#include "core/store/ConversationMessage.h"
#include "core/store/FAQItem.h"

#include "../jobs/JobsFixture.h"
#include "../model/Settled.h"
#include "../window/WindowFixture.h"

#include "GuiThreadDatabaseWatch.h"

#include <functional>

using namespace OstrelApp;

namespace {

struct PageCase
{
    Page page;
    // What is done on the page once it is open, through its views.
    std::function<void(QWidget &page, AppModel &model)> act;
};

void PrintTo(const PageCase &c, std::ostream *os) { *os << PageCatalogue::name(c.page).toStdString(); }

class DemoShopWindow : public TestSupport::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(TestSupport::settled(model()));
        m_window = std::make_unique<MainWindow>(model());
        m_window->present();
        settleAll();
    }
    void TearDown() override
    {
        m_window.reset();
        WindowFixture::TearDown();
    }

    void settleAll()
    {
        ASSERT_TRUE(TestSupport::settled(model()));
        settle();
        ASSERT_TRUE(TestSupport::settled(model()));
    }

    std::unique_ptr<MainWindow> m_window;
};

class GuiThreadDatabaseTest : public DemoShopWindow, public testing::WithParamInterface<PageCase>
{
};

// The demonstration shop's stores are in memory, behind the same queue as a
// file's: a read the GUI thread made itself would be seen, with its statement.
TEST_F(DemoShopWindow, AReadOnTheGuiThreadIsSeen)
{
    TestSupport::GuiThreadDatabaseWatch watch;
    ASSERT_TRUE(model().current().store()->allFAQs().hasValue());
    ASSERT_EQ(watch.seen().size(), 1);
    EXPECT_TRUE(watch.seen().first().startsWith(u"database read: SELECT")) << watch.seen().first().toStdString();
}

TEST_P(GuiThreadDatabaseTest, ThePageReadsAndWritesOffTheGuiThread)
{
    const PageCase &c = GetParam();
    TestSupport::GuiThreadDatabaseWatch watch;
    RowButton *row = m_window->sidebar()->row(c.page);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settleAll();
    QWidget *page = m_window->pageView();
    ASSERT_NE(page, nullptr);
    if (c.act) {
        c.act(*page, model());
        settleAll();
    }
    const QStringList seen = watch.seen();
    EXPECT_TRUE(seen.isEmpty()) << "ran on the GUI thread:\n" << seen.join(u'\n').toStdString();
}

// Each step waits for what the last one started, so that every write and
// reading of the page runs while the watch is on.
void settleModel(AppModel &m)
{
    EXPECT_TRUE(TestSupport::settled(m));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(TestSupport::settled(m));
}

template<class P>
P &as(QWidget &page)
{
    auto *typed = dynamic_cast<P *>(&page);
    EXPECT_NE(typed, nullptr) << "the page is not of the expected type";
    return *typed;
}

void actOnChat(QWidget &widget, AppModel &m)
{
    auto &page = as<ChatPage>(widget);
    // Open the first customer's thread: its messages are read by pages.
    ChatListView *list = page.customerList();
    ASSERT_GT(list->model()->rowCount(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    settleModel(m);
    ASSERT_NE(page.thread(), nullptr);
    // The requests' tab, the message search and the lists of every account.
    page.setTab(ChatPage::ChatTab::Handoff);
    settleModel(m);
    page.setTab(ChatPage::ChatTab::All);
    page.setSearch(QStringLiteral("拿鐵"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !page.searchPending() && page.searchesOut() == 0; }));
    settleModel(m);
    page.setSearch(QString());
    page.setAllAccounts(true);
    settleModel(m);
    page.setAllAccounts(false);
}

void actOnKnowledge(QWidget &widget, AppModel &m)
{
    auto &page = as<KnowledgePage>(widget);
    for (const auto section : {KnowledgePage::Section::Docs, KnowledgePage::Section::Gaps,
                               KnowledgePage::Section::Test, KnowledgePage::Section::Faq}) {
        page.setSection(section);
        settleModel(m);
    }
    page.setSearch(QStringLiteral("營業"));
    settleModel(m);
    page.setSearch(QString());
    settleModel(m);
    // Switching an entry off and on, and deleting one.
    ASSERT_GE(page.faqCards().size(), 2);
    QTest::mouseClick(page.faqCards().last()->enabledSwitch(), Qt::LeftButton);
    settleModel(m);
    QTest::mouseClick(page.faqCards().first()->enabledSwitch(), Qt::LeftButton);
    settleModel(m);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(page.faqCards().last()->deleteButton(), Qt::LeftButton);
    settleModel(m);
    // A new entry, saved from its editor.
    const int before = int(page.faqCards().size());
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    FAQEditor *editor = page.faqEditor();
    ASSERT_NE(editor, nullptr);
    editor->questionField()->setText(QStringLiteral("可以包場嗎"));
    editor->answerField()->setPlainText(QStringLiteral("平日晚上可以"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return int(page.faqCards().size()) == before + 1; }));
}

void actOnBookings(QWidget &widget, AppModel &m)
{
    auto &page = as<BookingsPage>(widget);
    page.setCalendarMode(true);
    settleModel(m);
    page.setCalendarMode(false);
    for (const auto tab : {BookingsPage::Tab::Confirmed, BookingsPage::Tab::Done, BookingsPage::Tab::Cancelled,
                           BookingsPage::Tab::Pending}) {
        page.setTab(tab);
        settleModel(m);
    }
    // A confirmation is stored (and the customer told).
    const QList<BookingRow *> rows = page.rows();
    ASSERT_FALSE(rows.isEmpty());
    QTest::mouseClick(rows.first()->confirmButton(), Qt::LeftButton);
}

void actOnQuotes(QWidget &widget, AppModel &m)
{
    auto &page = as<QuotesPage>(widget);
    for (const auto tab : QuotesPage::tabOrder()) {
        page.setTab(tab);
        settleModel(m);
        if (!page.rows().isEmpty() && page.rows().first()->quotedButton()->isVisible()) {
            QTest::mouseClick(page.rows().first()->quotedButton(), Qt::LeftButton);
            settleModel(m);
        }
    }
}

void actOnRichMenus(QWidget &widget, AppModel &m)
{
    auto &page = as<RichMenuPage>(widget);
    for (const auto section : {RichMenuPage::Section::Decks, RichMenuPage::Section::Media,
                               RichMenuPage::Section::Menus}) {
        page.setSection(section);
        settleModel(m);
    }
}

void actOnBroadcasts(QWidget &widget, AppModel &m)
{
    auto &page = as<BroadcastPage>(widget);
    QList<BroadcastRow *> rows = page.rows();
    ASSERT_FALSE(rows.isEmpty());
    // A copy is made, then deleted.
    const int before = int(rows.size());
    rows.first()->menu()->findChild<QAction *>(QStringLiteral("duplicate"))->trigger();
    settleModel(m);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return int(page.rows().size()) == before + 1; }));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    page.rows().first()->menu()->findChild<QAction *>(QStringLiteral("delete"))->trigger();
}

void actOnUsage(QWidget &widget, AppModel &m)
{
    auto &page = as<UsagePage>(widget);
    for (const auto period : {Ostrel::UsagePeriod::Week, Ostrel::UsagePeriod::Month, Ostrel::UsagePeriod::Year,
                              Ostrel::UsagePeriod::Today}) {
        page.setPeriod(period);
        settleModel(m);
    }
    page.setAllAccounts(true);
    settleModel(m);
    page.setAllAccounts(false);
}

const PageCase cases[] = {
    {Page::Overview, {}},
    {Page::Accounts, {}},
    {Page::Chat, actOnChat},
    {Page::Knowledge, actOnKnowledge},
    {Page::Shop, {}},
    {Page::Rules, {}},
    {Page::Line, {}},
    {Page::Bookings, actOnBookings},
    {Page::Quotes, actOnQuotes},
    {Page::RichMenu, actOnRichMenus},
    {Page::Broadcast, actOnBroadcasts},
    {Page::Usage, actOnUsage},
    {Page::System, {}},
    {Page::Forward, {}},
    {Page::Updates, {}},
};

std::string caseName(const testing::TestParamInfo<PageCase> &info)
{
    return PageCatalogue::name(info.param.page).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryPage, GuiThreadDatabaseTest, testing::ValuesIn(cases), caseName);

// The same on a model of files, as the program runs: an account with
// credentials and its service, its database and settings in the support
// folder. The shop has entries, a customer and a booking the pages act on.
class GuiThreadDatabaseOnFilesTest : public TestSupport::JobsFixture, public testing::WithParamInterface<PageCase>
{
protected:
    void TearDown() override
    {
        letLineRequestsEnd();
        m_window.reset();
        JobsFixture::TearDown();
    }

    AppModel &startShop()
    {
        AppModel &m = startWith({m_account}, 1);
        AccountRuntime &rt = *m.runtime(m_account.id);
        for (const auto &[question, answer] : {std::pair{QStringLiteral("營業時間"), QStringLiteral("每天九點")},
                                               std::pair{QStringLiteral("有停車位嗎"), QStringLiteral("對面有")}}) {
            Ostrel::FAQItem faq;
            faq.question = question;
            faq.answer = answer;
            faq.createdAt = QDateTime::currentDateTimeUtc();
            EXPECT_TRUE(rt.store()->saveFAQ(faq).hasValue());
        }
        EXPECT_TRUE(rt.store()
                        ->appendMessage(customer, Ostrel::ConversationMessage::roleUser, QStringLiteral("拿鐵多少錢"),
                                        QStringLiteral("ai"))
                        .hasValue());
        Ostrel::Booking booking{.userId = customer,
                                .date = QDate::currentDate().addDays(3).toString(Qt::ISODate),
                                .time = QStringLiteral("18:30")};
        booking.entries = {{QStringLiteral("姓名"), QStringLiteral("王小明")}};
        booking.status = QStringLiteral("pending");
        booking.createdAt = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(rt.store()->saveBooking(booking).hasValue());
        rt.reloadKnowledge();
        rt.reloadConversations();
        rt.reloadBookings();
        EXPECT_TRUE(TestSupport::settled(m));
        m_window = std::make_unique<MainWindow>(m);
        m_window->present();
        settleModel(m);
        return m;
    }

    inline static const QString customer = QStringLiteral("U11111111111111111111111111111111");
    const Ostrel::LineAccount m_account = uniqueAccount(QStringLiteral("山嵐"));
    std::unique_ptr<MainWindow> m_window;
};

TEST_P(GuiThreadDatabaseOnFilesTest, ThePageReadsAndWritesOffTheGuiThread)
{
    const PageCase &c = GetParam();
    AppModel &m = startShop();
    TestSupport::GuiThreadDatabaseWatch watch;
    RowButton *row = m_window->sidebar()->row(c.page);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settleModel(m);
    QWidget *page = m_window->pageView();
    ASSERT_NE(page, nullptr);
    if (c.act) {
        c.act(*page, m);
        settleModel(m);
    }
    const QStringList seen = watch.seen();
    EXPECT_TRUE(seen.isEmpty()) << "ran on the GUI thread:\n" << seen.join(u'\n').toStdString();
}

const PageCase casesOnFiles[] = {
    {Page::Overview, {}},
    {Page::Accounts, {}},
    {Page::Chat, actOnChat},
    {Page::Knowledge, actOnKnowledge},
    {Page::Shop, {}},
    {Page::Rules, {}},
    {Page::Line, {}},
    {Page::Bookings, actOnBookings},
    {Page::Quotes, actOnQuotes},
    {Page::RichMenu, actOnRichMenus},
    {Page::Broadcast, {}},
    {Page::Usage, actOnUsage},
    {Page::System, {}},
    {Page::Forward, {}},
    {Page::Updates, {}},
};

INSTANTIATE_TEST_SUITE_P(EveryPage, GuiThreadDatabaseOnFilesTest, testing::ValuesIn(casesOnFiles), caseName);

} // namespace
