// Edits are never dropped without asking, over two accounts with real files: a
// page change under an open sheet with edits, and every view's account switch
// (the overview's rows, the accounts page's "檢視此帳號", the conversations
// page's all-accounts list), which keeps each account's unsaved settings until
// they are saved or discarded; a save that fails says so on the save bar.
#include "../jobs/JobsFixture.h"

#include "app/pages/Accounts/AccountCard.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/model/CustomerListModel.h"
#include "app/model/Settled.h"
#include "app/pages/Chat/ChatListViews.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Overview/AccountOverviewRow.h"
#include "app/pages/Shop/ShopPage.h"
#include "app/ui/Callout.h"
#include "app/ui/KitButton.h"
#include "app/ui/SaveBar.h"
#include "app/ui/TextLabel.h"
#include "app/window/MainWindow.h"
#include "app/window/UnsavedChanges.h"
#include "app/tray/TrayController.h"

#include "WriterHold.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::FAQEditor;
using OstrelApp::KnowledgePage;
using OstrelApp::MainWindow;
using OstrelApp::Page;
using TestSupport::waitUntil;
namespace UnsavedChanges = OstrelApp::UnsavedChanges;

namespace {

const QString customer = QStringLiteral("U66666666666666666666666666666666");

class UnsavedWorkTest : public TestSupport::JobsFixture
{
protected:
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static void editShopName(AppModel &m, const QString &name)
    {
        AppSettings edited = m.settings();
        edited.shop.name = name;
        m.setSettings(edited);
        settle();
    }

    static AppSettings stored(const QString &id)
    {
        return SettingsStore(AppPaths::accountDirectory(id) + u"/settings.json").current();
    }
};

TEST_F(UnsavedWorkTest, APageChangeUnderASheetWithEditsAsksFirst)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    AccountRuntime &rt = *m.runtime(a.id);
    FAQItem hours;
    hours.question = QStringLiteral("營業時間");
    hours.answer = QStringLiteral("九點開門");
    hours.createdAt = hours.updatedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(rt.store()->saveFAQ(hours).hasValue());
    rt.reloadKnowledge();
    MainWindow window(m);
    window.show();
    m.setSelectedPage(Page::Knowledge);
    settle();
    auto *page = qobject_cast<KnowledgePage *>(window.pageView());
    ASSERT_NE(page, nullptr);
    auto openEditor = [&] {
        auto *shown = qobject_cast<KnowledgePage *>(window.pageView());
        shown->editFAQ(rt.faqs().first());
        return shown->faqEditor();
    };

    // Untouched: the page changes without a question.
    int asked = UnsavedChanges::questionsAsked();
    FAQEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    m.setSelectedPage(Page::Overview);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
    EXPECT_EQ(window.shownPage(), Page::Overview);

    // "取消": the page, the sheet and what was typed stay; the selection goes back.
    m.setSelectedPage(Page::Knowledge);
    settle();
    QPointer<FAQEditor> typed = openEditor();
    ASSERT_TRUE(typed);
    typed->answerField()->setPlainText(QStringLiteral("十點開門"));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    asked = UnsavedChanges::questionsAsked();
    m.setSelectedPage(Page::Chat);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked + 1);
    EXPECT_EQ(window.shownPage(), Page::Knowledge);
    EXPECT_EQ(m.selectedPage(), Page::Knowledge);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->isVisible());
    EXPECT_EQ(typed->answerField()->toPlainText(), QStringLiteral("十點開門"));

    // "儲存" with a save the database refuses: the page stays, the sheet says
    // why once the database has answered, with what was typed.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    m.setSelectedPage(Page::Chat);
    settle();
    EXPECT_EQ(window.shownPage(), Page::Knowledge);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(waitUntil([&] { return typed && !typed->isSaving(); }));
    EXPECT_EQ(window.shownPage(), Page::Knowledge);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->failureCallout()->isVisible());
    EXPECT_EQ(typed->answerField()->toPlainText(), QStringLiteral("十點開門"));
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) { db.execute(QStringLiteral("DROP TRIGGER refuse")); }));

    // "儲存": the page stays while the write runs; the sheet closes once its
    // edit is stored in the account, and the next page change asks nothing.
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    m.setSelectedPage(Page::Chat);
    settle();
    EXPECT_EQ(window.shownPage(), Page::Knowledge);
    ASSERT_TRUE(waitUntil([&] { return !typed; })) << "the sheet closes once stored";
    EXPECT_EQ(rt.store()->allFAQs().valueOr({}).first().answer, QStringLiteral("十點開門"));
    ASSERT_TRUE(waitUntil([&] { return rt.faqs().first().answer == QStringLiteral("十點開門"); }));
    asked = UnsavedChanges::questionsAsked();
    m.setSelectedPage(Page::Chat);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
    EXPECT_EQ(window.shownPage(), Page::Chat);

    // "不儲存": the sheet goes unsaved with its page.
    m.setSelectedPage(Page::Knowledge);
    settle();
    typed = openEditor();
    typed->answerField()->setPlainText(QStringLiteral("不存"));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    m.setSelectedPage(Page::Overview);
    settle();
    EXPECT_EQ(window.shownPage(), Page::Overview);
    EXPECT_FALSE(typed);
    EXPECT_EQ(rt.store()->allFAQs().valueOr({}).first().answer, QStringLiteral("十點開門"));
}

