// The designer in the main window, over two accounts with real databases: an
// account switch or a page change under an editor with edits asks first; a
// save the database refuses keeps the editor open with every edit and says
// so; the window's "儲存" answers while the database is held and the design is
// stored into the account the editor was opened for, the editor closing then.
#include "../../jobs/JobsFixture.h"
#include "../TypeText.h"
#include "app/model/Settled.h"
#include "QueueHold.h"

#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/ui/Callout.h"
#include "app/ui/KitButton.h"
#include "app/window/MainWindow.h"
#include "app/window/UnsavedChanges.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/store/SqlConnection.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace Ostrel;
using namespace OstrelApp;

namespace {

class RichMenuUnsavedTest : public TestSupport::JobsFixture
{
protected:
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace

TEST_F(RichMenuUnsavedTest, AnEditorWithEditsIsNeverDroppedWithoutAsking)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    MainWindow window(m);
    window.show();
    m.setSelectedPage(Page::RichMenu);
    settle();
    auto *page = qobject_cast<RichMenuPage *>(window.pageView());
    ASSERT_NE(page, nullptr);
    auto openEditor = [&] {
        auto *shown = qobject_cast<RichMenuPage *>(window.pageView());
        // A design not stored yet: what the editor holds is all there is of it.
        shown->openEditor(RichMenuTemplates::all().first().make());
        settle();
        return QPointer<RichMenuEditor>(shown->editor());
    };

    // Untouched: another page without a question.
    int asked = UnsavedChanges::questionsAsked();
    QPointer<RichMenuEditor> editor = openEditor();
    ASSERT_TRUE(editor);
    m.setSelectedPage(Page::Overview);
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
    EXPECT_EQ(window.shownPage(), Page::Overview);
    EXPECT_FALSE(editor);

    // Edited, then another account: "取消" keeps the account, the editor and the edit.
    m.setSelectedPage(Page::RichMenu);
    settle();
    editor = openEditor();
    ASSERT_TRUE(editor);
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("menuName"));
    name->setFocus();
    name->selectAll();
    PagesTest::typeText(name, QStringLiteral("秋季選單"));
    ASSERT_TRUE(editor->hasEdits());
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Cancel);
    asked = UnsavedChanges::questionsAsked();
    EXPECT_FALSE(UnsavedChanges::switchAccount(m, b.id, &window));
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked + 1);
    EXPECT_EQ(m.current().accountId(), a.id);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->state().design.name, QStringLiteral("秋季選單"));

    // "儲存" that the database refuses: the editor stays with the edit and says why.
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON rich_menu BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    EXPECT_FALSE(UnsavedChanges::switchAccount(m, b.id, &window));
    settle();
    EXPECT_EQ(m.current().accountId(), a.id);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor && !editor->isSaving(); }));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    ASSERT_TRUE(editor->failure().has_value());
    EXPECT_EQ(*editor->failure(), QStringLiteral("圖文選單沒有儲存成功，修改都還在。請再按一次「儲存」。"));
    EXPECT_TRUE(editor->findChild<Callout *>(QStringLiteral("saveFailure"))->isVisible());
    EXPECT_EQ(editor->state().design.name, QStringLiteral("秋季選單"));
    EXPECT_TRUE(rt.richMenus().isEmpty());
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) { db.execute(QStringLiteral("DROP TRIGGER refuse")); }));

    // "儲存" while the database is held: answered at once as not saved, so
    // the account stays; the editor is saving, and asked again meanwhile it
    // starts no second save.
    {
        TestSupport::QueueHold hold(*rt.store());
        UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
        EXPECT_FALSE(UnsavedChanges::switchAccount(m, b.id, &window));
        EXPECT_TRUE(hold.holding()) << "the question waited for the database";
        EXPECT_TRUE(hold.eventsRunWhileHeld(&window)) << "the GUI thread waited for the database";
        EXPECT_EQ(m.current().accountId(), a.id);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isSaving());
        EXPECT_FALSE(editor->saveEdits());
    }
    // Released: stored into the first account, and the editor closes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !editor; })) << "the editor closes once stored";
    ASSERT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(m.current().accountId(), a.id);
    ASSERT_EQ(rt.richMenus().size(), 1) << "stored once";
    // Nothing left to ask about: the switch goes on.
    asked = UnsavedChanges::questionsAsked();
    EXPECT_TRUE(UnsavedChanges::switchAccount(m, b.id, &window));
    settle();
    EXPECT_EQ(UnsavedChanges::questionsAsked(), asked);
    EXPECT_EQ(m.current().accountId(), b.id);
    ASSERT_EQ(rt.richMenus().size(), 1);
    EXPECT_EQ(rt.richMenus().first().name, QStringLiteral("秋季選單"));
    EXPECT_TRUE(m.runtime(b.id)->richMenus().isEmpty());

    // "不儲存" on a page change: the editor goes and nothing is stored.
    editor = openEditor();
    ASSERT_TRUE(editor);
    editor->findChild<QLineEdit *>(QStringLiteral("menuName"))->setText(QString());
    PagesTest::typeText(editor->findChild<QLineEdit *>(QStringLiteral("menuName")), QStringLiteral("不存"));
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Discard);
    m.setSelectedPage(Page::Overview);
    settle();
    EXPECT_EQ(window.shownPage(), Page::Overview);
    EXPECT_FALSE(editor);
    EXPECT_TRUE(m.runtime(b.id)->richMenus().isEmpty());
}