TEST_F(UnsavedWorkTest, EveryAccountSwitchOfTheViewsAsksAboutUnsavedEdits)
{
    AppModel &m = startWith({a, b}, 0);
    AccountRuntime &second = *m.runtime(b.id);
    ASSERT_TRUE(second.store()->appendMessage(customer, ConversationMessage::roleUser, QStringLiteral("在嗎"),
                                              QStringLiteral("ai")).hasValue());
    second.reloadConversations();
    OstrelApp::AccountOverviewRow row(m, second, false);
    row.resize(600, 60);
    row.show();
    OstrelApp::AccountCard card(m, second);
    card.show();
    OstrelApp::ChatPage chat(m);
    chat.resize(1000, 700);
    chat.show();
    chat.setAllAccounts(true);
    const std::pair<const char *, std::function<void()>> switches[] = {
        {"the overview's row", [&] { QTest::mouseClick(&row, Qt::LeftButton); }},
        {"the accounts page's card",
         [&] { QTest::mouseClick(card.findChild<OstrelApp::KitButton *>(QStringLiteral("viewAccount")), Qt::LeftButton); }},
        {"the conversations page's all-accounts list",
         [&] {
             settle();
             EXPECT_TRUE(TestSupport::settled(m));
             OstrelApp::CustomerListModel &rows = *chat.customers();
             for (int row = 0; row < rows.rowCount(); ++row) {
                 const QModelIndex index = rows.index(row);
                 if (index.data(OstrelApp::CustomerListModel::AccountIdRole).toString() == b.id) {
                     Q_EMIT chat.customerList()->opened(index);
                     return;
                 }
             }
             ADD_FAILURE() << "no row of 乙店's customer";
         }},
    };
    for (const auto &[name, press] : switches) {
        SCOPED_TRACE(name);
        m.selectAccount(a.id);
        settle();
        editShopName(m, QStringLiteral("甲店新名"));

        UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
        const int asked = UnsavedChanges::questionsAsked();
        press();
        settle();
        EXPECT_EQ(UnsavedChanges::questionsAsked(), asked + 1);
        EXPECT_EQ(m.currentId(), a.id);
        EXPECT_TRUE(m.isSettingsDirty());

        UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
        press();
        settle();
        EXPECT_EQ(m.currentId(), b.id);
        EXPECT_FALSE(m.isSettingsDirty());
        EXPECT_NE(m.runtime(a.id)->settings().shop.name, QStringLiteral("甲店新名"));
    }
}

// An account made current another way (adding or deleting an account) keeps
// its edits: the save bar, the close and the save itself still see them.
TEST_F(UnsavedWorkTest, UnsavedSettingsStayWithTheirAccountAfterASwitch)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    editShopName(m, QStringLiteral("甲店新名"));
    m.selectAccount(b.id);
    settle();
    EXPECT_TRUE(m.isSettingsDirty()) << "甲店's edit is still unsaved";
    EXPECT_TRUE(m.isSettingsDirty(a.id));
    EXPECT_FALSE(m.isSettingsDirty(b.id));

    MainWindow window(m);
    window.show();
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    const int asked = UnsavedChanges::questionsAsked();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked + 1);

    // "儲存": written off the GUI thread, then the window closes by itself.
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    window.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_EQ(stored(a.id).shop.name, QStringLiteral("甲店新名"));
    EXPECT_EQ(m.runtime(a.id)->savedSettings().shop.name, QStringLiteral("甲店新名"));
    EXPECT_NE(stored(b.id).shop.name, QStringLiteral("甲店新名"));
}

// A save that fails is said on the save bar the user pressed, and the edits stay.
TEST_F(UnsavedWorkTest, AFailedSaveIsShownOnTheSaveBar)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    // A folder where the account's file belongs: it cannot be replaced.
    const QString file = AppPaths::accountDirectory(a.id) + u"/settings.json";
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + u"/held"));
    OstrelApp::ShopPage page(m);
    page.resize(1000, 800);
    page.show();
    editShopName(m, QStringLiteral("存不了"));
    OstrelApp::SaveBar *bar = page.findChild<OstrelApp::SaveBar *>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
    EXPECT_TRUE(bar->failureLabel()->isHidden());

    QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m.settingsSaveFailure().has_value(); }));
    settle();
    EXPECT_TRUE(m.isSettingsDirty());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->failureLabel()->isHidden());
    EXPECT_EQ(bar->failureLabel()->text(),
              QStringLiteral("「甲店」的設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。"));
    EXPECT_EQ(m.settings().shop.name, QStringLiteral("存不了"));
    // The bar grows by the sentence's lines at its own width: nothing of it is
    // cut or drawn over the bar's title.
    OstrelApp::TextLabel *failure = bar->failureLabel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return failure->height() >= failure->heightForWidth(failure->width()) && bar->height() > 60; }, 5000))
        << "failure label " << failure->height() << " of " << failure->heightForWidth(failure->width())
        << ", bar " << bar->height();
    EXPECT_TRUE(bar->rect().contains(failure->geometry()));
    EXPECT_GE(bar->geometry().bottom(), 0);
    EXPECT_LE(bar->geometry().bottom(), page.height());

    // Once the file can be written again the save goes through and the line goes.
    ASSERT_TRUE(QDir(file).removeRecursively());
    QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::settled(m)) << "the save ends";
    settle();
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_FALSE(m.settingsSaveFailure().has_value());
    EXPECT_TRUE(bar->failureLabel()->isHidden());
    EXPECT_EQ(stored(a.id).shop.name, QStringLiteral("存不了"));
}

// "儲存" before a quit, a close or a switch: the settings are written off the
// GUI thread, the window going on meanwhile, and what was asked goes on by
// itself once they are stored; a save that was refused stays where it was.
TEST_F(UnsavedWorkTest, AQuitACloseAndASwitchGoOnOnceTheSettingsAreStored)
{
    AppModel &m = startWith({a, b}, 0);
    const QString file = AppPaths::accountDirectory(a.id) + u"/settings.json";
    enum class Asked { Quit, Close, Switch };
    const std::pair<const char *, Asked> actions[] = {
        {"the quit", Asked::Quit}, {"the close", Asked::Close}, {"the switch", Asked::Switch}};
    for (const auto &[name, asked] : actions) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(name) + (refused ? ", the save refused" : ", the save stored"));
            m.selectAccount(a.id);
            settle();
            if (refused) {
                QFile::remove(file);
                ASSERT_TRUE(QDir().mkpath(file + u"/held"));
            }
            const QString typed = QStringLiteral("甲店新名") + (refused ? u'甲' : u'乙') + QString::number(int(asked));
            editShopName(m, typed);
            MainWindow window(m);
            window.show();
            OstrelApp::TrayController tray(m);
            QSignalSpy quits(&tray, &OstrelApp::TrayController::quitRequested);
            const auto wentOn = [&] {
                switch (asked) {
                case Asked::Quit:
                    return quits.size() == 1;
                case Asked::Close:
                    return !window.isVisible();
                case Asked::Switch:
                    return m.currentId() == b.id;
                }
                return false;
            };
            {
                TestSupport::WriterHold held(m.settingsWriter(a.id));
                UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
                switch (asked) {
                case Asked::Quit:
                    tray.requestQuit();
                    break;
                case Asked::Close:
                    window.close();
                    break;
                case Asked::Switch:
                    UnsavedChanges::switchAccount(m, b.id, &window);
                    break;
                }
                // Back at once, with the file held: nothing went on yet.
                settle();
                EXPECT_FALSE(wentOn());
                EXPECT_TRUE(m.isSettingsDirty());
            }
            if (!refused) {
                EXPECT_TRUE(TestSupport::waitUntil(wentOn));
                EXPECT_EQ(stored(a.id).shop.name, typed);
                EXPECT_FALSE(m.isSettingsDirty());
                continue;
            }
            ASSERT_TRUE(TestSupport::waitUntil([&] { return m.settingsSaveFailure().has_value(); }));
            settle();
            EXPECT_FALSE(wentOn()) << "a refused save stays";
            EXPECT_TRUE(m.isSettingsDirty());
            EXPECT_EQ(m.runtime(a.id)->settings().shop.name, typed);
            EXPECT_EQ(quits.size(), 0);
            ASSERT_TRUE(QDir(file).removeRecursively());
            m.revertSettings();
        }
    }
}

} // namespace
